/*
 * Drives the admin tool's archive and restore commands against a PostgreSQL book and checks the
 * outcome by SQL in both the book and its archive book. A month is boiled down to six strings, so
 * comparing two lists shows whether it moved whole, in either direction. The large test moves it
 * while a till saves in the same process and the tool runs as a child process; the smaller ones
 * check refusals by exit code and message. The archive book is a second database that the tests
 * drop themselves, as the till's destructor drops only its own book.
 */
#include "BillArchive.h"
#include "SavingTill.h"
#include "queries/Lookups.h"

#include <QProcess>

namespace {

// The half-open range takes in all of 30 September whatever the time of day. A bill stored twice
// makes the two counts differ. The sum is taken as NUMERIC and compared as text, so no cent is
// lost to floating point.
const char* const septemberBills =
    "SELECT COUNT(*), COUNT(DISTINCT OrderNo), COALESCE(SUM(CAST(RealAmount AS NUMERIC)), 0)::text FROM "
    "QTSaleOrder WHERE OrderDate >= '2026-09-01' AND OrderDate < '2026-10-01'";
// The lines are picked by bill number, not by date: from 'LB' up to the first October number. This
// gives September only as long as the filled numbers sort in the order of their dates.
const char* const septemberLines =
    "SELECT COUNT(*), COALESCE(SUM(CAST(d.Amount AS NUMERIC)), 0)::text FROM QTSaleOrderDetail d WHERE "
    "d.OrderNo >= 'LB' AND d.OrderNo < ?";
const char* const septemberShifts =
    "SELECT COUNT(*) FROM QTOnOverOrder WHERE OnTime >= '2026-09-01' AND OnTime < '2026-10-01'";

// The order of the six strings matters to the callers: bills, distinct numbers, bill sum, lines,
// line sum, shift records. The first test builds the tool's expected message from positions 0, 3
// and 5.
QStringList figures(const QSqlDatabase& db, const QString& firstOctoberBill) {
    const RecordSet bills = RecordSet::Open(db, septemberBills);
    const RecordSet lines = RecordSet::Open(db, septemberLines, {firstOctoberBill});
    return {bills.value(0, 0).toString(), bills.value(0, 1).toString(),
            bills.value(0, 2).toString(), lines.value(0, 0).toString(),
            lines.value(0, 1).toString(), RecordSet::Open(db, septemberShifts).value(0, 0).toString()};
}

// The sums are "0" rather than empty because the queries wrap SUM in COALESCE, which would
// otherwise give NULL over no rows.
QStringList nothing() {
    return {"0", "0", "0", "0", "0", "0"};
}

// Runs the admin tool while the till saves a bill every 100 ms; what it printed.
QString runWhileSaving(SavingTill& till, const QStringList& args, SavingTill::Saves& saves) {
    QProcess tool;
    // Errors the tool prints end up in the same text as its normal output, so a failure shows both
    // in their order.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(TAVIX_ADMIN_BINARY, args);
    if (!tool.waitForStarted())
        throw std::runtime_error("no admin tool");
    // A wait of 0 ms lets QProcess notice the exit without an event loop and without delaying the
    // next save. The state is asked as well because the wait also returns false for a process that
    // has already ended. The result replaces what an earlier run left in saves.
    saves = till.saveWhile([&] { return !tool.waitForFinished(0) && tool.state() != QProcess::NotRunning; });
    tool.waitForFinished(300000);
    const QString said = QString::fromUtf8(tool.readAll());
    // This failure is not fatal: the caller still receives the text and goes on to its own checks.
    if (tool.exitCode() != 0)
        ADD_FAILURE() << said.toStdString();
    return said;
}

} // namespace

