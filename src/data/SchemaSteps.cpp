/*
 * Defines the numbered changes that bring an account book on PostgreSQL, or a terminal's SQLite
 * file, from its first schema to the present one. The two lists at the end tie each number to a
 * function here, and UpgradeSchema walks a list in order, applies what the database lacks and
 * records each step in the table SchemaStep. On the server a Concurrent step gets no surrounding
 * transaction and must open its own where it needs one; the others run inside the transaction that
 * also records them. The functions share no state in memory: they look at the database itself to
 * see what is already there.
 */
#include "SchemaSteps.h"

#include "RecordSet.h"
#include "Schema.h"
#include "Sql.h"
#include "payment/CardNumberMask.h"

#include <QSqlQuery>
#include <QUuid>

namespace {

void exec(QSqlDatabase db, const char* sql) {
    ExecOrThrow(db, QLatin1String(sql));
}

// SQLite has no ADD COLUMN IF NOT EXISTS: the column is probed first.
void addLocalColumn(QSqlDatabase db, const char* table, const char* column, const char* type) {
    QSqlQuery probe(db);
    // WHERE 1=0 fetches no rows, yet SQLite still has to resolve the column name, so the statement
    // fails exactly when the column cannot be read. A failed statement of this kind leaves an open
    // SQLite transaction usable; on PostgreSQL it would abort it. If the table itself is missing,
    // the ALTER below fails and throws.
    if (probe.exec(
            QStringLiteral("SELECT %1 FROM %2 WHERE 1=0").arg(QLatin1String(column), QLatin1String(table))))
        return;
    ExecOrThrow(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                        .arg(QLatin1String(table), QLatin1String(column), QLatin1String(type)));
}

// ALTER TABLE locks the table against every till even when the column is there already: the
// catalogue is asked first.
void addServerColumn(QSqlDatabase db, const char* table, const char* column, const char* type) {
    // PostgreSQL folds unquoted names to lower case, so QTSaleOrder stands in the catalogue as
    // qtsaleorder; without lower() the look-up would find nothing and the ALTER would fail on an
    // existing column. Only the name is compared: a column that exists with another type stays as
    // it is.
    if (!RecordSet::Open(
             db,
             QStringLiteral("SELECT 1 FROM information_schema.columns WHERE table_schema = "
                            "current_schema() AND table_name = lower(?) AND column_name = lower(?)"),
             {QLatin1String(table), QLatin1String(column)})
             .isEmpty())
        return;
    ExecOrThrow(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                        .arg(QLatin1String(table), QLatin1String(column), QLatin1String(type)));
}

// The downloaded tables locked together at the start of a step that rewrites them: one after the
// other, a sale that locks two of them could deadlock with the step.
void lockDownloadedTables(QSqlDatabase db) {
    QStringList tables;
    for (const DownloadedTable& t : IncrementalTables())
        tables << QLatin1String(t.table);
    // PostgreSQL accepts LOCK TABLE only inside a transaction and keeps the locks until it ends,
    // so a caller needs one open. This mode shuts out readers as well as writers.
    ExecOrThrow(
        db, QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(tables.join(QStringLiteral(", "))));
}

void serverBillCardKind(QSqlDatabase db) {
    // Without a default, bills saved before the step hold NULL here, which readers must expect.
    addServerColumn(db, "QTSaleOrder", "CardKind", "INTEGER");
    addServerColumn(db, "QTSaleOrder", "NoPointAmount", "DOUBLE PRECISION");
}

// The downloaded tables hold the cards: their indexes are built while tills write.
void serverChangeNumberIndexes(QSqlDatabase db) {
    QString script;
    // PostgreSQL uses this index only for queries that contain the same expression,
    // COALESCE(DownlogNo, 0); a condition on the bare column would not use it. Keep the wording
    // "CREATE INDEX IF NOT EXISTS name ON", by which RunSqlScriptConcurrently picks out the
    // statements to build concurrently.
    for (const DownloadedTable& t : IncrementalTables())
        script += QStringLiteral("CREATE INDEX IF NOT EXISTS %1_DownLog ON %1 ((COALESCE(DownlogNo, 0)));\n")
                      .arg(QLatin1String(t.table));
    RunSqlScriptConcurrently(db, script);
}

void serverPrefixClaims(QSqlDatabase db) {
    // The primary key lets one terminal hold a prefix within a shop: a second claim of the same
    // ShopNo and PreNo fails whatever its TerminalId, while another shop may use the same prefix.
    exec(db, "CREATE TABLE IF NOT EXISTS QTTerminalPrefix (ShopNo TEXT NOT NULL, PreNo TEXT NOT NULL, "
             "TerminalId TEXT NOT NULL, PRIMARY KEY (ShopNo, PreNo))");
}

void serverBillDateIndex(QSqlDatabase db) {
    RunSqlScriptConcurrently(
        db, QStringLiteral("CREATE INDEX IF NOT EXISTS QTSaleOrder_Date ON QTSaleOrder(OrderDate);"));
}

void serverBillPointRate(QSqlDatabase db) {
    addServerColumn(db, "QTSaleOrder", "PerJFAmount", "DOUBLE PRECISION");
}

void serverGoodsSearch(QSqlDatabase db) {
    RunSqlScript(db, ReadSqlResource(QStringLiteral("server/goods_search.sql")));
}

void serverGoodsSearchPages(QSqlDatabase db) {
    RunSqlScript(db, ReadSqlResource(QStringLiteral("server/goods_search_page.sql")));
}

void serverTillRole(QSqlDatabase db) {
    RunSqlScript(db, ReadSqlResource(QStringLiteral("server/till_guards.sql")));
    // Step 16 runs this script again, and both steps read the text the program carries now. A book
    // at version 6 therefore gets the current script here, before the later steps have run, so an
    // edit to it must work at both points and bear being repeated.
    RunSqlScript(db, ReadSqlResource(QStringLiteral("server/till_role.sql")));
}

// The shop's bills by day, since replaced by the look-ups' index of step 15.
void serverIndexesAtScale(QSqlDatabase db) {
    // The operator class gin_trgm_ops comes from the extension pg_trgm, which must be installed in
    // the book before this runs. Trigram indexes can serve a LIKE pattern that starts with a
    // wildcard, which an ordinary index cannot.
    RunSqlScriptConcurrently(
        db,
        QStringLiteral("CREATE INDEX IF NOT EXISTS QTSaleOrder_ShopDate ON QTSaleOrder(ShopNo, OrderDate);\n"
                       "CREATE INDEX IF NOT EXISTS QTCards_Telephone ON QTCards(Telephone);\n"
                       "CREATE INDEX IF NOT EXISTS QTCards_CardsCodeTrgm ON QTCards USING gin (CardsCode "
                       "gin_trgm_ops);\n"
                       "CREATE INDEX IF NOT EXISTS QTCards_HolderNameTrgm ON QTCards USING gin (HolderNAme "
                       "gin_trgm_ops);\n"
                       "CREATE INDEX IF NOT EXISTS FZAffiche_Date ON FZAffiche(AfficheDate);"));
}

// The downloaded tables whose change numbers are still of 32 bits; their widening rewrites them.
QStringList narrowChangeNumbers(const QSqlDatabase& db) {
    QStringList narrow;
    // A table is listed when its DownlogNo has a type other than bigint, for example integer. One
    // that lacks the column gives no row and is not listed either.
    for (const DownloadedTable& t : IncrementalTables())
        if (!RecordSet::Open(db,
                             QStringLiteral("SELECT 1 FROM information_schema.columns WHERE table_schema = "
                                            "current_schema() AND table_name = lower(?) AND column_name = "
                                            "'downlogno' AND data_type <> 'bigint'"),
                             {QLatin1String(t.table)})
                 .isEmpty())
            narrow << QLatin1String(t.table);
    return narrow;
}

// The upgrade asks this before step 9 and refuses the step outside maintenance when it is true. A
// book whose columns are all bigint already passes without a maintenance window.
bool serverWideChangeNumbersRewrite(const QSqlDatabase& db) {
    return !narrowChangeNumbers(db).isEmpty();
}

void serverWideChangeNumbers(QSqlDatabase db) {
    const QStringList narrow = narrowChangeNumbers(db);
    // Leaving here spares a book with nothing to widen the exclusive locks on its tables.
    if (narrow.isEmpty())
        return;
    lockDownloadedTables(db);
    // Going from 32 to 64 bits changes the stored rows, so PostgreSQL rewrites the whole table and
    // rebuilds the indexes that use the column. The surrounding transaction makes it all or
    // nothing across the tables.
    for (const QString& table : narrow)
        ExecOrThrow(db, QStringLiteral("ALTER TABLE %1 ALTER COLUMN DownlogNo TYPE BIGINT").arg(table));
}

// Each part tolerates a cut: the columns and the functions in one short transaction (adding a
// column without a default changes the catalogue alone), then the indexes built while tills write.
void serverChangeTransactions(QSqlDatabase db) {
    InWriteTransaction(db, [&] {
        // The upgrade sets this limit only for steps it runs in a transaction, so this one sets
        // its own. SET LOCAL ends with the transaction and leaves the index builds below without
        // it.
        ExecOrThrow(db, QStringLiteral("SET LOCAL lock_timeout = '10s'"));
        lockDownloadedTables(db);
        for (const DownloadedTable& t : IncrementalTables())
            addServerColumn(db, t.table, "DownlogXid", "xid8");
        // Run in the same transaction as the new columns, so no till ever meets the columns
        // without what this script brings, or the reverse.
        RunSqlScript(db, ReadSqlResource(QStringLiteral("server/change_numbers.sql")));
    });
    QString script;
    for (const DownloadedTable& t : IncrementalTables())
        script += QStringLiteral("CREATE INDEX IF NOT EXISTS %1_DownLogXid ON %1 (DownlogXid);\n")
                      .arg(QLatin1String(t.table));
    // Must come after the commit above, as PostgreSQL refuses to build an index concurrently
    // inside a transaction. If the run is cut here, the next one finds the columns present and
    // goes on to the indexes.
    RunSqlScriptConcurrently(db, script);
}

// A till that is cut off with a transaction open no longer holds its rows once this has passed.
void serverIdleTransactionLimit(QSqlDatabase db) {
    RunSqlScript(db, ReadSqlResource(QStringLiteral("server/idle_limit.sql")));
}

void serverDownloadChanges(QSqlDatabase db) {
    RunSqlScript(db, ReadSqlResource(QStringLiteral("server/download_changes.sql")));
    // Step 13 has run these scripts already, so they must bear being repeated; they come second
    // here, once the download script has run.
    RunTillWriteScripts(db); // the till reads the deletions
}

void serverLookupIndexes(QSqlDatabase db) {
    // The statements commit one by one and the step is recorded only after the last. A cut run
    // repeats the script from its start, so each statement in it must tolerate its own earlier
    // success.
    RunSqlScriptConcurrently(db, ReadSqlResource(QStringLiteral("server/lookup_indexes.sql")));
}

void serverRunningNumberIndexes(QSqlDatabase db) {
    RunSqlScriptConcurrently(db, ReadSqlResource(QStringLiteral("server/running_number_indexes.sql")));
}

void serverArchivedMonths(QSqlDatabase db) {
    RunSqlScript(db, ReadSqlResource(QStringLiteral("server/archived_months.sql")));
    RunSqlScript(db, ReadSqlResource(QStringLiteral("server/till_role.sql")));
}

void localBillCardKind(QSqlDatabase db) {
    addLocalColumn(db, "QTSaleOrder", "CardKind", "INTEGER");
    // REAL in SQLite is an 8-byte float, the same width as the book's DOUBLE PRECISION; in
    // PostgreSQL the word REAL would mean 4 bytes.
    addLocalColumn(db, "QTSaleOrder", "NoPointAmount", "REAL");
}

void localTerminalIdentity(QSqlDatabase db) {
    exec(db, "CREATE TABLE IF NOT EXISTS QTTerminal (TerminalId TEXT NOT NULL)");
    // The table must exist first, since the insert reads it to see whether an identity is there.
    EnsureTerminalIdentity(db);
}

void localCardChangeNumberIndex(QSqlDatabase db) {
    exec(db, "CREATE INDEX IF NOT EXISTS QTCards_DownLog ON QTCards(DownLogNo)");
}

void localBillDateIndex(QSqlDatabase db) {
    exec(db, "CREATE INDEX IF NOT EXISTS QTSaleOrder_Date ON QTSaleOrder(OrderDate)");
}

void localShiftBills(QSqlDatabase db) {
    exec(db, "CREATE TABLE IF NOT EXISTS QTShiftBill (OrderNo TEXT NOT NULL, ShiftNo TEXT NOT NULL, "
             "Counted INTEGER NOT NULL)");
    // One row for each bill, so a bill belongs to one shift at most. Creating the index fails if
    // the table already holds an OrderNo twice.
    exec(db, "CREATE UNIQUE INDEX IF NOT EXISTS QTShiftBill_Key ON QTShiftBill(OrderNo)");
}

void localBillPointRate(QSqlDatabase db) {
    addLocalColumn(db, "QTSaleOrder", "PerJFAmount", "REAL");
}

void localDownloadTransactionMark(QSqlDatabase db) {
    // The server's xid8 is an unsigned 64-bit number, while an SQLite integer is signed; text
    // holds its full range. Marks made earlier have NULL here.
    addLocalColumn(db, "DownLog", "DownLogXid", "TEXT");
}

// The tables replaced whole before follow by change numbers now: from a mark of 0, their first
// download brings them whole once.
void localMoreTablesByChangeNumber(QSqlDatabase db) {
    // This reads the current list: a table added to it later reaches files still below version 8
    // through this step, but files already past it need a step of their own.
    for (const DownloadedTable& t : TablesByChangeNumber()) {
        addLocalColumn(db, t.table, "DownlogNo", "INTEGER");
        // An existing mark keeps its number, so a table already followed does not start over: with
        // a mark of 500 nothing is inserted, without one the row gets 0. NOCASE keeps a mark
        // spelled in other letter case from gaining a twin.
        ExecOrThrow(db,
                    QStringLiteral("INSERT INTO DownLog(DownTable, DownLogNo) SELECT ?, 0 WHERE NOT EXISTS "
                                   "(SELECT 1 FROM DownLog WHERE DownTable = ? COLLATE NOCASE)"),
                    {QLatin1String(t.table), QLatin1String(t.table)});
    }
}

// A till keeps no card holder's identity papers and no whole bank card number.
void localPersonalData(QSqlDatabase db) {
    for (const QString& column : ColumnsNotKept(QStringLiteral("QTCards")))
        ExecOrThrow(db, QStringLiteral("UPDATE QTCards SET %1 = NULL WHERE %1 IS NOT NULL").arg(column));
    for (const char* table : {"QTSaleOrder", "QTHalSaleOrder"}) {
        // The condition leaves out NULL as well as empty text, because a comparison with NULL is
        // never true. DISTINCT gives each number once, however many bills carry it.
        const RecordSet held =
            RecordSet::Open(db, QStringLiteral("SELECT DISTINCT BankCardNo FROM %1 WHERE BankCardNo <> ''")
                                    .arg(QLatin1String(table)));
        for (int i = 0; i < held.rowCount(); ++i) {
            const QString number = held.value(i, 0).toString();
            // The mask is worked out in C++, so every number needs its own UPDATE, which changes
            // all bills that hold it: three bills paid with one card take a single statement. The
            // upgrade's transaction covers both tables, so a failure leaves neither half masked.
            ExecOrThrow(
                db,
                QStringLiteral("UPDATE %1 SET BankCardNo = ? WHERE BankCardNo = ?").arg(QLatin1String(table)),
                {MaskedCardNumber(number), number});
        }
    }
}

} // namespace

