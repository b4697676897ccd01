/*
 * Creates and upgrades the program's databases from SQL scripts built in as resources, and holds
 * fixed lists of tables and columns. The creators read each script with ReadSqlResource and pass
 * it to RunSqlScript, which gives SQLite the whole text and PostgreSQL one statement at a time.
 * The local and server creators do all their steps in one transaction, whereas
 * RunSqlScriptConcurrently refuses to run inside one.
 */
#include "Schema.h"

#include "EngineHandles.h"
#include "RecordSet.h"
#include "SchemaVersion.h"
#include "Sql.h"
#include "config/Failure.h"

#include <QFile>
#include <QRegularExpression>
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
        // Blank and comment lines are dropped only outside a body; inside one every line is kept,
        // since it belongs to the function's text.
        if (!inBody && (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--"))))
            continue;
        current += line + QLatin1Char('\n');
        // An odd number of $$ on a line enters or leaves a body. A line such as "AS $$ SELECT 1
        // $$;" has two, so the state stays and its semicolon still ends the statement.
        if (line.count(QLatin1String("$$")) % 2 == 1)
            inBody = !inBody;
        // The semicolon must be the last character of the trimmed line: after "a; -- note" the
        // statement runs on into the following lines.
        if (!inBody && trimmed.endsWith(QLatin1Char(';'))) {
            statements.append(current);
            current.clear();
        }
    }
    // A last statement without a closing semicolon is still returned.
    if (!current.trimmed().isEmpty())
        statements.append(current);
    return statements;
}

// Builds an index without holding its table against writes: a build that was cut left the index
// invalid, and it is dropped and built again.
void buildIndexConcurrently(QSqlDatabase db, const QString& unique, const QString& name,
                            const QString& definition) {
    // PostgreSQL folds unquoted names to lower case in its catalog, hence lower() on the name as
    // the script spells it.
    const RecordSet found = RecordSet::Open(
        db,
        QStringLiteral("SELECT i.indisvalid FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                       "WHERE c.relname = lower(?) AND c.relnamespace = current_schema()::regnamespace"),
        {name});
    // A valid index of this name counts as done whatever its definition, so a changed definition
    // under the same name is not built unless the script drops the old index first.
    if (!found.isEmpty() && found.value(0, 0).toBool())
        return;
    if (!found.isEmpty())
        ExecOrThrow(db, QStringLiteral("DROP INDEX CONCURRENTLY IF EXISTS %1").arg(name));
    ExecOrThrow(db, QStringLiteral("CREATE %1INDEX CONCURRENTLY %2 %3").arg(unique, name, definition));
}

} // namespace

