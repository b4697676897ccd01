/*
 * Drives the sale screen with keys, clicks and posted events and checks what a cashier would see:
 * labels, entry fields, grid cells, focus and hints. A test builds a SaleScreenFixture, which
 * takes over a shift and shows the screen, and hints pile up in its prompter until they are
 * cleared. Dialogs are answered by a ModalScript that must be filled before the key that opens
 * them. The network tests run linked to a PostgreSQL server and cut, close or stop it in the
 * middle of the work.
 */
#include "SaleScreenFixture.h"
#include "data/ServerWatch.h"
#include "support/StoppedServer.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTextBrowser>

using S = ModalScript;
using namespace DemoGoods;

namespace {

// The name must belong to a line edit on the screen, as the search result is used without a check.
QString fieldText(const SaleScreenFixture& t, const char* name) {
    return t.screen->findChild<QLineEdit*>(QLatin1String(name))->text();
}

// A cell of the lines grid as the view paints it.
QString cellText(const SaleScreenFixture& t, int row, const QString& field) {
    auto* grid = t.screen->findChild<DbGrid*>(QStringLiteral("dbgDetail"));
    const auto& columns = grid->recordModel()->gridColumns();
    int column = 0;
    // Finds the column by its field name, so the tests do not depend on the column order. An
    // unknown field leaves the index one past the last column.
    while (column < columns.size() && columns[column].field != field)
        ++column;
    const QModelIndex index = grid->model()->index(row, column);
    const auto* delegate = static_cast<QStyledItemDelegate*>(grid->itemDelegate());
    // Passes the raw value through the grid's own delegate and locale, as painting does. Reading
    // the model alone would miss the formatting that the delegate adds.
    return delegate->displayText(index.data(Qt::DisplayRole), grid->locale());
}

} // namespace

TEST(SaleScreen, OpensOnANewBillWithTheGoodsFieldHome) {
    SaleScreenFixture t;
    EXPECT_EQ(t.screen->windowTitle(), "前台销售");
    EXPECT_EQ(t.label("lblConnectSever"), "Off-net sale");
    EXPECT_EQ(t.label("lblCarshier"), "Solvad");
    EXPECT_FALSE(t.label("lblOrderNo").isEmpty());
    EXPECT_EQ(t.focusName(), "suiEdtGoods");
    EXPECT_EQ(fieldText(t, "suiEdtQuntity"), "1");
    EXPECT_EQ(fieldText(t, "suiEdtDiscount"), "100");
    EXPECT_EQ(t.label("lblAmount"), "0.00");
    // The lines grid shows its column titles above the lines, also after the screen was resized.
    t.enter(Water);
    t.screen->resize(t.screen->width() - 10, t.screen->height() - 10);
    // Rendering the screen and then handling the waiting events brings the layout up to date, so
    // the positions compared below are those after the resize.
    t.screen->grab();
    QApplication::processEvents();
    QHeaderView* titles = t.screen->dbgDetail->horizontalHeader();
    EXPECT_TRUE(titles->isVisible());
    EXPECT_EQ(titles->model()->headerData(7, Qt::Horizontal).toString(), "Qty");
    // The lines area starts no higher than the bottom of the titles, so the titles do not cover
    // the first line.
    EXPECT_GE(t.screen->dbgDetail->viewport()->geometry().top(), titles->geometry().bottom());
}

TEST(SaleScreen, WithoutTheSaleRightTheScreenSaysSoAndCloses) {
    SaleScreenFixture t;
    // The fixture's own screen is already open at this point, so it is the second screen, built
    // afterwards, that meets the missing right.
    t.withoutRight(3);
    TfrmQTSale other(*t.ctx);
    other.show();
    // The screen closes itself once the event loop runs, so the test gives it a moment before
    // looking.
    QTest::qWait(20);
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(t.hints(), QStringList{"You are not authorized to use this operation!"});
}

TEST(SaleScreen, TypedQuantityServesOneScanThenReturnsToOne) {
    SaleScreenFixture t;
    t.press(Qt::Key_F6);
    EXPECT_EQ(t.focusName(), "suiEdtQuntity");
    // Enter on a fitting quantity takes the focus back to the goods field, so the scan can follow
    // without another key.
    t.enter("2");
    EXPECT_EQ(t.focusName(), "suiEdtGoods");
    t.enter(Water);
    ASSERT_EQ(t.lines().rowCount(), 1);
    EXPECT_DOUBLE_EQ(t.line(0, "Quantity").toDouble(), 2);
    // The quantity belonged to that one scan; left standing, it would multiply the next goods too.
    EXPECT_EQ(fieldText(t, "suiEdtQuntity"), "1");
    EXPECT_EQ(t.label("lblTotalQty"), "2");
    EXPECT_EQ(t.label("lblAmount"), "4.00");
    // The scanned text stays, selected, so the next scan replaces it.
    EXPECT_EQ(fieldText(t, "suiEdtGoods"), Water);
    t.enter(Oil);
    EXPECT_EQ(t.lines().rowCount(), 2);
    // 4.00 for two waters plus 56.00 for one oil. A quantity still at 2 would have given 116.00.
    EXPECT_EQ(t.label("lblAmount"), "60.00");
    EXPECT_TRUE(t.hints().isEmpty()) << t.hints().join("|").toStdString();
}

// Every figure cell in its column's format: amounts to the amount decimals of the shop (2 in the
// demonstration data), prices and quantities in the general number format; never six digits, never
// an exponent.
TEST(SaleScreen, GridCellsShowTheirColumnsFormatNeverAnExponent) {
    SaleScreenFixture t;
    t.press(Qt::Key_F7);
    t.enter("12345.67");
    t.enter(Water);
    t.press(Qt::Key_F6);
    t.enter("99999999");
    t.enter(Sparkling);
    t.press(Qt::Key_F6);
    t.enter("0.125");
    t.enter(Oil);
    ASSERT_EQ(t.lines().rowCount(), 3);
    EXPECT_TRUE(t.hints().isEmpty()) << t.hints().join("|").toStdString();
    struct Cell {
        int row;
        QString field, shown;
    };
    // The figures are chosen to expose a six-digit general format, which would show 12345.67 as
    // 12345.7 and 99999999 as 1e+08. The amounts are 99999999 x 3 = 299999997.00 and 0.125 x 56 =
    // 7.00.
    for (const Cell& c : QList<Cell>{{0, "Price", "12345.67"},
                                     {0, "Quantity", "1"},
                                     {0, "Discount", "100"},
                                     {0, "Amount", "12345.67"},
                                     {1, "Price", "3"},
                                     {1, "Quantity", "99999999"},
                                     {1, "Amount", "299999997.00"},
                                     {2, "Quantity", "0.125"},
                                     {2, "Amount", "7.00"},
                                     {2, "SerialNo", "3"}})
        EXPECT_EQ(cellText(t, c.row, c.field), c.shown) << c.row << " " << c.field.toStdString();
    // A figure is never cut short: its column is as wide as its widest figure.
    auto* grid = t.screen->findChild<DbGrid*>(QStringLiteral("dbgDetail"));
    const auto& columns = grid->recordModel()->gridColumns();
    for (int column = 0; column < columns.size(); ++column) {
        const QString field = columns[column].field;
        // Hidden columns have no width to check, and text columns may be cut short, so the loop
        // keeps to visible columns whose value is a double.
        if (grid->isColumnHidden(column) || t.line(0, field.toLatin1()).typeId() != QMetaType::Double)
            continue;
        for (int row = 0; row < 3; ++row) {
            const int advance = QFontMetrics(grid->font()).horizontalAdvance(cellText(t, row, field));
            // The column must hold the painted text plus six pixels of margin, for each of the
            // three lines and not just the first.
            EXPECT_GE(grid->columnWidth(column), advance + 6) << row << " " << field.toStdString();
        }
    }
    // 1 + 99999999 + 0.125, so the eighth of a unit survives next to a nine-digit sum.
    EXPECT_EQ(t.label("lblTotalQty"), "100000000.125");
    EXPECT_EQ(t.label("lblAmount"), "300012349.67");
}