// Numbers must rise by one without gaps, because the upgrade applies a step only when the recorded
// version is its number less one, and the last entry counts as the version this program knows. Add
// new steps at the end. The flag after the description decides which tills may go on: on a book at
// 17 the newest step marked false is 13, so the rule turns away a till that knows steps up to 12
// but not one that knows 13.
const QList<SchemaStep>& ServerSchemaSteps() {
    static const QList<SchemaStep> steps{
        {1, "Bills keep their card kind and the amount that earned no points", true, "0.2",
         serverBillCardKind},
        {2, "Indexes of the change numbers for the incremental download", true, "0.2",
         serverChangeNumberIndexes, StepKind::Concurrent},
        {3, "Claims of bill number prefixes", true, "0.2", serverPrefixClaims},
        {4, "Index of the bills by day", true, "0.2", serverBillDateIndex, StepKind::Concurrent},
        {5, "Bills keep the spending that earned one point", true, "0.2", serverBillPointRate},
        {6, "Goods search without control characters, planned once", true, "0.2", serverGoodsSearch},
        {7, "A role for the tills' logins with what a till does and nothing more", true, "0.2",
         serverTillRole},
        {8, "Indexes for the bill list by shop, card look-ups and notices", true, "0.2", serverIndexesAtScale,
         StepKind::Concurrent},
        {9, "Change numbers of 64 bits", true, "0.2", serverWideChangeNumbers, StepKind::InTransaction,
         serverWideChangeNumbersRewrite},
        {10, "A transaction left idle ends after a minute", true, "0.2", serverIdleTransactionLimit},
        // Tills that download by the highest number seen would now miss rows: not compatible.
        {11, "Change numbers drawn without a chain-wide lock, with their transaction", false, "0.2",
         serverChangeTransactions, StepKind::Concurrent},
        {12, "Goods search a page at a time for the chooser", true, "0.2", serverGoodsSearchPages},
        // Older tills write the tables themselves, which the till role may no longer do.
        {13, "Tills write only through the book's checked functions, each login bound to its till", false,
         "0.3", RunTillWriteScripts},
        {14,
         "Bar codes, rights, goods types, card discounts and shop options by change numbers; deletions "
         "recorded for the download",
         true, "0.3", serverDownloadChanges},
        {15,
         "Indexes that serve the look-ups' pages in their order and the promotion list; the lines' "
         "estimate of bills",
         true, "0.3", serverLookupIndexes, StepKind::Concurrent},
        {16, "The months whose bills were moved to an archive book", true, "0.3", serverArchivedMonths},
        {17, "Indexes of the card and top-up numbers' values", true, "0.3", serverRunningNumberIndexes,
         StepKind::Concurrent},
    };
    return steps;
}

