#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <initializer_list>
#include <map>

// Statements on the scan path, prepared once per connection and reused. A statement that fails
// is prepared afresh once (its connection may have been reopened) before the error is raised.
class StatementCache {
  public:
    // Runs sql with the values bound; the query is positioned before its first row.
    QSqlQuery& exec(const QSqlDatabase& db, const QString& sql, std::initializer_list<QVariant> values);
    void clear() { statements.clear(); }

  private:
    std::map<QString, QSqlQuery> statements;
};
