/*
 * Holds the rows read so far of one look-up query, along with its sums and sort marks. Opening and
 * re-sorting both go through load, which reads the first page and the sums before it changes
 * anything, so a Failure leaves the old result standing. Later pages are appended by fetchMore
 * when the view asks, for as long as the last page came back full. Marks and sums go by grid
 * column, while fields translates a grid column to a record set column.
 */
#include "QueryModel.h"

#include "GridView.h"
#include "config/Failure.h"
#include "data/Money.h"
#include "data/StoredDate.h"

#include <algorithm>

// The marks and the field positions refer to the old columns by number, so they are dropped with
// them, as are the rows and the query.
void QueryModel::setColumns(QList<LookupColumn> newColumns) {
    beginResetModel();
    columns = std::move(newColumns);
    rows = RecordSet();
    fields.clear();
    sums.clear();
    more = false;
    marks.clear();
    current = LookupQuery();
    endResetModel();
}

// query is a copy, so setting its sort order leaves current as it was if the fetch or the sums
// then fail.
void QueryModel::load(LookupQuery query, const QList<QPair<int, Qt::SortOrder>>& newMarks) {
    QList<LookupQuery::SortColumn> sort;
    for (const auto& [column, order] : newMarks)
        sort.append({columns[column].field, order});
    query.setSort(sort);
    RecordSet page = query.fetch(0, PageRows);
    QStringList summed;
    for (const LookupColumn& c : columns)
        if (c.summed)
            summed.append(c.field);
    const QList<double> summedValues = query.sums(summed);

    beginResetModel();
    current = std::move(query);
    rows = std::move(page);
    // A full page is taken as a sign of more rows. A result of 600 comes as 256, 256 and 88; one
    // of exactly 256 costs one more fetch, which comes back empty and ends it.
    more = rows.rowCount() == PageRows;
    marks = newMarks;
    fields.clear();
    sums.clear();
    int next = 0;
    for (const LookupColumn& c : columns) {
        fields.append(rows.fieldIndex(c.field));
        // summedValues holds values for the summed columns only, in column order. With the second
        // and fourth of four columns summed, values 5 and 9 become 0, 5, 0, 9.
        sums.append(c.summed ? summedValues.value(next++) : 0.0);
    }
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
}

void QueryModel::open(LookupQuery query) {
    // Marks survive from one query to the next, so a new query opens in the order last chosen.
    load(std::move(query), marks);
}

// The columns and the sort marks stay, ready for the next open.
void QueryModel::close() {
    beginResetModel();
    rows = RecordSet();
    sums = QList<double>(columns.size(), 0.0);
    more = false;
    current = LookupQuery();
    endResetModel();
}

QVariant QueryModel::value(int row, const QString& field) const {
    // An unknown row or field gives an invalid value, so callers may pass a row of -1 for "no
    // row".
    if (row < 0 || row >= rows.rowCount() || !rows.hasField(field))
        return {};
    return rows.value(row, field);
}

void QueryModel::markSort(int column, bool addToMarks) {
    QList<QPair<int, Qt::SortOrder>> newMarks = marks;
    auto it =
        std::find_if(newMarks.begin(), newMarks.end(), [&](const auto& m) { return m.first == column; });
    // The direction is worked out from the old marks before they are cleared, so a plain click on
    // an ascending column turns it descending. With columns 2 and 5 ascending, a click on 2 leaves
    // only 2, descending; Ctrl+click on 2 flips it in place and keeps 5; Ctrl+click on 7 adds 7 as
    // third, ascending.
    Qt::SortOrder direction = Qt::AscendingOrder;
    if (it != newMarks.end())
        direction = it->second == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (!addToMarks)
        newMarks.clear();
    // Searched again because clearing the list makes the earlier iterator invalid.
    it = std::find_if(newMarks.begin(), newMarks.end(), [&](const auto& m) { return m.first == column; });
    if (it != newMarks.end())
        it->second = direction;
    else
        newMarks.append({column, direction});
    // With no query open the marks are only stored, and the next open sorts by them.
    if (current.isValid())
        load(current, newMarks);
    else
        setSortMarks(newMarks);
}

void QueryModel::setSortMarks(QList<QPair<int, Qt::SortOrder>> newMarks) {
    marks = std::move(newMarks);
    // With no columns the last section would be -1, so it is held at 0.
    emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
}

bool QueryModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && more;
}

void QueryModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || !more)
        return;
    RecordSet page;
    try {
        page = current.fetchAfter(rows, PageRows);
    } catch (const Failure& failure) {
        more = false; // not asked again and again while the view scrolls
        emit fetchFailed(failure.message());
        return;
    }
    more = page.rowCount() == PageRows;
    if (page.isEmpty())
        return;
    const int first = rows.rowCount();
    // Qt wants the range announced before the rows are added, last row included: 256 rows held and
    // a page of 88 give 256 to 343. An empty page has no such range, hence the return above.
    beginInsertRows({}, first, first + page.rowCount() - 1);
    for (int r = 0; r < page.rowCount(); ++r) {
        const int row = rows.appendRow();
        for (int c = 0; c < page.columnCount(); ++c)
            rows.setValue(row, c, page.value(r, c));
    }
    endInsertRows();
}

int QueryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows.rowCount();
}

int QueryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns.size());
}

QVariant QueryModel::data(const QModelIndex& index, int role) const {
    // fields is empty between setColumns and the first load, so no cell is looked up then.
    if (!index.isValid() || index.column() >= fields.size())
        return {};
    const LookupColumn& column = columns[index.column()];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (column.kind == LookupColumn::Number ? Qt::AlignRight : Qt::AlignLeft));
    if (role != Qt::DisplayRole)
        return {};
    const int field = fields[index.column()];
    // A column whose field the query doesn't return shows blank.
    return field < 0 ? QVariant()
                     : LookupValueText(rows.value(index.row(), field), column.kind, column.decimals);
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    // marks use the same column numbers as the sections, so the section finds its own marker.
    return SortMarkedTitle(columns[section].title, marks, section);
}

QString LookupValueText(const QVariant& value, LookupColumn::Kind kind, int decimals) {
    // Null shows as blank, which keeps it apart from a real 0.
    if (value.isNull())
        return {};
    switch (kind) {
    case LookupColumn::Number:
        // Decimals of 0 or more fix the number of places; -1, the default, asks for the general
        // format.
        return decimals >= 0 ? FormatAmount(value.toDouble(), decimals) : GeneralNumber(value.toDouble());
    case LookupColumn::Date: {
        const QDateTime date = StoredDateTime(value);
        // A value that can't be read as a date is shown as it is stored, not hidden.
        return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : value.toString();
    }
    case LookupColumn::Text:
    default:
        return value.toString();
    }
}
