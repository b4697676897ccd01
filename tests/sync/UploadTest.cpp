#include "sync/Upload.h"
#include "../cards/CardFixture.h"
#include "bill/Bill.h"
#include "bill/SaveBill.h"
#include "cards/Cards.h"
#include "config/Failure.h"
#include "sale/SaleFixture.h"
#include "sale/Scan.h"
#include "shift/Shift.h"

namespace {

// One line of water at the price given, paid in cash and saved in the local database as a till
// cut off from the server does; the till is linked-net again afterwards.
QString RingOffNet(TerminalContext& ctx, double price) {
    ctx.Mode = WorkMode::OffNet;
    SaleBill bill;
    OpenSaleBill(ctx, bill);
    SetdtsMainValue(ctx, bill);
    ScriptedChooser chooser;
    int serialNo = 1;
    ScanGoods(ctx, "6901234567892", serialNo, bill, 100, price, 1, chooser);
    CalcBillTotals(ctx, bill);
    bill.dtsMain.setValue(0, "CashAmount", price);
    if (!SavePosBill(ctx, bill.dtsMain, bill.dtsDetail, true))
        throw std::runtime_error("not saved");
    ctx.Mode = WorkMode::LinkedNet;
    return bill.dtsMain.value(0, "OrderNo").toString();
}

// A linked-net till whose bills were rung up off-net: each bill of one line of water at the price
// given is saved in the local database, with the shift taken over there.
struct UploadTill : CardFixture {
    UploadTill() : CardFixture(true) {
        ctx->Mode = WorkMode::OffNet;
        if (!TakeOverShift(*ctx, 100))
            throw std::runtime_error("no shift");
        ctx->Mode = WorkMode::LinkedNet;
    }
    QString offNetBill(double price) { return RingOffNet(*ctx, price); }
    int count(Side side, const QString& sql, std::initializer_list<QVariant> values = {}) const {
        return RecordSet::Open(db(side), sql, values).value(0, 0).toInt();
    }
    int bills(Side side, const QString& orderNo) const {
        return count(side, "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo = ?", {orderNo});
    }
    int lines(Side side, const QString& orderNo) const {
        return count(side, "SELECT COUNT(*) FROM QTSaleOrderDetail WHERE OrderNo = ?", {orderNo});
    }
    // A handed-over shift record of this till, kept locally.
    QString closedShift(const QString& orderNo) const {
        ExecOrThrow(
            db(Side::Local),
            "INSERT INTO QTOnOverOrder(OrderNo, ShopNo, CashierNo, OnTime, OverTime, SaleAmount, OverFlag) "
            "VALUES(?, ?, ?, '2026-12-15 08:00:00', '2026-12-15 16:00:00', 42.5, 1)",
            {orderNo, ctx->TerminalShop.ShopNo, ctx->LoginCashier.CashierNo});
        return orderNo;
    }
};

} // namespace

TEST(Upload, NothingToUpload) {
    REQUIRE_PG();
    CardFixture t(true);
    const UploadResult result = UploadLocalData(*t.ctx);
    EXPECT_EQ(result.bills + result.shifts, 0);
    EXPECT_EQ(t.prompter.busyTexts.last(),
              "Up-sending local data to server, Please wait... \r\n Total: (0)Pos Bill,(0)Shift msg");
    EXPECT_TRUE(t.prompter.shown.isEmpty());
}

