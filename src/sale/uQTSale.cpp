/*
 * Builds the full-screen sale window and routes keys, clicks and focus moves to the sale
 * operations. FormKeyDown offers a key to the grid if that has the focus, then to the function
 * keys, the control keys and the entry fields; the clickable captions run many of the same
 * operations by mouse. Moving the focus out of the quantity, price or discount field runs the same
 * check as Enter there. These paths share the open bill with its current line, the totals in ctx
 * and blnGoodsFocus, which says whether the goods field holds the cursor. FormShow must open the
 * bill and bind the grid before InitForm readies the fields.
 */
#include "uQTSale.h"

#include "Pricing.h"
#include "SaleGridDelegate.h"
#include "data/Money.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "uFunKeySet.h"
#include "uSelectGoods.h"
#include "ui/DbGrid.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString appTitle = QStringLiteral("Tavix  Business Pos System");

// A caption that runs its action when clicked.
class ClickableLabel : public QLabel {
  public:
    ClickableLabel(const QString& caption, std::function<void()> action, QWidget* parent)
        : QLabel(caption, parent), action(std::move(action)) {
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release and only with the pointer still over the label, so a press can be taken
        // back by dragging off before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            action();
    }

  private:
    std::function<void()> action;
};

// A label whose text changes during the sale. Its size is fixed, so a new text repaints the label
// alone instead of laying out the whole screen again.
QLabel* valueLabel(QWidget* parent, const char* name, int pointSize = 0, int width = 200) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // A size of 0 keeps the default font and weight.
    if (pointSize > 0) {
        QFont font = label->font();
        font.setPointSize(pointSize);
        font.setBold(true);
        label->setFont(font);
    }
    // Measured after the font is set, so the height fits the larger bold type. The width does not
    // follow the text, so a label with longer values needs a larger width passed in.
    label->setFixedSize(width, label->fontMetrics().height() + 6);
    return label;
}

QLineEdit* entryField(QWidget* parent, const char* name, const QString& toolTip) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setToolTip(toolTip);
    QFont font = field->font();
    font.setPointSize(14);
    field->setFont(font);
    return field;
}

} // namespace

TfrmQTSale::TfrmQTSale(TerminalContext& ctx, QWidget* parent)
    : TfrmRootFullSreen(parent), ctx(ctx), chooser(std::make_unique<DialogGoodsChooser>(this)) {
    setObjectName(QStringLiteral("TfrmQTSale"));
    setWindowTitle(QStringLiteral("前台销售"));
    buildScreen();
    // Kept in a function member that controlKey tests before calling, so with none set Ctrl+J does
    // nothing. this->ctx is the member; a plain ctx would name the constructor's parameter, which
    // the lambda does not capture.
    openCustomKeys = [this] {
        TfrmFunKeySet dialog(this->ctx, this);
        dialog.exec();
    };
    openHelpFile = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    // The signal covers the whole application, so onFocusChanged has to sort out moves that
    // concern other windows.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* old, QWidget* now) { onFocusChanged(old, now); });
}

TfrmQTSale::~TfrmQTSale() {
    // The lines grid goes first, while the bill is still there: an editor open in it stores its
    // value as it goes.
    delete dbgDetail;
}

QLabel* TfrmQTSale::clickableText(const QString& caption, std::function<void()> action) {
    auto* label = new ClickableLabel(
        caption, [this, action] { guarded(action); }, Panel1);
    QFont font = label->font();
    font.setPointSize(11);
    label->setFont(font);
    return label;
}

