/*
 * Keeps the result of a query in memory as rows of variants that are reached by column index or by
 * name. Names are resolved in one place, which tries a hash of the exact spellings before it
 * compares without case. Assignments by name end in the setter by index, and that is where the
 * change hook runs. Reading, appending and removing rows also move the current row, which is -1
 * when there are no rows.
 */
#include "RecordSet.h"

#include "Sql.h"
#include "config/Failure.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

RecordSet::RecordSet(QList<Column> columns) : cols(std::move(columns)) {
    indexColumns();
}

void RecordSet::indexColumns() {
    columnByName.clear();
    for (int i = 0; i < columnCount(); ++i)
        columnByName.insert(cols[i].name, i);
}

RecordSet RecordSet::FromQuery(QSqlQuery& query) {
    const QSqlRecord rec = query.record();
    QList<Column> columns;
    for (int i = 0; i < rec.count(); ++i)
        columns.append({rec.fieldName(i), rec.field(i).metaType()});
    // The columns are fixed before the first row is read, so a query without rows still gives a
    // set with its full shape.
    RecordSet set(std::move(columns));
    while (query.next()) {
        std::vector<QVariant> row;
        row.reserve(rec.count());
        for (int i = 0; i < rec.count(); ++i)
            row.push_back(query.value(i));
        set.rows.push_back(std::move(row));
    }
    set.current = set.rows.empty() ? -1 : 0;
    return set;
}

RecordSet RecordSet::Open(const QSqlDatabase& db, const QString& sql,
                          std::initializer_list<QVariant> values) {
    QSqlQuery query = ExecOrThrow(db, sql, values);
    return FromQuery(query);
}

// The condition is false for every row, so only the column names and types come back.
RecordSet RecordSet::EmptyOf(const QSqlDatabase& db, const QString& table) {
    return Open(db, QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(table));
}

int RecordSet::fieldIndex(const QString& name) const {
    const auto exact = columnByName.constFind(name);
    if (exact != columnByName.constEnd())
        return exact.value();
    // The hash knows only the columns' own spelling; another letter case costs a scan, and the
    // first column that matches wins.
    for (int i = 0; i < columnCount(); ++i)
        if (cols[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int RecordSet::requireField(const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0)
        throw Failure(QStringLiteral("Field '%1' not found").arg(name));
    return i;
}

void RecordSet::addColumn(const QString& name, QMetaType type) {
    cols.append({name, type});
    columnByName.insert(name, columnCount() - 1);
    // Rows already present get a null for the new column, which keeps each row as long as the
    // column list.
    for (auto& row : rows)
        row.emplace_back();
}

QVariant RecordSet::value(int row, const QString& field) const {
    return rows.at(row).at(requireField(field));
}

void RecordSet::setValue(int row, const QString& field, const QVariant& value) {
    setValue(row, requireField(field), value);
}

void RecordSet::setValue(int row, int column, const QVariant& value) {
    rows.at(row).at(column) = value;
    // The value is stored before the hook runs, so the hook reads the new one. A hook that assigns
    // a hooked field is called again from here. The size check covers columns added after the hook
    // was installed, which are not watched.
    if (hook && column < static_cast<int>(hooked.size()) && hooked[column])
        hook(row, cols[column].name);
}

// The hook and its flags are left out of the initialisers and so start empty.
RecordSet::RecordSet(const RecordSet& other)
    : cols(other.cols), columnByName(other.columnByName), rows(other.rows), current(other.current) {}

RecordSet::RecordSet(RecordSet&& other) noexcept
    : cols(std::move(other.cols)), columnByName(std::move(other.columnByName)), rows(std::move(other.rows)),
      current(other.current) {}

RecordSet& RecordSet::operator=(const RecordSet& other) {
    // The copy is completed before anything here is replaced, so running out of memory while
    // copying leaves this set as it was.
    if (this != &other)
        *this = RecordSet(other);
    return *this;
}

RecordSet& RecordSet::operator=(RecordSet&& other) noexcept {
    cols = std::move(other.cols);
    columnByName = std::move(other.columnByName);
    rows = std::move(other.rows);
    current = other.current;
    // A hook installed on this set earlier is dropped too, since its flags belong to the columns
    // just replaced.
    hook = nullptr;
    hooked.clear();
    return *this;
}

void RecordSet::setChangeHook(const QStringList& fields, ChangeHook changeHook) {
    hook = std::move(changeHook);
    hooked.assign(cols.size(), false);
    for (const QString& field : fields)
        hooked[requireField(field)] = true;
}

int RecordSet::appendRow() {
    rows.emplace_back(cols.size());
    current = rowCount() - 1;
    return current;
}

int RecordSet::appendRow(std::vector<QVariant> values) {
    // A short row is filled up with nulls and a long one is cut to the number of columns.
    values.resize(cols.size());
    rows.push_back(std::move(values));
    current = rowCount() - 1;
    return current;
}

void RecordSet::removeRow(int row) {
    rows.erase(rows.begin() + row);
    // The index stays put, so the row after a removed current row becomes current. With 3 rows and
    // current 2, a removal leaves 2 rows and current 1; removing the only row gives -1.
    if (current >= rowCount())
        current = rowCount() - 1;
}

void RecordSet::clearRows() {
    rows.clear();
    current = -1;
}

bool RecordSet::seek(int row) {
    // The index is stored even when it lies outside the rows; eof() then reports it, which is how
    // a loop over next() ends.
    current = row;
    return !eof();
}
