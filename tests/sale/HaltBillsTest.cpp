/*
 * Puts bills aside into the QTHalSaleOrder and QTHalSaleOrderDetail tables and brings them back
 * into the current bill. The usual path scans goods, notes the order number, halts, clears the
 * lines, draws a fresh header with SetdtsMainValue and calls TakeHaltBill with a picker that names
 * the halted order. A SaleFixture holds the till context, the bill, the next serial number and the
 * recorded hints. Some cases change stored rows by SQL between halt and take-back, which separates
 * recomputed figures from copied ones. The last two cases cover copies of the line set and a
 * failed number draw.
 */
#include "sale/HaltBills.h"
#include "SaleFixture.h"
#include "bill/LineRule.h"

namespace {

// Answers in place of the dialog with fields the test sets beforehand. An empty orderNo makes
// pick() return false, so a picker left at its defaults plays a cancelled choice.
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
    // The totals run fills the header's Amount from the lines, so it comes before the halt: 1.8 +
    // 49 + 31 = 81.8 is what the stored header must show.
    CalcBillTotals(*t.ctx, t.bill);
    // Noted now because SetdtsMainValue puts a new number into the same header row.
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
    // Three lines numbered 1 to 3 leave 4 as the next free serial number.
    EXPECT_EQ(t.serialNo, 4);
    EXPECT_EQ(t.bill.dtsMain.value(0, "OrderNo").toString(), halted);
    EXPECT_EQ(t.bill.dtsMain.value(0, "EmployeeNo").toString(), "E001");
    EXPECT_EQ(t.bill.dtsMain.value(0, "CardCode").toString(), ""); // the card is not taken back
    // The line keeps its member-price amount although the new bill has no card attached.
    EXPECT_DOUBLE_EQ(t.number(2, "Amount"), 31);
    // The name comes back plain, whereas a scan at member price appends "[Member price]" to it.
    EXPECT_EQ(t.line(1, "GoodsNAme").toString(), "Olive Oil 750ml");
    EXPECT_FALSE(HaltBillExists(*t.ctx));
}

TEST(HaltBills, NonDiscountLinesComeBackWithoutTheDiscountHint) {
    // Stored as halted: the marked line at 100 comes back quietly; one whose stored discount was
    // changed behind the till's back is still refused.
    for (const double storedDiscount : {100.0, 90.0}) {
        SCOPED_TRACE(storedDiscount);
        SaleFixture t;
        t.scan("6901234567908"); // Infant Formula, no discount
        t.scan("6901234567892");
        ASSERT_EQ(t.line(0, "Memo").toString(), NonDiscountMark);
        const QString halted = t.bill.dtsMain.value(0, "OrderNo").toString();
        ASSERT_TRUE(HaltBill(*t.ctx, t.bill));
        // Bypasses the line rule by writing to the stored row directly. The pass with 100 changes
        // nothing and serves as the control for the pass with 90.
        ExecOrThrow(t.ctx->dm.conClient(),
                    "UPDATE QTHalSaleOrderDetail SET Discount = ? WHERE OrderNo = ? AND GoodsNo = 'G0002'",
                    {storedDiscount, halted});
        ClearBillLines(t.bill);
        ASSERT_TRUE(SetdtsMainValue(*t.ctx, t.bill));
        // Drops earlier hints so that the comparison below sees only those of the take-back.
        t.prompter.shown.clear();
        ScriptedPicker picker;
        picker.orderNo = halted;
        ASSERT_TRUE(TakeHaltBill(*t.ctx, t.bill, t.serialNo, picker));
        ASSERT_EQ(t.lines(), 2);
        EXPECT_EQ(t.prompter.texts(), storedDiscount == 100
                                          ? QStringList()
                                          : QStringList{"[Non-Discount]Goods can not be given discount!"});
        EXPECT_EQ(t.line(0, "Memo").toString(), NonDiscountMark);
        // Both passes end alike: a stored 90 is put back to 100, so the amount is the full 198 and
        // not 178.2.
        EXPECT_DOUBLE_EQ(t.number(0, "Discount"), 100);
        EXPECT_DOUBLE_EQ(t.number(0, "Amount"), 198);
        EXPECT_DOUBLE_EQ(t.number(1, "Amount"), 2);
    }
}