// Only creates, lays out and connects the widgets. No bill is open yet, so the header values and
// the grid's columns wait for FormShow, and the starting quantity and discount for InitForm.
void TfrmQTSale::buildScreen() {
    auto* title = new QLabel(appTitle, Panel1);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);

    lblShopCode = valueLabel(Panel1, "lblShopCode", 11);
    lblShoName = valueLabel(Panel1, "lblShoName", 11);
    lblConnectSever = valueLabel(Panel1, "lblConnectSever", 12, 220);
    lblOrderNo = valueLabel(Panel1, "lblOrderNo", 11, 260); // a bill number is up to 22 characters
    lblStoreNAme = valueLabel(Panel1, "lblStoreNAme", 11);
    lblCarshier = valueLabel(Panel1, "lblCarshier", 11);
    lblEmployee = valueLabel(Panel1, "lblEmployee", 11);
    suiButton1 = new QPushButton(QStringLiteral("Show taskbar"), Panel1);
    suiButton1->setObjectName(QStringLiteral("suiButton1"));
    suiButton1->setToolTip(QStringLiteral("Press Win+M key to show taskbar"));
    // A click on the button leaves the cursor in its field, so no leave check is set off by it.
    suiButton1->setFocusPolicy(Qt::NoFocus);
    connect(suiButton1, &QPushButton::clicked, this, [this] { ShowTaskbar(); });

    auto* header = new QGridLayout;
    auto caption = [this](const QString& text) {
        auto* label = new QLabel(text, Panel1);
        QFont font = label->font();
        font.setPointSize(11);
        label->setFont(font);
        return label;
    };
    header->addWidget(title, 0, 0, 1, 4);
    header->addWidget(lblConnectSever, 0, 4);
    header->addWidget(suiButton1, 0, 5, Qt::AlignRight);
    header->addWidget(caption(QStringLiteral("Shop Code:")), 1, 0);
    header->addWidget(lblShopCode, 1, 1);
    header->addWidget(caption(QStringLiteral("Shop Name:")), 1, 2);
    header->addWidget(lblShoName, 1, 3);
    header->addWidget(caption(QStringLiteral("Bill No.：")), 1, 4);
    header->addWidget(lblOrderNo, 1, 5);
    header->addWidget(caption(QStringLiteral("Warehouse：")), 2, 0);
    header->addWidget(lblStoreNAme, 2, 1);
    header->addWidget(caption(QStringLiteral("Cashier：")), 2, 2);
    header->addWidget(lblCarshier, 2, 3);
    header->addWidget(caption(QStringLiteral("Shopping Guide：")), 2, 4);
    header->addWidget(lblEmployee, 2, 5);

    dbgDetail = new DbGrid(Panel1);
    dbgDetail->setObjectName(QStringLiteral("dbgDetail"));
    // The delegate gets guarded as a callback and stores edited values through it, so a store that
    // fails is handled by this screen. The grid is its parent, so both go together.
    dbgDetail->setItemDelegate(new SaleGridDelegate(
        ctx, [this](const std::function<void()>& store) { guarded(store); }, dbgDetail));
    // The grid's cursor and the line set's current row are one current line: the line a click
    // or a key puts the cursor on is the one a scan merges into, Present marks and the grid edits.
    connect(dbgDetail->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) {
                // The view's row is translated to a row of the line set. A negative result is no
                // line of the bill, and the set then keeps its current row.
                const int row = dbgDetail->recordModel()->recordRow(now.row());
                if (row >= 0)
                    bill.dtsDetail.setCurrentRow(row);
            });
    // A reset leaves the grid without a current cell while the line set still has its current row,
    // so the two are brought together again each time.
    connect(dbgDetail->recordModel(), &QAbstractItemModel::modelReset, this, [this] { showCurrentLine(); });
    QFont gridFont = dbgDetail->font();
    gridFont.setPointSize(12);
    dbgDetail->setFont(gridFont);

    suiEdtGoods = entryField(Panel1, "suiEdtGoods",
                             QStringLiteral("输入商品代码或名称或条形码，按回车(可以在这里扫描输入)"));
    suiEdtQuntity = entryField(Panel1, "suiEdtQuntity", QStringLiteral("先输数量、单价，再输入商品"));
    suiEdtPrice = entryField(Panel1, "suiEdtPrice", QStringLiteral("在这里输入现售价"));
    suiEdtDiscount = entryField(Panel1, "suiEdtDiscount", QStringLiteral("在这里输入现售价的折扣率"));
    // Price and discount are reached through their keys only (F7; F3 and F8), which check the
    // rights and the discount regime: neither Tab nor a click gets past them.
    for (QLineEdit* field : {suiEdtPrice, suiEdtDiscount})
        field->setFocusPolicy(Qt::NoFocus);
    auto* entries = new QHBoxLayout;
    auto addEntry = [&](const QString& text, QLineEdit* field, int stretch) {
        entries->addWidget(caption(text));
        entries->addWidget(field, stretch);
    };
    addEntry(QStringLiteral("Goods      :"), suiEdtGoods, 4);
    addEntry(QStringLiteral("Quantity      :"), suiEdtQuntity, 1);
    addEntry(QStringLiteral("Price      :"), suiEdtPrice, 1);
    addEntry(QStringLiteral("Discount      :"), suiEdtDiscount, 1);
    entries->addWidget(caption(QStringLiteral("(%)")));

    lblCardCode = valueLabel(Panel1, "lblCardCode", 11);
    lblPriceType = valueLabel(Panel1, "lblPriceType", 11);
    lblTotalQty = valueLabel(Panel1, "lblTotalQty", 16, 240);
    lblAmount = valueLabel(Panel1, "lblAmount", 24, 320);
    lblPRealAmount = valueLabel(Panel1, "lblPRealAmount", 12, 240);
    lblPClientAmount = valueLabel(Panel1, "lblPClientAmount", 12, 240);
    lblPChangeAmount = valueLabel(Panel1, "lblPChangeAmount", 12, 240);
    auto* figures = new QGridLayout;
    const QList<QPair<QString, QLabel*>> shown{{QStringLiteral("Member Card:"), lblCardCode},
                                               {QStringLiteral("Concession method:"), lblPriceType},
                                               {QStringLiteral("Qty Total:"), lblTotalQty},
                                               {QStringLiteral("Amount Total:"), lblAmount},
                                               {QStringLiteral("Amount of up bill:"), lblPRealAmount},
                                               {QStringLiteral("Receive of up bill:"), lblPClientAmount},
                                               {QStringLiteral("Change of up bill:"), lblPChangeAmount}};
    for (int i = 0; i < shown.size(); ++i) {
        figures->addWidget(caption(shown[i].first), i, 0);
        figures->addWidget(shown[i].second, i, 1);
    }

    // The keys in these captions are plain text: a key moved in functionKey or controlKey has to
    // be changed here too.
    const QList<QPair<QString, std::function<void()>>> actions{
        {QStringLiteral("Shopping Guide  [F2]"), [this] { ShoppingGuide(); }},
        {QStringLiteral("Full bill discount [F3]"), [this] { WholeBillDiscount(); }},
        {QStringLiteral("Member Card     [F4]"), [this] { MemberCard(); }},
        {QStringLiteral("Goods     [F5]"), [this] { focusGoods(); }},
        {QStringLiteral("Quantity [Up Arrow/F6]"),
         [this] {
             // Cleared before the focus moves; otherwise onFocusChanged would see the goods field
             // being left with the flag still on and queue a move straight back to it.
             blnGoodsFocus = false;
             focusField(suiEdtQuntity);
         }},
        {QStringLiteral("Price     [Right Arrow/F7]"), [this] { ChangePrice(); }},
        {QStringLiteral("Discou  [Down Arrow/F8]"), [this] { LineDiscount(); }},
        {QStringLiteral("Memo  [Ctr+N]"),
         [this] {
             if (hasLines())
                 GridEditMode(GridMode::Memo);
         }},
        {QStringLiteral("Present          [F9]"), [this] { Present(); }},
        {QStringLiteral("Halt bill          [F10]"), [this] { HaltCurrentBill(); }},
        {QStringLiteral("Get Halt bill    [F11]"), [this] { TakeBackHaltBill(); }},
        {QStringLiteral("Gathering        [F12]"), [this] { Gathering(); }},
        {QStringLiteral("To Tab       [Ctrl+B]"),
         [this] {
             if (hasLines())
                 GridEditMode(GridMode::Quantity);
         }},
        {QStringLiteral("Del line       [Del]"),
         [this] {
             if (hasLines()) {
                 // Without a current line the last one goes: with three lines and a current row of
                 // -1, row 2 is removed. hasLines is tested first so that the fallback has a line
                 // to name.
                 const int row = bill.dtsDetail.currentRow();
                 bill.dtsDetail.removeRow(row >= 0 ? row : bill.dtsDetail.rowCount() - 1);
                 refreshLines();
             }
         }},
        {QStringLiteral("Del Bill        [Ctrl+Del]"), [this] { DeleteBill(); }},
        {QStringLiteral("Take cash    [Ctrl+Q]"), [this] { TakeCash(); }},
        {QStringLiteral("Dual Scrn[Ctrl+D]"), [this] { OpenSecondScreen(); }},
        {QStringLiteral("Lock Machine [Ctrl+K ]"), [this] { Lock(); }},
        {QStringLiteral("Up-sending Data [Ctrl+S]"), [this] { Upload(); }},
        {QStringLiteral("Download Data [Ctrl+X ]"), [this] { Download(); }},
        {QStringLiteral("Switch Work Mode [Ctril+Alt+Z ]"), [this] { SwitchMode(); }},
        {QStringLiteral("Help [F1 ]"), [this] { Help(); }},
        {QStringLiteral("Exit System [Esc ]"), [this] { AskExit(); }},
    };
    auto* keys = new QGridLayout;
    // Fills a column of eight before starting the next: "Halt bill", i = 9, lands in row 1 of
    // column 1.
    for (int i = 0; i < actions.size(); ++i)
        keys->addWidget(clickableText(actions[i].first, actions[i].second), i % 8, i / 8);

    auto* bottom = new QHBoxLayout;
    bottom->addLayout(figures, 2);
    bottom->addSpacing(20);
    bottom->addLayout(keys, 5);

    auto* layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addLayout(header);
    layout->addWidget(dbgDetail, 1);
    layout->addLayout(entries);
    layout->addLayout(bottom);
}