// A typed figure is below the payment fields' limit of a billion; a line is too, whatever makes it
// (a product, a merge, a grid edit): "The figure is out of range!" and the line stays as it was.
TEST(SaleScreen, NoLineReachesTheFigureLimit) {
    const QString outOfRange = "The figure is out of range!";
    SaleScreenFixture t;
    t.press(Qt::Key_F6);
    // The limit itself is already too much: a billion is refused in the field as no figure, while
    // 999999999 below is accepted.
    t.enter("1000000000");
    EXPECT_EQ(t.hints(), QStringList{"The quantity you input is not figure!"});
    t.prompter.shown.clear();
    t.press(Qt::Key_F6);
    t.enter("999999999");
    EXPECT_TRUE(t.hints().isEmpty());
    // The quantity is allowed but the product is not: 999999999 x 56 is far over a billion, so no
    // line is added.
    t.enter(Oil); // 56.00 each
    EXPECT_EQ(t.lines().rowCount(), 0);
    EXPECT_EQ(t.hints(), QStringList{outOfRange});

    t.prompter.shown.clear();
    t.press(Qt::Key_F6);
    t.enter("400000000");
    // 400000000 x 2.00 is 800000000, which is still below the limit.
    t.enter(Water); // 2.00 each
    ASSERT_EQ(t.lines().rowCount(), 1);
    t.press(Qt::Key_F6);
    t.enter("100000000");
    // On its own this scan would fit, at 200000000. Merged it makes 500000000 x 2.00 = 1000000000,
    // which reaches the limit, so the merge is refused and the line keeps its old quantity.
    t.enter(Water); // would merge into 500000000 at 2.00
    ASSERT_EQ(t.lines().rowCount(), 1);
    EXPECT_DOUBLE_EQ(t.line(0, "Quantity").toDouble(), 400000000);
    EXPECT_EQ(t.hints(), QStringList{outOfRange});

    t.prompter.shown.clear();
    t.press(Qt::Key_Up);
    // The grid takes the same path to the limit: 999999999 x 2.00 is refused, and both quantity
    // and amount stay as they were.
    t.type("999999999");
    t.press(Qt::Key_Return);
    QTest::qWait(10);
    EXPECT_EQ(t.hints(), QStringList{outOfRange});
    EXPECT_DOUBLE_EQ(t.line(0, "Quantity").toDouble(), 400000000);
    EXPECT_DOUBLE_EQ(t.line(0, "Amount").toDouble(), 800000000);
}

TEST(SaleScreen, EntryFieldsRefuseWhatDoesNotFit) {
    struct Case {
        Qt::Key key;
        const char* field;
        QString typed;
        QString hint;
        QString resetTo;
    };
    // "nan", "inf" and "1e20" can be read as numbers by a plain conversion, so they need a refusal
    // of their own. The discount values 0 and 101 lie just outside the range of 1 to 100.
    const QList<Case> cases{
        {Qt::Key_F6, "suiEdtQuntity", "abc", "The quantity you input is not figure!", "1"},
        {Qt::Key_F6, "suiEdtQuntity", "0", "The quantity can not be 0!", "1"},
        {Qt::Key_F6, "suiEdtQuntity", "1e20", "The quantity you input is not figure!", "1"},
        {Qt::Key_F6, "suiEdtQuntity", "nan", "The quantity you input is not figure!", "1"},
        {Qt::Key_F6, "suiEdtQuntity", "inf", "The quantity you input is not figure!", "1"},
        {Qt::Key_F7, "suiEdtPrice", "x1", "The unit price you input is not figure!", ""},
        {Qt::Key_F7, "suiEdtPrice", "-inf", "The unit price you input is not figure!", ""},
        {Qt::Key_F7, "suiEdtPrice", "-3", "The unit price can not be negative!", ""},
        {Qt::Key_F8, "suiEdtDiscount", "abc", "The discount you input is not integer!", "100"},
        {Qt::Key_F8, "suiEdtDiscount", "101", "Discount rate must between 1-100!", "100"},
        {Qt::Key_F8, "suiEdtDiscount", "0", "Discount rate must between 1-100!", "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // A new terminal for each case, so that a hint or a field value from one entry cannot be
        // taken for the result of the next.
        SaleScreenFixture t;
        t.press(c.key);
        ASSERT_EQ(t.focusName(), c.field);
        t.enter(c.typed);
        EXPECT_EQ(t.hints(), QStringList{c.hint});
        EXPECT_EQ(fieldText(t, c.field), c.resetTo);
        EXPECT_EQ(t.focusName(), c.field); // stays until a fitting value or F5
        // The screen's own flag has to agree with the real focus, which is still in the refused
        // field.
        EXPECT_FALSE(t.screen->blnGoodsFocus);
        // F5 is the way home from a field whose entry was refused, without typing a fitting value
        // first.
        t.press(Qt::Key_F5);
        EXPECT_EQ(t.focusName(), "suiEdtGoods");
    }
}

TEST(SaleScreen, NegativeQuantityNeedsTheReturnRight) {
    SaleScreenFixture t;
    // The right is taken away after the screen was opened, so it has to be looked up when the
    // quantity is entered.
    t.withoutRight(10);
    t.press(Qt::Key_F6);
    t.enter("-1");
    EXPECT_EQ(t.hints(), QStringList{"You do not have the right of return! "});
    EXPECT_EQ(fieldText(t, "suiEdtQuntity"), "1");

    // The same in the grid: Up opens the quantity of the line for editing.
    t.press(Qt::Key_F5);
    t.enter(Water);
    t.prompter.shown.clear();
    t.press(Qt::Key_Up);
    // Up has opened the cell for editing, so the focus is on a line edit inside the grid and no
    // longer on the grid itself.
    ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr); // the cell's editor
    EXPECT_TRUE(t.screen->dbgDetail->isAncestorOf(QApplication::focusWidget()));
    t.type("-1");
    t.press(Qt::Key_Return);
    // The edit is finished by way of the event loop, so hints and focus are read after a short
    // wait.
    QTest::qWait(10);
    EXPECT_EQ(t.hints(), QStringList{"You do not have the right of return! "});
    // The refused edit leaves the stored quantity alone, and the focus still goes home as after a
    // good one.
    EXPECT_DOUBLE_EQ(t.line(0, "Quantity").toDouble(), 1);
    EXPECT_EQ(t.focusName(), "suiEdtGoods");
}

