#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

class QSqlQuery;

// An in-memory table: typed columns, rows of values and a current row. Field names match
// without regard to letter case, as both engines treat them.
class RecordSet {
  public:
    struct Column {
        QString name;
        QMetaType type;
    };

    RecordSet() = default;
    explicit RecordSet(QList<Column> columns);
    // Copies and moves take the columns, rows and current row, never the change hook: a hook is
    // installed on one set and refers to that set.
    RecordSet(const RecordSet& other);
    RecordSet(RecordSet&& other) noexcept;
    RecordSet& operator=(const RecordSet& other);
    RecordSet& operator=(RecordSet&& other) noexcept;

    // Reads every row the executed query returns.
    static RecordSet FromQuery(QSqlQuery& query);
    // Runs a statement with bound values and reads its rows; throws Failure on error.
    static RecordSet Open(const QSqlDatabase& db, const QString& sql,
                          std::initializer_list<QVariant> values = {});
    // An empty set shaped like the table.
    static RecordSet EmptyOf(const QSqlDatabase& db, const QString& table);

    const QList<Column>& columns() const { return cols; }
    int columnCount() const { return static_cast<int>(cols.size()); }
    int rowCount() const { return static_cast<int>(rows.size()); }
    bool isEmpty() const { return rows.empty(); }
    int fieldIndex(const QString& name) const; // -1 when absent
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    void addColumn(const QString& name, QMetaType type);

    QVariant value(int row, int column) const { return rows.at(row).at(column); }
    QVariant value(int row, const QString& field) const;
    void setValue(int row, const QString& field, const QVariant& value);
    void setValue(int row, int column, const QVariant& value);

    // A handler run after a value of one of the fields was assigned (also from code), with the row
    // and the field's name. One handler per set; an empty one removes it.
    using ChangeHook = std::function<void(int row, const QString& field)>;
    void setChangeHook(const QStringList& fields, ChangeHook hook);

    int appendRow(); // a row of nulls; becomes the current row
    // A row of values, one per column, as read; becomes the current row. No change hook runs.
    int appendRow(std::vector<QVariant> values);
    void removeRow(int row);
    void clearRows();

    // Current-row navigation.
    int currentRow() const { return current; }
    void setCurrentRow(int row) { current = row; }
    bool first() { return seek(0); }
    bool next() { return seek(current + 1); }
    bool seek(int row);
    bool eof() const { return current < 0 || current >= rowCount(); }
    QVariant field(const QString& name) const { return value(current, name); }
    void setField(const QString& name, const QVariant& v) { setValue(current, name, v); }

  private:
    int requireField(const QString& name) const;
    void indexColumns();

    QList<Column> cols;
    QHash<QString, int> columnByName; // names as spelt by the columns, for the common exact match
    std::vector<std::vector<QVariant>> rows;
    int current = -1;
    ChangeHook hook;
    std::vector<bool> hooked; // per column
};