TEST(Upload, BillsAndHandedOverShiftsMoveToTheServerOpenShiftStays) {
    REQUIRE_PG();
    UploadTill t;
    const QString first = t.offNetBill(12.5), second = t.offNetBill(30);
    const QString shift = t.closedShift("XB-TEST-1");
    const UploadResult result = UploadLocalData(*t.ctx);
    EXPECT_EQ(result.bills, 2);
    EXPECT_EQ(result.billsSent, 2);
    EXPECT_EQ(result.shifts, 1);
    EXPECT_EQ(result.shiftsSent, 1);
    EXPECT_TRUE(t.prompter.shown.isEmpty()) << t.prompter.texts().join("|").toStdString();
    for (const QString& no : {first, second}) {
        EXPECT_EQ(t.bills(Side::Server, no), 1);
        EXPECT_EQ(t.lines(Side::Server, no), 1);
        EXPECT_EQ(t.bills(Side::Local, no), 0);
        EXPECT_EQ(t.lines(Side::Local, no), 0);
    }
    EXPECT_DOUBLE_EQ(
        RecordSet::Open(t.db(Side::Server), "SELECT RealAmount FROM QTSaleOrder WHERE OrderNo = ?", {first})
            .value(0, 0)
            .toDouble(),
        12.5);
    EXPECT_EQ(t.count(Side::Server, "SELECT COUNT(*) FROM QTOnOverOrder WHERE OrderNo = ?", {shift}), 1);
    EXPECT_EQ(t.count(Side::Local, "SELECT COUNT(*) FROM QTOnOverOrder WHERE OrderNo = ?", {shift}), 0);
    // The open shift is this till's running shift: it stays.
    EXPECT_EQ(t.count(Side::Local, "SELECT COUNT(*) FROM QTOnOverOrder WHERE OrderNo = ?",
                      {t.ctx->Shift.OnOverOrderNo}),
              1);
    // Run again: nothing left, nothing doubled.
    const UploadResult again = UploadLocalData(*t.ctx);
    EXPECT_EQ(again.bills + again.shifts, 0);
    EXPECT_EQ(t.bills(Side::Server, first), 1);
}

TEST(Upload, ABillAlreadyOnTheServerIsOnlyDeletedHere) {
    REQUIRE_PG();
    UploadTill t;
    const QString orderNo = t.offNetBill(20);
    // An earlier upload saved it and stopped before deleting it here: copy it to the server as is.
    {
        t.ctx->Mode = WorkMode::LinkedNet;
        RecordSet header =
            RecordSet::Open(t.db(Side::Local), "SELECT * FROM QTSaleOrder WHERE OrderNo = ?", {orderNo});
        const RecordSet lines = RecordSet::Open(
            t.db(Side::Local), "SELECT * FROM QTSaleOrderDetail WHERE OrderNo = ?", {orderNo});
        ASSERT_TRUE(SavePosBill(*t.ctx, header, lines, false));
    }
    const UploadResult result = UploadLocalData(*t.ctx);
    EXPECT_EQ(result.billsSent, 1);
    EXPECT_EQ(t.bills(Side::Server, orderNo), 1);
    EXPECT_EQ(t.lines(Side::Server, orderNo), 1);
    EXPECT_EQ(t.bills(Side::Local, orderNo), 0);
}

TEST(Upload, ANumberHeldByAnotherTillsBillIsKeptAndTheNextBillStillGoes) {
    REQUIRE_PG();
    UploadTill t;
    const QString clash = t.offNetBill(20), next = t.offNetBill(7);
    // Another till of the shop saved a bill under the same number (another cashier, another sum).
    ExecOrThrow(t.db(Side::Server),
                "INSERT INTO QTSaleOrder(OrderNo, ShopNo, CashierNo, OrderDate, RealAmount, Amount) "
                "VALUES(?, ?, '1111000002', CURRENT_TIMESTAMP, 99, 99)",
                {clash, t.ctx->TerminalShop.ShopNo});
    const UploadResult result = UploadLocalData(*t.ctx);
    EXPECT_EQ(result.billsSent, 1);
    EXPECT_EQ(t.prompter.texts(), QStringList{"Uploading pos bill[" + clash + "] has failed!"});
    EXPECT_EQ(t.bills(Side::Local, clash), 1); // kept here
    EXPECT_EQ(t.lines(Side::Local, clash), 1);
    EXPECT_DOUBLE_EQ(
        RecordSet::Open(t.db(Side::Server), "SELECT RealAmount FROM QTSaleOrder WHERE OrderNo = ?", {clash})
            .value(0, 0)
            .toDouble(),
        99); // the other till's bill untouched
    EXPECT_EQ(t.bills(Side::Server, next), 1);
    EXPECT_EQ(t.bills(Side::Local, next), 0);
}