TEST(SaleScreen, WholeBillDiscountCoversEveryLineAndLaterScans) {
    SaleScreenFixture t;
    for (const QString& code : {Water, Oil, Formula})
        t.enter(code);
    t.press(Qt::Key_F3);
    EXPECT_EQ(t.focusName(), "suiEdtDiscount");
    // Typed without Enter, so the prompter can be emptied before the key that applies the rate;
    // the hint checked next then comes from Enter.
    t.type("90");
    t.prompter.shown.clear();
    t.press(Qt::Key_Return);
    EXPECT_EQ(t.hints(), QStringList{"[Non-Discount]Goods can not be given discount!"});
    // Mode 1 stands for a discount on the whole bill. It stays in force after Enter, which is why
    // the later scan gets the rate as well.
    EXPECT_EQ(t.ctx->DiscountMode, 1);
    EXPECT_DOUBLE_EQ(t.line(0, "Discount").toDouble(), 90);
    EXPECT_DOUBLE_EQ(t.line(1, "Amount").toDouble(), 50.4);
    EXPECT_DOUBLE_EQ(t.line(2, "Discount").toDouble(), 100);
    // 1.80 + 50.40 + 198.00: the formula may not be discounted and counts in full, while the other
    // two lines get 90 percent.
    EXPECT_EQ(t.label("lblAmount"), "250.20");
    EXPECT_EQ(t.focusName(), "suiEdtGoods");
    t.enter(Sparkling);
    EXPECT_DOUBLE_EQ(t.line(3, "Discount").toDouble(), 90);
    // Unlike a line discount, the rate stays in the field after a scan.
    EXPECT_EQ(fieldText(t, "suiEdtDiscount"), "90");
    // The sparkling water adds 3.00 x 0.9 = 2.70 to the 250.20.
    EXPECT_EQ(t.label("lblAmount"), "252.90");
    t.prompter.shown.clear();
    t.press(Qt::Key_F3);
    t.press(Qt::Key_F8);
    // With a rate on the whole bill both discount keys are refused. Each key has its own text, and
    // the comparison is letter by letter.
    EXPECT_EQ(t.hints(),
              (QStringList{"Tt is abating all goods of the bill, single goods can not be abated !",
                           "It is abating all goods of the bill, single goods can not be abated !"}));
}

TEST(SaleScreen, LineDiscountServesTheNextScanOnly) {
    SaleScreenFixture t;
    t.enter(Water);
    t.press(Qt::Key_F8);
    t.enter("80");
    // Mode 2 stands for a discount on single lines. Entering the rate changes nothing on the bill
    // yet: the water scanned before stays at 100.
    EXPECT_EQ(t.ctx->DiscountMode, 2);
    EXPECT_DOUBLE_EQ(t.line(0, "Discount").toDouble(), 100);
    t.enter(Oil);
    t.enter(Sparkling);
    EXPECT_DOUBLE_EQ(t.line(1, "Discount").toDouble(), 80);
    // 56.00 at 80 percent. The scan uses up the rate, so the next line and the field are back at
    // 100.
    EXPECT_DOUBLE_EQ(t.line(1, "Amount").toDouble(), 44.8);
    EXPECT_DOUBLE_EQ(t.line(2, "Discount").toDouble(), 100);
    EXPECT_EQ(fieldText(t, "suiEdtDiscount"), "100");
    // After a line discount the whole-bill discount is refused, even though the field shows 100
    // again.
    t.press(Qt::Key_F3);
    EXPECT_EQ(t.hints(),
              QStringList{"Tt is abating all goods of the bill, single goods can not be abated !"});
}

