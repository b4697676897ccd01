/*
 * Runs one SQL text again and again along a route the constructor fixes: for PostgreSQL exec()
 * writes the values into the text, otherwise it binds them to a statement prepared once. Both
 * routes share one QSqlQuery, so a new exec() ends the result an earlier call handed out.
 */
#include "RepeatedStatement.h"

#include "EngineHandles.h"
#include "ServerText.h"
#include "ServerWatch.h"
#include "config/Failure.h"

#include <QSqlDriver>
#include <QSqlError>

namespace {
QString errorText(const QSqlError& e) {
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}
} // namespace

RepeatedStatement::RepeatedStatement(const QSqlDatabase& db, const QString& sql, bool forwardOnly)
    : db(db), sql(sql), statement(db),
      onServer(db.driver() && db.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
    statement.setForwardOnly(forwardOnly);
    if (!onServer && !statement.prepare(sql))
        throw Failure(errorText(statement.lastError()));
}

QSqlQuery& RepeatedStatement::exec(const QVariantList& values) {
    bool done;
    if (onServer) {
        pg_conn* conn = PostgresHandle(db);
        ServerCall call(conn); // the rest of an earlier answer that finish() reads included
        statement.finish();
        if (!conn)
            throw Failure(QStringLiteral("The connection to the server is closed"));
        done = statement.exec(WithLiteralValues(conn, sql, values));
    } else {
        // The previous result has to end before the prepared statement takes new values.
        statement.finish();
        for (int i = 0; i < values.size(); ++i)
            statement.bindValue(i, values[i]);
        done = statement.exec();
    }
    if (!done)
        throw Failure(errorText(statement.lastError()));
    return statement;
}