void RunSqlScriptConcurrently(QSqlDatabase db, const QString& script) {
    // Captures UNIQUE, the name and the text from ON up to the final semicolon: "CREATE INDEX IF
    // NOT EXISTS a ON t(b);" gives an empty first group, "a" and "ON t(b)". The dot also matches
    // line breaks, so a definition may span several lines.
    static const QRegularExpression create(
        QStringLiteral(
            "^\\s*CREATE\\s+(UNIQUE\\s+)?INDEX\\s+IF\\s+NOT\\s+EXISTS\\s+(\\w+)\\s+(ON\\s.*);\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression drop(
        QStringLiteral("^\\s*DROP\\s+INDEX\\s+IF\\s+EXISTS\\s+(\\w+)\\s*;\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    // PostgreSQL rejects concurrent index work inside a transaction block; checking here stops
    // before any statement of the script has run.
    if (TransactionOpen(db))
        throw Failure(QStringLiteral("An index is built concurrently outside a transaction"));
    // No transaction covers the loop, so a failure leaves the earlier statements in force; running
    // the script again passes over the indexes already valid. A statement matching neither
    // pattern, such as a CREATE INDEX without IF NOT EXISTS, runs as written.
    for (const QString& statement : splitStatements(script)) {
        if (const QRegularExpressionMatch m = create.match(statement); m.hasMatch())
            buildIndexConcurrently(db, m.captured(1).isEmpty() ? QString() : QStringLiteral("UNIQUE "),
                                   m.captured(2), m.captured(3).trimmed());
        else if (const QRegularExpressionMatch d = drop.match(statement); d.hasMatch())
            ExecOrThrow(db, QStringLiteral("DROP INDEX CONCURRENTLY IF EXISTS %1").arg(d.captured(1)));
        else
            ExecOrThrow(db, statement);
    }
}

QString ReadSqlResource(const QString& name) {
    QFile file(QStringLiteral(":/tavix/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Missing SQL script %1").arg(name));
    return QString::fromUtf8(file.readAll());
}

void RunSqlScript(QSqlDatabase db, const QString& script) {
    // sqlite3_exec takes many statements in one text, which QSqlQuery does not on SQLite, so the
    // script needs no splitting here and semicolons inside trigger bodies do no harm.
    if (sqlite3* handle = SqliteHandle(db)) {
        char* error = nullptr;
        if (sqlite3_exec(handle, script.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is copied first, because sqlite3_free releases the buffer it lies in.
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
    // The tables, the terminal identity and the version mark belong to one transaction, so that a
    // failure in between leaves no half-made schema marked as current.
    InTransaction(db, [&] {
        RunSqlScript(db, ReadSqlResource(QStringLiteral("src/data/schema/local.sql")));
        EnsureTerminalIdentity(db);
        MarkSchemaCurrent(db, LocalSchemaSteps());
    });
}

void UpgradeLocalSchema(QSqlDatabase db) {
    // A failed upgrade step is rethrown as SchemaRefused, the same type the check below throws, so
    // the caller handles both alike.
    try {
        UpgradeSchema(db, LocalSchemaSteps());
    } catch (const Failure& e) {
        throw SchemaRefused(e.message());
    }
    // Asked even after the upgrade went through; an empty text means the schema is accepted.
    const QString refusal =
        SchemaRefusal(db, LocalSchemaSteps(), QStringLiteral("The local database"), QString());
    if (!refusal.isEmpty())
        throw SchemaRefused(refusal);
}

void CreateServerSchema(QSqlDatabase db) {
    InTransaction(db, [&] {
        // SET LOCAL lasts until the transaction ends, so it has to stand inside it and leaves the
        // connection's own setting alone.
        ExecOrThrow(db, QStringLiteral("SET LOCAL client_min_messages = warning"));
        // The change-number function first: the tables' triggers name it.
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/change_numbers.sql")));
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/schema.sql")));
        MarkSchemaCurrent(db, ServerSchemaSteps());
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/goods_search.sql")));
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/goods_search_page.sql")));
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/download_changes.sql")));
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/archived_months.sql")));
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/till_guards.sql")));
        RunTillWriteScripts(db);
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/idle_limit.sql")));
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/lookup_indexes.sql")));
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/running_number_indexes.sql")));
    });
}

void RunTillWriteScripts(QSqlDatabase db) {
    static const char* const scripts[] = {
        "server/till_binding.sql",  "server/till_report.sql", "server/bank_card_mask.sql",
        "server/large_objects.sql", "server/till_cards.sql",  "server/till_bill.sql",
        "server/till_role.sql", // last: it grants the functions made before
    };
    // Runs in the order of the list and opens no transaction of its own; CreateServerSchema calls
    // it within its own.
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

const QList<DownloadedTable>& TablesByChangeNumber() {
    static const QList<DownloadedTable> tables = [] {
        // Extends a copy of IncrementalTables(), so a table added there appears here as well. A
        // key of several columns is one text with commas, as in "CashierNo,RightID".
        QList<DownloadedTable> all = IncrementalTables();
        all << DownloadedTable{"JBGoodsType", "GoodsTypeNo"} << DownloadedTable{"JBGoodsBarCode", "BarCode"}
            << DownloadedTable{"QTCashierRight", "CashierNo,RightID"}
            << DownloadedTable{"QTCardDiscount", "IntegralNo"} << DownloadedTable{"QTSysSet", "SysSetNo"};
        return all;
    }();
    return tables;
}

QStringList ColumnsNotKept(const QString& table) {
    // The table's name matches in any letter case, but the columns come back in lower case, unlike
    // the mixed-case names of KeptCardColumns(). Any other table gets an empty list.
    if (table.compare(QLatin1String("QTCards"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("idcardtype"), QStringLiteral("idcardno"), QStringLiteral("postno")};
    return {};
}

const QStringList& KeptCardColumns() {
    // None of the columns ColumnsNotKept() gives for QTCards is listed here; a change to one list
    // has to keep the two apart.
    static const QStringList columns{"CardNo",     "CardsCode", "HolderNAme",      "Sex",
                                     "Telephone",  "Address",   "SendOperator",    "BirhtDate",
                                     "SendDate",   "BeginDate", "CardType",        "SalesType",
                                     "Discount",   "Amount",    "TotalSaleAmount", "TotalSaleCount",
                                     "PointTotal", "Password",  "StopFlag",        "DownLogNo"};
    return columns;
}
