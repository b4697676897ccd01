/*
 * Builds the databases by running SQL scripts read from the program's resources, and brings an
 * existing local file up to date. Each script goes through one runner, which hands it whole to
 * SQLite or statement by statement to the other engine. Errors leave as Failure, and the local and
 * account book schemas are created inside a transaction. The upgrade can be repeated on the same
 * file, because each of its steps first checks what is there.
 */
#include "Schema.h"

#include "EngineHandles.h"
#include "Sql.h"
#include "config/Failure.h"

#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <sqlite3.h>

namespace {

// Splits a PostgreSQL script at semicolons that end a line outside dollar-quoted bodies.
QStringList splitStatements(const QString& script) {
    QStringList statements;
    QString current;
    bool inBody = false;
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // Blank and comment lines are dropped only outside a body; inside one they belong to the
        // function's text and are kept.
        if (!inBody && (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--"))))
            continue;
        current += line + QLatin1Char('\n');
        // An odd number of $$ on a line opens or closes a body. A line such as "AS $$ SELECT 1 $$"
        // has two and leaves the state alone.
        if (line.count(QLatin1String("$$")) % 2 == 1)
            inBody = !inBody;
        // The semicolon must be the last character of the line apart from blanks, so two
        // statements on one line stay together.
        if (!inBody && trimmed.endsWith(QLatin1Char(';'))) {
            statements.append(current);
            current.clear();
        }
    }
    // A last statement without a closing semicolon is still run.
    if (!current.trimmed().isEmpty())
        statements.append(current);
    return statements;
}

} // namespace

QString ReadSqlResource(const QString& name) {
    QFile file(QStringLiteral(":/tavix/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Missing SQL script %1").arg(name));
    return QString::fromUtf8(file.readAll());
}

void RunSqlScript(QSqlDatabase db, const QString& script) {
    // A handle means the connection is SQLite. sqlite3_exec takes many statements in one call,
    // while a QSqlQuery on that driver accepts one.
    if (sqlite3* handle = SqliteHandle(db)) {
        char* error = nullptr;
        if (sqlite3_exec(handle, script.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is owned by SQLite's allocator, so it is copied before sqlite3_free
            // releases it.
            const QString text = QString::fromUtf8(error ? error : "unknown error");
            sqlite3_free(error);
            throw Failure(text);
        }
        return;
    }
    // Running the statements one at a time lets the Failure quote the start of the one that
    // failed.
    for (const QString& statement : splitStatements(script)) {
        QSqlQuery query(db);
        if (!query.exec(statement))
            throw Failure(query.lastError().databaseText() + QStringLiteral("\nin: ") + statement.left(200));
    }
}

void CreateLocalSchema(QSqlDatabase db) {
    InTransaction(db,
                  [&] { RunSqlScript(db, ReadSqlResource(QStringLiteral("src/data/schema/local.sql"))); });
}

// Expects a file that already has QTSaleOrder and QTCards, since it alters and indexes them
// without creating them.
void UpgradeLocalSchema(QSqlDatabase db) {
    // Columns added after terminals were first set up: a file made before gets them on opening.
    struct Added {
        const char *table, *column, *type;
    };
    static const Added added[] = {
        {"QTSaleOrder", "CardKind", "INTEGER"},
        {"QTSaleOrder", "NoPointAmount", "REAL"},
        {"QTSaleOrder", "PerJFAmount", "REAL"},
    };
    for (const Added& a : added) {
        // SQLite has no IF NOT EXISTS for a column, so a SELECT that reads no rows tests for it:
        // success means the column is there, an error leads to the ALTER TABLE.
        QSqlQuery probe(db);
        if (probe.exec(QStringLiteral("SELECT %1 FROM %2 WHERE 1=0")
                           .arg(QLatin1String(a.column), QLatin1String(a.table))))
            continue;
        ExecOrThrow(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                            .arg(QLatin1String(a.table), QLatin1String(a.column), QLatin1String(a.type)));
    }
    // Every terminal has an identity of its own, made once.
    ExecOrThrow(db, QStringLiteral("CREATE TABLE IF NOT EXISTS QTTerminal (TerminalId TEXT NOT NULL)"));
    // A new identifier is generated on each call but stored only while the table is empty, so the
    // first one stays.
    ExecOrThrow(
        db,
        QStringLiteral(
            "INSERT INTO QTTerminal(TerminalId) SELECT ? WHERE NOT EXISTS (SELECT 1 FROM QTTerminal)"),
        {QUuid::createUuid().toString(QUuid::WithoutBraces)});
    // A voucher marked used off-net takes the highest card change number + 1.
    ExecOrThrow(db, QStringLiteral("CREATE INDEX IF NOT EXISTS QTCards_DownLog ON QTCards(DownLogNo)"));
    // The bill list asks for a range of days.
    ExecOrThrow(db, QStringLiteral("CREATE INDEX IF NOT EXISTS QTSaleOrder_Date ON QTSaleOrder(OrderDate)"));
    // The linked-net bills of the open shift, noted before the server's commit.
    ExecOrThrow(db, QStringLiteral("CREATE TABLE IF NOT EXISTS QTShiftBill (OrderNo TEXT NOT NULL, "
                                   "ShiftNo TEXT NOT NULL, Counted INTEGER NOT NULL)"));
    // One row per OrderNo: inserting the same bill a second time is an error unless the statement
    // handles the conflict.
    ExecOrThrow(db,
                QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS QTShiftBill_Key ON QTShiftBill(OrderNo)"));
}

void CreateServerSchema(QSqlDatabase db) {
    // Both scripts share one transaction, so a failure in the second also undoes the tables of the
    // first.
    InTransaction(db, [&] {
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/schema.sql")));
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/goods_search.sql")));
    });
}

void CreateMasterSchema(QSqlDatabase db) {
    RunSqlScript(db, ReadSqlResource(QStringLiteral("server/msdb.sql")));
}

void CreateDirectorySchema(QSqlDatabase db) {
    RunSqlScript(db, ReadSqlResource(QStringLiteral("server/directory.sql")));
}

const QList<DownloadedTable>& IncrementalTables() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QList<DownloadedTable> tables{
        {"JBStore", "StoreNo"},     {"JBEmployee", "EmployeeNo"}, {"JBGoods", "GoodsNo"},
        {"QTVoucher", "VoucherNo"}, {"QTShop", "ShopNo"},         {"QTShopTem", "ShopTemNo"},
        {"QTCards", "CardNo"},      {"QTCashier", "CashierNo"},
    };
    return tables;
}
