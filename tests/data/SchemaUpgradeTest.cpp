/*
 * Brings account books and till files made from an old commit's schema scripts up to date and
 * checks that no row is lost, that they end with the same shape as new ones, and that a till can
 * work on them. OldTill builds such a pair, the shape functions turn a schema into a set of
 * strings that can be compared, and the tests then run the upgrade whole, cut it inside a
 * transaction, or start it over an invalid index. Other tests add a step from a later version and
 * check whether the till accepts or refuses it. The server tests share one PostgreSQL cluster and
 * the AccountInfo list in msdb, so the order of registering, clearing and dropping books matters.
 */
#include "../cards/CardFixture.h"
#include "DemoData.h"
#include "TillLogins.h"
#include "app/BillPrefix.h"
#include "bill/Bill.h"
#include "bill/SaveBill.h"
#include "config/IniFile.h"
#include "config/ProgramValues.h"
#include "data/Schema.h"
#include "data/SchemaVersion.h"
#include "sale/SaleFixture.h"
#include "sale/Scan.h"
#include "sync/Download.h"
#include "sync/Upload.h"

#include <QFile>
#include <QProcess>
#include <set>

namespace {

// The schema of an earlier release, taken from the repository's history.
const char* const oldRelease = "c3627ca";

// The path counts from the root of the repository, as git show takes it after the colon. The tests
// therefore need a git checkout whose history reaches back to the old commit; in a shallow clone
// without it git fails and the exception names the script.
QString oldScript(const QString& path) {
    QProcess git;
    git.start(QStringLiteral("git"),
              {QStringLiteral("-C"), QStringLiteral(TAVIX_SOURCE_DIR), QStringLiteral("show"),
               QLatin1String(oldRelease) + QLatin1Char(':') + path});
    // The exit code and the output are complete only once the process has ended, so both are read
    // after this wait of at most 30 seconds.
    git.waitForFinished(30000);
    if (git.exitCode() != 0)
        throw std::runtime_error("cannot read " + path.toStdString() +
                                 " of the old release from git history");
    return QString::fromUtf8(git.readAllStandardOutput());
}

// Logs in with the cluster's own account instead of a till login, because the tests create tables,
// change rows and read the catalogue directly. The same login serves for a book and for msdb; only
// the database name differs.
ServerLogin adminLogin(const QString& database) {
    const ServerConnInfo info = PgCluster::Info();
    return ServerLogin{info.serverName(), info.user, info.password, database, 10, 0};
}

// An account book made by the old release, with the demonstration data, one stored bill and its
// registration as the tills' book.
QString createOldBook() {
    // All tests use the same server, so a unique name keeps books from colliding. The name has
    // capitals and is quoted in CREATE DATABASE, so PostgreSQL keeps them and later connections
    // must spell it the same way.
    const QString name = PgCluster::UniqueName(QStringLiteral("OldBook"));
    AsServerAdmin(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
    TemporaryServerConnection book(adminLogin(name));
    if (!book.open())
        throw std::runtime_error("no old book");
    // The tables must exist before the demonstration data can be loaded. The scripts come from the
    // old commit but the loaders are today's, so the demonstration data may only use tables and
    // columns the old schema already had.
    RunSqlScript(book.db(), oldScript(QStringLiteral("server/schema.sql")));
    RunSqlScript(book.db(), oldScript(QStringLiteral("server/goods_search.sql")));
    LoadDemoMasterData(book.db());
    LoadDemoServerData(book.db());
    // This bill is written with plain SQL, since the program's own saving code expects the current
    // schema. Its number is looked up again after the upgrade to show that server rows survive.
    ExecOrThrow(book.db(),
                "INSERT INTO QTSaleOrder(OrderNo, ShopNo, CashierNo, OrderDate, Amount, RealAmount, "
                "CashAmount, CardKind) VALUES('XSOLD0001', '0001', '1111000001', '2026-12-01 10:00:00', "
                "12.5, 12.5, 12.5, 0)");
    // The list of books as init-server makes it, also when no test made one before.
    PgCluster::DropDatabase(PgCluster::CreateBook("MsdbMaker", false));
    // Emptying the list before the insert below leaves the old book as the one registered, so a
    // till that connects finds this book and not one left by another test.
    PgCluster::ClearAccountInfo();
    TemporaryServerConnection msdb(adminLogin(QStringLiteral("msdb")));
    if (!msdb.open())
        throw std::runtime_error("no msdb");
    ExecOrThrow(msdb.db(), "INSERT INTO AccountInfo(AccountNo, DBName, PosFlag) VALUES(?, ?, 1)",
                {name, name});
    return name;
}

// The terminal folder of the demonstration till with its local file made by the old release:
// a bill rung up off-net waiting for the upload and an open shift.
void makeOldLocalFile(TerminalFixture& t) {
    // The fixture may already have put a file here. SQLite creates an empty one on opening, and
    // the old script needs that, as its tables would clash with existing ones.
    QFile::remove(t.dbPath());
    {
        // The block ends the life of db before removeDatabase is called below. Qt wants no
        // QSqlDatabase object left on a connection when it is removed; otherwise it warns and the
        // connection stops working for whoever still holds it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("oldfile"));
        db.setDatabaseName(t.dbPath());
        if (!db.open())
            throw std::runtime_error("no old file");
        RunSqlScript(db, oldScript(QStringLiteral("src/data/schema/local.sql")));
        // The guard is written with the password from the same settings the till later opens the
        // file with, so the two must match.
        WriteLocalDbGuard(db, t.ctx->Settings.LocalDbPassword);
        LoadDemoMasterData(db);
        ExecOrThrow(db, "INSERT INTO QTTerminal(TerminalId) VALUES('old-terminal')");
        // The numbers of the bill and the shift added below start with these two prefixes, XSOLD
        // and JBOLD. Keep them in step when changing either.
        ExecOrThrow(db,
                    "INSERT INTO QTBill(BillName, PreNo, BillDate, BillLine) VALUES('SaleOrder', 'XSOLD', "
                    "NULL, 2), ('OnOverOrder', 'JBOLD', NULL, 2)");
        // The table names come from the current program, not from the old script, so a table that
        // joins the incremental download later gets its starting row here without a change to this
        // test. All start from change number 0.
        for (const DownloadedTable& table : IncrementalTables())
            ExecOrThrow(db, "INSERT INTO DownLog(DownTable, DownLogNo) VALUES(?, 0)",
                        {QLatin1String(table.table)});
        // OnOverOrderNo ties the bill to the open shift JBOLD0001 inserted below. The bill and its
        // one detail line share the order number by which the test finds them on the server after
        // the upload.
        ExecOrThrow(db,
                    "INSERT INTO QTSaleOrder(OrderNo, ShopNo, CashierNo, OnOverOrderNo, OrderDate, Amount, "
                    "RealAmount, CashAmount, TotalFlag) VALUES('XSOLD0120002', 'S001', '1111000001', "
                    "'JBOLD0001', '2026-12-02 09:00:00', 3.5, 3.5, 3.5, 0)");
        ExecOrThrow(db, "INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo, GoodsNo, Quantity, Price, Amount) "
                        "VALUES('XSOLD0120002', 1, 'G0001', 1, 3.5, 3.5)");
        ExecOrThrow(db,
                    "INSERT INTO QTOnOverOrder(OrderNo, ShopNo, CashierNo, OnTime, OnBoxAmount, SaleAmount, "
                    "GetAmount, OverFlag, OverAmount) VALUES('JBOLD0001', '0001', '1111000001', "
                    "'2026-12-02 08:00:00', 100, 0, 0, 0, 100)");
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("oldfile"));
    // The open shift is kept twice, as a row in the local file and as these ini values. The
    // number, the start time, the cashier and OverFlag 0 must agree with the row, because the test
    // later reads the shift back from the ini file and goes on selling in it.
    for (const auto& [key, value] :
         {std::pair{"OnOverOrderNo", "JBOLD0001"}, std::pair{"OverFlag", "0"},
          std::pair{"OnDate", "2026-12-02 08:00:00"}, std::pair{"OnOperatorNo", "1111000001"}})
        WriteIniValue(t.ctx->IniFilePath, "SysSet", QLatin1String(key), QLatin1String(value));
}

// Every column with its type, index, trigger, function with its rights and settings, table right
// and database setting of an account book, with the book's name taken out, to compare two books.
std::set<QString> serverShape(const QSqlDatabase& db) {
    // A set makes the comparison independent of the order in which the catalogue returns its rows,
    // and a failed comparison shows the differing strings themselves.
    std::set<QString> shape;
    const QString book = db.databaseName();
    // Takes the first column of each row. Wherever the book's own name occurs, for instance in a
    // database setting, it becomes BOOK, since two books with different names could not compare
    // equal otherwise.
    auto add = [&](const QString& sql) {
        const RecordSet rows = RecordSet::Open(db, sql);
        for (int i = 0; i < rows.rowCount(); ++i)
            shape.insert(rows.value(i, 0).toString().replace(book, "BOOK"));
    };
    // Internal triggers are left out: PostgreSQL creates them itself for constraints such as
    // foreign keys, with generated names that differ from database to database.
    add("SELECT tgrelid::regclass || ' ' || pg_get_triggerdef(oid) FROM pg_trigger WHERE NOT tgisinternal");
    // Joining text with NULL gives NULL in PostgreSQL, and proconfig and proacl are NULL for a
    // function with no settings or with default rights. Without COALESCE such a function would
    // lose its name from the string and a difference would go unseen.
    add("SELECT proname || ' ' || prosecdef || ' ' || COALESCE(array_to_string(proconfig, ','), '') || ' ' "
        "|| "
        "COALESCE(array_to_string(proacl, ','), '') FROM pg_proc WHERE pronamespace = "
        "'public'::regnamespace");
    // Kind r is an ordinary table and S a sequence. Rights on sequences count as well, because a
    // till login that may insert into a table can still fail on the sequence that numbers its
    // rows.
    add("SELECT relname || ' ' || COALESCE(array_to_string(relacl, ','), '') FROM pg_class "
        "WHERE relnamespace = 'public'::regnamespace AND relkind IN ('r', 'S')");
    // Rights given on single columns are stored apart from those of the table, so the query above
    // does not show them. Columns without such rights have NULL here and are skipped.
    add("SELECT attrelid::regclass || '.' || attname || ' ' || array_to_string(attacl, ',') FROM "
        "pg_attribute "
        "WHERE attacl IS NOT NULL AND attrelid IN (SELECT oid FROM pg_class WHERE relnamespace = "
        "'public'::regnamespace)");
    // pg_db_role_setting is shared by the whole cluster, so the rows must be narrowed to the
    // connected database.
    add("SELECT 'database ' || array_to_string(setconfig, ',') FROM pg_db_role_setting s JOIN pg_database d "
        "ON d.oid = s.setdatabase WHERE d.datname = current_database()");
    add("SELECT 'database acl ' || array_to_string(datacl, ',') FROM pg_database WHERE datname = "
        "current_database()");
    // A column's position is not part of the string. ALTER TABLE adds columns at the end while a
    // new schema may list them elsewhere, and the two must still count as equal.
    const RecordSet columns = RecordSet::Open(
        db, "SELECT table_name || '.' || column_name || ' ' || data_type FROM information_schema.columns "
            "WHERE table_schema = 'public'");
    for (int i = 0; i < columns.rowCount(); ++i)
        shape.insert(columns.value(i, 0).toString());
    const RecordSet indexes =
        RecordSet::Open(db, "SELECT indexdef FROM pg_indexes WHERE schemaname = 'public'");
    for (int i = 0; i < indexes.rowCount(); ++i)
        shape.insert(indexes.value(i, 0).toString());
    // The hash stands for the whole body, so a change of even one blank in a function shows up as
    // a difference. An upgrade step must therefore install exactly the text that the current
    // schema script has.
    const RecordSet functions = RecordSet::Open(
        db, "SELECT proname || ':' || md5(prosrc) FROM pg_proc WHERE pronamespace = 'public'::regnamespace");
    for (int i = 0; i < functions.rowCount(); ++i)
        shape.insert(functions.value(i, 0).toString());
    return shape;
}

// Names are folded to lower case and types to upper case, because SQLite ignores case in both and
// a step may spell them differently from the current script. Objects named sqlite_ are SQLite's
// own, such as automatic indexes, and are left out.
std::set<QString> localShape(const QSqlDatabase& db) {
    std::set<QString> shape;
    const RecordSet objects =
        RecordSet::Open(db, "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    for (int i = 0; i < objects.rowCount(); ++i) {
        const QString type = objects.value(i, 0).toString(), name = objects.value(i, 1).toString();
        shape.insert(type + ' ' + name.toLower());
        // Indexes and triggers count by kind and name alone; columns are read for tables only.
        if (type != "table")
            continue;
        const RecordSet columns = RecordSet::Open(db, QStringLiteral("PRAGMA table_info(%1)").arg(name));
        for (int c = 0; c < columns.rowCount(); ++c)
            shape.insert(name.toLower() + '.' + columns.value(c, "name").toString().toLower() + ' ' +
                         columns.value(c, "type").toString().toUpper());
    }
    return shape;
}

// Returns the first column of the first row as a whole number, so the tests also use it for single
// values such as a card's balance or a voucher's IsBack flag.
int count(const QSqlDatabase& db, const QString& sql, std::initializer_list<QVariant> values = {}) {
    return RecordSet::Open(db, sql, values).value(0, 0).toInt();
}

// Connects the till with the cluster's own account. A refusal seen through this helper thus comes
// from the state of the schema and not from missing rights.
bool connectLinked(TerminalContext& ctx) {
    return ConnectServer(ctx, PgCluster::ServerName(), PgCluster::Info().user, PgCluster::Info().password);
}

// An old server book and an old local file together, for one test. Members are built in the order
// they are declared, so the book exists before the fixture, and only then does the constructor
// replace the fixture's local file.
struct OldTill {
    QString book = createOldBook();
    TerminalFixture t{true, false};
    OldTill() { makeOldLocalFile(t); }
    ~OldTill() {
        // The till's context has to go first, as it may hold a connection to the book and
        // PostgreSQL does not drop a database that is still in use.
        t.ctx.reset();
        PgCluster::DropDatabase(book);
    }
    // Both handles are fetched from the context on each call and not stored, since the test
    // connects the till more than once.
    QSqlDatabase server() const { return t.ctx->dm.conServer(); }
    QSqlDatabase local() const { return t.ctx->dm.conClient(); }
};

} // namespace

// The stages build on each other: the bill that waits in the old file has to survive the local
// upgrade to be the one uploaded at the end, and the till can only log in once the server upgrade
// has gone through. ASSERT is used where going on would make no sense.
TEST(SchemaUpgrade, AnOldBookAndFileComeUpToDateKeepingEveryRowAndATillWorksOnThem) {
    REQUIRE_PG();
    OldTill old;
    TerminalContext& ctx = *old.t.ctx;

    // A till refuses the old book and names the command that brings it up to date.
    EXPECT_FALSE(connectLinked(ctx));
    ASSERT_FALSE(old.t.prompter.shown.isEmpty());
    EXPECT_TRUE(old.t.prompter.texts().join('\n').contains(
        "tavixpos-admin upgrade-server --pg CONNINFO --book " + old.book))
        << old.t.prompter.texts().join('\n').toStdString();
    // A refused connection must leave the till off-net, so that it can go on selling on its local
    // file.
    EXPECT_EQ(ctx.Mode, WorkMode::OffNet);

    // The local file is upgraded as it is opened, its waiting bill and open shift kept.
    ASSERT_TRUE(OpenLocalDatabase(ctx, old.t.dbPath()));
    InitShopInfo(ctx);
    // The version equals the number of the last known step, not the count of steps applied in this
    // run.
    EXPECT_EQ(ReadSchemaState(old.local()).version, LocalSchemaSteps().last().number);
    EXPECT_EQ(count(old.local(), "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo = 'XSOLD0120002'"), 1);
    EXPECT_EQ(count(old.local(), "SELECT COUNT(*) FROM QTOnOverOrder WHERE OverFlag = 0"), 1);
    EXPECT_EQ(RecordSet::Open(old.local(), "SELECT TerminalId FROM QTTerminal").value(0, 0).toString(),
              "old-terminal");
    {
        // A new fixture brings a local file of the current schema to compare with. The block
        // closes it again before the test goes on with the old till.
        TerminalFixture fresh;
        EXPECT_EQ(localShape(old.local()), localShape(fresh.ctx->dm.conClient()));
    }

    // Upgraded once; a second run finds nothing to do.
    const auto rowsOfTheBook = [&] {
        // Opens a connection of its own for each count and closes it on return, so that no session
        // of the test is left in the book while the upgrade runs.
        TemporaryServerConnection book(adminLogin(old.book));
        if (!book.open())
            throw std::runtime_error("no book");
        QStringList rows;
        for (const char* table : {"QTSaleOrder", "QTCards", "QTVoucher", "JBGoods", "QTCashier"})
            rows << QStringLiteral("%1 %2").arg(table).arg(
                count(book.db(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)));
        return rows;
    };
    const QStringList rowsBefore = rowsOfTheBook();
    // Widening the old book's change numbers rewrites its tables: not while tills may write.
    EXPECT_EQ(UpgradeServer(PgCluster::Info(), old.book, true), 1);
    {
        TemporaryServerConnection book(adminLogin(old.book));
        ASSERT_TRUE(book.open());
        // The run is not all or nothing: steps up to 8 were committed and recorded before the
        // refusal, and the next run continues from there.
        EXPECT_EQ(ReadSchemaState(book.db()).version, 8);
    }
    ASSERT_EQ(UpgradeServer(PgCluster::Info(), old.book, true, true), 0);
    EXPECT_EQ(rowsOfTheBook(), rowsBefore);
    {
        TemporaryServerConnection book(adminLogin(old.book));
        ASSERT_TRUE(book.open());
        // UpgradeSchema returns how many steps it applied, so 0 means the book was already
        // complete.
        EXPECT_EQ(UpgradeSchema(book.db(), ServerSchemaSteps()), 0);
        const SchemaState state = ReadSchemaState(book.db());
        EXPECT_EQ(state.version, ServerSchemaSteps().last().number);
        // Holds only if each step left one row of its own signed with this program's version. A
        // step applied twice, or one applied without being recorded, would change the count.
        EXPECT_EQ(count(book.db(), "SELECT COUNT(*) FROM SchemaStep WHERE AppliedBy = ?", {ProgramVersion()}),
                  ServerSchemaSteps().size());
        EXPECT_EQ(count(book.db(), "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo = 'XSOLD0001'"), 1);
        // The new book is made from the current scripts and is the measure for the upgraded one: a
        // step that forgets a grant, an index or a trigger fails the comparison below.
        const QString fresh = PgCluster::CreateBook("FreshBook", false);
        {
            // The connection must be closed at the end of this block, before the database it is
            // connected to is dropped.
            TemporaryServerConnection made(adminLogin(fresh));
            ASSERT_TRUE(made.open());
            EXPECT_EQ(serverShape(book.db()), serverShape(made.db()));
        }
        PgCluster::DropDatabase(fresh);
        PgCluster::ClearAccountInfo();
        ExecOrThrow(book.db(), "SELECT 1"); // still the tills' book
    }
    {
        TemporaryServerConnection msdb(adminLogin("msdb"));
        ASSERT_TRUE(msdb.open());
        // Clearing the list above also removed the old book's row. It is entered again so that the
        // till can find its book when it connects.
        ExecOrThrow(msdb.db(), "INSERT INTO AccountInfo(AccountNo, DBName, PosFlag) VALUES(?, ?, 1)",
                    {old.book, old.book});
    }

    // A whole linked-net round on the upgraded pair through a till login: start, sale with card and
    // voucher, upload of the waiting bill, download.
    const QString login = PgCluster::UniqueName("oldtill").toLower();
    // PostgreSQL folds unquoted role names to lower case, so a lower-case login reads the same
    // with or without quotes. Using a till login from here on also tests the rights the upgrade
    // has set, which the cluster's own account would hide.
    ASSERT_EQ(AddTillLogin(PgCluster::Info(), old.book, "S001", login, "till pass"), 0);
    old.t.prompter.shown.clear();
    ASSERT_TRUE(ConnectServer(ctx, PgCluster::ServerName(), login, "till pass"))
        << old.t.prompter.texts().join('\n').toStdString();
    ctx.Mode = WorkMode::LinkedNet;
    ASSERT_NO_THROW(ClaimBillPrefix(ctx, "S001"));
    ctx.LoginCashier.CashierNo = "1111000001";
    // The shift opened under the old release is read from the ini file and continued; OverFlag 0
    // says it has not been closed.
    ctx.Shift = ReadShiftState(ctx.IniFilePath, QDateTime::currentDateTime());
    ASSERT_EQ(ctx.Shift.OverFlag, 0);
    SaleBill bill;
    OpenSaleBill(ctx, bill);
    ASSERT_TRUE(SetdtsMainValue(ctx, bill));
    ScriptedChooser chooser;
    int serialNo = 1;
    ScanGoods(ctx, "6901234567892", serialNo, bill, 100, 30, 1, chooser);
    CalcBillTotals(ctx, bill);
    // The card pays 5, so its balance must fall from 500 to 495 on the server, and the voucher
    // must come back with IsBack set to 1. Both are checked below.
    SetTenders(ctx, bill, {5, 5, "80000002", 0, "VC100001", 20}); // a saving card, balance 500
    ASSERT_TRUE(SavePosBill(ctx, bill.dtsMain, bill.dtsDetail, true))
        << old.t.prompter.texts().join('\n').toStdString();
    const QString sold = bill.dtsMain.value(0, "OrderNo").toString();
    EXPECT_EQ(count(old.server(), "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo = ?", {sold}), 1);
    EXPECT_EQ(count(old.server(), "SELECT IsBack FROM QTVoucher WHERE VoucherCode = 'VC100001'"), 1);
    EXPECT_EQ(count(old.server(), "SELECT Amount FROM QTCards WHERE CardsCode = '80000002'"), 495);

    // One bill is sent, the one from the old file: the sale just made was stored on the server
    // directly. Afterwards the local bill table must be empty.
    const UploadResult uploaded = UploadLocalData(ctx);
    EXPECT_EQ(uploaded.billsSent, 1);
    EXPECT_EQ(count(old.server(), "SELECT COUNT(*) FROM QTSaleOrderDetail WHERE OrderNo = 'XSOLD0120002'"),
              1);
    EXPECT_EQ(count(old.local(), "SELECT COUNT(*) FROM QTSaleOrder"), 0);

    {
        TemporaryServerConnection office(adminLogin(old.book));
        ASSERT_TRUE(office.open());
        // The change is made from a second connection, as office work would be. The incremental
        // download only notices it if the upgraded book still gives changed rows a new change
        // number.
        ExecOrThrow(office.db(),
                    "UPDATE JBGoods SET GoodsName = 'Renamed after the upgrade' WHERE GoodsNo = 'G0001'");
    }
    EXPECT_TRUE(DownloadMasterData(ctx, DownloadKind::Incremental).isEmpty());
    EXPECT_EQ(RecordSet::Open(old.local(), "SELECT GoodsName FROM JBGoods WHERE GoodsNo = 'G0001'")
                  .value(0, 0)
                  .toString(),
              "Renamed after the upgrade");
}

TEST(SchemaUpgrade, AStepCutHalfWayLeavesTheVersionBeforeAndTheNextRunFinishesIt) {
    REQUIRE_PG();
    OldTill old;
    TemporaryServerConnection book(adminLogin(old.book));
    ASSERT_TRUE(book.open());
    // The server process of this connection is remembered because it has to be ended from another
    // session.
    const int pid = RecordSet::Open(book.db(), "SELECT pg_backend_pid()").value(0, 0).toInt();
    UpgradeObserver cut;
    cut.beforeCommit = [&](const SchemaStep& step) {
        // At this point the changes of step 5 have been made but not committed. Losing the session
        // rolls them back together with the step's record, so the book stays at version 4.
        if (step.number == 5) // the server is lost while the step's transaction is open
            AsServerAdmin(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    };
    EXPECT_ANY_THROW(UpgradeSchema(book.db(), ServerSchemaSteps(), cut, true));

    // The first connection died with its server process, so a new one is needed to look at the
    // book.
    TemporaryServerConnection again(adminLogin(old.book));
    ASSERT_TRUE(again.open());
    EXPECT_EQ(ReadSchemaState(again.db()).version, 4);
    // PostgreSQL stores unquoted names in lower case, so the catalogue must be searched for
    // qtsaleorder and not for QTSaleOrder.
    const QString pointRate = "SELECT COUNT(*) FROM information_schema.columns WHERE table_name = "
                              "'qtsaleorder' AND column_name = 'perjfamount'";
    EXPECT_EQ(count(again.db(), pointRate), 0); // the cut step's change went with it
    // Steps 1 to 4 are already recorded, so all but four remain. This count relies on steps being
    // numbered from 1 without gaps.
    EXPECT_EQ(UpgradeSchema(again.db(), ServerSchemaSteps(), {}, true), ServerSchemaSteps().size() - 4);
    EXPECT_EQ(count(again.db(), pointRate), 1);
    EXPECT_EQ(ReadSchemaState(again.db()).version, ServerSchemaSteps().last().number);
}

// A concurrent build that is cut leaves its index behind, invalid: the next run builds it again.
TEST(SchemaUpgrade, AnIndexBuildCutHalfWayIsBuiltAgainByTheNextRun) {
    REQUIRE_PG();
    OldTill old;
    TemporaryServerConnection book(adminLogin(old.book));
    ASSERT_TRUE(book.open());
    // Applies the first three steps only, which puts the book just before the steps whose index
    // build is tested.
    ASSERT_EQ(UpgradeSchema(book.db(), ServerSchemaSteps().mid(0, 3)), 3);
    // What a cut build leaves: the index's name in the catalogue, not valid (a unique build that
    // fails on the shop numbers of two bills stands in for the lost connection).
    ExecOrThrow(book.db(), "DROP INDEX QTSaleOrder_Date");
    // The second bill has the same shop number as XSOLD0001, so a unique index on ShopNo cannot be
    // built.
    ExecOrThrow(book.db(), "INSERT INTO QTSaleOrder(OrderNo, ShopNo) VALUES('XSOLD0002', '0001')");
    // CREATE INDEX CONCURRENTLY runs outside a transaction block, so a failure is not rolled back
    // and the invalid index keeps its name.
    EXPECT_ANY_THROW(
        ExecOrThrow(book.db(), "CREATE UNIQUE INDEX CONCURRENTLY QTSaleOrder_Date ON QTSaleOrder(ShopNo)"));
    // Two questions are kept apart: whether an index of this name exists, and whether PostgreSQL
    // may use it. A step that only looked at the name would take the broken index for a finished
    // one.
    const QString valid = "SELECT COUNT(*) FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid WHERE "
                          "c.relname = 'qtsaleorder_date' AND i.indisvalid";
    const QString named = "SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'qtsaleorder_date'";
    ASSERT_EQ(count(book.db(), named), 1);
    ASSERT_EQ(count(book.db(), valid), 0);
    EXPECT_EQ(ReadSchemaState(book.db()).version, 3);

    EXPECT_EQ(UpgradeSchema(book.db(), ServerSchemaSteps(), {}, true), ServerSchemaSteps().size() - 3);
    EXPECT_EQ(count(book.db(), valid), 1);
    // The leftover was unique and on ShopNo, so the full definition proves that it was dropped and
    // built anew on orderdate, not merely marked valid.
    EXPECT_EQ(
        RecordSet::Open(book.db(), "SELECT indexdef FROM pg_indexes WHERE indexname = 'qtsaleorder_date'")
            .value(0, 0)
            .toString()
            .toStdString(),
        "CREATE INDEX qtsaleorder_date ON public.qtsaleorder USING btree (orderdate)");
}

TEST(SchemaUpgrade, ANewerBookIsAcceptedWhileItsNewerStepsAreCompatible) {
    REQUIRE_PG();
    CardFixture t;
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("NewerBook", true, true);
    // One past the last known step, so the row looks like the work of a later program whatever
    // number the steps have reached.
    const int next = ServerSchemaSteps().last().number + 1;
    struct Case {
        bool compatible;
        bool accepted;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        {
            TemporaryServerConnection admin(adminLogin(book));
            ASSERT_TRUE(admin.open());
            // Takes out the row of the case before, so that each case sees exactly one later step.
            ExecOrThrow(admin.db(), "DELETE FROM SchemaStep WHERE StepNo >= ?", {next});
            // A step a later program brought, as that program would record it.
            ExecOrThrow(
                admin.db(),
                "INSERT INTO SchemaStep(StepNo, Description, TillCompatible, IntroducedIn, AppliedAt, "
                "AppliedBy) VALUES(?, 'A step of a later version', ?, '9.1', now(), '9.1')",
                {next, c.compatible ? 1 : 0});
        }
        t.prompter.shown.clear();
        // The higher number alone is no ground for refusal; what decides is the step's
        // TillCompatible flag.
        EXPECT_EQ(connectLinked(*t.ctx), c.accepted) << c.compatible;
        if (!c.accepted) {
            EXPECT_TRUE(t.prompter.texts().join('\n').contains("needs version 9.1 or later"))
                << t.prompter.texts().join('\n').toStdString();
            EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
        }
    }
    t.ctx.reset();
    PgCluster::DropDatabase(book);
}

TEST(SchemaUpgrade, ALocalFileOfALaterVersionThatOlderTillsCannotUseIsRefused) {
    TerminalFixture t;
    // The row goes in through the fixture's open connection, and the same file is then opened
    // again as at a start. With TillCompatible 0 the opening must fail.
    ExecOrThrow(
        t.ctx->dm.conClient(),
        "INSERT INTO SchemaStep(StepNo, Description, TillCompatible, IntroducedIn, AppliedAt, AppliedBy) "
        "VALUES(?, 'A step of a later version', 0, '9.1', '2027-01-01', '9.1')",
        {LocalSchemaSteps().last().number + 1});
    EXPECT_FALSE(OpenLocalDatabase(*t.ctx, t.dbPath()));
    // Stops the test here if nothing was shown, since last() may not be called on an empty list.
    ASSERT_FALSE(t.prompter.texts().isEmpty()) << "the file was not refused with a message";
    EXPECT_TRUE(
        t.prompter.texts().last().startsWith("Can not connect with local server!\nThe local database is at "
                                             "schema version"))
        << t.prompter.texts().last().toStdString();
    EXPECT_TRUE(t.prompter.texts().last().contains("needs version 9.1 or later"));
}

// The step that takes personal data out of a till's file: card holders' identity papers and
// postal codes go, bank card numbers of bills kept or halted are masked, the rest stays.
TEST(SchemaUpgrade, ATillsFileKeepsNoIdentityPapersNorWholeBankCardNumbers) {
    TerminalFixture t(true);
    const QSqlDatabase db = t.ctx->dm.conClient();
    // All three fields are filled on every card first, so the zero counted below can only come
    // from the step.
    ExecOrThrow(db, "UPDATE QTCards SET IDCardType = 'Passport', IDCardNo = 'E12345678', PostNo = '200000'");
    for (const char* table : {"QTSaleOrder", "QTHalSaleOrder"})
        ExecOrThrow(db,
                    QStringLiteral("INSERT INTO %1(OrderNo, BankCardNo) VALUES (?, ?), (?, '')").arg(table),
                    {QString("XS1"), QString("6222021234567890123"), QString("XS2")});
    // The step is found by its number, not its place in the list. LocalSchemaSteps must return the
    // same list each time, because begin and end come from separate calls.
    const auto step = std::find_if(LocalSchemaSteps().begin(), LocalSchemaSteps().end(),
                                   [](const SchemaStep& s) { return s.number == 9; });
    ASSERT_NE(step, LocalSchemaSteps().end());
    // Applied directly to a file that is already up to date, so no version is checked or recorded;
    // only the effect on the rows is tested.
    step->apply(db);
    EXPECT_EQ(RecordSet::Open(db,
                              "SELECT COUNT(*) FROM QTCards WHERE IDCardType IS NOT NULL OR IDCardNo IS NOT "
                              "NULL OR PostNo IS NOT NULL")
                  .value(0, 0)
                  .toInt(),
              0);
    // Equal counts mean that no card lost its holder's name, which the step must leave alone.
    EXPECT_EQ(RecordSet::Open(db, "SELECT COUNT(*) FROM QTCards WHERE HolderNAme <> ''").value(0, 0).toInt(),
              RecordSet::Open(db, "SELECT COUNT(*) FROM QTCards").value(0, 0).toInt());
    for (const char* table : {"QTSaleOrder", "QTHalSaleOrder"}) {
        const RecordSet bills =
            RecordSet::Open(db, QStringLiteral("SELECT BankCardNo FROM %1 ORDER BY OrderNo").arg(table));
        // The first six and last four digits stay and the rest become stars: of 19 digits nine are
        // masked, so the length is kept. A bill without a card number keeps its empty text.
        EXPECT_EQ(bills.value(0, 0).toString(), "622202*********0123") << table;
        EXPECT_EQ(bills.value(1, 0).toString(), "") << table;
    }
}