void TfrmQTSale::FormShow() {
    if (opened) // shown again after being minimised: the bill stays
        return;
    // Set before the rights check, so a further show event does nothing even if this one ends in
    // reject.
    opened = true;
    lblShopCode->setText(ctx.TerminalShop.ShopCode);
    lblShoName->setText(ctx.TerminalShop.ShopName);
    lblStoreNAme->setText(ctx.TerminalShop.StoreName);
    lblCarshier->setText(ctx.LoginCashier.CashierName);
    // A right that cannot be read runs the network fall-back; then it is read once more.
    bool allowed = false, read = false;
    // A failure leaves read false and the loop goes round once more; a right that was read,
    // granted or refused, ends it at once. After two failures allowed is still false and the
    // screen closes.
    for (int attempt = 0; attempt < 2 && !read; ++attempt)
        guarded([&] {
            allowed = hasRight(3);
            read = true;
        });
    if (!allowed) {
        // The hint is only for a right that was read and refused; an unreadable right closes the
        // screen without it.
        if (read)
            ShowHint(ctx, QStringLiteral("You are not authorized to use this operation!"));
        // Queued because the dialog is still being shown at this point; reject runs once control
        // is back in the event loop.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    }
    guarded([this] {
        // The order matters: the grid is bound to the lines of an open bill, and columns can be
        // hidden and sized only once they exist. A failure in one step skips the rest of the
        // block, while InitForm below still runs.
        OpenSaleBill(ctx, bill);
        dbgDetail->setRecordSet(&bill.dtsDetail, {{QStringLiteral("SerialNo"), QStringLiteral("Item")},
                                                  {QStringLiteral("GoodsCode"), QStringLiteral("Good Code")},
                                                  {QStringLiteral("BarCode"), QStringLiteral("Bar Code")},
                                                  {QStringLiteral("GoodsNAme"), QStringLiteral("Goods Name")},
                                                  {QStringLiteral("BaseUnit"), QStringLiteral("Unit")},
                                                  {QStringLiteral("OrigPrice"), QStringLiteral("OrigPrice")},
                                                  {QStringLiteral("Price"), QStringLiteral("Price")},
                                                  {QStringLiteral("Quantity"), QStringLiteral("Qty")},
                                                  {QStringLiteral("Discount"), QStringLiteral("Disc.")},
                                                  // Amounts to the line amount's decimals; prices
                                                  // and quantities in the general number format.
                                                  {QStringLiteral("Amount"), QStringLiteral("Amount"), true,
                                                   false, ctx.ShopOpts.AmountPoint},
                                                  {QStringLiteral("Model"), QStringLiteral("Model")},
                                                  {QStringLiteral("Memo"), QStringLiteral("Memo")}});
        // Column numbers here and in the widths count the list above from 0: 1 is GoodsCode and 5
        // is OrigPrice. A column added or moved there shifts them.
        dbgDetail->setColumnHidden(1, true);
        dbgDetail->setColumnHidden(5, true);
        // The two hidden columns have no width here, nor has 11, Memo, which as the last section
        // stretches over what is left.
        const QList<QPair<int, int>> widths{{0, 50}, {2, 150}, {3, 330}, {4, 80},  {6, 100},
                                            {7, 80}, {8, 70},  {9, 110}, {10, 120}};
        for (const auto& [column, width] : widths)
            dbgDetail->setColumnWidth(column, width);
        dbgDetail->horizontalHeader()->setStretchLastSection(true);
        startBill();
    });
    InitForm();
}

// Readies the screen for entering lines. The totals are taken from ctx, so they have to be right
// there before this is called.
void TfrmQTSale::InitForm() {
    showWorkMode();
    intSerialNo = 1;
    blnGoodsFocus = true;
    suiEdtQuntity->setText(QStringLiteral("1"));
    suiEdtDiscount->setText(QStringLiteral("100"));
    // This changes the shared context and not just the screen, so a discount mode left from
    // earlier does not carry over.
    ctx.DiscountMode = 0;
    lblCardCode->clear();
    lblPriceType->clear();
    showTotals();
    focusGoods();
}

// Unlike InitForm this touches only the display and the line counter: the totals are written as 0
// without changing ctx, and the discount mode and the focus stay as they are. It also empties the
// goods and price fields, which InitForm leaves alone.
void TfrmQTSale::ClearLblEdtValue() {
    suiEdtQuntity->setText(QStringLiteral("1"));
    suiEdtPrice->clear();
    suiEdtDiscount->setText(QStringLiteral("100"));
    intSerialNo = 1;
    suiEdtGoods->clear();
    lblCardCode->clear();
    lblPriceType->clear();
    lblTotalQty->setText(QStringLiteral("0"));
    lblAmount->setText(amountText(0));
}

QString TfrmQTSale::amountText(double amount) const {
    // Bill totals take their decimals from BillAmountDecimals, whereas the grid's Amount column is
    // given ShopOpts.AmountPoint.
    return FormatAmount(amount, BillAmountDecimals(ctx));
}

void TfrmQTSale::showWorkMode() {
    // Any mode other than LinkedNet is shown as off-net.
    lblConnectSever->setText(ctx.Mode == WorkMode::LinkedNet ? QStringLiteral("Linked-Net Sale")
                                                             : QStringLiteral("Off-net sale"));
}

void TfrmQTSale::showTotals() {
    // Shows what ctx holds and adds nothing up, so the totals have to be brought up to date before
    // the call.
    lblTotalQty->setText(GeneralNumber(ctx.BillTotalQty));
    lblAmount->setText(amountText(ctx.BillTotalAmount));
}

void TfrmQTSale::focusField(QLineEdit* field) {
    // Moving the focus can run the leave check of the field left behind before this call returns.
    // The text is selected after that, so the next typing or scan replaces it.
    field->setFocus();
    field->selectAll();
}

void TfrmQTSale::focusGoods() {
    // While this is on, onFocusChanged brings a stray focus move back to the goods field.
    blnGoodsFocus = true;
    focusField(suiEdtGoods);
}

bool TfrmQTSale::gridHasFocus() const {
    QWidget* focused = QApplication::focusWidget();
    // An open cell editor is a child of the grid and has the focus itself, so descendants count as
    // the grid too.
    return focused && (focused == dbgDetail || dbgDetail->isAncestorOf(focused));
}

// Keys --------------------------------------------------------------------------------------

bool TfrmQTSale::FormKeyDown(QKeyEvent* event) {
    if (gridHasFocus())
        switch (event->key()) {
        case Qt::Key_F6: // F6 and the arrows belong to the grid while it has the focus
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
            return false;
        default:
            // gridKey has the first say; a key it declines, F12 for example, goes on to the
            // handlers below and still works from within the grid.
            if (gridKey(event))
                return true;
        }
    // Modifiers are not looked at here, so Shift+F5 acts as F5; functionKey sets only Alt+F4
    // apart.
    if (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F12)
        return functionKey(event);
    if (controlKey(event))
        return true;
    QWidget* focused = focusWidget();
    // Enter is used up only in the four entry fields. With the focus anywhere else it is reported
    // as not handled.
    if (IsEnterKey(event)) {
        if (focused == suiEdtGoods)
            guarded([this] { goodsEnter(); });
        else if (focused == suiEdtQuntity || focused == suiEdtPrice || focused == suiEdtDiscount) {
            // Enter ends the detour that F6 began by clearing the flag: from now on the goods
            // field holds the cursor again once it gets it.
            blnGoodsFocus = true;
            guarded([this, focused] {
                if (focused == suiEdtQuntity)
                    quantityLeave();
                else if (focused == suiEdtPrice)
                    priceLeave();
                else
                    discountLeave();
            });
        } else
            return false;
        return true;
    }
    // With the focus in the grid, gridKey sees Esc first, and only an Esc it declines asks to
    // leave the screen.
    if (event->key() == Qt::Key_Escape) {
        AskExit();
        return true;
    }
    return false;
}

bool TfrmQTSale::functionKey(QKeyEvent* event) {
    // Alt+F4 is the desktop's chord for closing a window; without a window manager it arrives here
    // as a key and leaves the screen the same way, never as F4.
    if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) {
        AskExit();
        return true;
    }
    switch (event->key()) {
    case Qt::Key_F1:
        guarded([this] { Help(); });
        break;
    case Qt::Key_F2:
        guarded([this] { ShoppingGuide(); });
        break;
    case Qt::Key_F3:
        guarded([this] { WholeBillDiscount(); });
        break;
    case Qt::Key_F4:
        guarded([this] { MemberCard(); });
        break;
    case Qt::Key_F5:
        // F5 and F6 only move the focus and are not wrapped in guarded here: the check of the
        // field being left gets its own in onFocusChanged.
        focusGoods();
        break;
    case Qt::Key_F6:
        blnGoodsFocus = false;
        focusField(suiEdtQuntity);
        break;
    case Qt::Key_F7:
        guarded([this] { ChangePrice(); });
        break;
    case Qt::Key_F8:
        guarded([this] { LineDiscount(); });
        break;
    case Qt::Key_F9:
        guarded([this] { Present(); });
        break;
    case Qt::Key_F10:
        guarded([this] { HaltCurrentBill(); });
        break;
    case Qt::Key_F11:
        guarded([this] { TakeBackHaltBill(); });
        break;
    case Qt::Key_F12:
        guarded([this] { Gathering(); });
        break;
    // FormKeyDown sends only F1 to F12, and each of these has a case above; any other key would be
    // declined.
    default:
        return false;
    }
    return true;
}