TEST(SaleScreen, KeysRefusedForTheBillOrTheCashier) {
    struct Case {
        const char* name;
        int missingRight; // 0: none
        bool withLine;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString hint;
    };
    // The fixture starts off-net, which is what makes upload and download fail here. A right of 0
    // means the refusal comes from the state of the bill or the network and not from the cashier.
    const QList<Case> cases{
        {"card after the first line", 0, true, Qt::Key_F4, {}, "Input the member card code before billing!"},
        {"payment of an empty bill", 0, false, Qt::Key_F12, {}, "The empty list can't accept the payment! "},
        {"halted bill while selling",
         0,
         true,
         Qt::Key_F11,
         {},
         "It is selling, you can not get the halt bill!"},
        {"upload off-net", 0, false, Qt::Key_S, Qt::ControlModifier,
         "You should up-sent the data under the [linked-net sale] mode! Switch to the [linked-net sale] "
         "mode."},
        {"download off-net", 0, false, Qt::Key_X, Qt::ControlModifier,
         "You should download the basic data under the [linked-net sale] mode."},
        {"price without right 9",
         9,
         false,
         Qt::Key_F7,
         {},
         "Sorry,You are not authorized to modify selling price!"},
        {"line discount without right 8",
         8,
         false,
         Qt::Key_F8,
         {},
         "Sorry,You are not authorized to discount!"},
        {"bill discount without right 8", 8, false, Qt::Key_F3, {}, "You are not authorized to discount!"},
        {"present without right 11", 11, true, Qt::Key_F9, {}, "Sorry,You are not authorized to present!"},
        {"take cash without right 13", 13, false, Qt::Key_Q, Qt::ControlModifier,
         "Sorry,You are not authorized to open cash drawer !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaleScreenFixture t;
        if (c.missingRight)
            t.withoutRight(c.missingRight);
        if (c.withLine)
            t.enter(Water);
        // Removes hints from the preparation, so the list below holds the answer to this one key.
        t.prompter.shown.clear();
        t.press(c.key, c.modifiers);
        EXPECT_EQ(t.hints(), QStringList{c.hint});
        // A refused key must not leave the focus in the field or grid it was meant to open, or the
        // next scan would land there.
        EXPECT_EQ(t.focusName(), "suiEdtGoods");
        EXPECT_EQ(t.lines().rowCount(), c.withLine ? 1 : 0);
    }
}

TEST(SaleScreen, PresentTwiceMarksTheLineTwiceAndZeroesIt) {
    SaleScreenFixture t;
    t.enter(Oil);
    t.press(Qt::Key_F9);
    t.press(Qt::Key_F9);
    // The second F9 adds its mark to the name again, while the memo is set and not extended, so it
    // carries the mark once.
    EXPECT_EQ(t.line(0, "GoodsNAme").toString(), "Olive Oil 750ml[Present][Present]");
    EXPECT_EQ(t.line(0, "Memo").toString(), "[Present]");
    EXPECT_DOUBLE_EQ(t.line(0, "Price").toDouble(), 0);
    EXPECT_DOUBLE_EQ(t.line(0, "Amount").toDouble(), 0);
    EXPECT_EQ(t.label("lblAmount"), "0.00");
}

TEST(SaleScreen, DelInTheGridRemovesTheLineAndTotalsFollowOnLeaving) {
    SaleScreenFixture t;
    t.enter(Water);
    t.enter(Oil);
    EXPECT_EQ(t.label("lblAmount"), "58.00");
    // Ctrl+B opens the grid on the current line, which is the oil because it was scanned last.
    t.press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(t.screen->dbgDetail->isAncestorOf(QApplication::focusWidget())); // its editor is open
    t.press(Qt::Key_Delete); // untouched, the editor leaves Del to the grid
    EXPECT_EQ(t.lines().rowCount(), 1);
    EXPECT_EQ(t.focusName(), "dbgDetail");
    // Deleting changes the lines at once, but the total is worked out when the grid is left, so
    // the label still shows both goods.
    EXPECT_EQ(t.label("lblAmount"), "58.00"); // not yet
    // Leaving the grid any other way than Tab in an edit column brings the focus back to it.
    t.screen->suiEdtPrice->setFocus();
    // The focus was put into the price field by code and the grid has taken it back. Tab below is
    // the regular way out.
    EXPECT_EQ(t.focusName(), "dbgDetail");
    t.press(Qt::Key_Tab);
    QTest::qWait(10);
    EXPECT_EQ(t.focusName(), "suiEdtGoods");
    EXPECT_EQ(t.label("lblAmount"), "2.00"); // the oil, current line, went
    // Leaving also ends the edit mode: the quantity column, at index 7, is read-only again.
    EXPECT_FALSE(t.screen->dbgDetail->model()->flags(t.screen->dbgDetail->model()->index(0, 7)) &
                 Qt::ItemIsEditable);
}

TEST(SaleScreen, GridEditModesOpenTheirColumnsByRight) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int missingRight;
        QStringList editable;
    };
    // A missing right closes just the column it guards, 9 the price and 8 the discount, while the
    // quantity stays open. Ctrl+B ends up with the same columns as Up.
    const QList<Case> cases{
        {Qt::Key_Up, {}, 0, {"Quantity"}},
        {Qt::Key_B, Qt::ControlModifier, 0, {"Quantity"}},
        {Qt::Key_Right, {}, 0, {"Price", "Quantity"}},
        {Qt::Key_Right, {}, 9, {"Quantity"}},
        {Qt::Key_Down, {}, 0, {"Quantity", "Discount"}},
        {Qt::Key_Down, {}, 8, {"Quantity"}},
        {Qt::Key_N, Qt::ControlModifier, 0, {"Memo"}},
        {Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier, 0, {"Quantity"}}, // whatever modifier
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editable.join(",").toStdString() + " " + std::to_string(c.missingRight));
        SaleScreenFixture t;
        if (c.missingRight)
            t.withoutRight(c.missingRight);
        t.enter(Water);
        t.press(c.key, c.modifiers);
        auto* model = t.screen->dbgDetail->recordModel();
        QStringList editable;
        // The fields are gathered in grid order, so the expected lists name price before quantity
        // and quantity before discount.
        for (int col = 0; col < model->columnCount(); ++col)
            if (model->flags(model->index(0, col)) & Qt::ItemIsEditable)
                editable << model->gridColumns()[col].field;
        EXPECT_EQ(editable, c.editable);
        const QString target = c.key == Qt::Key_Right  ? "Price"
                               : c.key == Qt::Key_Down ? "Discount"
                               : c.key == Qt::Key_N    ? "Memo"
                                                       : "Quantity";
        // The current cell goes to the column the key asks for even when the cashier may not edit
        // it, as with Right without right 9.
        EXPECT_EQ(model->gridColumns()[t.screen->dbgDetail->currentIndex().column()].field, target);
        // An editable target opens its editor at once, with a cursor and the value selected, so the
        // cashier sees where the keys go; a read-only one leaves the focus on the grid.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // Without the right there is no editor to examine, so the case ends once the focus is seen
        // on the grid.
        if (!c.editable.contains(target)) {
            EXPECT_EQ(t.focusName(), "dbgDetail");
            continue;
        }
        ASSERT_NE(editor, nullptr) << t.focusName().toStdString();
        EXPECT_TRUE(t.screen->dbgDetail->isAncestorOf(editor));
        EXPECT_TRUE(editor->isVisible());
        EXPECT_TRUE(editor->hasFrame());
        // The whole value is selected, so the first key typed replaces it: "5" over "1" gives 5
        // and not 15.
        EXPECT_EQ(editor->selectedText(), editor->text());
        // The editor starts from the value of the water line. The price appears as "2", in the
        // general number format, without padded decimals.
        EXPECT_EQ(editor->text(), target == "Memo"       ? ""
                                  : target == "Price"    ? "2"
                                  : target == "Discount" ? "100"
                                                         : "1");
    }
}

TEST(SaleScreen, GridEditsRunTheLineRule) {
    SaleScreenFixture t;
    t.enter(Oil);
    t.press(Qt::Key_Down);
    t.type("50");
    t.press(Qt::Key_Return);
    QTest::qWait(10);
    // The edit is stored and the amount is worked out again from it: 56.00 at 50 percent is 28.00,
    // which also reaches the total.
    EXPECT_DOUBLE_EQ(t.line(0, "Discount").toDouble(), 50);
    EXPECT_DOUBLE_EQ(t.line(0, "Amount").toDouble(), 28);
    EXPECT_EQ(t.label("lblAmount"), "28.00");
    // Home again, the scanned text is selected: the next scan replaces it.
    EXPECT_EQ(t.focusName(), "suiEdtGoods");
    EXPECT_EQ(t.screen->suiEdtGoods->selectedText(), Oil);
    // Letters are refused with the field's hint and the line keeps its value.
    t.press(Qt::Key_Up);
    // The grid accepts the letter as a key and refuses it on Enter, when the text is read as a
    // quantity.
    t.type("x");
    t.press(Qt::Key_Return);
    QTest::qWait(10);
    EXPECT_EQ(t.hints(), QStringList{"The quantity you input is not figure!"});
    EXPECT_DOUBLE_EQ(t.line(0, "Quantity").toDouble(), 1);
}

