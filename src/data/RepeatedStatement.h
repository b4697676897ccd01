#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// A statement run with new values again and again. SQLite compiles it once; the server receives
// it whole each time, its values quoted in (ServerText.h), since a till prepares nothing there.
class RepeatedStatement {
  public:
    // Throws Failure when SQLite cannot compile sql.
    RepeatedStatement(const QSqlDatabase& db, const QString& sql, bool forwardOnly = true);

    // Runs it with these values; the query is positioned before its first row. Throws Failure with
    // the database's message.
    QSqlQuery& exec(const QVariantList& values);
    QSqlQuery& query() { return statement; }

  private:
    QSqlDatabase db;
    QString sql;
    QSqlQuery statement;
    bool onServer;
};