bool TfrmQTSale::controlKey(QKeyEvent* event) {
    // Keeps the four modifiers that are compared below and drops the rest. Delete on the numeric
    // pad, for one, also carries the keypad flag, and without the mask Ctrl with that key would
    // not equal ControlModifier.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    const int key = event->key();
    if (modifiers == (Qt::ControlModifier | Qt::AltModifier)) {
        if (key == Qt::Key_Y) {
            guarded([this] { DesignReceipt(); });
            return true;
        }
        if (key == Qt::Key_Z) {
            guarded([this] { SwitchMode(); });
            return true;
        }
    }
    // An exact comparison and not a bit test: Ctrl+Shift+Q or Ctrl+Alt+Q is not taken for Ctrl+Q.
    if (modifiers == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_D:
            guarded([this] { OpenSecondScreen(); });
            return true;
        case Qt::Key_Q:
            guarded([this] { TakeCash(); });
            return true;
        case Qt::Key_B:
            // Without lines the key does nothing but still counts as handled, so it is not tried
            // further down; Ctrl+N below works the same way.
            if (hasLines())
                guarded([this] { GridEditMode(GridMode::Quantity); });
            return true;
        case Qt::Key_Delete:
            guarded([this] { DeleteBill(); });
            return true;
        case Qt::Key_J:
            if (openCustomKeys)
                guarded(openCustomKeys);
            return true;
        case Qt::Key_K:
            guarded([this] { Lock(); });
            return true;
        case Qt::Key_S:
            guarded([this] { Upload(); });
            return true;
        case Qt::Key_X:
            guarded([this] { Download(); });
            return true;
        case Qt::Key_N:
            if (hasLines())
                guarded([this] { GridEditMode(GridMode::Memo); });
            return true;
        default:
            break;
        }
    }
    // Arrows open the grid's edit modes, whatever modifier is held.
    switch (key) {
    // Reached only with the focus outside the grid, as FormKeyDown leaves the grid its own arrows.
    // Up, Right and Down count as handled even with no lines; Left has no case and is declined.
    case Qt::Key_Up:
        if (hasLines())
            guarded([this] { GridEditMode(GridMode::Quantity); });
        return true;
    case Qt::Key_Right:
        if (hasLines())
            guarded([this] { GridEditMode(GridMode::Price); });
        return true;
    case Qt::Key_Down:
        if (hasLines())
            guarded([this] { GridEditMode(GridMode::Discount); });
        return true;
    default:
        return false;
    }
}