// Numbered apart from the book's steps, so the same number means different changes in the two
// lists. Every step here runs in one transaction with its record, so a failure leaves the file at
// the version before.
const QList<SchemaStep>& LocalSchemaSteps() {
    static const QList<SchemaStep> steps{
        {1, "Bills keep their card kind and the amount that earned no points", true, "0.2",
         localBillCardKind},
        {2, "The terminal's own identity", true, "0.2", localTerminalIdentity},
        {3, "Index of the cards' change numbers", true, "0.2", localCardChangeNumberIndex},
        {4, "Index of the bills by day", true, "0.2", localBillDateIndex},
        {5, "Linked-net bills of the open shift", true, "0.2", localShiftBills},
        {6, "Bills keep the spending that earned one point", true, "0.2", localBillPointRate},
        {7, "Download marks keep the oldest server transaction open at the last download", true, "0.2",
         localDownloadTransactionMark},
        {8, "Every downloaded table follows by change numbers", true, "0.3", localMoreTablesByChangeNumber},
        {9, "No identity papers of card holders, bank card numbers masked", true, "0.3", localPersonalData},
    };
    return steps;
}

// The test and the insert are one statement: when a row exists, nothing is inserted and the fresh
// UUID is dropped, so repeated calls keep the first identity. QTTerminal must exist beforehand.
void EnsureTerminalIdentity(QSqlDatabase db) {
    ExecOrThrow(
        db,
        QStringLiteral(
            "INSERT INTO QTTerminal(TerminalId) SELECT ? WHERE NOT EXISTS (SELECT 1 FROM QTTerminal)"),
        {QUuid::createUuid().toString(QUuid::WithoutBraces)});
}
