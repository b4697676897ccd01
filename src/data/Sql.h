#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Small wrappers that turn a failed statement into a Failure carrying the database's error text.
// Values are bound as RepeatedStatement binds them: nothing is prepared on the server.
QSqlQuery ExecOrThrow(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});

// SQL for a number column plus a bound value, an empty column counting as 0, kept to `decimals`
// places: balances and points that are added to again and again carry no binary residue (0.1 +
// 0.2). The same text serves both engines; `column` is a fixed word of the caller.
QString RoundedSumSql(const QString& column, int decimals);

// Runs work in one transaction on db; rolls back and rethrows on any error.
template <typename Work> void InTransaction(QSqlDatabase db, Work&& work);

// The same, but on SQLite the write lock is taken at the start (BEGIN IMMEDIATE): a writer that
// reads first waits for another writer instead of failing later on what it read.
template <typename Work> void InWriteTransaction(QSqlDatabase db, Work&& work);

// Whether a transaction is open on db (a closed connection has none).
bool TransactionOpen(const QSqlDatabase& db);

void BeginOrThrow(QSqlDatabase& db);
void BeginWriteOrThrow(QSqlDatabase& db);
void CommitOrThrow(QSqlDatabase& db);
void RollBack(QSqlDatabase& db); // a failed roll-back leaves nothing to do

// Commits what work did after the transaction was begun, or rolls it back and rethrows.
template <typename Work> void FinishTransaction(QSqlDatabase& db, Work&& work) {
    try {
        work();
        CommitOrThrow(db);
    } catch (...) {
        RollBack(db);
        throw;
    }
}

template <typename Work> void InTransaction(QSqlDatabase db, Work&& work) {
    BeginOrThrow(db);
    FinishTransaction(db, work);
}

template <typename Work> void InWriteTransaction(QSqlDatabase db, Work&& work) {
    BeginWriteOrThrow(db);
    FinishTransaction(db, work);
}
