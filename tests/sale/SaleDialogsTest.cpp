/*
 * Runs the goods chooser and the halted-bill picker as real modal dialogs. Each test loads a
 * ModalScript with actions under the dialog's class name before the call that opens it, because
 * that call returns after the dialog has closed. The action presses keys and checks the grids from
 * inside; the test then checks what the chooser or picker handed back.
 */
#include "SaleFixture.h"
#include "sale/HaltBills.h"
#include "sale/uHaltSaleOrder.h"
#include "sale/uSelectGoods.h"
#include "support/ModalScript.h"
#include "ui/DbGrid.h"

using S = ModalScript;

TEST(SelectGoodsDialog, EnterChoosesEscChoosesNothing) {
    SaleFixture t;
    const RecordSet found = FindGoods(*t.ctx, "water");
    ASSERT_EQ(found.rowCount(), 2);
    DialogGoodsChooser chooser(nullptr);
    ModalScript script;
    // Two actions under one class name serve two openings in turn: the first chooses row 1 with
    // Down and Enter, the second leaves with Esc and gives -1.
    script
        .on("TfrmSelectGoods",
            [](QWidget* d) {
                auto* grid = S::child<DbGrid>(d, "dbgGoods");
                EXPECT_EQ(grid->model()->headerData(5, Qt::Horizontal).toString(), "Price ");
                S::key(d, Qt::Key_Down);
                S::key(d, Qt::Key_Return);
            })
        .on("TfrmSelectGoods", [](QWidget* d) { S::key(d, Qt::Key_Escape); });
    EXPECT_EQ(chooser.choose(found), 1);
    EXPECT_EQ(chooser.choose(found), -1);
    EXPECT_TRUE(script.finished());
}

TEST(HaltBillDialog, ShowsTheLinesOfTheSelectedBill) {
    SaleFixture t;
    t.scan("6901234567892");
    ASSERT_TRUE(HaltBill(*t.ctx, t.bill));
    // Without cleared lines and a new number from SetdtsMainValue, the second HaltBill would not
    // store a separate two-line bill.
    ClearBillLines(t.bill);
    ASSERT_TRUE(SetdtsMainValue(*t.ctx, t.bill));
    const QString second = t.bill.dtsMain.value(0, "OrderNo").toString();
    t.bill.dtsMain.setValue(0, "EmployeeNo", "E002");
    t.scan("6901234567946");
    t.scan("6901234567915");
    ASSERT_TRUE(HaltBill(*t.ctx, t.bill));

    DialogHaltBillPicker picker(*t.ctx, nullptr);
    ModalScript script;
    script.on("TfrmHaltSaleOrder", [](QWidget* d) {
        auto* bills = S::child<DbGrid>(d, "dbgMain");
        auto* lines = S::child<DbGrid>(d, "dbgDetail");
        EXPECT_EQ(bills->model()->rowCount(), 2);
        EXPECT_EQ(bills->model()->index(1, 3).data().toString(), "Tobin"); // the shopping guide
        EXPECT_EQ(lines->model()->rowCount(), 1);
        S::key(d, Qt::Key_Down); // the second bill: its two lines below
        EXPECT_EQ(lines->model()->rowCount(), 2);
        S::key(d, Qt::Key_Return);
    });
    QString orderNo, employeeNo;
    ASSERT_TRUE(picker.pick(orderNo, employeeNo));
    EXPECT_EQ(orderNo, second);
    EXPECT_EQ(employeeNo, "E002");
}