TEST(HaltBills, CancelledOrFailedTakeBackLeavesTheBillAsItWas) {
    SaleFixture t;
    t.scan("6901234567892");
    const QString halted = t.bill.dtsMain.value(0, "OrderNo").toString();
    ASSERT_TRUE(HaltBill(*t.ctx, t.bill));
    ClearBillLines(t.bill);
    ASSERT_TRUE(SetdtsMainValue(*t.ctx, t.bill));
    const QString fresh = t.bill.dtsMain.value(0, "OrderNo").toString();

    // Its orderNo stays empty, so pick() returns false.
    ScriptedPicker cancel;
    t.serialNo = 5;
    EXPECT_FALSE(TakeHaltBill(*t.ctx, t.bill, t.serialNo, cancel));
    // Even a cancelled take-back sets the counter again: the bill has no lines, so 5 becomes 1.
    EXPECT_EQ(t.serialNo, 1);

    // The halted copy cannot be deleted: the loaded lines go again, the header is restored.
    ExecOrThrow(t.ctx->dm.conClient(), "CREATE TRIGGER keep BEFORE DELETE ON QTHalSaleOrder BEGIN "
                                       "SELECT RAISE(ABORT, 'kept'); END");
    ScriptedPicker picker;
    picker.orderNo = halted;
    EXPECT_FALSE(TakeHaltBill(*t.ctx, t.bill, t.serialNo, picker));
    // The failure comes after the lines were loaded, so an empty bill here proves that they were
    // taken out again, and the fresh order number below that the header was put back.
    EXPECT_EQ(t.lines(), 0);
    EXPECT_EQ(t.serialNo, 1);
    EXPECT_EQ(t.bill.dtsMain.value(0, "OrderNo").toString(), fresh);
    EXPECT_TRUE(HaltBillExists(*t.ctx));
    // The stored detail line must survive too; a header left without its lines could not be taken
    // back whole.
    EXPECT_EQ(RecordSet::Open(t.ctx->dm.conClient(), "SELECT * FROM QTHalSaleOrderDetail").rowCount(), 1);

    // The trigger aborts any delete on the header table, so it has to go before ClearHaltBills can
    // empty it.
    ExecOrThrow(t.ctx->dm.conClient(), "DROP TRIGGER keep");
    ClearHaltBills(*t.ctx);
    EXPECT_FALSE(HaltBillExists(*t.ctx));
    EXPECT_TRUE(t.prompter.shown.isEmpty());
}

TEST(HaltBills, TwoHeaderRowsAreRefused) {
    SaleFixture t;
    // The fixture's bill already has its header row, so this makes a second one. HaltBill must
    // refuse before anything is stored.
    t.bill.dtsMain.appendRow();
    EXPECT_FALSE(HaltBill(*t.ctx, t.bill));
    EXPECT_EQ(t.prompter.texts(), QStringList{"The record of the main-table can have only one!"});
    EXPECT_FALSE(HaltBillExists(*t.ctx));
}

TEST(HaltBills, TakeBackRecomputesAmountsAndKeepsReturnLinesConsistent) {
    SaleFixture t;
    t.scan("6901234567892", 1, 2.5);   // typed price: amount 2.5 at three decimals
    t.scan("6901234567946", -2, 49.5); // a return, rung up by a cashier with right 10
    ASSERT_EQ(t.lines(), 2);
    ASSERT_DOUBLE_EQ(t.number(1, "Amount"), -99);
    const QString halted = t.bill.dtsMain.value(0, "OrderNo").toString();
    ASSERT_TRUE(HaltBill(*t.ctx, t.bill));
    // Whatever amounts were stored, the take-back computes its own.
    ExecOrThrow(t.ctx->dm.conClient(), "UPDATE QTHalSaleOrderDetail SET Amount = 999, CKAmount = 999");
    ClearBillLines(t.bill);
    ASSERT_TRUE(SetdtsMainValue(*t.ctx, t.bill));

    // Set after the halt, so the take-back has to round by the current setting and not by the one
    // the bill was rung up with.
    t.ctx->ShopOpts.AmountPoint = 0;
    // The cashier changes between halt and take-back, so the return right is tested against
    // whoever loads the bill. Without it, quantity -2 falls back to 1 and the hint appears.
    t.ctx->LoginCashier.CashierNo = "1111000002"; // rights 1-3 only: no returns
    t.prompter.shown.clear();
    ScriptedPicker picker;
    picker.orderNo = halted;
    ASSERT_TRUE(TakeHaltBill(*t.ctx, t.bill, t.serialNo, picker));
    ASSERT_EQ(t.lines(), 2);
    EXPECT_DOUBLE_EQ(t.number(0, "Amount"), 3); // 2.5 rounded to no decimals, half away from zero
    // At quantity 1 the cost amount equals the cost price, which shows that the stored 999 was
    // replaced.
    EXPECT_DOUBLE_EQ(t.number(0, "CKAmount"), t.number(0, "CKPrice"));
    EXPECT_DOUBLE_EQ(t.number(1, "Quantity"), 1);
    EXPECT_DOUBLE_EQ(t.number(1, "Amount"), 50); // 49.5 x 1, never quantity 1 with -99
    EXPECT_DOUBLE_EQ(t.number(1, "CKAmount"), t.number(1, "CKPrice"));
    EXPECT_EQ(t.prompter.texts(), QStringList{"You do not have the right of return! "});
}

