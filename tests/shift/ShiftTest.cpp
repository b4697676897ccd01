#include "shift/Shift.h"
#include "../sale/SaleFixture.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "sale/SaveBill.h"

TEST(Shift, TakeOverBillsCashOutAndHandOver) {
    SaleFixture t;
    ASSERT_TRUE(TakeOverShift(*t.ctx, 500));
    const QString shiftNo = t.ctx->Shift.OnOverOrderNo;
    EXPECT_TRUE(shiftNo.startsWith("JB"));
    EXPECT_EQ(t.ctx->Shift.OverFlag, 0);
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OnOverOrderNo"), shiftNo);
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OverFlag"), "0");
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OnOperatorNo"), "1111000001");

    // A cash bill of 87.35 (the customer hands 100) and a stored-value card bill of 60.
    auto pay = [&](double amount, double cash, double card, const QString& cardCode) {
        ClearBillLines(t.bill);
        ASSERT_TRUE(SetdtsMainValue(*t.ctx, t.bill));
        t.serialNo = 1;
        t.scan("6901234567892", 1, amount);
        CalcBillTotals(*t.ctx, t.bill);
        t.ctx->CurrentCard.CardCode = cardCode;
        t.ctx->CurrentCard.CardKind = cardCode.isEmpty() ? 0 : 2;
        t.bill.dtsMain.setValue(0, "CardCode", cardCode);
        t.bill.dtsMain.setValue(0, "CashAmount", cash);
        t.bill.dtsMain.setValue(0, "CardAmount", card);
        t.bill.dtsMain.setValue(0, "BackAmount", cardCode.isEmpty() ? 12.65 : 0);
        ASSERT_TRUE(SavePosBill(*t.ctx, t.bill.dtsMain, t.bill.dtsDetail, true));
        EXPECT_EQ(t.bill.dtsMain.value(0, "OnOverOrderNo").toString(), shiftNo);
    };
    pay(87.35, 87.35, 0, "");
    pay(60, 0, 60, "80000002");
    // Bank card money is no cash in the drawer.
    const double overBefore =
        RecordSet::Open(t.ctx->dm.conClient(), "SELECT OverAmount FROM QTOnOverOrder").value(0, 0).toDouble();
    AddShiftAmount(*t.ctx, shiftNo, "BankCardAmount", true, 25);
    AddShiftAmount(*t.ctx, shiftNo, "BankCardAmount", true, -25);
    EXPECT_EQ(
        RecordSet::Open(t.ctx->dm.conClient(), "SELECT OverAmount FROM QTOnOverOrder").value(0, 0).toDouble(),
        overBefore);
    AddShiftAmount(*t.ctx, shiftNo, "GetAmount", false, 50);

    // Taken over 7 h 35 min 30 s ago.
    ExecOrThrow(t.ctx->dm.conClient(), "UPDATE QTOnOverOrder SET OnTime = ? WHERE OrderNo = ?",
                {QDateTime::currentDateTime().addSecs(-(7 * 3600 + 35 * 60 + 30)), shiftNo});
    RecordSet closed;
    QStringList figures;
    HandOverShift(*t.ctx, closed, figures);
    EXPECT_EQ(figures,
              (QStringList{"500", "147.35", "50", "537.35", "7Hour 35Minute", "87.35", "60", "0", ""}));
    EXPECT_EQ(closed.value(0, "OrderNo").toString(), shiftNo);
    EXPECT_EQ(closed.value(0, "OverFlag").toInt(), 1);
    EXPECT_EQ(t.ctx->Shift.OverFlag, 1);
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OverFlag"), "1");
    // A closed shift takes nothing more.
    EXPECT_THROW(AddShiftAmount(*t.ctx, shiftNo, "CashAmount", true, 1), Failure);
}

TEST(Shift, LengthsCountWholeSeconds) {
    const QDate day(2026, 12, 16);
    struct Case {
        QTime on, over;
        const char* length;
    };
    const QList<Case> cases{
        {QTime(8, 0, 0), QTime(15, 35, 59), "7Hour 35Minute"},
        {QTime(8, 0, 0), QTime(8, 24, 0), "0Hour 24Minute"},
        {QTime(8, 0, 0), QTime(8, 0, 59), "0Hour 0Minute"},
        {QTime(0, 0, 0), QTime(23, 59, 59), "23Hour 59Minute"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShiftLength(QDateTime(day, c.on), QDateTime(day, c.over)), c.length);
    EXPECT_EQ(ShiftLength(QDateTime(day, QTime(22, 0)), QDateTime(day.addDays(1), QTime(6, 30))),
              "8Hour 30Minute");
}

TEST(Shift, MoneyColumnsOnlyAndNoNumberNoShift) {
    SaleFixture t;
    ASSERT_TRUE(TakeOverShift(*t.ctx, 0));
    EXPECT_THROW(AddShiftAmount(*t.ctx, t.ctx->Shift.OnOverOrderNo, "OverFlag", false, 1), Failure);
    const ShiftState before = t.ctx->Shift;
    ExecOrThrow(t.ctx->dm.conClient(), "DELETE FROM QTBill WHERE BillName = 'OnOverOrder'");
    t.prompter.shown.clear();
    EXPECT_FALSE(TakeOverShift(*t.ctx, 100));
    EXPECT_EQ(t.prompter.texts(), QStringList{"Getting bill number has failed!"});
    EXPECT_EQ(t.ctx->Shift.OnOverOrderNo, before.OnOverOrderNo);
}