// The grid takes what the entry fields take: anything else is refused with the field's message and
// the line keeps its value.
TEST(SaleScreen, GridCellsRefuseWhatTheEntryFieldsRefuse) {
    const QString rate = "Discount rate must between 1-100!";
    const QString negativePrice = "The unit price can not be negative!";
    struct Case {
        const char* what;
        Qt::Key mode;
        int missingRight; // 0: none
        QString typed, hint;
        const char* field;
    };
    // Right 10 is the right to take returns. A discount of -5 still gets the range message without
    // it, and a negative price is refused with or without it; that right matters for a negative
    // quantity alone.
    const QList<Case> cases{
        {"discount 0", Qt::Key_Down, 0, "0", rate, "Discount"},
        {"discount below 0", Qt::Key_Down, 10, "-5", rate, "Discount"},
        {"discount above 100", Qt::Key_Down, 0, "150", rate, "Discount"},
        {"a negative price without the return right", Qt::Key_Right, 10, "-56", negativePrice, "Price"},
        {"a negative price with the return right", Qt::Key_Right, 0, "-56", negativePrice, "Price"},
        {"quantity 0", Qt::Key_Up, 0, "0", "The quantity can not be 0!", "Quantity"},
        {"a return without its right", Qt::Key_Up, 10, "-1", "You do not have the right of return! ",
         "Quantity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaleScreenFixture t;
        if (c.missingRight)
            t.withoutRight(c.missingRight);
        t.enter(Oil);
        // The value is read before the edit, so one comparison serves whichever column the case
        // opens.
        const QVariant before = t.line(0, c.field);
        const QVariant amountBefore = t.line(0, "Amount");
        t.prompter.shown.clear();
        t.press(c.mode);
        t.type(c.typed);
        t.press(Qt::Key_Return);
        QTest::qWait(10);
        EXPECT_EQ(t.hints(), QStringList{c.hint});
        EXPECT_EQ(t.line(0, c.field), before);
        EXPECT_EQ(t.line(0, "Amount"), amountBefore);
        // One oil at its full price, which shows that the refused edit did not reach the bill's
        // total either.
        EXPECT_EQ(t.label("lblAmount"), "56.00");
    }
}

// Price and discount are reached through F7, F3 and F8 only, which check the rights and the
// discount regime; a typed figure needs the right whatever brought the focus there.
TEST(SaleScreen, PriceAndDiscountNeedTheirRightsOnEveryPath) {
    {
        SaleScreenFixture t;
        t.enter(Water);
        // A mouse click would get round the checks that F7, F3 and F8 make, so these two fields do
        // not take the focus from it.
        for (QLineEdit* field : {t.screen->suiEdtPrice, t.screen->suiEdtDiscount}) {
            QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
            EXPECT_EQ(t.focusName(), "suiEdtGoods") << field->objectName().toStdString();
        }
        t.press(Qt::Key_F6);
        // Starts in the quantity field and goes four steps on with Tab; none of them may stop in
        // the price or discount field.
        for (int i = 0; i < 4; ++i) {
            t.press(Qt::Key_Tab);
            EXPECT_NE(t.focusName(), "suiEdtPrice");
            EXPECT_NE(t.focusName(), "suiEdtDiscount");
        }
    }
    struct Case {
        int missingRight;
        const char* field;
        QString typed, hint, resetTo;
    };
    const QList<Case> cases{
        {9, "suiEdtPrice", "5", "Sorry,You are not authorized to modify selling price!", ""},
        {8, "suiEdtDiscount", "80", "Sorry,You are not authorized to discount!", "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        SaleScreenFixture t;
        t.withoutRight(c.missingRight);
        auto* field = t.screen->findChild<QLineEdit*>(QLatin1String(c.field));
        // Puts the focus into the field by code, without F7 or F8, so the right has to be checked
        // when the figure is entered.
        field->setFocus();
        field->selectAll();
        t.enter(c.typed);
        EXPECT_EQ(t.hints(), QStringList{c.hint});
        EXPECT_EQ(fieldText(t, c.field), c.resetTo);
        t.press(Qt::Key_F5);
        t.enter(Water);
        // The refused figure must not linger: the next scan sells at the goods' own price of 2.00
        // and at the full rate.
        EXPECT_DOUBLE_EQ(t.line(0, "Price").toDouble(), 2);
        EXPECT_DOUBLE_EQ(t.line(0, "Discount").toDouble(), 100);
    }
}

TEST(SaleScreen, ACardWithoutADiscountTakesBackTheRateOfTheCardBefore) {
    SaleScreenFixture t;
    // The first card brings a rate of 95 and the second sells at member prices without a rate of
    // its own. Both are entered before any line, as F4 requires.
    for (const char* code : {"80000004", "80000001"}) {
        ModalScript script;
        script.on("TfrmSelectCards", [code](QWidget* d) {
            S::type(d, "suiEdtCardCode", code);
            S::key(d, Qt::Key_Return);
            S::key(d, Qt::Key_F12);
        });
        t.press(Qt::Key_F4);
        EXPECT_TRUE(script.finished()) << code;
    }
    EXPECT_EQ(t.label("lblCardCode"), "80000001");
    // The field has to fall back to 100; a 95 left from the first card would be given on top of
    // the second card's prices.
    EXPECT_EQ(fieldText(t, "suiEdtDiscount"), "100");
    t.enter(Water);
    EXPECT_DOUBLE_EQ(t.line(0, "Discount").toDouble(), 100);
}

TEST(SaleScreen, TakeCashBooksWholeCentsAboveZeroOnly) {
    struct Case {
        QString typed, hint;
        double booked;
    };
    // 7.0219 is booked as 7.02, so the shift never holds parts of a cent. Zero and negative
    // amounts give the hint and book nothing.
    const QList<Case> cases{
        {"7.0219", "", 7.02},
        {"0", "The amount must be greater than 0!", 0},
        {"-5", "The amount must be greater than 0!", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        SaleScreenFixture t;
        ModalScript script;
        script.on("TfrmRootInput", [&](QWidget* d) {
            S::type(d, "suiEdtInput", c.typed);
            S::click(d, "suibtSave");
        });
        t.press(Qt::Key_Q, Qt::ControlModifier);
        EXPECT_TRUE(script.finished());
        // An empty hint in the table stands for no message at all, which is an empty list and not
        // a list with an empty text.
        EXPECT_EQ(t.hints(), c.hint.isEmpty() ? QStringList() : QStringList{c.hint});
        const RecordSet shift =
            RecordSet::Open(t.ctx->dm.conClient(), "SELECT GetAmount FROM QTOnOverOrder WHERE OrderNo = ?",
                            {t.ctx->Shift.OnOverOrderNo});
        EXPECT_DOUBLE_EQ(shift.value(0, 0).toDouble(), c.booked);
    }
}

TEST(SaleScreen, ShoppingGuideByCode) {
    SaleScreenFixture t;
    ModalScript script;
    // Two actions for the same dialog are used one after the other: the first F2 chooses a guide,
    // the second F2 cancels.
    script
        .on("TfrmSelectEmployee",
            [&](QWidget* d) {
                EXPECT_EQ(d->windowTitle(), "Choose shopping Guide");
                // An unknown or stopped guide leaves the dialog open, so another code can be typed
                // into the same field straight away.
                S::type(d, "suiEdtInput", "103"); // stopped
                S::key(d, Qt::Key_Return);
                EXPECT_EQ(t.hints(), QStringList{"The Shopping guide  can not be found!"});
                // Blanks around the code are ignored, and 101 is found.
                S::type(d, "suiEdtInput", " 101 ");
                S::key(d, Qt::Key_Return);
            })
        .on("TfrmSelectEmployee", [&](QWidget* d) { S::click(d, "suibtCancel"); });
    t.press(Qt::Key_F2);
    EXPECT_EQ(t.label("lblEmployee"), "Marit");
    // The bill stores the employee number E001, while the cashier types the employee code 101; the
    // two are different fields.
    EXPECT_EQ(t.screen->bill.dtsMain.value(0, "EmployeeNo").toString(), "E001");
    EXPECT_EQ(t.ctx->CurrentGuide.EmployeeCode, "101");
    t.press(Qt::Key_F2); // cancelled: the guide stays
    EXPECT_EQ(t.label("lblEmployee"), "Marit");
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
}

TEST(SaleScreen, TheLineClickedInTheGridIsTheCurrentLineOfEveryPath) {
    // Clicks a cell of the given line and returns the grid. The row is that of the record set and
    // is translated to the view's row first, because the two need not be the same. Clicking the
    // centre of the cell keeps the click away from its borders.
    const auto clickLine = [](SaleScreenFixture& t, int row) {
        auto* grid = t.screen->findChild<DbGrid*>("dbgDetail");
        const QModelIndex cell = grid->recordModel()->index(grid->recordModel()->viewRow(row), 3);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(cell).center());
        return grid;
    };
    {
        SCOPED_TRACE("the clicked line has the goods: the scan merges into it");
        SaleScreenFixture t;
        t.press(Qt::Key_F8);
        t.enter("80");
        t.enter(Water);
        t.enter(Oil);
        // The oil was scanned last and is the current line, so the click is what makes the water
        // line current.
        clickLine(t, 0);
        t.press(Qt::Key_F5);
        t.enter(Water);
        ASSERT_EQ(t.lines().rowCount(), 2);
        EXPECT_DOUBLE_EQ(t.line(0, "Quantity").toDouble(), 2);
        // A merge keeps the line's rate although the field is back at 100, so the amount is 2 x
        // 2.00 x 0.8 = 3.20.
        EXPECT_DOUBLE_EQ(t.line(0, "Discount").toDouble(), 80);
        EXPECT_DOUBLE_EQ(t.line(0, "Amount").toDouble(), 3.2);
    }
    {
        SCOPED_TRACE("the clicked line is other goods: the scan adds a line at the field's rate");
        SaleScreenFixture t;
        t.enter(Oil);
        t.press(Qt::Key_F8);
        t.enter("80");
        t.enter(Water);
        clickLine(t, 0);
        t.press(Qt::Key_F5);
        t.enter(Water);
        // The bill already has a water line, but the current line is the oil, and a scan merges
        // with the current line alone. So a third line is added, at the field's 100 percent.
        ASSERT_EQ(t.lines().rowCount(), 3);
        EXPECT_DOUBLE_EQ(t.line(1, "Quantity").toDouble(), 1);
        EXPECT_DOUBLE_EQ(t.line(2, "Discount").toDouble(), 100);
        EXPECT_DOUBLE_EQ(t.line(2, "Amount").toDouble(), 2);
        // Present marks the clicked line.
        auto* grid = clickLine(t, 0);
        // The click moves the current row of the bill's lines as well as the cell in the grid;
        // scans and keys work on that row.
        EXPECT_EQ(t.lines().currentRow(), 0);
        // Going back to the goods field must not change the current line, or F9 would mark other
        // goods than the ones clicked.
        t.press(Qt::Key_F5);
        t.press(Qt::Key_F9);
        EXPECT_EQ(t.line(0, "Memo").toString(), "[Present]");
        EXPECT_EQ(grid->currentRecordRow(), 0);
        // Up edits the clicked line's quantity.
        clickLine(t, 1);
        t.press(Qt::Key_F5);
        t.press(Qt::Key_Up);
        EXPECT_EQ(grid->currentRecordRow(), 1);
        t.type("5");
        t.press(Qt::Key_Tab);
        EXPECT_DOUBLE_EQ(t.line(1, "Quantity").toDouble(), 5);
        EXPECT_DOUBLE_EQ(t.line(0, "Quantity").toDouble(), 1);
    }
}

TEST(SaleScreen, OnlyStaffWithStopFlagZeroAreOfferedAsGuides) {
    struct Case {
        QVariant stopFlag;
        bool offered;
    };
    // Just an exact 0 counts as active. An empty flag, stored as NULL, bars the employee like 1 or
    // 2 do.
    for (const Case& c : {Case{0, true}, Case{QVariant(), false}, Case{1, false}, Case{2, false}}) {
        SCOPED_TRACE(c.stopFlag.isNull() ? "empty" : c.stopFlag.toString().toStdString());
        SaleScreenFixture t;
        ExecOrThrow(t.ctx->dm.conClient(), "UPDATE JBEmployee SET Stopflag = ? WHERE EmployeeNo = 'E002'",
                    {c.stopFlag});
        ModalScript script;
        script.on("TfrmSelectEmployee", [&](QWidget* d) {
            S::type(d, "suiEdtInput", "102");
            S::key(d, Qt::Key_Return);
            // A refused code leaves the dialog open, so the action has to close it; after an
            // accepted code it is closed already.
            if (!c.offered)
                S::click(d, "suibtCancel");
        });
        t.press(Qt::Key_F2);
        EXPECT_TRUE(script.finished());
        EXPECT_EQ(t.label("lblEmployee"), c.offered ? "Tobin" : "");
        EXPECT_EQ(t.hints(),
                  c.offered ? QStringList() : QStringList{"The Shopping guide  can not be found!"});

        // A halted bill that names the guide gets it back only when the guide is offered.
        t.enter(Water);
        // Writes the guide straight into the bill header, so a bill naming a barred guide can be
        // halted, which the dialog would not allow.
        t.screen->bill.dtsMain.setValue(0, "EmployeeNo", "E002");
        t.prompter.answers = {Answer::Yes};
        t.press(Qt::Key_F10);
        ModalScript pick;
        // Enter takes the halted bill that the list has selected, the one just put aside.
        pick.on("TfrmHaltSaleOrder", [](QWidget* d) { S::key(d, Qt::Key_Return); });
        t.press(Qt::Key_F11);
        EXPECT_TRUE(pick.finished());
        // The bill comes back with its line in every case; a barred guide costs it the guide and
        // nothing more.
        EXPECT_EQ(t.lines().rowCount(), 1);
        EXPECT_EQ(t.label("lblEmployee"), c.offered ? "Tobin" : "");
        EXPECT_EQ(t.ctx->CurrentGuide.EmployeeNo, c.offered ? "E002" : "");
    }
}

TEST(SaleScreen, HaltAndTakeBackABill) {
    SaleScreenFixture t;
    t.enter(Water);
    t.enter(Oil);
    const QString firstNo = t.label("lblOrderNo");
    // F10 asks before it halts a bill, and this is the answer it gets.
    t.prompter.answers = {Answer::Yes};
    t.press(Qt::Key_F10);
    EXPECT_EQ(t.lines().rowCount(), 0);
    // Halting starts a fresh bill under a number of its own, so the halted one can keep its
    // number.
    EXPECT_NE(t.label("lblOrderNo"), firstNo);
    EXPECT_EQ(t.label("lblAmount"), "0.00");
    ModalScript script;
    script.on("TfrmHaltSaleOrder", [](QWidget* d) { S::key(d, Qt::Key_Return); });
    t.press(Qt::Key_F11);
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    EXPECT_EQ(t.lines().rowCount(), 2);
    EXPECT_EQ(t.label("lblAmount"), "58.00");
    // The next scan continues the serial numbers of the taken bill.
    t.enter(Sparkling);
    EXPECT_EQ(t.line(2, "SerialNo").toInt(), 3);
}

TEST(SaleScreen, DeleteTheBillAfterAskingAndTakeCash) {
    SaleScreenFixture t;
    t.enter(Water);
    // One answer for each question, used in order: the first Ctrl+Del is declined and keeps the
    // line, the second is confirmed.
    t.prompter.answers = {Answer::No, Answer::Yes};
    t.press(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(t.lines().rowCount(), 1);
    t.press(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(t.lines().rowCount(), 0);
    EXPECT_EQ(t.prompter.shown.last().text, "Are you sure to delete this bill?");

    ModalScript script;
    script.on("TfrmRootInput", [](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "Take cash fron cash drawer");
        S::type(d, "suiEdtInput", "120.5");
        S::click(d, "suibtSave");
    });
    t.press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(script.finished());
    const RecordSet shift = RecordSet::Open(
        t.ctx->dm.conClient(), "SELECT GetAmount, SaleAmount FROM QTOnOverOrder WHERE OrderNo = ?",
        {t.ctx->Shift.OnOverOrderNo});
    EXPECT_DOUBLE_EQ(shift.value(0, 0).toDouble(), 120.5);
    // Taking cash out goes to its own column and must not count as a sale.
    EXPECT_DOUBLE_EQ(shift.value(0, 1).toDouble(), 0);
}

TEST(SaleScreen, EscAsksBeforeLeaving) {
    SaleScreenFixture t;
    // The first Esc is declined and leaves the screen open, the second is confirmed and closes it.
    t.prompter.answers = {Answer::No, Answer::Yes};
    t.press(Qt::Key_Escape);
    EXPECT_TRUE(t.screen->isVisible());
    t.press(Qt::Key_Escape);
    EXPECT_FALSE(t.screen->isVisible());
    EXPECT_EQ(t.prompter.shown.last().text, " Are you sure to exit the Front sales system?");
}

// The window's close (its button, or Alt+F4 through a window manager) and Alt+F4 arriving as a key
// on a till without one ask what Esc asks; the bill stays on No.
TEST(SaleScreen, EveryWayOutAsksTheSameQuestion) {
    SaleScreenFixture t;
    t.enter(Water);
    // The three ways reach the screen differently, as a close request, as a key combination and as
    // a plain key, so each has to lead to the question.
    const QList<std::pair<const char*, std::function<void()>>> ways{
        {"window close", [&] { t.screen->close(); }},
        {"Alt+F4 key", [&] { t.press(Qt::Key_F4, Qt::AltModifier); }},
        {"Esc", [&] { t.press(Qt::Key_Escape); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        t.prompter.shown.clear();
        t.prompter.answers = {Answer::No};
        leave();
        // Exactly one question for each way out: a key that closes the window must not make the
        // close ask a second time.
        ASSERT_EQ(t.prompter.shown.size(), 1);
        EXPECT_EQ(t.prompter.shown[0].text, " Are you sure to exit the Front sales system?");
        EXPECT_TRUE(t.screen->isVisible());
        EXPECT_EQ(t.lines().rowCount(), 1);
    }
    t.prompter.answers = {Answer::Yes};
    // With Yes the window's own close goes through, so the question does not block it for good.
    t.screen->close();
    EXPECT_FALSE(t.screen->isVisible());
}

// F1 opens the help file in the system's viewer; with none (a bare till) the key list shows
// inside the program.
TEST(SaleScreen, F1WithoutAViewerShowsTheKeyListInside) {
    SaleScreenFixture t;
    QStringList opened;
    // Replaces the call that opens the viewer, so no program is started. Returning true means that
    // a viewer took the file.
    t.screen->openHelpFile = [&](const QString& path) {
        opened << path;
        return true;
    };
    const QString helpFile = QDir(QCoreApplication::applicationDirPath())
                                 .filePath("../src/Tavix Software's Instruction(Front).html");
    // The help file is copied to the terminal's home directory, where F1 is to find it. The source
    // path is relative to the directory of the test program.
    ASSERT_TRUE(
        QFile::copy(helpFile, QDir(t.ctx->HomeDir).filePath("Tavix Software's Instruction(Front).html")));
    t.press(Qt::Key_F1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith("Tavix Software's Instruction(Front).html"));

    // Returning false stands for a till without a viewer, and F1 then has to open the key list
    // dialog.
    t.screen->openHelpFile = [&](const QString&) { return false; };
    QString shown;
    ModalScript script;
    script.on("TfrmKeyList", [&](QWidget* d) {
        // The text is copied out while the dialog is open; it is compared after the dialog has
        // been closed.
        shown = S::child<QTextBrowser>(d, "txtKeys")->toPlainText();
        S::key(d, Qt::Key_Escape);
    });
    t.press(Qt::Key_F1);
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    EXPECT_TRUE(shown.contains("Halt the bill / take a halted bill back")) << shown.toStdString();
    EXPECT_TRUE(t.hints().isEmpty()) << t.hints().join("|").toStdString();
}

TEST(SaleScreen, ScansQueuedFasterThanTheScreenLoseNothing) {
    SaleScreenFixture t;
    // A scanner types whole codes with Enter into the event queue at once.
    QWidget* goods = t.screen->suiEdtGoods;
    const QStringList codes{Water, Oil, Sparkling, Water, Oil};
    // All five codes are queued before any event is handled, so later keys are already waiting
    // while the screen works on an earlier scan.
    for (const QString& code : codes) {
        for (const QChar c : code + '\r') {
            // For digits the Qt key code equals the character code, so the character can be used
            // as the key. The carriage return is the exception and becomes the Return key.
            const int key = c == QChar(u'\r') ? int(Qt::Key_Return) : int(c.unicode());
            const QString text = c == '\r' ? QString("\r") : QString(c);
            // The event queue takes ownership of posted events and deletes them, so they are
            // created with new and not freed here.
            QCoreApplication::postEvent(goods, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
            QCoreApplication::postEvent(goods, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
        }
    }
    QCoreApplication::processEvents();
    QTest::qWait(20);
    // Counts pieces and not lines. Together with the total, 2 + 56 + 3 + 2 + 56 = 119, it shows
    // that no code was lost, doubled or run into the next.
    EXPECT_EQ(t.ctx->BillTotalQty, 5);
    EXPECT_EQ(t.label("lblAmount"), "119.00");
    EXPECT_TRUE(t.hints().isEmpty()) << t.hints().join("|").toStdString();
}

TEST(SaleScreen, DiscountCardGivesItsRateToEveryScan) {
    SaleScreenFixture t;
    ModalScript script;
    script.on("TfrmSelectCards", [](QWidget* d) {
        S::type(d, "suiEdtCardCode", "80000004");
        S::key(d, Qt::Key_Return);
        S::key(d, Qt::Key_F12);
    });
    t.press(Qt::Key_F4);
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    EXPECT_EQ(t.label("lblCardCode"), "80000004");
    EXPECT_EQ(t.label("lblPriceType"), "Total consumption discount");
    // The card's rate is put into the discount field and stays there, so the two scans below are
    // both sold at 95.
    EXPECT_EQ(fieldText(t, "suiEdtDiscount"), "95");
    EXPECT_EQ(t.screen->bill.dtsMain.value(0, "CardCode").toString(), "80000004");
    t.enter(Water);
    t.enter(Oil);
    EXPECT_DOUBLE_EQ(t.line(0, "Discount").toDouble(), 95);
    EXPECT_DOUBLE_EQ(t.line(1, "Discount").toDouble(), 95);
    // 1.90 for the water and 53.20 for the oil.
    EXPECT_EQ(t.label("lblAmount"), "55.10");
}

TEST(SaleScreenNetwork, ACutConnectionIsOpenedAgainAndTheSaleGoesOn) {
    REQUIRE_PG();
    SaleScreenFixture t(true);
    t.enter(Water);
    // Ends the open sessions while the server still takes new ones, so the till can connect again
    // by itself.
    CutSessions(t.book);
    t.enter(Oil); // fails on the cut connection, which is opened again
    EXPECT_TRUE(t.hints().isEmpty()) << t.hints().join("|").toStdString();
    EXPECT_EQ(t.ctx->Mode, WorkMode::LinkedNet);
    // The scan that met the cut connection is not repeated by the till: the bill keeps its one
    // line, and the goods have to be scanned again.
    EXPECT_EQ(t.lines().rowCount(), 1);
    t.enter(Oil); // the cashier scans again
    EXPECT_EQ(t.lines().rowCount(), 2);
    EXPECT_EQ(t.label("lblConnectSever"), "Linked-Net Sale");
}

TEST(SaleScreenNetwork, AServerThatStaysAwaySwitchesToOffNetAndKeepsTheBill) {
    REQUIRE_PG();
    SaleScreenFixture t(true);
    t.enter(Water);
    // New connections are forbidden before the sessions are cut, so the attempt to connect again
    // fails and the till has to go off-net.
    AsServerAdmin(QString("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS false").arg(t.book));
    CutSessions(t.book);
    t.enter(Oil);
    EXPECT_EQ(t.hints(),
              QStringList{"Network fault! The system will switch to [off-net sale] automatically!"});
    EXPECT_EQ(t.prompter.shown.value(0).caption, "Hint");
    EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
    EXPECT_EQ(t.label("lblConnectSever"), "off-net sale");
    // The failed scan adds nothing, and the line rung up on the server's data stays on the screen.
    EXPECT_EQ(t.lines().rowCount(), 1);
    t.enter(Oil); // now from the local database
    EXPECT_EQ(t.lines().rowCount(), 2);
    EXPECT_EQ(t.label("lblAmount"), "58.00");
    AsServerAdmin(QString("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS true").arg(t.book));
}

// A server whose processes stop in the middle of a scan (TCP still up, so nothing on the network
// says so): the scan is given up after the till's limit, the connection is opened once more and,
// when the server does not take it either, the sale goes on off-net with the bill on the screen.
TEST(SaleScreenNetwork, AServerThatStopsInTheMiddleOfAScanIsGivenUp) {
    REQUIRE_PG();
    // The first round stops just the process serving the till, so a new connection works and the
    // till stays linked. The second also stops the postmaster, which accepts connections, so
    // connecting again fails and the till goes off-net.
    for (const bool wholeServer : {false, true}) {
        const std::string what = wholeServer ? "the whole server stopped" : "the till's backend stopped";
        SaleScreenFixture t(true);
        t.ctx->Settings.ServerCommandTimeout = 1;
        // Called again after the limit was shortened, so that the connection, which the fixture
        // opened earlier, is watched with the new value.
        WatchServerAnswers(t.ctx->dm.conServer(), t.ctx->Settings.ServerAnswerTimeout());
        t.enter(Water);
        // The process number has to be asked for while the server still answers.
        const pid_t backend = BackendOf(t.ctx->dm.conServer());
        std::vector<pid_t> pids{backend};
        if (wholeServer)
            pids.push_back(PostmasterOf(backend));
        {
            // The block limits how long the processes are held; the scan that follows it runs
            // after this object is gone.
            StoppedServer stopped(pids);
            t.enter(Oil);
            // Shows that the till gave up by its own limit. Had the helper woken the server first,
            // the scan could have ended for that reason.
            EXPECT_FALSE(stopped.resumedBySafety()) << what;
            EXPECT_EQ(t.lines().rowCount(), 1) << what;
            EXPECT_EQ(t.ctx->Mode, wholeServer ? WorkMode::OffNet : WorkMode::LinkedNet) << what;
            EXPECT_EQ(t.hints(), wholeServer ? QStringList{"Network fault! The system will switch to "
                                                           "[off-net sale] automatically!"}
                                             : QStringList{})
                << what << t.hints().join("|").toStdString();
            EXPECT_EQ(t.label("lblConnectSever"), wholeServer ? "off-net sale" : "Linked-Net Sale") << what;
        }
        t.enter(Oil); // the cashier scans again
        EXPECT_EQ(t.lines().rowCount(), 2) << what;
        EXPECT_EQ(t.label("lblAmount"), "58.00") << what;
    }
}

TEST(SaleScreenNetwork, ServerLostWhenTheNextBillStartsItStartsOffNet) {
    REQUIRE_PG();
    SaleScreenFixture t(true);
    t.enter(Water);
    const QString firstNo = t.label("lblOrderNo");
    AsServerAdmin(QString("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS false").arg(t.book));
    CutSessions(t.book);
    // The till's reading of the book's clock has gone stale (the scan's answer gave it one).
    t.ctx->ServerTime = ServerClock();
    t.prompter.answers = {Answer::Yes};
    t.press(Qt::Key_F10); // halted on the terminal; the next bill's number and date need the server
    EXPECT_TRUE(t.hints().contains("Network fault! The system will switch to [off-net sale] automatically!"))
        << t.hints().join("|").toStdString();
    EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
    EXPECT_EQ(t.lines().rowCount(), 0);
    // The new bill got a number although the server was away, and it must differ from the halted
    // bill's.
    EXPECT_FALSE(t.label("lblOrderNo").isEmpty());
    EXPECT_NE(t.label("lblOrderNo"), firstNo);
    t.enter(Oil);
    EXPECT_EQ(t.label("lblAmount"), "56.00");
    AsServerAdmin(QString("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS true").arg(t.book));
}

TEST(SaleScreenNetwork, AGridEditThatCannotReadItsRightIsTakenBack) {
    REQUIRE_PG();
    SaleScreenFixture t(true);
    t.enter(Water);
    // The cut comes after the scan and before the edit, so the question about the return right is
    // the first thing to meet the dead connection.
    CutSessions(t.book);
    t.press(Qt::Key_Up);
    t.type("-1"); // a return asks the server for the right
    t.press(Qt::Key_Return);
    // Since the right could not be read, the edit is neither accepted nor left half done: the line
    // has its old quantity back.
    EXPECT_DOUBLE_EQ(t.line(0, "Quantity").toDouble(), 1);
    EXPECT_EQ(t.ctx->Mode, WorkMode::LinkedNet); // the connection was opened again
    EXPECT_EQ(t.focusName(), "suiEdtGoods");
    // The same edit again, now over the reopened connection, which shows that the first refusal
    // came from the network and not from the rights.
    t.press(Qt::Key_Up);
    t.type("-1");
    t.press(Qt::Key_Return);
    EXPECT_DOUBLE_EQ(t.line(0, "Quantity").toDouble(), -1); // cashier 001 may take returns
    // One water returned at 2.00 makes the total of the bill negative.
    EXPECT_EQ(t.label("lblAmount"), "-2.00");
}