TEST(HaltBills, ABillWithoutItsHeaderRowIsNeitherHaltedNorLoaded) {
    SaleFixture t;
    t.scan("6901234567892");
    ASSERT_TRUE(HaltBill(*t.ctx, t.bill));
    // Read from the stored header, the only one in the table.
    const QString halted =
        RecordSet::Open(t.ctx->dm.conClient(), "SELECT OrderNo FROM QTHalSaleOrder").value(0, 0).toString();
    t.bill.dtsMain.clearRows(); // as when the first bill number could not be drawn
    t.prompter.shown.clear();
    EXPECT_FALSE(HaltBill(*t.ctx, t.bill));
    ScriptedPicker picker;
    picker.orderNo = halted;
    EXPECT_FALSE(TakeHaltBill(*t.ctx, t.bill, t.serialNo, picker));
    EXPECT_EQ(t.prompter.texts(),
              (QStringList{"Getting the bill No. failed!", "Getting the bill No. failed!"}));
    // Still one header: the refused halt added none and the refused take-back removed none. The
    // scanned line also stays on the bill, neither cleared nor doubled.
    EXPECT_EQ(RecordSet::Open(t.ctx->dm.conClient(), "SELECT * FROM QTHalSaleOrder").rowCount(), 1);
    EXPECT_EQ(t.lines(), 1);
}

// The rule that recomputes amounts belongs to the bill's own line set. If a copy carried it along,
// an edit on the copy would act on the original's rows, and row 1 does not exist there.
TEST(HaltBills, ACopyOfTheLinesDoesNotCarryTheLineRule) {
    SaleFixture t;
    t.scan("6901234567892");
    const double amount = t.number(0, "Amount");
    RecordSet copy = t.bill.dtsDetail;
    copy.appendRow();
    EXPECT_NO_THROW(copy.setValue(1, "Quantity", 2.0)); // the original has no second line
    copy.setValue(0, "Price", 100.0);
    EXPECT_DOUBLE_EQ(copy.value(0, "Amount").toDouble(), amount); // no rule on the copy
    // Moving must not bring the rule back either; the edit of row 1 would again miss in the
    // original.
    RecordSet moved = std::move(copy);
    EXPECT_NO_THROW(moved.setValue(1, "Price", 3.0));
    EXPECT_DOUBLE_EQ(t.number(0, "Amount"), amount);
    // Copying and moving must not detach the rule from its owner: quantity 3 still reprices the
    // original line.
    t.bill.dtsDetail.setValue(0, "Quantity", 3.0); // the original keeps its own
    EXPECT_DOUBLE_EQ(t.number(0, "Amount"), 3 * t.number(0, "Price"));
}

TEST(SaleBill, ANumberThatCannotBeDrawnGivesTheHint) {
    SaleFixture t;
    // Dropped after the fixture is set up, so only the draw below meets the lack of a counter.
    ExecOrThrow(t.ctx->dm.conClient(), "DROP TABLE QTBill"); // the counter cannot be read
    t.prompter.shown.clear();
    EXPECT_FALSE(SetdtsMainValue(*t.ctx, t.bill));
    EXPECT_EQ(t.prompter.texts(), QStringList{"Getting the bill No. failed!"});
}
