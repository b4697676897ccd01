/*
 * Shows a RecordSet in Qt views through order, a list that maps view rows to record set rows.
 * Sorting rearranges order and leaves the set untouched, so reads and edits of cells first
 * translate the row through it. The model does not notice changes made directly to the set: the
 * caller has to report them through refresh, rowsAppended or showChanges, and until then order may
 * no longer fit the set. Sort marks hold column positions, which tie them to the current column
 * list.
 */
#include "RecordSetModel.h"

#include "GridView.h"
#include "data/Money.h"

#include <QDateTime>
#include <algorithm>

void RecordSetModel::setRecordSet(RecordSet* recordSet, QList<GridColumn> gridColumns) {
    beginResetModel();
    set = recordSet;
    columns = std::move(gridColumns);
    // Fallback columns use the field name as title, are read-only and keep decimals at -1, the
    // general number format.
    if (columns.isEmpty() && set)
        for (const RecordSet::Column& c : set->columns())
            columns.append({c.name, c.name, true, false});
    // Old marks would point into the previous column list, so they go before applySort reads them.
    marks.clear();
    applySort();
    endResetModel();
}

void RecordSetModel::setColumnReadOnly(int column, bool readOnly) {
    columns[column].readOnly = readOnly;
}

void RecordSetModel::refresh() {
    beginResetModel();
    applySort();
    endResetModel();
}

void RecordSetModel::rowsAppended() {
    const int shown = static_cast<int>(order.size());
    if (!set || set->rowCount() <= shown)
        return;
    // In a sorted view a new row can belong anywhere, so adding it at the end would break the
    // order.
    if (!marks.isEmpty()) {
        refresh();
        return;
    }
    // The last row is inclusive: with 3 rows shown and 5 in the set, rows 3 to 4 are announced.
    beginInsertRows({}, shown, set->rowCount() - 1);
    for (int row = shown; row < set->rowCount(); ++row)
        order.append(row);
    endInsertRows();
}

void RecordSetModel::showChanges(const RecordSet& before) {
    // Rows are compared by equal position below, which needs an unsorted view that still shows
    // exactly the rows of before. A shrunken set also takes the full reset.
    if (!set || set->rowCount() < before.rowCount() || !marks.isEmpty() ||
        static_cast<int>(order.size()) != before.rowCount()) {
        refresh();
        return;
    }
    // Both sets are asked for their field positions, since these may differ. A negative position
    // marks a missing field, and that column is skipped.
    QList<int> fields, beforeFields;
    for (const GridColumn& column : columns) {
        fields.append(set->fieldIndex(column.field));
        beforeFields.append(before.fieldIndex(column.field));
    }
    for (int row = 0; row < before.rowCount(); ++row)
        for (int c = 0; c < columns.size(); ++c)
            if (fields[c] >= 0 && beforeFields[c] >= 0 &&
                set->value(row, fields[c]) != before.value(row, beforeFields[c])) {
                // One signal covers the whole row, so the first difference found is enough.
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
                break;
            }
    rowsAppended();
}

int RecordSetModel::recordRow(int row) const {
    return row >= 0 && row < order.size() ? order[row] : -1;
}

int RecordSetModel::viewRow(int record) const {
    return static_cast<int>(order.indexOf(record));
}

void RecordSetModel::markSort(int column, bool addToMarks) {
    auto it = std::find_if(marks.begin(), marks.end(), [&](const auto& m) { return m.first == column; });
    Qt::SortOrder direction = Qt::AscendingOrder;
    // The direction is worked out before the marks are cleared, because clearing loses the old
    // one. A lone click on a column marked ascending leaves that column as the single mark, now
    // descending.
    if (it != marks.end())
        direction = it->second == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (!addToMarks)
        marks.clear();
    // Clearing the list invalidated the iterator, so the mark is looked up again.
    it = std::find_if(marks.begin(), marks.end(), [&](const auto& m) { return m.first == column; });
    if (it != marks.end())
        it->second = direction;
    else
        marks.append({column, direction});
    refresh();
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void RecordSetModel::applySort() {
    order.clear();
    if (!set)
        return;
    for (int r = 0; r < set->rowCount(); ++r)
        order.append(r);
    if (marks.isEmpty())
        return;
    // Values that are neither less nor greater pass the decision to the next mark. Rows equal in
    // every mark keep their record set order because the sort is stable.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (const auto& [column, direction] : marks) {
            const QVariant va = set->value(a, columns[column].field),
                           vb = set->value(b, columns[column].field);
            const QPartialOrdering c = QVariant::compare(va, vb);
            if (c == QPartialOrdering::Less)
                return direction == Qt::AscendingOrder;
            if (c == QPartialOrdering::Greater)
                return direction == Qt::DescendingOrder;
        }
        return false;
    });
}

double RecordSetModel::columnSum(int column) const {
    double sum = 0;
    if (set)
        for (int r = 0; r < set->rowCount(); ++r)
            sum += set->value(r, columns[column].field).toDouble();
    return sum;
}

int RecordSetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order.size());
}

int RecordSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns.size());
}

QVariant RecordSetModel::data(const QModelIndex& index, int role) const {
    if (set && index.isValid() && role == Qt::TextAlignmentRole) {
        // The type comes from the column and not from the cell, so null cells align like their
        // neighbours.
        const int type = set->columns().value(set->fieldIndex(columns[index.column()].field)).type.id();
        const bool number =
            type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong;
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (!set || !index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const QVariant v = set->value(order[index.row()], columns[index.column()].field);
    // Editors get the raw value. A null is returned before formatting, which would turn a missing
    // number into 0.
    if (role != Qt::DisplayRole || v.isNull())
        return v;
    const int type = v.metaType().id();
    if (type == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const int decimals = columns[index.column()].decimals;
        return decimals >= 0 ? FormatAmount(v.toDouble(), decimals) : GeneralNumber(v.toDouble());
    }
    return v;
}

bool RecordSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!set || !index.isValid() || role != Qt::EditRole || columns[index.column()].readOnly)
        return false;
    // An edit in a sorted column does not move the row; order is rebuilt at the next applySort.
    set->setValue(order[index.row()], columns[index.column()].field, value);
    // A change hook of the set may have changed other fields of the row.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

QVariant RecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return SortMarkedTitle(columns[section].title, marks, section);
}

Qt::ItemFlags RecordSetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && !columns[index.column()].readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}
