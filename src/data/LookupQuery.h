#pragma once

#include "data/RecordSet.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QSqlRecord;

// A column of a look-up as a grid shows it and an export writes it.
struct LookupColumn {
    enum Kind { Text, Number, Date };
    QString field; // the column of the query
    QString title;
    Kind kind = Text;
    bool summed = false; // its sum goes into the footer
    int decimals = -1;   // a Number shown to this many decimals (amounts); -1 the general format
};

// The query of a look-up screen: one SELECT whose rows are read a page at a time as the grid
// scrolls, summed and counted by aggregate queries and streamed whole for an export, so nothing
// reads a whole table up front. Conditions come with their bound values; rows are ordered by the
// marked columns, then by key columns that keep the pages stable.
class LookupQuery {
  public:
    struct SortColumn {
        QString column; // a column of the SELECT, by its name
        Qt::SortOrder order = Qt::AscendingOrder;
    };

    LookupQuery() = default;
    // select: "SELECT … FROM …" without WHERE; keyColumns: columns of it that identify a row.
    LookupQuery(QSqlDatabase db, QString select, QStringList keyColumns);

    // Conditions joined by AND; each "?" takes the next value.
    void addCondition(const QString& condition, const QVariantList& values = {});
    void setSort(QList<SortColumn> columns) { sort = std::move(columns); }
    const QList<SortColumn>& sortColumns() const { return sort; }
    bool isValid() const { return db.isValid(); }
    const QSqlDatabase& connection() const { return db; }

    // The rows from offset on, at most count of them. Throws Failure.
    RecordSet fetch(qint64 offset, int count) const;
    // The rows after the last of `read` (the rows this query gave so far), at most count. In the
    // keys' own order the page starts after the last row's keys, so it is read straight from
    // their index however deep the list goes, and a row added or removed before it moves no row
    // into the next page twice or out of it; in another order it starts at the offset. The key
    // columns are never empty. Throws Failure.
    RecordSet fetchAfter(const RecordSet& read, int count) const;
    // The sums of the given columns over every row; a sum over no rows is 0. Throws Failure.
    QList<double> sums(const QStringList& columns) const;
    qint64 count() const; // throws Failure
    // Every row in order, read forward only; stops when row returns false. Throws Failure.
    void forEachRow(const std::function<bool(const QSqlRecord&)>& row) const;

    // The statements of a page and of the sums, for tests and benchmarks that look at them.
    QString pageSql(qint64 offset, int count) const;
    QString pageAfterSql(int count) const; // the keys of the last row read bound after the values
    QString sumsSql(const QStringList& columns) const;

  private:
    QString filtered() const;
    RecordSet read(const QString& sql, const QVariantList& extraValues = {}) const;
    QString ordered(const QString& outerCondition = QString()) const;
    bool inKeyOrder() const;
    QSqlQuery run(const QString& sql, bool forwardOnly, const QVariantList& extraValues = {}) const;

    QSqlDatabase db;
    QString select;
    QStringList keys;
    QStringList conditions;
    QVariantList values;
    QList<SortColumn> sort;
};

// A "contains" condition on expr for the connection's engine: case-insensitive on both, the typed
// text between two "%" wildcards, typed "%" and "_" acting as wildcards too and every other
// character (quotes and backslashes included) standing for itself.
QString ContainsCondition(const QSqlDatabase& db, const QString& expr);
QVariant ContainsPattern(const QString& text);