TEST(Upload, ShiftRecordsWithExtraLocalColumnsAndClashingNumbers) {
    REQUIRE_PG();
    UploadTill t;
    ExecOrThrow(t.db(Side::Local), "ALTER TABLE QTOnOverOrder ADD COLUMN LocalNote TEXT");
    const QString mine = t.closedShift("XB-TEST-2"), clash = t.closedShift("XB-TEST-3");
    ExecOrThrow(t.db(Side::Server),
                "INSERT INTO QTOnOverOrder(OrderNo, ShopNo, CashierNo, OnTime, OverFlag) "
                "VALUES(?, ?, '1111000002', '2026-12-14 08:00:00', 1)",
                {clash, t.ctx->TerminalShop.ShopNo});
    const UploadResult result = UploadLocalData(*t.ctx);
    EXPECT_EQ(result.shiftsSent, 1);
    EXPECT_EQ(t.count(Side::Server, "SELECT COUNT(*) FROM QTOnOverOrder WHERE OrderNo = ?", {mine}), 1);
    EXPECT_DOUBLE_EQ(
        RecordSet::Open(t.db(Side::Server), "SELECT SaleAmount FROM QTOnOverOrder WHERE OrderNo = ?", {mine})
            .value(0, 0)
            .toDouble(),
        42.5);
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_TRUE(
        t.prompter.shown[0].text.startsWith("Uploading shift msg[" + clash + "]has failed !Reason: "));
    EXPECT_EQ(t.prompter.shown[0].caption, "");
    EXPECT_EQ(t.count(Side::Local, "SELECT COUNT(*) FROM QTOnOverOrder WHERE OrderNo = ?", {clash}), 1);
}

// A server that cannot store the lines: the bill stays here whole and is reported, and nothing of
// it stays on the server.
TEST(Upload, ABillWhoseLinesTheServerHasNoColumnForStaysHere) {
    REQUIRE_PG();
    UploadTill t;
    const QString orderNo = t.offNetBill(15);
    ExecOrThrow(t.db(Side::Server), "ALTER TABLE QTSaleOrderDetail ADD COLUMN Required TEXT NOT NULL");
    const UploadResult result = UploadLocalData(*t.ctx);
    EXPECT_EQ(result.billsSent, 0);
    ASSERT_EQ(t.prompter.texts().size(), 2);
    EXPECT_TRUE(t.prompter.texts()[0].startsWith(" Saving pos bill has failed! Reason: "));
    EXPECT_TRUE(t.prompter.texts()[0].contains("required")) << t.prompter.texts()[0].toStdString();
    EXPECT_EQ(t.prompter.texts()[1], "Uploading pos bill[" + orderNo + "] has failed!");
    EXPECT_EQ(t.bills(Side::Local, orderNo), 1);
    EXPECT_EQ(t.lines(Side::Local, orderNo), 1);
    EXPECT_EQ(t.bills(Side::Server, orderNo), 0);
}

