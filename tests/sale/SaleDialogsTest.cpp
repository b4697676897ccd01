/*
 * Drives the goods chooser and the halted-bill picker as a cashier would, with key presses, and
 * checks what their grids show. Each dialog blocks its caller until it closes, so the ModalScript
 * handlers are registered first and run on the open window. Checks inside a handler cover the
 * grids; those after the call cover the returned choice. Both tests share the helpers that compare
 * column widths with the displayed texts.
 */
#include "SaleFixture.h"
#include "sale/HaltBills.h"
#include "sale/uHaltSaleOrder.h"
#include "sale/uSelectGoods.h"
#include "support/ModalScript.h"
#include "ui/DbGrid.h"

#include <QHeaderView>
#include <QRegularExpression>
#include <QStyledItemDelegate>

using S = ModalScript;

namespace {

// What the grid shows in a cell.
QString shownText(DbGrid* grid, const QModelIndex& index) {
    // The delegate may format a value, such as a date, differently from the raw model data, so its
    // displayText is what has to fit. Other delegate types fall back to the raw text.
    auto* delegate = qobject_cast<QStyledItemDelegate*>(grid->itemDelegateForIndex(index));
    return delegate ? delegate->displayText(index.data(), QLocale()) : index.data().toString();
}

// Every cell's text fits its column.
void expectWholeTexts(DbGrid* grid) {
    // Covers the data cells only, not the header captions, and passes trivially on an empty grid.
    // The 4 pixels leave a small margin around the text.
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            const QString text = shownText(grid, grid->model()->index(r, c));
            EXPECT_GT(grid->columnWidth(c), grid->fontMetrics().horizontalAdvance(text) + 4)
                << grid->objectName().toStdString() << " " << text.toStdString();
        }
}

} // namespace

// The two handlers serve the two choose() calls in turn. Down moves from the first row to the
// second, so Return gives row index 1; Escape gives -1, which cannot be mistaken for a row.
TEST(SelectGoodsDialog, EnterChoosesEscChoosesNothing) {
    SaleFixture t;
    const RecordSet found = FindGoods(*t.ctx, "water");
    ASSERT_EQ(found.rowCount(), 2);
    DialogGoodsChooser chooser(nullptr);
    ModalScript script;
    script
        .on("TfrmSelectGoods",
            [](QWidget* d) {
                auto* grid = S::child<DbGrid>(d, "dbgGoods");
                EXPECT_EQ(grid->model()->headerData(5, Qt::Horizontal).toString(), "Price ");
                // Every column is as wide as its texts, the free room going to the names.
                expectWholeTexts(grid);
                // The columns together must at least fill the visible width, leaving no empty
                // strip on the right.
                EXPECT_GE(grid->horizontalHeader()->length(), grid->viewport()->width());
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
    ClearBillLines(t.bill);
    ASSERT_TRUE(SetdtsMainValue(*t.ctx, t.bill));
    // Taken after the new header is drawn, so it names the second bill, the one the picker must
    // return.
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
        // The first bill is selected on opening, and it has one line.
        EXPECT_EQ(lines->model()->rowCount(), 1);
        // Bill numbers and dates whole, the dates as the other lists write them.
        expectWholeTexts(bills);
        expectWholeTexts(lines);
        const QString date = shownText(bills, bills->model()->index(0, 1));
        EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(date).hasMatch())
            << date.toStdString();
        S::key(d, Qt::Key_Down); // the second bill: its two lines below
        // Checked before Return closes the dialog: the lower grid must have followed the selection
        // already.
        EXPECT_EQ(lines->model()->rowCount(), 2);
        S::key(d, Qt::Key_Return);
    });
    QString orderNo, employeeNo;
    ASSERT_TRUE(picker.pick(orderNo, employeeNo));
    // The picker hands back both the number and the employee of the selected bill.
    EXPECT_EQ(orderNo, second);
    EXPECT_EQ(employeeNo, "E002");
}
