#include "../sale/SaleFixture.h"
#include "../sale/SaleScreenFixture.h"
#include "TillLogins.h"
#include "app/BillPrefix.h"
#include "bill/SaveBill.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "config/PasswordScrambler.h"
#include "sale/uQTSale.h"
#include "shift/Shift.h"
#include "support/FailoverPair.h"
#include "sync/Upload.h"
#include "terminal/Connections.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

const QString tillPassword = QStringLiteral("failover pass");

// A till on a demonstration book of the pair's primary, through a till login, linked-net with both
// servers as its QTSet.ini names them, its bill prefix claimed and a shift taken over.
struct TillOnPair : SaleFixture {
    QString book, login;
    explicit TillOnPair(const FailoverPair& pair) {
        const ServerConnInfo primary = pair.Primary();
        PgCluster::ClearAccountInfo(primary);
        book = PgCluster::CreateBook("Failover", true, true, primary);
        login = PgCluster::UniqueName("failover").toLower();
        if (AddTillLogin(primary, book, "S001", login, tillPassword, true) != 0)
            throw std::runtime_error("add-till-login failed");
        WriteIniValue(ctx->IniFilePath, "ConnectSet", "ServerName", pair.BothServers());
        WriteIniValue(ctx->IniFilePath, "ConnectSet", "DBAName", login);
        WriteIniValue(ctx->IniFilePath, "ConnectSet", "DBAPSW", ScramblePassword(tillPassword));
        if (!ConnectServer(*ctx, pair.BothServers(), login, tillPassword))
            throw std::runtime_error("the till does not reach the primary");
        ctx->Mode = WorkMode::LinkedNet;
        ClaimBillPrefix(*ctx, ctx->TerminalShop.ShopNo);
        if (!TakeOverShift(*ctx, 0))
            throw std::runtime_error("no shift");
    }
    // Which of the pair the till's connection is on.
    int serverPort() const {
        return RecordSet::Open(ctx->dm.conServer(), "SELECT inet_server_port()").value(0, 0).toInt();
    }
    bool onPrimary() const {
        return !RecordSet::Open(ctx->dm.conServer(), "SELECT pg_is_in_recovery()").value(0, 0).toBool();
    }
};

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
    const auto pair = FailoverPair::StartOwn();
    const ServerConnInfo primary = pair->Primary();
    TillOnPair t(*pair);
    TerminalContext& ctx = *t.ctx;
    const QString book = t.book;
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
            pair->CrashPrimary();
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
    pair->PromoteStandby();
    ASSERT_TRUE(ReopenServerConnection(ctx, 10)) << ctx.ServerOpenError.toStdString();
    EXPECT_TRUE(t.onPrimary());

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

// The primary is gone while the sale screen is linked-net: the next scan fails as for a lost
// server (one reconnect, which finds no server that takes writes, then off-net with the bill as it
// was), the till sells off-net, and once the standby is promoted the cashier's switch back to
// linked-net reaches it and the bill goes on there.
TEST(Failover, APrimaryLostBeforeAScanSendsTheScreenOffNetAndItsReconnectFindsThePromotedStandby) {
    REQUIRE_FAILOVER_PAIR();
    const auto pair = FailoverPair::StartOwn();
    TillOnPair t(*pair);
    TerminalContext& ctx = *t.ctx;
    const int standbyPort = QStringView(pair->StandbyName()).split(u':').last().toInt();
    TfrmQTSale screen(ctx);
    screen.show();
    QApplication::setActiveWindow(&screen);
    // Keys go where the focus is, as a cashier's keyboard's would.
    auto focused = [&]() -> QWidget* { return screen.focusWidget() ? screen.focusWidget() : &screen; };
    auto enter = [&](const QString& code) {
        QTest::keyClicks(focused(), code);
        QTest::keyClick(focused(), Qt::Key_Return);
    };
    auto workMode = [&] { return screen.findChild<QLabel*>("lblConnectSever")->text(); };
    auto amount = [&] { return screen.findChild<QLabel*>("lblAmount")->text(); };
    t.prompter.shown.clear();

    enter(DemoGoods::Water);
    ASSERT_EQ(screen.bill.dtsDetail.rowCount(), 1) << t.prompter.texts().join('\n').toStdString();
    ASSERT_EQ(workMode(), "Linked-Net Sale");

    pair->CrashPrimary();
    enter(DemoGoods::Oil);
    EXPECT_EQ(t.prompter.texts(),
              QStringList{"Network fault! The system will switch to [off-net sale] automatically!"});
    EXPECT_EQ(ctx.Mode, WorkMode::OffNet);
    EXPECT_EQ(workMode(), "off-net sale");
    // Nothing of the failed scan: the bill is the one line it was, and nothing was written.
    ASSERT_EQ(screen.bill.dtsDetail.rowCount(), 1);
    EXPECT_EQ(screen.bill.dtsDetail.value(0, "BarCode").toString(), DemoGoods::Water);
    EXPECT_EQ(amount(), "2.00");
    EXPECT_EQ(RecordSet::Open(ctx.dm.conClient(), "SELECT COUNT(*) FROM QTSaleOrder").value(0, 0).toInt(), 0);

    // Off-net the scan reads the local copy.
    enter(DemoGoods::Oil);
    EXPECT_EQ(screen.bill.dtsDetail.rowCount(), 2);
    EXPECT_EQ(amount(), "58.00");

    pair->PromoteStandby();
    t.prompter.shown.clear();
    QTest::keyClick(focused(), Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(t.prompter.texts().isEmpty()) << t.prompter.texts().join('\n').toStdString();
    EXPECT_EQ(ctx.Mode, WorkMode::LinkedNet);
    EXPECT_EQ(workMode(), "Linked-Net Sale");
    EXPECT_TRUE(t.onPrimary());
    EXPECT_EQ(t.serverPort(), standbyPort);

    // The scans go on on the new primary.
    enter(DemoGoods::Sparkling);
    EXPECT_EQ(screen.bill.dtsDetail.rowCount(), 3) << t.prompter.texts().join('\n').toStdString();
    EXPECT_EQ(amount(), "61.00");
}
