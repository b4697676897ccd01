/*
 * Runs a call on the server connection through Qt, with the values written into the SQL text by
 * way of the libpq handle. A failed call leaves as a BookRefusal, its text cut down by BookMessage
 * and its SQLSTATE kept apart.
 */
#include "BookCall.h"

#include "EngineHandles.h"
#include "ServerText.h"

#include <QRegularExpression>
#include <QSqlError>

// Keeps the first line only, then strips both ends: "ERROR:  No stock (P0001)" becomes "No stock".
QString BookMessage(const QString& databaseText) {
    static const QRegularExpression severity(QStringLiteral("^(ERROR|FATAL|PANIC):\\s*"));
    static const QRegularExpression code(QStringLiteral("\\s*\\([0-9A-Z]{5}\\)$"));
    QString text = databaseText.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    text.remove(severity);
    text.remove(code);
    return text;
}

QSqlQuery CallBook(const QSqlDatabase& server, const QString& sql, const QVariantList& values) {
    pg_conn* conn = PostgresHandle(server);
    // The empty state marks a refusal that did not come from the server.
    if (!conn)
        throw BookRefusal(QStringLiteral("The connection to the server is closed"), QString());
    QSqlQuery query(server);
    // Read whole: forward only, a writing function's row would be handed over before the
    // statement's end, and its commit comes in between.
    query.setForwardOnly(false);
    if (!query.exec(WithLiteralValues(conn, sql, values))) {
        const QSqlError error = query.lastError();
        const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
        throw BookRefusal(BookMessage(text), error.nativeErrorCode());
    }
    return query;
}
