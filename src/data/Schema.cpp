#include "Schema.h"

#include "EngineHandles.h"
#include "SchemaVersion.h"
#include "Sql.h"
#include "config/Failure.h"

#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

namespace {

// Splits a PostgreSQL script at semicolons that end a line outside dollar-quoted bodies.
QStringList splitStatements(const QString& script) {
    QStringList statements;
    QString current;
    bool inBody = false;
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!inBody && (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--"))))
            continue;
        current += line + QLatin1Char('\n');
        if (line.count(QLatin1String("$$")) % 2 == 1)
            inBody = !inBody;
        if (!inBody && trimmed.endsWith(QLatin1Char(';'))) {
            statements.append(current);
            current.clear();
        }
    }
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
    if (sqlite3* handle = SqliteHandle(db)) {
        char* error = nullptr;
        if (sqlite3_exec(handle, script.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const QString text = QString::fromUtf8(error ? error : "unknown error");
            sqlite3_free(error);
            throw Failure(text);
        }
        return;
    }
    for (const QString& statement : splitStatements(script)) {
        QSqlQuery query(db);
        if (!query.exec(statement))
            throw Failure(query.lastError().databaseText() + QStringLiteral("\nin: ") + statement.left(200));
    }
}

void CreateLocalSchema(QSqlDatabase db) {
    InTransaction(db, [&] {
        RunSqlScript(db, ReadSqlResource(QStringLiteral("src/data/schema/local.sql")));
        EnsureTerminalIdentity(db);
        MarkSchemaCurrent(db, LocalSchemaSteps());
    });
}

void UpgradeLocalSchema(QSqlDatabase db) {
    try {
        UpgradeSchema(db, LocalSchemaSteps());
    } catch (const Failure& e) {
        throw SchemaRefused(e.message());
    }
    const QString refusal =
        SchemaRefusal(db, LocalSchemaSteps(), QStringLiteral("The local database"), QString());
    if (!refusal.isEmpty())
        throw SchemaRefused(refusal);
}

void CreateServerSchema(QSqlDatabase db) {
    InTransaction(db, [&] {
        ExecOrThrow(db, QStringLiteral("SET LOCAL client_min_messages = warning"));
        // The change-number function first: the tables' triggers name it.
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/change_numbers.sql")));
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/schema.sql")));
        MarkSchemaCurrent(db, ServerSchemaSteps());
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/goods_search.sql")));
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/goods_search_page.sql")));
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/till_guards.sql")));
        RunTillWriteScripts(db);
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/idle_limit.sql")));
    });
}

void RunTillWriteScripts(QSqlDatabase db) {
    static const char* const scripts[] = {
        "server/till_binding.sql",
        "server/till_bill.sql",
        "server/till_role.sql", // last: it grants the functions made before
    };
    for (const char* script : scripts)
        RunSqlScript(db, ReadSqlResource(QLatin1String(script)));
}

void CreateMasterSchema(QSqlDatabase db) {
    RunSqlScript(db, ReadSqlResource(QStringLiteral("server/msdb.sql")));
}

void CreateDirectorySchema(QSqlDatabase db) {
    RunSqlScript(db, ReadSqlResource(QStringLiteral("server/directory.sql")));
}

const QList<DownloadedTable>& IncrementalTables() {
    static const QList<DownloadedTable> tables{
        {"JBStore", "StoreNo"},     {"JBEmployee", "EmployeeNo"}, {"JBGoods", "GoodsNo"},
        {"QTVoucher", "VoucherNo"}, {"QTShop", "ShopNo"},         {"QTShopTem", "ShopTemNo"},
        {"QTCards", "CardNo"},      {"QTCashier", "CashierNo"},
    };
    return tables;
}