// A month of a few hundred thousand bills moves to the archive book while a till saves, every row
// of it once, and comes back the same way; the bill list says when its days reach into it.
TEST(LargeBook, AnArchivedMonthLeavesTheBookWhileTillsSaveAndComesBack) {
    REQUIRE_PG();
    SavingTill till;
    LargeBookSize size;
    // An unset or non-numeric variable reads as 0 and falls back to 450,000. Spread evenly over 90
    // days that is 5,000 a day, so about 150,000 for September; a much smaller override fails the
    // check for more than 100,000 below.
    size.bills = qEnvironmentVariableIntValue("TAVIX_TEST_ARCHIVE_BILLS") > 0
                     ? qEnvironmentVariableIntValue("TAVIX_TEST_ARCHIVE_BILLS")
                     : 450'000;
    size.linesPerBill = 4;
    size.days = 90; // September to November
    size.cards = 1000;
    size.goods = 1000;
    const QString archive = DefaultArchiveBook(till.book);
    TemporaryServerConnection owner(till.owner());
    ASSERT_TRUE(owner.open());
    FillLargeBook(owner.db(), size);
    // Read before anything is moved or saved, since the same bound must select the September lines
    // in the book and in the archive throughout the test.
    const QString firstOctober =
        RecordSet::Open(owner.db(), "SELECT MIN(OrderNo) FROM QTSaleOrder WHERE OrderDate >= '2026-10-01'")
            .value(0, 0)
            .toString();
    const QStringList before = figures(owner.db(), firstOctober);
    ASSERT_GT(before[0].toInt(), 100'000);
    // Counted before the till saves its first bill, so it holds the filled bills alone.
    const int octoberBills =
        RecordSet::Open(owner.db(), "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderDate >= '2026-10-01'")
            .value(0, 0)
            .toInt();

    const QStringList common{"--pg", conninfoOf(PgCluster::Info()), "--book", till.book};
    SavingTill::Saves saves;
    const QString archived =
        runWhileSaving(till, QStringList{"archive"} + common + QStringList{"--before", "2026-10"}, saves);
    std::printf("%s%d saves during the archive, the slowest %lld ms\n", archived.toUtf8().constData(),
                saves.count, static_cast<long long>(saves.worstMs));
    EXPECT_TRUE(archived.contains("Archived 2026-09: " + before[0] + " bills, " + before[3] + " lines, " +
                                  before[5] + " shift records"))
        << archived.toStdString();
    // Shows that saves really overlapped the archive: at one bill per 100 ms, five of them take
    // about half a second.
    EXPECT_GE(saves.count, 5);
    EXPECT_EQ(saves.failed, 0) << till.prompter.texts().join('\n').toStdString();
    // The limit is for the slowest single save, so one long wait cannot hide behind a good
    // average.
    EXPECT_LT(saves.worstMs, 1000);

    {
        // The block ends this session on the archive book before the tool works on it again.
        TemporaryServerConnection kept(PgCluster::Login(PgCluster::Info(), archive));
        ASSERT_TRUE(kept.open());
        EXPECT_EQ(figures(kept.db(), firstOctober), before); // every bill once, with its lines and sums
        // The six figures look at September only; a count without a date also catches rows of
        // other months copied by mistake.
        EXPECT_EQ(RecordSet::Open(kept.db(), "SELECT COUNT(*) FROM QTSaleOrder").value(0, 0).toInt(),
                  before[0].toInt()); // nothing of October
    }
    EXPECT_EQ(figures(owner.db(), firstOctober), nothing());
    // The LB prefix keeps out the bills the till saved meanwhile, which were not there when
    // octoberBills was counted.
    EXPECT_EQ(RecordSet::Open(owner.db(),
                              "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderDate >= '2026-10-01' AND "
                              "OrderNo LIKE 'LB%'")
                  .value(0, 0)
                  .toInt(),
              octoberBills);
    for (const QString& number : saves.numbers) // the bills saved meanwhile stay in the book
        EXPECT_EQ(RecordSet::Open(owner.db(), "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo = ?", {number})
                      .value(0, 0)
                      .toInt(),
                  1);

    // The bill list's days reaching into September say so, on the till's own connection too.
    const QSqlDatabase tillDb = till.ctx->dm.conServer();
    // 28 September to 2 October touches the archived month and must name it; the range starting on
    // 1 October must not.
    EXPECT_TRUE(ArchivedMonthsHint(tillDb, QDate(2026, 9, 28), QDate(2026, 10, 2)).contains("2026-09"));
    EXPECT_TRUE(ArchivedMonthsHint(tillDb, QDate(2026, 10, 1), QDate(2026, 10, 2)).isEmpty());

    // A second run finds nothing more of September to move.
    EXPECT_EQ(admin(QStringList{"archive"} + common + QStringList{"--before", "2026-10"}).code, 0);

    // From here saves describes the restore alone, as the helper overwrites it.
    const QString restored =
        runWhileSaving(till, QStringList{"restore"} + common + QStringList{"--month", "2026-09"}, saves);
    std::printf("%s%d saves during the restore, the slowest %lld ms\n", restored.toUtf8().constData(),
                saves.count, static_cast<long long>(saves.worstMs));
    EXPECT_EQ(saves.failed, 0);
    EXPECT_LT(saves.worstMs, 1000);
    EXPECT_EQ(figures(owner.db(), firstOctober), before);
    // The restore must also take away the record of the archived month, or the hint checked next
    // would still send the user to the archive.
    EXPECT_EQ(RecordSet::Open(owner.db(), "SELECT COUNT(*) FROM QTArchivedMonth").value(0, 0).toInt(), 0);
    EXPECT_TRUE(ArchivedMonthsHint(tillDb, QDate(2026, 9, 28), QDate(2026, 10, 2)).isEmpty());
    {
        TemporaryServerConnection kept(PgCluster::Login(PgCluster::Info(), archive));
        ASSERT_TRUE(kept.open());
        EXPECT_EQ(figures(kept.db(), firstOctober), nothing());
    }
    PgCluster::DropDatabase(archive);
}

// Months not yet over, and a month that was never archived, are refused.
TEST(LargeBook, OnlyPastMonthsAreArchivedAndOnlyArchivedOnesRestored) {
    REQUIRE_PG();
    SavingTill till;
    const QStringList common{"--pg", conninfoOf(PgCluster::Info()), "--book", till.book};
    // addMonths clamps the day, so 31 January gives the last day of February and the result lies
    // in the next month on any date. Archiving before that month would include the current,
    // unfinished one.
    const QDate next = QDate::currentDate().addMonths(1);
    const AdminRun future =
        admin(QStringList{"archive"} + common + QStringList{"--before", next.toString("yyyy-MM")});
    EXPECT_EQ(future.code, 1);
    EXPECT_TRUE(future.out.contains("no later than this one")) << future.out.toStdString();
    const AdminRun typo = admin(QStringList{"archive"} + common + QStringList{"--before", "2026-13"});
    EXPECT_EQ(typo.code, 1);
    // The book is new, so it has no archived month on record and there is nothing to restore.
    const AdminRun never = admin(QStringList{"restore"} + common + QStringList{"--month", "2026-09"});
    EXPECT_EQ(never.code, 1);
    EXPECT_TRUE(never.out.contains("records no archived 2026-09")) << never.out.toStdString();
}

// A batch whose copy in the archive book does not match the book (a bill of the same number already
// there with another amount) stops the archive before anything of it leaves the book.
TEST(LargeBook, ABatchThatDiffersInTheArchiveStaysInTheBook) {
    REQUIRE_PG();
    SavingTill till;
    const QString archive = DefaultArchiveBook(till.book);
    const QStringList common{"--pg", conninfoOf(PgCluster::Info()), "--book", till.book};
    // This run comes before any bill is added, and it must leave an archive book behind, because
    // kept connects to it right after.
    ASSERT_EQ(admin(QStringList{"archive"} + common + QStringList{"--before", "2026-09"}).code, 0);
    TemporaryServerConnection owner(till.owner());
    TemporaryServerConnection kept(PgCluster::Login(PgCluster::Info(), archive));
    ASSERT_TRUE(owner.open());
    ASSERT_TRUE(kept.open());
    // Writes a bill and one line of the same amount, dated inside September, so that both tables
    // have something to move.
    const auto addBill = [](const QSqlDatabase& db, const QString& number, double amount) {
        ExecOrThrow(
            db,
            "INSERT INTO QTSaleOrder(OrderNo, ShopNo, OrderDate, Amount, RealAmount) VALUES(?, 'S001', "
            "'2026-09-10 10:00:00', ?, ?)",
            {number, amount, amount});
        ExecOrThrow(
            db,
            "INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo, GoodsNo, Quantity, Amount) VALUES(?, 1, "
            "'G0001', 1, ?)",
            {number, amount});
    };
    addBill(owner.db(), "XSOLD0001", 10);
    addBill(owner.db(), "XSOLD0002", 12.5);
    // The same number with 99 instead of 12.5 is the mismatch the tool has to find.
    addBill(kept.db(), "XSOLD0002", 99);
    const auto count = [](const QSqlDatabase& db, const QString& sql) {
        return RecordSet::Open(db, sql).value(0, 0).toInt();
    };

    const AdminRun refused = admin(QStringList{"archive"} + common + QStringList{"--before", "2026-10"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.out.contains("nothing of it was deleted")) << refused.out.toStdString();
    // XSOLD0001 has no conflict of its own, yet it stays too: the batch is refused as a whole.
    EXPECT_EQ(count(owner.db(), "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo LIKE 'XSOLD%'"), 2);
    EXPECT_EQ(count(owner.db(), "SELECT COUNT(*) FROM QTSaleOrderDetail WHERE OrderNo LIKE 'XSOLD%'"), 2);
    // The row already in the archive must not be overwritten by the refused copy either.
    EXPECT_EQ(count(kept.db(), "SELECT RealAmount FROM QTSaleOrder WHERE OrderNo = 'XSOLD0002'"), 99);

    // Once the stray copy is gone, the next run moves both.
    ExecOrThrow(kept.db(), "DELETE FROM QTSaleOrderDetail WHERE OrderNo = 'XSOLD0002'");
    ExecOrThrow(kept.db(), "DELETE FROM QTSaleOrder WHERE OrderNo = 'XSOLD0002'");
    EXPECT_EQ(admin(QStringList{"archive"} + common + QStringList{"--before", "2026-10"}).code, 0);
    EXPECT_EQ(count(owner.db(), "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo LIKE 'XSOLD%'"), 0);
    // One line per bill, so 2 shows that the lines moved along with the headers.
    EXPECT_EQ(count(kept.db(), "SELECT COUNT(*) FROM QTSaleOrderDetail WHERE OrderNo LIKE 'XSOLD%'"), 2);

    // A bill of the archived month that a till uploads late stays in the book until the next run.
    addBill(owner.db(), "XSOLD0003", 7);
    // September is already archived at this point; the run must still pick up the late bill and
    // add it to the two there.
    EXPECT_EQ(admin(QStringList{"archive"} + common + QStringList{"--before", "2026-10"}).code, 0);
    EXPECT_EQ(count(owner.db(), "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo LIKE 'XSOLD%'"), 0);
    EXPECT_EQ(count(kept.db(), "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo LIKE 'XSOLD%'"), 3);
    // PostgreSQL does not drop a database that another session is connected to, so this one is
    // closed first.
    kept.db().close();
    PgCluster::DropDatabase(archive);
}
