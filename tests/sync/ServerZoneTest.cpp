#include "../cards/CardFixture.h"
#include "DelayProxy.h"
#include "bill/Bill.h"
#include "bill/SaveBill.h"
#include "config/Failure.h"
#include "data/StoredDate.h"
#include "queries/Lookups.h"
#include "sale/SaleFixture.h"
#include "shift/Shift.h"
#include "sync/Upload.h"
#include "terminal/Connections.h"
#include "terminal/RecordHelpers.h"

#include <ctime>

namespace {

// This process's clock in another zone for as long as the object lives.
class TillZone {
  public:
    explicit TillZone(const char* zone) : had(qEnvironmentVariableIsSet("TZ")), before(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~TillZone() {
        if (had)
            qputenv("TZ", before);
        else
            qunsetenv("TZ");
        tzset();
    }
    TillZone(const TillZone&) = delete;
    TillZone& operator=(const TillZone&) = delete;

  private:
    bool had;
    QByteArray before;
};

const char* const bookZone = "Asia/Shanghai";     // UTC+8
const char* const tillZone = "America/Sao_Paulo"; // UTC-3, eleven hours behind the book

// A linked-net till in Sao Paulo on an account book kept in Shanghai, its shift taken over.
struct ZonedTill : TillZone, CardFixture {
    ZonedTill() : TillZone(tillZone), CardFixture(true) {
        AsServerAdmin(QString("ALTER DATABASE \"%1\" SET timezone = '%2'").arg(book, bookZone));
        if (!ReopenServerConnection(*ctx, 10))
            throw std::runtime_error("no server");
        if (RecordSet::Open(db(Side::Server), "SHOW timezone").value(0, 0).toString() != bookZone)
            throw std::runtime_error("the book's zone did not take");
        ctx->Mode = WorkMode::OffNet;
        if (!TakeOverShift(*ctx, 100))
            throw std::runtime_error("no shift");
        ctx->Mode = WorkMode::LinkedNet;
    }
    // One line of water, paid in cash, saved in the work mode given; at `at` when set, else at the
    // time the bill takes itself.
    QString ring(WorkMode mode, const QDateTime& at = QDateTime()) {
        const WorkMode was = ctx->Mode;
        ctx->Mode = mode;
        SaleBill bill;
        OpenSaleBill(*ctx, bill);
        SetdtsMainValue(*ctx, bill);
        ScriptedChooser chooser;
        int serialNo = 1;
        ScanGoods(*ctx, "6901234567892", serialNo, bill, 100, 5, 1, chooser);
        CalcBillTotals(*ctx, bill);
        bill.dtsMain.setValue(0, "CashAmount", 5);
        if (at.isValid())
            bill.dtsMain.setValue(0, "OrderDate", at);
        const bool saved = SavePosBill(*ctx, bill.dtsMain, bill.dtsDetail, true);
        ctx->ResetBillState();
        ctx->Mode = was;
        if (!saved)
            throw std::runtime_error("not saved");
        return bill.dtsMain.value(0, "OrderNo").toString();
    }
    // A column of one row as the server's own text, in the server's zone.
    QString serverText(const QString& table, const QString& column, const QString& orderNo) const {
        return RecordSet::Open(
                   db(Side::Server),
                   QString("SELECT to_char(%1, 'YYYY-MM-DD HH24:MI:SS.MS') FROM %2 WHERE OrderNo = ?")
                       .arg(column, table),
                   {orderNo})
            .value(0, 0)
            .toString();
    }
    QDateTime local(const QString& table, const QString& column, const QString& orderNo) const {
        return StoredDateTime(
            RecordSet::Open(db(Side::Local),
                            QString("SELECT %1 FROM %2 WHERE OrderNo = ?").arg(column, table), {orderNo})
                .value(0, 0));
    }
    int count(Side side, const QString& table, const QString& orderNo) const {
        return RecordSet::Open(db(side), QString("SELECT COUNT(*) FROM %1 WHERE OrderNo = ?").arg(table),
                               {orderNo})
            .value(0, 0)
            .toInt();
    }
    void closedShift(const QString& orderNo) const {
        ExecOrThrow(
            db(Side::Local),
            "INSERT INTO QTOnOverOrder(OrderNo, ShopNo, CashierNo, OnTime, OverTime, SaleAmount, OverFlag) "
            "VALUES(?, ?, ?, '2026-12-15 23:30:00', '2026-12-16 07:45:00', 42.5, 1)",
            {orderNo, ctx->TerminalShop.ShopNo, ctx->LoginCashier.CashierNo});
    }
};

QDateTime wall(const QString& text) {
    return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss.zzz");
}

} // namespace

// The bill's time is the till's clock on the server too: the book's zone changes nothing, neither
// in what is stored nor in what is read back.
TEST(ServerZone, ALinkedNetBillKeepsTheTillsClock) {
    REQUIRE_PG();
    ZonedTill t;
    ASSERT_EQ(QDateTime::currentDateTime().offsetFromUtc(), -3 * 3600);
    const QDateTime before = QDateTime::currentDateTime();
    const QString orderNo = t.ring(WorkMode::LinkedNet);
    const QDateTime after = QDateTime::currentDateTime();
    const QDateTime stored = wall(t.serverText("QTSaleOrder", "OrderDate", orderNo));
    EXPECT_GE(stored, before.addSecs(-60)) << stored.toString().toStdString();
    EXPECT_LE(stored, after.addSecs(60)) << stored.toString().toStdString();
    const QDateTime read =
        RecordSet::Open(t.db(Side::Server), "SELECT OrderDate FROM QTSaleOrder WHERE OrderNo = ?", {orderNo})
            .value(0, 0)
            .toDateTime();
    EXPECT_EQ(read, stored);
    // The server's time the till takes is its own clock.
    EXPECT_LT(qAbs(CurrentTime(*t.ctx).secsTo(QDateTime::currentDateTime())), 60);
}

// A bill paid as the payment takes it (the book's time for the bill, then the save) is one round
// trip to the book (counted at a proxy in front of it): the time comes from the book's answer to
// the bill before, carried on by the till's clock, and is the book's to within the round trip.
TEST(ServerZone, ABillPaidLinkedNetIsOneRoundTripAndTakesTheBooksTime) {
    REQUIRE_PG();
    ZonedTill t;
    const ServerConnInfo& pg = PgCluster::Info();
    DelayProxy proxy(pg.host.toStdString(), pg.port, 0);
    ASSERT_TRUE(ConnectServer(*t.ctx, QString("127.0.0.1:%1").arg(proxy.port()), pg.user, pg.password));
    t.ring(WorkMode::LinkedNet); // the first bill of a connection may ask for the time
    for (int bill = 0; bill < 2; ++bill) {
        SCOPED_TRACE(bill);
        SaleBill sale;
        OpenSaleBill(*t.ctx, sale);
        SetdtsMainValue(*t.ctx, sale);
        ScriptedChooser chooser;
        int serialNo = 1;
        ScanGoods(*t.ctx, "6901234567892", serialNo, sale, 100, 5, 1, chooser);
        CalcBillTotals(*t.ctx, sale);
        sale.dtsMain.setValue(0, "CashAmount", 5);
        proxy.resetCounts();
        sale.dtsMain.setValue(0, "OrderDate", CurrentTime(*t.ctx));
        ASSERT_TRUE(SavePosBill(*t.ctx, sale.dtsMain, sale.dtsDetail, true));
        EXPECT_EQ(proxy.roundTrips(), 1);
        t.ctx->ResetBillState();
        const QString orderNo = sale.dtsMain.value(0, "OrderNo").toString();
        // The book and this till share one machine's clock: the book's time is the till's here.
        const qint64 behind =
            wall(t.serverText("QTSaleOrder", "OrderDate", orderNo)).msecsTo(QDateTime::currentDateTime());
        EXPECT_GE(behind, 0);
        EXPECT_LT(behind, 2000);
    }
}

// Bills and shift records rung up off-net reach the server with the times they were stored with,
// uploaded from the worker beside the screen as the sale screen does.
TEST(ServerZone, UploadedBillsAndShiftsKeepTheirTimes) {
    REQUIRE_PG();
    ZonedTill t;
    const QString orderNo = t.ring(WorkMode::OffNet, QDateTime(QDate(2026, 12, 15), QTime(23, 40, 5, 250)));
    t.closedShift("XB-ZONE-1");
    UploadBesideScreen(*t.ctx);
    EXPECT_EQ(t.prompter.texts(), QStringList{UploadSummary({1, 1, 1, 1}, t.ctx->dm.conServer())});
    EXPECT_EQ(t.count(Side::Local, "QTSaleOrder", orderNo), 0);
    EXPECT_EQ(t.serverText("QTSaleOrder", "OrderDate", orderNo), "2026-12-15 23:40:05.250");
    EXPECT_EQ(t.serverText("QTOnOverOrder", "OnTime", "XB-ZONE-1"), "2026-12-15 23:30:00.000");
    EXPECT_EQ(t.serverText("QTOnOverOrder", "OverTime", "XB-ZONE-1"), "2026-12-16 07:45:00.000");
}

// An upload cut after the server committed leaves the bill and the shift record here too; the
// next upload knows them for its own (the same time among the rest) and only deletes them here.
TEST(ServerZone, AnUploadCutAfterTheServerCommitRecognisesItsItems) {
    REQUIRE_PG();
    ZonedTill t;
    const QString orderNo = t.ring(WorkMode::OffNet);
    const QDateTime rung = t.local("QTSaleOrder", "OrderDate", orderNo);
    t.closedShift("XB-ZONE-2");
    t.ctx->BeforeUploadStep = [](const QString& step, const QString&) {
        if (step.startsWith("delete"))
            throw Failure("cut");
    };
    EXPECT_THROW(UploadLocalData(*t.ctx), Failure);
    ASSERT_EQ(t.count(Side::Server, "QTSaleOrder", orderNo), 1);
    ASSERT_EQ(t.count(Side::Local, "QTSaleOrder", orderNo), 1);
    EXPECT_EQ(t.local("QTSaleOrder", "OrderDate", orderNo), rung);

    t.ctx->BeforeUploadStep = nullptr;
    t.prompter.shown.clear();
    const UploadResult again = UploadLocalData(*t.ctx);
    EXPECT_TRUE(t.prompter.shown.isEmpty()) << t.prompter.texts().join("|").toStdString();
    EXPECT_EQ(again.billsSent, 1);
    EXPECT_EQ(again.shiftsSent, 1);
    EXPECT_EQ(t.count(Side::Local, "QTSaleOrder", orderNo), 0);
    EXPECT_EQ(t.count(Side::Local, "QTSaleOrderDetail", orderNo), 0);
    EXPECT_EQ(t.count(Side::Local, "QTOnOverOrder", "XB-ZONE-2"), 0);
    EXPECT_EQ(t.count(Side::Server, "QTSaleOrder", orderNo), 1);
    EXPECT_EQ(t.count(Side::Server, "QTOnOverOrder", "XB-ZONE-2"), 1);
}

// Bills near midnight are listed on the day of the till's clock.
TEST(ServerZone, TheBillListPutsBillsNearMidnightOnTheirDay) {
    REQUIRE_PG();
    ZonedTill t;
    const QDate day(2026, 12, 15);
    struct Rung {
        QDateTime at;
        QString orderNo;
    };
    QList<Rung> bills{{QDateTime(day.addDays(-1), QTime(23, 59, 59, 999)), {}},
                      {QDateTime(day, QTime(0, 0)), {}},
                      {QDateTime(day, QTime(0, 30)), {}},
                      {QDateTime(day, QTime(23, 30)), {}},
                      {QDateTime(day.addDays(1), QTime(0, 0)), {}}};
    for (Rung& b : bills)
        b.orderNo = t.ring(WorkMode::LinkedNet, b.at);
    const RecordSet listed =
        BillListQuery(t.db(Side::Server), t.ctx->TerminalShop.ShopNo, {day, day, {}, {}, {}}).fetch(0, 100);
    QStringList got;
    for (int r = 0; r < listed.rowCount(); ++r)
        got << listed.value(r, "OrderNo").toString() + " " +
                   StoredDateTime(listed.value(r, "OrderDate")).toString("yyyy-MM-dd HH:mm:ss.zzz");
    EXPECT_EQ(got, (QStringList{bills[1].orderNo + " 2026-12-15 00:00:00.000",
                                bills[2].orderNo + " 2026-12-15 00:30:00.000",
                                bills[3].orderNo + " 2026-12-15 23:30:00.000"}));
}
