#pragma once

#include "RepeatedStatement.h"
#include "RowCopier.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <initializer_list>
#include <map>

// Statements of the hot paths (scan, save), made once per connection and reused (compiled once
// on SQLite, see RepeatedStatement). A failing
// statement raises its error and is never run a second time (inside a transaction the engine may
// have rolled back already). Whoever reopens a connection empties the cache
// (TerminalContext::ResetStatements).
class StatementCache {
  public:
    // Runs sql with the values bound; the query is positioned before its first row.
    QSqlQuery& exec(const QSqlDatabase& db, const QString& sql, std::initializer_list<QVariant> values);
    // Runs sql with the values bound; the same, for values gathered at run time.
    QSqlQuery& exec(const QSqlDatabase& db, const QString& sql, const QVariantList& values);
    // sql made once, for a caller that runs it itself.
    RepeatedStatement& prepared(const QSqlDatabase& db, const QString& sql);
    // The insert of the row copier for this table and these source columns, built once.
    const InsertStatement& insertFor(const QSqlDatabase& db, const QString& table, const RecordSet& source);
    void clear() {
        statements.clear();
        inserts.clear();
    }

  private:
    std::map<QString, RepeatedStatement> statements;
    std::map<QString, InsertStatement> inserts;
};
