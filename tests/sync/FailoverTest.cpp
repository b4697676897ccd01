#include "../sale/SaleFixture.h"
#include "TillLogins.h"
#include "app/BillPrefix.h"
#include "bill/SaveBill.h"
#include "config/Failure.h"
#include "shift/Shift.h"
#include "sync/Upload.h"
#include "terminal/Connections.h"

#include <QProcess>
#include <atomic>
#include <thread>

namespace {

// The test script's primary with its synchronous standby, which a test may end and promote once.
struct FailoverPair {
    static bool Available() { return qEnvironmentVariableIsSet("TAVIX_TEST_FAILOVER_DIR"); }
    static ServerConnInfo Primary() {
        ServerConnInfo info;
        info.host = QStringLiteral("127.0.0.1");
        info.port = qEnvironmentVariableIntValue("TAVIX_TEST_FAILOVER_PRIMARY_PORT");
        info.user = QStringLiteral("sa");
        info.password = qEnvironmentVariable("TAVIX_TEST_FAILOVER_PASSWORD");
        return info;
    }
    static QString StandbyName() {
        return QStringLiteral("127.0.0.1:") + qEnvironmentVariable("TAVIX_TEST_FAILOVER_STANDBY_PORT");
    }
    // What the tills' ServerName holds: both servers.
    static QString BothServers() { return Primary().serverName() + QLatin1Char(',') + StandbyName(); }
    static void Run(const char* action, const char* part) {
        const int code = QProcess::execute(
            QStringLiteral("bash"),
            {QStringLiteral(TAVIX_SOURCE_DIR "/scripts/pg-throwaway.sh"), QLatin1String(action),
             qEnvironmentVariable("TAVIX_TEST_FAILOVER_DIR") + QLatin1Char('/') + QLatin1String(part)});
        if (code != 0)
            throw std::runtime_error(std::string("pg-throwaway.sh ") + action + " failed");
    }
};

#define REQUIRE_FAILOVER_PAIR()                                                                              \
    do {                                                                                                     \
        if (!FailoverPair::Available()) {                                                                    \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                FAIL() << "The failover pair of the test script is not running (TAVIX_TEST_FAILOVER_DIR)";   \
            GTEST_SKIP() << "no failover pair";                                                              \
        }                                                                                                    \
    } while (0)

QStringList storedBills(const QSqlDatabase& db, const QStringList& numbers) {
    QStringList found;
    for (const QString& n : numbers)
        for (int i = 0; i < RecordSet::Open(db, "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo = ?", {n})
                                .value(0, 0)
                                .toInt();
             ++i)
            found << n;
    return found;
}

} // namespace

// The primary dies while a till's card bill waits in its save and the till then scans: every bill
// the till was told is stored is on the promoted standby once, the bill in flight is stored once
// after the till's reconnect, and the till works linked-net on the new primary.
TEST(Failover, APrimaryLostMidSaveLosesNoBillAndTheTillGoesOnWithTheStandby) {
    REQUIRE_FAILOVER_PAIR();
    const ServerConnInfo primary = FailoverPair::Primary();
    PgCluster::ClearAccountInfo(primary);
    const QString book = PgCluster::CreateBook("Failover", true, true, primary);
    const QString login = PgCluster::UniqueName("failover").toLower();
    ASSERT_EQ(AddTillLogin(primary, book, "S001", login, "failover pass", true), 0);

    SaleFixture t;
    TerminalContext& ctx = *t.ctx;
    ASSERT_TRUE(ConnectServer(ctx, FailoverPair::BothServers(), login, "failover pass"));
    ctx.Mode = WorkMode::LinkedNet;
    ClaimBillPrefix(ctx, ctx.TerminalShop.ShopNo);
    ASSERT_TRUE(TakeOverShift(ctx, 0));
    auto sell = [&](double price, const QString& card) {
        ClearBillLines(t.bill);
        EXPECT_TRUE(SetdtsMainValue(ctx, t.bill));
        t.serialNo = 1;
        t.scan("6901234567892", 1, price);
        CalcBillTotals(ctx, t.bill);
        SetTenders(
            ctx, t.bill,
            {card.isEmpty() ? price : 0, card.isEmpty() ? 0 : price, card, card.isEmpty() ? 0 : 2, {}, 0});
        return SavePosBill(ctx, t.bill.dtsMain, t.bill.dtsDetail, true);
    };
    QStringList told;
    for (double price : {3.5, 4.25, 7.0}) {
        ASSERT_TRUE(sell(price, {})) << t.prompter.texts().join('\n').toStdString();
        told << t.bill.dtsMain.value(0, "OrderNo").toString();
    }

    // A head office session holds the card's row; the till's card bill waits for it, and the primary
    // dies meanwhile.
    TemporaryServerConnection office(PgCluster::Login(primary, book));
    ASSERT_TRUE(office.open());
    ExecOrThrow(office.db(), "BEGIN");
    ExecOrThrow(office.db(), "SELECT Amount FROM QTCards WHERE CardsCode = '80000002' FOR UPDATE");
    const qint64 till =
        RecordSet::Open(ctx.dm.conServer(), "SELECT pg_backend_pid()").value(0, 0).toLongLong();
    std::atomic<bool> crashed{false};
    std::string crashFailure;
    std::thread crasher([&] {
        try {
            TemporaryServerConnection watcher(PgCluster::Login(primary, book)); // this thread's own
            if (!watcher.open())
                throw std::runtime_error("no connection to watch the till's save");
            for (int i = 0; i < 500; ++i) {
                if (RecordSet::Open(watcher.db(),
                                    "SELECT wait_event_type FROM pg_stat_activity WHERE pid = ?", {till})
                        .value(0, 0)
                        .toString() == "Lock")
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            FailoverPair::Run("crash", "primary");
            crashed = true;
        } catch (const std::exception& e) {
            crashFailure = e.what();
        }
    });
    const bool inFlightSaved = sell(2.5, "80000002");
    crasher.join();
    ASSERT_TRUE(crashed) << crashFailure;
    EXPECT_FALSE(inFlightSaved);
    const QString inFlight = t.bill.dtsMain.value(0, "OrderNo").toString();

    // Without a primary the scan fails; after the promotion the reconnect reaches the standby.
    t.prompter.shown.clear();
    EXPECT_FALSE(ReopenServerConnection(ctx, 3));
    FailoverPair::Run("promote", "standby");
    ASSERT_TRUE(ReopenServerConnection(ctx, 10)) << ctx.ServerOpenError.toStdString();
    EXPECT_FALSE(RecordSet::Open(ctx.dm.conServer(), "SELECT pg_is_in_recovery()").value(0, 0).toBool());

    // The cashier pays the bill on the screen again: stored once.
    ASSERT_TRUE(SavePosBill(ctx, t.bill.dtsMain, t.bill.dtsDetail, true))
        << t.prompter.texts().join('\n').toStdString();
    const QSqlDatabase promoted = ctx.dm.conServer();
    EXPECT_EQ(storedBills(promoted, told), told);
    EXPECT_EQ(storedBills(promoted, {inFlight}), QStringList{inFlight});
    EXPECT_EQ(RecordSet::Open(ctx.dm.conClient(), "SELECT COUNT(*) FROM QTSaleOrder").value(0, 0).toInt(), 0);
    // And the till goes on linked-net there.
    ASSERT_TRUE(sell(1.75, {})) << t.prompter.texts().join('\n').toStdString();
    EXPECT_EQ(storedBills(promoted, {t.bill.dtsMain.value(0, "OrderNo").toString()}).size(), 1);
}
