#include "sale/HaltBills.h"
#include "SaleFixture.h"

namespace {

struct ScriptedPicker : HaltBillPicker {
    QString orderNo, employeeNo;
    bool pick(QString& o, QString& e) override {
        o = orderNo;
        e = employeeNo;
        return !orderNo.isEmpty();
    }
};

} // namespace

TEST(HaltBills, HaltAndTakeBackWithGuideAndCard) {
    SaleFixture t;
    t.bill.dtsMain.setValue(0, "EmployeeNo", "E001");
    t.attachMemberCard();
    t.scan("6901234567892");
    t.scan("6901234567946");
    t.scan("6901234500124");
    CalcBillTotals(*t.ctx, t.bill);
    const QString halted = t.bill.dtsMain.value(0, "OrderNo").toString();
    ASSERT_TRUE(HaltBill(*t.ctx, t.bill));
    EXPECT_TRUE(HaltBillExists(*t.ctx));
    RecordSet header = RecordSet::Open(t.ctx->dm.conClient(), "SELECT * FROM QTHalSaleOrder");
    ASSERT_EQ(header.rowCount(), 1);
    EXPECT_EQ(header.value(0, "CardCode").toString(), "80000001");
    EXPECT_DOUBLE_EQ(header.value(0, "Amount").toDouble(), 1.8 + 49 + 31); // member prices

    // The next bill starts; the halted one comes back into it.
    ClearBillLines(t.bill);
    ASSERT_TRUE(SetdtsMainValue(*t.ctx, t.bill));
    t.serialNo = 1;
    ScriptedPicker picker;
    picker.orderNo = halted;
    picker.employeeNo = "E001";
    ASSERT_TRUE(TakeHaltBill(*t.ctx, t.bill, t.serialNo, picker));
    ASSERT_EQ(t.lines(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(t.line(row, "SerialNo").toInt(), row + 1);
    EXPECT_EQ(t.serialNo, 4);
    EXPECT_EQ(t.bill.dtsMain.value(0, "OrderNo").toString(), halted);
    EXPECT_EQ(t.bill.dtsMain.value(0, "EmployeeNo").toString(), "E001");
    EXPECT_EQ(t.bill.dtsMain.value(0, "CardCode").toString(), ""); // the card is not taken back
    EXPECT_DOUBLE_EQ(t.number(2, "Amount"), 31);
    EXPECT_EQ(t.line(1, "GoodsNAme").toString(), "Olive Oil 750ml");
    EXPECT_FALSE(HaltBillExists(*t.ctx));
}

TEST(HaltBills, CancelledOrFailedTakeBackLeavesTheBillAsItWas) {
    SaleFixture t;
    t.scan("6901234567892");
    const QString halted = t.bill.dtsMain.value(0, "OrderNo").toString();
    ASSERT_TRUE(HaltBill(*t.ctx, t.bill));
    ClearBillLines(t.bill);
    ASSERT_TRUE(SetdtsMainValue(*t.ctx, t.bill));
    const QString fresh = t.bill.dtsMain.value(0, "OrderNo").toString();

    ScriptedPicker cancel;
    t.serialNo = 5;
    EXPECT_FALSE(TakeHaltBill(*t.ctx, t.bill, t.serialNo, cancel));
    EXPECT_EQ(t.serialNo, 1);

    // The halted copy cannot be deleted: the loaded lines go again, the header is restored.
    ExecOrThrow(t.ctx->dm.conClient(), "CREATE TRIGGER keep BEFORE DELETE ON QTHalSaleOrder BEGIN "
                                       "SELECT RAISE(ABORT, 'kept'); END");
    ScriptedPicker picker;
    picker.orderNo = halted;
    EXPECT_FALSE(TakeHaltBill(*t.ctx, t.bill, t.serialNo, picker));
    EXPECT_EQ(t.lines(), 0);
    EXPECT_EQ(t.serialNo, 1);
    EXPECT_EQ(t.bill.dtsMain.value(0, "OrderNo").toString(), fresh);
    EXPECT_TRUE(HaltBillExists(*t.ctx));
    EXPECT_EQ(RecordSet::Open(t.ctx->dm.conClient(), "SELECT * FROM QTHalSaleOrderDetail").rowCount(), 1);

    ExecOrThrow(t.ctx->dm.conClient(), "DROP TRIGGER keep");
    ClearHaltBills(*t.ctx);
    EXPECT_FALSE(HaltBillExists(*t.ctx));
    EXPECT_TRUE(t.prompter.shown.isEmpty());
}

TEST(HaltBills, TwoHeaderRowsAreRefused) {
    SaleFixture t;
    t.bill.dtsMain.appendRow();
    EXPECT_FALSE(HaltBill(*t.ctx, t.bill));
    EXPECT_EQ(t.prompter.texts(), QStringList{"The record of the main-table can have only one!"});
    EXPECT_FALSE(HaltBillExists(*t.ctx));
}