namespace {

// What an upload leaves behind that must not depend on where it was cut.
struct Outcome {
    QStringList serverBills, localBills, serverShifts, localShifts;
    double cardBalance = 0, cardPoints = 0, cardSales = 0;
    int voucherUsed = 0;
    bool operator==(const Outcome&) const = default;
};

QStringList column(const QSqlDatabase& db, const QString& sql) {
    QStringList out;
    const RecordSet rows = RecordSet::Open(db, sql);
    for (int r = 0; r < rows.rowCount(); ++r)
        out << rows.value(r, 0).toString();
    return out;
}

// Two bills rung up off-net, one paid partly by the stored-value card 80000003, one by the voucher
// VC100001, and a handed-over shift record.
struct CutTill : UploadTill {
    QStringList orders;
    CutTill() {
        orders << paidBill(30, "80000003", 10, QString()) << paidBill(25, QString(), 0, "VC100001");
        closedShift("XB-CUT-1");
    }
    QString paidBill(double price, const QString& card, double cardPart, const QString& voucher) {
        ctx->Mode = WorkMode::OffNet;
        SaleBill bill;
        OpenSaleBill(*ctx, bill);
        SetdtsMainValue(*ctx, bill);
        if (!card.isEmpty()) {
            RecordSet found;
            FindCard(*ctx, card, found);
            MakeCardCurrent(*ctx, found);
            bill.dtsMain.setValue(0, "CardCode", card);
        }
        ScriptedChooser chooser;
        int serialNo = 1;
        ScanGoods(*ctx, "6901234567892", serialNo, bill, 100, price, 1, chooser);
        CalcBillTotals(*ctx, bill);
        const double voucherPart = voucher.isEmpty() ? 0 : 20;
        bill.dtsMain.setValue(0, "CardAmount", cardPart);
        bill.dtsMain.setValue(0, "CardNo1", voucher);
        bill.dtsMain.setValue(0, "Card1Amount", voucherPart);
        bill.dtsMain.setValue(0, "CashAmount", price - cardPart - voucherPart);
        if (!SavePosBill(*ctx, bill.dtsMain, bill.dtsDetail, true))
            throw std::runtime_error("not saved");
        ctx->ResetBillState();
        ctx->Mode = WorkMode::LinkedNet;
        return bill.dtsMain.value(0, "OrderNo").toString();
    }
    Outcome outcome() const {
        Outcome o;
        const QString bills = "SELECT OrderNo || ':' || (SELECT COUNT(*) FROM QTSaleOrderDetail d WHERE "
                              "d.OrderNo = h.OrderNo) FROM QTSaleOrder h ORDER BY OrderNo";
        o.serverBills = column(db(Side::Server), bills);
        o.localBills = column(db(Side::Local), bills);
        o.serverShifts = column(db(Side::Server), "SELECT OrderNo FROM QTOnOverOrder ORDER BY OrderNo");
        o.localShifts = column(db(Side::Local), "SELECT OrderNo FROM QTOnOverOrder ORDER BY OrderNo");
        o.cardBalance = cardValue(Side::Server, "80000003", "Amount").toDouble();
        o.cardPoints = cardValue(Side::Server, "80000003", "PointTotal").toDouble();
        o.cardSales = cardValue(Side::Server, "80000003", "TotalSaleAmount").toDouble();
        o.voucherUsed =
            RecordSet::Open(db(Side::Server), "SELECT IsBack FROM QTVoucher WHERE VoucherCode = 'VC100001'")
                .value(0, 0)
                .toInt();
        return o;
    }
};

} // namespace

// The server connection is cut before each writing step of an upload in turn; the upload is then
// run again. Every run ends exactly as an upload that was never cut: each bill once on the server
// with its lines, card and voucher booked once, nothing left locally but the open shift.
TEST(Upload, CutAtEveryStepThenRunAgainEndsAsAnUncutUpload) {
    REQUIRE_PG();
    Outcome expected;
    QStringList steps;
    {
        CutTill t;
        t.ctx->BeforeUploadStep = [&](const QString& step, const QString& no) { steps << step + " " + no; };
        UploadLocalData(*t.ctx);
        expected = t.outcome();
        ASSERT_EQ(expected.serverBills.size(), 2);
        ASSERT_EQ(expected.localBills.size(), 0);
        ASSERT_EQ(expected.voucherUsed, 1);
    }
    ASSERT_EQ(steps.size(), 6) << steps.join(", ").toStdString();
    // Each run numbers its bills anew: bills are compared by their count of lines.
    for (QString& b : expected.serverBills)
        b = b.section(':', 1);
    for (int cut = 0; cut < steps.size(); ++cut) {
        SCOPED_TRACE(steps[cut].toStdString());
        CutTill t;
        int seen = 0;
        t.ctx->BeforeUploadStep = [&](const QString&, const QString&) {
            if (seen++ == cut)
                CutSessions(t.book);
        };
        try {
            UploadLocalData(*t.ctx);
        } catch (const Failure&) { // the server was gone when the next item was looked up
        }
        t.ctx->BeforeUploadStep = nullptr;
        ASSERT_TRUE(ReopenServerConnection(*t.ctx, 10));
        UploadLocalData(*t.ctx);
        Outcome got = t.outcome();
        for (QString& b : got.serverBills)
            b = b.section(':', 1);
        EXPECT_EQ(got.serverBills, expected.serverBills);
        EXPECT_EQ(got.localBills, expected.localBills);
        EXPECT_EQ(got.serverShifts, expected.serverShifts);
        EXPECT_EQ(got.localShifts.size(), expected.localShifts.size());
        EXPECT_DOUBLE_EQ(got.cardBalance, expected.cardBalance);
        EXPECT_DOUBLE_EQ(got.cardPoints, expected.cardPoints);
        EXPECT_DOUBLE_EQ(got.cardSales, expected.cardSales);
        EXPECT_EQ(got.voucherUsed, expected.voucherUsed);
    }
}

