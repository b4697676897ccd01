/*
 * Runs statements and transaction steps on a Qt connection and throws Failure with the database's
 * message when one fails; only a failed roll-back is ignored. The header's templates call begin,
 * the work and commit in that order, and roll back when the work or the commit throws.
 */
#include "Sql.h"

#include "EngineHandles.h"
#include "RepeatedStatement.h"
#include "ServerWatch.h"
#include "config/Failure.h"

#include <QSqlError>
#include <QSqlQuery>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {
QString errorText(const QSqlError& e) {
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}
} // namespace

QSqlQuery ExecOrThrow(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    if (values.size() == 0) {
        // Utility statements (CREATE DATABASE, PRAGMA) cannot be prepared on every engine.
        QSqlQuery query(db);
        ServerCall call(db);
        if (!query.exec(sql))
            throw Failure(errorText(query.lastError()));
        return query;
    }
    RepeatedStatement statement(db, sql, false);
    // exec gives a reference and the statement ends with this function, so the query is moved out
    // to the caller.
    return std::move(statement.exec(values));
}

bool TransactionOpen(const QSqlDatabase& db) {
    if (sqlite3* handle = SqliteHandle(db))
        return sqlite3_get_autocommit(handle) == 0;
    if (pg_conn* handle = PostgresHandle(db)) {
        const PGTransactionStatusType status = PQtransactionStatus(handle);
        // A transaction in error counts as open: PostgreSQL still waits for its ROLLBACK.
        return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
    }
    return false;
}

void BeginOrThrow(QSqlDatabase& db) {
    ServerCall call(db);
    if (!db.transaction())
        throw Failure(errorText(db.lastError()));
}

void BeginWriteOrThrow(QSqlDatabase& db) {
    if (db.driverName() != QLatin1String("QSQLITE")) {
        BeginOrThrow(db);
        return;
    }
    // Qt's transaction() sends a plain BEGIN on SQLite, which takes no write lock, so the
    // statement is sent by hand.
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        throw Failure(errorText(begin.lastError()));
}

void CommitOrThrow(QSqlDatabase& db) {
    ServerCall call(db);
    if (!db.commit())
        throw Failure(errorText(db.lastError()));
}

void RollBack(QSqlDatabase& db) {
    if (!db.isOpen()) // a connection given up has nothing to roll back
        return;
    ServerCall call(db);
    db.rollback();
}

QString RoundedSumSql(const QString& column, int decimals) {
    // The ? stays for the caller to bind. PostgreSQL rounds to a number of places only for
    // NUMERIC, hence the cast.
    return QStringLiteral("ROUND(CAST(COALESCE(%1,0) + ? AS NUMERIC), %2)").arg(column).arg(decimals);
}
