#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

class QSqlDatabase;
class RecordSet;
class RepeatedStatement;

// An insert for the columns a record set and a table share, in the table's column order.
struct InsertStatement {
    QString table;
    QString text; // empty when the two share no column
    QStringList columns;
    QList<QMetaType> types; // the destination's column types
    bool isEmpty() const { return text.isEmpty(); }
};

InsertStatement BuildInsertStatement(const QSqlDatabase& destination, const QString& table,
                                     const RecordSet& source);

// Inserts every row of source with one statement run again and again; each value is converted to the
// destination column's type (integers as 64 bits). A value that does not convert, or is no finite
// number for a number column, throws Failure naming the column, as any other error does; rows
// while the statement is empty (no column shared) throw Failure naming the table. The caller owns
// the transaction and rolls it back.
void InsertAllRows(const QSqlDatabase& destination, const InsertStatement& statement,
                   const RecordSet& source);
// The same with the caller's insert, made from statement.text.
void InsertAllRows(RepeatedStatement& insert, const InsertStatement& statement, const RecordSet& source);