// Two tills of the shop set up with the same prefix draw the same numbers off-net: the second
// upload finds the number taken by the other till's bill and keeps its own here.
// A conflict booked by the upload names the bill it belongs to.
TEST(Upload, ConflictsNameTheirBill) {
    REQUIRE_PG();
    CutTill t;
    ExecOrThrow(t.db(Side::Server), "UPDATE QTVoucher SET IsBack = 1 WHERE VoucherCode = 'VC100001'");
    t.prompter.shown.clear();
    UploadLocalData(*t.ctx);
    EXPECT_TRUE(t.prompter.texts().contains(
        QStringLiteral("Pos bill[%1]: The voucher [VC100001] has been used!").arg(t.orders[1])))
        << t.prompter.texts().join("|").toStdString();
}

TEST(Upload, TwoTillsWithTheSamePrefixLoseNoBill) {
    REQUIRE_PG();
    UploadTill first;
    TerminalFixture second(true);
    InitShopInfo(*second.ctx);
    second.ctx->LoginCashier = {"1111000002", "002", "Brenna"};
    ASSERT_TRUE(ConnectServer(*second.ctx, PgCluster::ServerName(), PgCluster::Info().user,
                              PgCluster::Info().password));
    second.ctx->Mode = WorkMode::OffNet;
    ASSERT_TRUE(TakeOverShift(*second.ctx, 50));
    for (TerminalContext* ctx : {first.ctx.get(), second.ctx.get()})
        ExecOrThrow(ctx->dm.conClient(), "UPDATE QTBill SET PreNo = 'XSSAME' WHERE BillName = 'SaleOrder'");

    const QString mine = first.offNetBill(12), theirs = RingOffNet(*second.ctx, 34);
    ASSERT_EQ(mine, theirs);
    EXPECT_EQ(UploadLocalData(*first.ctx).billsSent, 1);
    EXPECT_EQ(UploadLocalData(*second.ctx).billsSent, 0);
    EXPECT_EQ(second.prompter.texts(), QStringList{"Uploading pos bill[" + theirs + "] has failed!"});

    // Each bill is whole somewhere: the first on the server, the second still here.
    EXPECT_DOUBLE_EQ(RecordSet::Open(first.db(Side::Server),
                                     "SELECT RealAmount FROM QTSaleOrder WHERE OrderNo = ?", {mine})
                         .value(0, 0)
                         .toDouble(),
                     12);
    EXPECT_DOUBLE_EQ(RecordSet::Open(second.ctx->dm.conClient(),
                                     "SELECT RealAmount FROM QTSaleOrder WHERE OrderNo = ?", {theirs})
                         .value(0, 0)
                         .toDouble(),
                     34);
    EXPECT_EQ(RecordSet::Open(second.ctx->dm.conClient(),
                              "SELECT COUNT(*) FROM QTSaleOrderDetail WHERE OrderNo = ?", {theirs})
                  .value(0, 0)
                  .toInt(),
              1);
}