// Focus ---------------------------------------------------------------------------------------

void TfrmQTSale::onFocusChanged(QWidget* old, QWidget* now) {
    // Only moves within this screen count as leaving a field: a message box taking the focus for
    // a moment does not.
    if (!isVisible() || !now || now->window() != this || !old || old->window() != this || inLeaveCheck)
        return;
    // Opening or closing a cell editor moves the focus between the grid and its child. Both count
    // as inside, so editing a cell is not taken for leaving the grid.
    const bool wasInGrid = old == dbgDetail || dbgDetail->isAncestorOf(old);
    const bool nowInGrid = now == dbgDetail || dbgDetail->isAncestorOf(now);
    if (wasInGrid && !nowInGrid) {
        guarded([this] { dbgDetailExit(); });
        return;
    }
    // The signal comes after the focus has moved, so a check that wants to keep the cashier in the
    // field has to set the focus back itself.
    if (old == suiEdtQuntity || old == suiEdtPrice || old == suiEdtDiscount) {
        guarded([this, old] {
            if (old == suiEdtQuntity)
                quantityLeave();
            else if (old == suiEdtPrice)
                priceLeave();
            else
                discountLeave();
        });
        return;
    }
    // The goods field gives up the cursor for good only to code that clears blnGoodsFocus. The
    // return is queued so that the current focus change can finish first.
    if (old == suiEdtGoods && blnGoodsFocus && now != suiEdtGoods)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Tested again because things may have changed since the call was queued: F6 may
                // have cleared the flag, or a dialog may have opened, which then keeps the focus.
                // The last test also needs this screen to be running modally itself; otherwise it
                // is never the active modal widget and the cursor is not brought back.
                if (blnGoodsFocus && isVisible() && QApplication::activeModalWidget() == this)
                    suiEdtGoods->setFocus();
            },
            Qt::QueuedConnection);
}
