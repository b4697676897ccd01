/*
 * Starts the saving program on one terminal folder again and again, kills it after a random delay,
 * reopens the SQLite file and compares its tables with each other. The folder is not reset between
 * rounds, so each round checks all bills saved so far, not just those around the last kill. The
 * expected figures rest on what the program puts on each bill, such as 0.25 from the card. The
 * first round with a failure ends the test.
 */
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "support/Fixtures.h"
#include "terminal/Connections.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

// Kills a saving till with SIGKILL at random moments. After each kill the file opens and every
// bill is whole or absent: its three lines, its card debit and points, its voucher, and its share
// of the shift's sums. TAVIX_CRASH_KILLS sets the number of kills (50 by default).
TEST(Reliability, PowerCutDuringSaves) {
    TerminalFixture t(true, true);
    const QSqlDatabase local = t.ctx->dm.conClient();
    // Binary-exact figures, so the sums can be compared exactly.
    ExecOrThrow(local, "UPDATE QTCards SET Amount = 1000000, PointTotal = 0, TotalSaleAmount = 0, "
                       "TotalSaleCount = 0 WHERE CardsCode = '80000002'");
    // A value that is not a number reads as 0: nothing is killed, and the last check fails because
    // 0 bills is not more than 0.
    const int kills = qEnvironmentVariableIsSet("TAVIX_CRASH_KILLS")
                          ? qEnvironmentVariableIntValue("TAVIX_CRASH_KILLS")
                          : 50;
    // The fixed seed repeats the same delays in every run, though where a kill lands still depends
    // on the machine's speed.
    QRandomGenerator random(20261216);
    int billsSeen = 0;
    for (int kill = 0; kill < kills; ++kill) {
        QProcess till;
        // Lets the till's messages, which it writes to stderr, appear in the test's own output.
        till.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        till.start(QStringLiteral(TAVIX_SAVING_TERMINAL), {t.dir.path()});
        ASSERT_TRUE(till.waitForStarted());
        // The upper bound is exclusive, so the pause is 350 to 899 ms.
        QThread::msleep(random.bounded(350, 900)); // opening the file takes ~0.3 s (password check)
        // The till loops without end, so having stopped means a step failed; its exit codes 2 to 6
        // tell which.
        ASSERT_EQ(till.state(), QProcess::Running)
            << "the till stopped by itself, exit code " << till.exitCode();
        till.kill(); // SIGKILL: no clean-up of any kind
        // The process must be gone before the file is opened, or its locks could still be in
        // force.
        till.waitForFinished();

        // SQLite undoes a transaction cut off by the kill when the file is next accessed, so the
        // checks see committed data.
        ASSERT_TRUE(OpenLocalDatabase(*t.ctx, t.dbPath())) << "after kill " << kill;
        const QSqlDatabase db = t.ctx->dm.conClient();
        // Reads the first column of the first row. It suits the queries here because an aggregate
        // without GROUP BY always returns one row.
        auto scalar = [&](const char* sql) { return RecordSet::Open(db, QLatin1String(sql)).value(0, 0); };
        const int bills = scalar("SELECT COUNT(*) FROM QTSaleOrder").toInt();
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM QTSaleOrder o WHERE (SELECT COUNT(*) FROM QTSaleOrderDetail d "
                         "WHERE d.OrderNo = o.OrderNo) <> 3")
                      .toInt(),
                  0);
        // The reverse of the check above: lines whose header is absent, which a search starting
        // from the headers cannot find.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM QTSaleOrderDetail d WHERE NOT EXISTS "
                         "(SELECT 1 FROM QTSaleOrder o WHERE o.OrderNo = d.OrderNo)")
                      .toInt(),
                  0);
        const RecordSet card = RecordSet::Open(db, "SELECT * FROM QTCards WHERE CardsCode = '80000002'");
        EXPECT_EQ(card.value(0, "TotalSaleCount").toInt(), bills);
        // 0.25 has an exact binary form, so plain equality works: 40 bills leave exactly 999990.
        EXPECT_EQ(card.value(0, "Amount").toDouble(), 1000000 - 0.25 * bills);
        EXPECT_EQ(card.value(0, "TotalSaleAmount").toDouble(),
                  scalar("SELECT COALESCE(SUM(RealAmount),0) FROM QTSaleOrder").toDouble());
        EXPECT_EQ(card.value(0, "PointTotal").toDouble(), card.value(0, "TotalSaleAmount").toDouble());
        // The till inserts each voucher with IsBack 0 before it saves the bill. A kill between the
        // two leaves an unused voucher, which is legitimate and not counted here.
        EXPECT_EQ(
            scalar("SELECT COUNT(*) FROM QTVoucher WHERE IsBack = 1 AND VoucherCode LIKE 'VC-%'").toInt(),
            bills);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM QTSaleOrder o WHERE NOT EXISTS (SELECT 1 FROM QTVoucher v "
                         "WHERE v.VoucherCode = o.CardNo1 AND v.IsBack = 1)")
                      .toInt(),
                  0);
        const RecordSet shift =
            RecordSet::Open(db, "SELECT SUM(CashAmount), SUM(CardAmount), SUM(Card1Amount), "
                                "SUM(SaleAmount) FROM QTOnOverOrder");
        const RecordSet sums =
            RecordSet::Open(db, "SELECT COALESCE(SUM(CashAmount),0), COALESCE(SUM(CardAmount),0), "
                                "COALESCE(SUM(Card1Amount),0), COALESCE(SUM(CashAmount + CardAmount "
                                "+ Card1Amount),0) FROM QTSaleOrder");
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(shift.value(0, i).toDouble(), sums.value(0, i).toDouble(), 1e-6) << "column " << i;
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "after kill " << kill << " with " << bills << " bills";
            return;
        }
        // A committed bill must survive later kills, so the count may stay level but not fall.
        EXPECT_GE(bills, billsSeen);
        billsSeen = bills;
    }
    // With 50 kills at least 26 bills are needed; otherwise the checks would have passed on a
    // nearly empty file.
    EXPECT_GT(billsSeen, kills / 2); // the till did save between the kills
    std::printf("%d kills, %d bills, every one whole\n", kills, billsSeen);
}
