// What the keys of the sale screen do.

#include "uQTSale.h"

#include "EntryRules.h"
#include "Guides.h"
#include "HaltBills.h"
#include "Pricing.h"
#include "SaleGridDelegate.h"
#include "Scan.h"
#include "bill/LineRule.h"
#include "cards/Cards.h"
#include "cards/uSelectCards.h"
#include "config/Failure.h"
#include "data/Money.h"
#include "data/TypedFigure.h"
#include "devices/CashBox.h"
#include "devices/PoleDisplay.h"
#include "devices/Receipt.h"
#include "devices/uReportDesign.h"
#include "payment/uCardPay.h"
#include "payment/uQTXSPay.h"
#include "secondscreen/uDoubelScreen.h"
#include "shift/Shift.h"
#include "sync/Upload.h"
#include "sync/uDownloadOptions.h"
#include "terminal/Connections.h"
#include "terminal/RecordHelpers.h"
#include "terminal/Rights.h"
#include "terminal/TerminalContext.h"
#include "uHaltSaleOrder.h"
#include "uSelectEmployee.h"
#include "ui/DbGrid.h"
#include "ui/uKeyList.h"
#include "ui/uLockScreen.h"
#include "ui/uRootInput.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <exception>

namespace {

// The callers go on only when the answer equals Answer::Yes, so whatever else the box returns
// counts as a no.
Answer ask(TerminalContext& ctx, const QString& caption, const QString& text) {
    return ShowBox(ctx, caption, text, MessageIcon::Question, true);
}

// The help beside the program: in the program's folder, else beside the executable.
const QString helpFileName = QStringLiteral("Tavix Software's Instruction(Front).html");

} // namespace

// Errors ---------------------------------------------------------------------------------------

void TfrmQTSale::guarded(const std::function<void()>& action) {
    // The message is only stored in the handlers and dealt with after them, so the server check
    // and the fall-back run outside any catch block. Something thrown that is neither a Failure
    // nor a std::exception passes on to the caller.
    QString message;
    try {
        action();
        return;
    } catch (const Failure& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    }
    // The server is asked only when the till is linked and no reconnection is running; the flag,
    // down while NetworkFault tries, keeps an error raised meanwhile from starting a second
    // attempt. When the fall-back runs, the stored message is not shown.
    if (ctx.Mode == WorkMode::LinkedNet && networkHandlerAttached && !IsServerAlive(ctx.dm.conServer())) {
        NetworkFault();
        return;
    }
    ShowError(ctx, message);
}

// guarded, startBill and the payment dialog end up here when the server is lost. A successful
// reconnection returns without a word. guarded does not run its action again afterwards, so the
// cashier has to press the key once more, whereas startBill repeats its step by itself.
void TfrmQTSale::NetworkFault() {
    // One attempt to get the server back; the bill on the screen stays as it is either way.
    networkHandlerAttached = false;
    bool back = false;
    {
        // The inner block ends the busy notice before the flag goes up again and before the box
        // below can show.
        BusyScope busy(ctx.prompter, QStringLiteral("Connecting with the server ,please wait..........."));
        back = ReopenServerConnection(ctx, 15);
    }
    networkHandlerAttached = true;
    if (back)
        return;
    ShowBox(ctx, QStringLiteral("Hint"),
            QStringLiteral("Network fault! The system will switch to [off-net sale] automatically!"),
            MessageIcon::Information);
    ShowTlsFailure(ctx);
    SwitchWorkMode(ctx);
    lblConnectSever->setText(QStringLiteral("off-net sale"));
}

// The right is asked for the cashier logged in at the moment of the key press. In this file 8
// stands for discounts, 9 for changing a price, 11 for presents and 13 for the cash drawer.
bool TfrmQTSale::hasRight(int rightId) {
    return HasRight(ctx, ctx.LoginCashier.CashierNo, rightId);
}

// A header without a row, a null number and an empty one all count as having no number, since a
// null value reads as an empty string. startBill relies on this when it blanks the number; halting
// and payment refuse to go on without one.
bool TfrmQTSale::hasBillNo() const {
    return !bill.dtsMain.isEmpty() && !bill.dtsMain.value(0, QStringLiteral("OrderNo")).toString().isEmpty();
}

void TfrmQTSale::startBill() {
    // The bill number and date may come from the server: when it is gone, the fall-back runs and
    // the bill starts in the work mode left by it.
    bool started = false;
    try {
        started = SetdtsMainValue(ctx, bill);
    } catch (const Failure&) {
        // Only a lost server is worth a second try. Any other failure, or one from the second try
        // itself, goes to the caller.
        if (ctx.Mode != WorkMode::LinkedNet || IsServerAlive(ctx.dm.conServer()))
            throw;
        NetworkFault();
        started = SetdtsMainValue(ctx, bill);
    }
    // If no number was obtained, the header row could still hold that of the bill before. A null
    // of string type replaces it, hasBillNo turns false and the label below goes empty.
    if (!started && !bill.dtsMain.isEmpty()) // never a number already used
        bill.dtsMain.setValue(0, QStringLiteral("OrderNo"), QVariant(QMetaType(QMetaType::QString)));
    lblOrderNo->setText(hasBillNo() ? bill.dtsMain.value(0, QStringLiteral("OrderNo")).toString()
                                    : QString());
}

// Entry fields ---------------------------------------------------------------------------------

void TfrmQTSale::goodsEnter() {
    // A scan is all or nothing. Either ScanGoods succeeds and the entry fields, totals and grid
    // follow, or the lines and the serial number are put back as they were.
    const QString text = suiEdtGoods->text().trimmed();
    if (text.isEmpty())
        return;
    suiEdtGoods->selectAll(); // a scan that fails is replaced by the next one
    double quantity = 1, discount = 100, price = 0;
    ReadEntryNumber(suiEdtQuntity->text(), quantity);
    ReadEntryNumber(suiEdtDiscount->text(), discount);
    if (!suiEdtPrice->text().trimmed().isEmpty())
        ReadEntryNumber(suiEdtPrice->text(), price);
    // A scan that fails half-way leaves the bill as it was.
    const RecordSet before = bill.dtsDetail;
    // The serial number is kept beside the lines because ScanGoods may move on both of them.
    const int serialBefore = intSerialNo;
    try {
        // The scan's own boxes (chooser, hints) must not count as leaving the goods field.
        inLeaveCheck = true;
        // The guard is destroyed while an exception unwinds, so the flag is already down again
        // when the handler below repaints the lines.
        auto done = qScopeGuard([this] { inLeaveCheck = false; });
        ScanGoods(ctx, text, intSerialNo, bill, discount, price, quantity, *chooser);
    } catch (...) {
        bill.dtsDetail = before; // a copy takes no change hook: the line rule goes on again
        InstallLineRule(ctx, bill.dtsDetail);
        // Lines and serial number must go back together: if the scan had raised the number from 4
        // to 5 before it failed, the next scan has to start from 4 again.
        intSerialNo = serialBefore;
        refreshLines();
        // Thrown on before the fields are reset, so the typed quantity, price and discount stay
        // for another try with the goods text selected.
        throw;
    }
    focusField(suiEdtGoods);
    // Under a whole-bill discount the rate must stay in the field, because the next scan reads it
    // from there: with 90 accepted for the bill, the following goods are passed to ScanGoods with
    // 90 too. In the other modes the field returns to 100, no discount.
    if (ctx.DiscountMode != 1)
        suiEdtDiscount->setText(QStringLiteral("100"));
    suiEdtQuntity->setText(QStringLiteral("1"));
    suiEdtPrice->clear();
    CalcBillTotals(ctx, bill);
    showTotals();
    // Only the lines the scan added or changed are painted again.
    dbgDetail->recordModel()->showChanges(before);
    showCurrentLine();
}

void TfrmQTSale::showCurrentLine() {
    // The record set's row is translated into the grid's displayed row; a negative result means
    // there is no line to show, and the cursor is left alone.
    const int view = dbgDetail->recordModel()->viewRow(bill.dtsDetail.currentRow());
    if (view < 0)
        return;
    // The cursor keeps its column. When the grid has no current cell yet, its column is -1, which
    // qMax turns into the first one.
    const QModelIndex line =
        dbgDetail->recordModel()->index(view, qMax(0, dbgDetail->currentIndex().column()));
    dbgDetail->setCurrentIndex(line);
    dbgDetail->scrollTo(line);
}

void TfrmQTSale::refreshLines() {
    dbgDetail->refresh();
    showCurrentLine();
}

// Returns true when the leave check may go on with the figure. On a refusal the field is already
// reset and focused again, so the caller has to stop without moving the focus.
bool TfrmQTSale::entryAccepted(QLineEdit* field, LineEntry entry, const QString& resetTo) {
    const QString text = field->text().trimmed();
    // An empty price field means that no price was typed.
    if (entry == LineEntry::Price && text.isEmpty())
        return true;
    const EntryCheck check = CheckLineEntry(ctx, entry, text);
    if (check.accepted())
        return true;
    ShowEntryRefusal(ctx, entry, check.refusal);
    // With this flag down, leaving the corrected field does not clear the goods field and jump
    // there, unless something raises the flag in between.
    blnGoodsFocus = false;
    field->setText(resetTo);
    focusField(field);
    return false;
}

void TfrmQTSale::quantityLeave() {
    // The refusal box and the focus moves below take the focus away themselves. Without this flag,
    // shared by the three leave checks, they could start another check inside this one.
    if (inLeaveCheck)
        return;
    inLeaveCheck = true;
    auto done = qScopeGuard([this] { inLeaveCheck = false; });
    if (!entryAccepted(suiEdtQuntity, LineEntry::Quantity, QStringLiteral("1")))
        return;
    // Only with the flag up does leaving the field lead home to the goods field; otherwise the
    // focus stays where the cashier sent it.
    if (blnGoodsFocus) {
        suiEdtGoods->clear();
        focusGoods();
    }
}

void TfrmQTSale::priceLeave() {
    if (inLeaveCheck)
        return;
    inLeaveCheck = true;
    auto done = qScopeGuard([this] { inLeaveCheck = false; });
    // A refused price is reset to empty, not to a number, since entryAccepted takes an empty price
    // as none typed. The price is only checked here; goodsEnter reads it from the field with the
    // next scan.
    if (!entryAccepted(suiEdtPrice, LineEntry::Price, QString()))
        return;
    if (blnGoodsFocus) {
        suiEdtGoods->clear();
        focusGoods();
    }
}

void TfrmQTSale::discountLeave() {
    if (inLeaveCheck)
        return;
    inLeaveCheck = true;
    auto done = qScopeGuard([this] { inLeaveCheck = false; });
    if (!entryAccepted(suiEdtDiscount, LineEntry::Discount, QStringLiteral("100")))
        return;
    // An accepted rate does nothing by itself: what follows depends on discountPurpose, set by the
    // key that led into the field, and on ctx.DiscountMode, which tells whether a discount is
    // already running.
    double rate = 100;
    ReadEntryNumber(suiEdtDiscount->text(), rate);
    if (blnGoodsFocus) {
        suiEdtGoods->clear();
        focusGoods();
    }
    // Keeps a discount from being applied twice. With purpose 1 and 90 typed, the lines are
    // discounted and the mode becomes 1; leaving the field again with 90 still in it ends here. A
    // rate of 100 or more is no discount and starts no mode.
    if (ctx.DiscountMode != 0 || rate >= 100)
        return;
    if (discountPurpose == 2) {
        // No existing line is touched. The rate stays in the discount field, and the next
        // goodsEnter hands it to ScanGoods.
        ctx.DiscountMode = 2;
    } else if (discountPurpose == 1) {
        ApplyBillDiscount(bill, rate);
        CalcBillTotals(ctx, bill);
        showTotals();
        refreshLines();
        // Set last, so that if applying the discount throws, the mode is still 0 and the rate can
        // be entered again.
        ctx.DiscountMode = 1;
    }
}

// Function keys -------------------------------------------------------------------------------

void TfrmQTSale::ShoppingGuide() {
    // The guide is kept in three places that have to agree: the bill's header, the label and
    // ctx.CurrentGuide. Leaving the dialog without a result, or a number that finds no guide,
    // changes none of them.
    TfrmSelectEmployee dialog(ctx, this);
    dialog.exec();
    if (!dialog.blnSave || dialog.strResult.isEmpty())
        return;
    GuideInfo guide;
    if (!FindGuideByNo(ctx, dialog.strResult, guide) || bill.dtsMain.isEmpty())
        return;
    bill.dtsMain.setValue(0, QStringLiteral("EmployeeNo"), guide.EmployeeNo);
    lblEmployee->setText(guide.EmployeeName);
    ctx.CurrentGuide = guide;
}

void TfrmQTSale::WholeBillDiscount() {
    // Either kind of running discount blocks this key, while LineDiscount is blocked only by a
    // whole-bill one.
    if (ctx.DiscountMode != 0) {
        ShowHint(ctx,
                 QStringLiteral("Tt is abating all goods of the bill, single goods can not be abated !"));
        return;
    }
    if (!hasRight(8)) {
        ShowHint(ctx, QStringLiteral("You are not authorized to discount!"));
        return;
    }
    // The key only prepares the entry: nothing is discounted until discountLeave accepts the
    // figure and finds purpose 1.
    discountPurpose = 1;
    blnGoodsFocus = false;
    focusField(suiEdtDiscount);
}

void TfrmQTSale::MemberCard() {
    // A card can be attached only while the bill has no lines, so it has to come before the first
    // scan.
    if (hasLines()) {
        ShowHint(ctx, CardAttachRefusal(bill.dtsDetail.rowCount()));
        return;
    }
    TfrmSelectCards dialog(ctx, this);
    dialog.exec();
    if (!dialog.blnSave || ctx.CurrentCard.CardCode.isEmpty() || bill.dtsMain.isEmpty())
        return;
    bill.dtsMain.setValue(0, QStringLiteral("CardCode"), ctx.CurrentCard.CardCode);
    lblCardCode->setText(ctx.CurrentCard.CardCode);
    lblPriceType->setText(ctx.CurrentCard.SalesType);
    // For these two sales types the card's rate is put into the discount field as if it had been
    // typed for the whole bill, and the next scan reads it there.
    if (ctx.CurrentCard.SalesType == CardText::TotalConsumption ||
        ctx.CurrentCard.SalesType == CardText::UserDefined) {
        suiEdtDiscount->setText(GeneralNumber(ctx.CurrentCard.Discount));
        discountPurpose = 1;
    } else {
        // A card chosen before may have left its rate here: this card gives none.
        suiEdtDiscount->setText(QStringLiteral("100"));
    }
}

void TfrmQTSale::ChangePrice() {
    if (!hasRight(9)) {
        ShowHint(ctx, QStringLiteral("Sorry,You are not authorized to modify selling price!"));
        return;
    }
    // The cursor moves to the price field for goods still to be scanned; the price of a line
    // already on the bill is changed in the grid.
    blnGoodsFocus = false;
    focusField(suiEdtPrice);
}

void TfrmQTSale::LineDiscount() {
    if (ctx.DiscountMode == 1) {
        ShowHint(ctx,
                 QStringLiteral("It is abating all goods of the bill, single goods can not be abated !"));
        return;
    }
    if (!hasRight(8)) {
        ShowHint(ctx, QStringLiteral("Sorry,You are not authorized to discount!"));
        return;
    }
    // Purpose 2 makes discountLeave keep the rate for the next goods instead of applying it to the
    // lines already there.
    discountPurpose = 2;
    blnGoodsFocus = false;
    focusField(suiEdtDiscount);
}

void TfrmQTSale::Present() {
    if (!hasLines())
        return;
    if (!hasRight(11)) {
        ShowHint(ctx, QStringLiteral("Sorry,You are not authorized to present!"));
        return;
    }
    RecordSet& lines = bill.dtsDetail;
    // The record cursor may stand behind the last line; then the last line is meant. With 3 lines
    // and the cursor at the end, row 2 is used. The hasLines check above keeps this from becoming
    // -1.
    const int row = lines.eof() ? lines.rowCount() - 1 : lines.currentRow();
    const QString present = QStringLiteral("[Present]");
    // The line stays on the bill with its quantity. Name and memo carry the mark, and the price
    // has to be 0 before the totals are calculated.
    lines.setValue(row, QStringLiteral("GoodsNAme"),
                   lines.value(row, QStringLiteral("GoodsNAme")).toString() + present);
    lines.setValue(row, QStringLiteral("Memo"), present);
    lines.setValue(row, QStringLiteral("Price"), 0.0);
    CalcBillTotals(ctx, bill);
    showTotals();
    refreshLines();
}

// Shared by halting, deleting and a finished payment. The number is fetched last because startBill
// can throw or run into the network fall-back; by then the old lines and the discount, card and
// guide display have been dealt with, so a failure there does not bring the old bill back.
void TfrmQTSale::StartNextBill() {
    ClearBillLines(bill);
    refreshLines();
    ctx.ResetBillState();
    ClearLblEdtValue();
    lblEmployee->clear();
    focusGoods();
    startBill();
}

void TfrmQTSale::HaltCurrentBill() {
    if (!hasLines())
        return;
    if (ask(ctx, QStringLiteral("Hint"), QStringLiteral("Are you sure to halt the bill?")) != Answer::Yes)
        return;
    if (!hasBillNo()) {
        ShowHint(ctx, QStringLiteral("Getting the bill No. failed!"));
        return;
    }
    // The screen is cleared only once HaltBill reports success; otherwise the lines stay and the
    // cashier can try again.
    if (HaltBill(ctx, bill))
        StartNextBill();
}

void TfrmQTSale::TakeBackHaltBill() {
    // The halted bill is loaded into the same bill object as the one on the screen, so there must
    // be no lines in it.
    if (hasLines()) {
        ShowHint(ctx, QStringLiteral("It is selling, you can not get the halt bill!"));
        return;
    }
    DialogHaltBillPicker picker(ctx, this);
    if (!TakeHaltBill(ctx, bill, intSerialNo, picker))
        return;
    // The guide is cleared before the lookup because the halted bill may name none, or one that is
    // not found; the guide of an earlier bill would otherwise stay on it.
    lblEmployee->clear();
    ctx.CurrentGuide = {};
    lblOrderNo->setText(bill.dtsMain.value(0, QStringLiteral("OrderNo")).toString());
    const QString employeeNo = bill.dtsMain.value(0, QStringLiteral("EmployeeNo")).toString();
    GuideInfo guide;
    if (!employeeNo.isEmpty() && FindGuideByNo(ctx, employeeNo, guide)) {
        lblEmployee->setText(guide.EmployeeName);
        ctx.CurrentGuide = guide;
    }
    CalcBillTotals(ctx, bill);
    showTotals();
    refreshLines();
}

void TfrmQTSale::Gathering() {
    if (!hasLines()) {
        ShowHint(ctx, QStringLiteral("The empty list can't accept the payment! "));
        return;
    }
    if (!hasBillNo()) {
        ShowHint(ctx, QStringLiteral("Getting the bill No. failed!"));
        return;
    }
    focusGoods();
    // Calculated afresh just before payment, since the amount handed to the card dialog is read
    // from the header.
    CalcBillTotals(ctx, bill);
    showTotals();
    double cardPart = 0, cashPart = 0;
    // Only a card of kind 2 goes through the card dialog first; in the other cases the payment
    // dialog starts with both parts at 0. Cancelling the card dialog ends the payment with the
    // lines untouched.
    if (!ctx.CurrentCard.CardCode.isEmpty() && ctx.CurrentCard.CardKind == 2) {
        TfrmCardPay cardPay(ctx, this);
        cardPay.fltRealAmount = bill.dtsMain.value(0, QStringLiteral("Amount")).toDouble();
        cardPay.exec();
        if (!cardPay.blnOK)
            return;
        cardPart = cardPay.fltCardAmount;
        cashPart = cardPay.fltCashAmount;
    }
    TfrmQTXSPay pay(ctx, bill, this);
    pay.CardPayAmount = cardPart;
    pay.CashAmount = cashPart;
    // A server lost during payment takes the same fall-back as one lost during a key. The hook may
    // hold this screen's pointer because the dialog is local and ends first.
    pay.onNetworkFault = [this] { NetworkFault(); };
    pay.exec();
    if (!pay.blnFinish)
        return;
    // The bill before in the screen's one format for amounts, not as the payment fields wrote them.
    const double due = bill.dtsMain.value(0, QStringLiteral("RealAmount")).toDouble();
    // The figures are copied out first, as StartNextBill resets the bill state and the screen's
    // fields. The labels are filled after it, so they show the finished sale while the next bill
    // is rung up.
    const double received = ctx.LastReceivedAmount, change = ctx.LastChangeAmount;
    StartNextBill();
    lblPRealAmount->setText(amountText(due));
    lblPClientAmount->setText(amountText(received));
    lblPChangeAmount->setText(amountText(change));
}

// Ctrl keys ------------------------------------------------------------------------------------

void TfrmQTSale::TakeCash() {
    if (!hasRight(13)) {
        ShowHint(ctx, QStringLiteral("Sorry,You are not authorized to open cash drawer !"));
        return;
    }
    TfrmRootInput input(ctx, this);
    input.setWindowTitle(QStringLiteral("Take cash fron cash drawer"));
    input.lblMsg->setText(QStringLiteral("Amount"));
    input.intDataType = 3;
    input.exec();
    if (!input.blnSave)
        return;
    double amount = 0;
    // An empty refusal means that the text was a valid amount, now stored in the second argument.
    const QString refusal = PositiveAmountRefusal(input.strResult, amount);
    if (!refusal.isEmpty()) {
        ShowHint(ctx, refusal);
        return;
    }
    // The amount is booked on the shift before the drawer opens: if the booking throws, the drawer
    // stays shut.
    AddShiftAmount(ctx, ctx.Shift.OnOverOrderNo, QStringLiteral("GetAmount"), false, amount);
    OpenCashBox(ctx);
}

void TfrmQTSale::DeleteBill() {
    // The question comes for a bill without lines too. Going on then still starts a new bill,
    // which gives another chance to get a number if the last attempt failed.
    if (ask(ctx, QStringLiteral("Hint"), QStringLiteral("Are you sure to delete this bill?")) != Answer::Yes)
        return;
    StartNextBill();
}

void TfrmQTSale::Lock() {
    LockTill(ctx, this);
}

void TfrmQTSale::Upload() {
    if (ctx.Mode != WorkMode::LinkedNet) {
        ShowHint(ctx,
                 QStringLiteral("You should up-sent the data under the [linked-net sale] mode! Switch to "
                                "the [linked-net sale] mode."));
        return;
    }
    UploadBesideScreen(ctx);
}

void TfrmQTSale::OpenSecondScreen() {
    // The QPointer turns null when the window is destroyed elsewhere, and deleting null does
    // nothing, so the first opening needs no special case.
    delete secondScreen; // a screen opened before gives way to the new one
    secondScreen = new TfrmDoubelScreen(ctx, this);
    secondScreen->show();
}

void TfrmQTSale::Download() {
    if (ctx.Mode != WorkMode::LinkedNet) {
        ShowHint(ctx, QStringLiteral("You should download the basic data under the [linked-net sale] mode."));
        return;
    }
    TfrmDownloadOptions options(ctx, this);
    options.exec();
}

void TfrmQTSale::DesignReceipt() {
    PrinterReportEngine engine(ctx, this);
    DesignReceiptTemplate(ctx, engine, bill.dtsMain, bill.dtsDetail);
}

void TfrmQTSale::SwitchMode() {
    // When the switch does not happen, the display stays as it is. Data waiting on the till is
    // sent only on arriving in the linked mode, not on leaving it.
    if (!SwitchWorkMode(ctx))
        return;
    showWorkMode();
    if (ctx.Mode == WorkMode::LinkedNet)
        UploadWaitingData(ctx);
}

void TfrmQTSale::Help() {
    for (const QString& folder : {ctx.HomeDir, QCoreApplication::applicationDirPath()}) {
        const QString path = QDir(folder).filePath(helpFileName);
        // The hook is tested before the call because calling an empty std::function throws. A
        // viewer that reports false lets the loop try the next folder.
        if (QFileInfo(path).isFile() && openHelpFile && openHelpFile(path))
            return;
    }
    // No help file or no viewer for it (a bare till has none): the key list inside the program.
    TfrmKeyList keys(this);
    keys.exec();
}

void TfrmQTSale::ShowTaskbar() {
    // Minimising every window of the program uncovers the desktop's taskbar.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isWindow())
            window->showMinimized();
}

bool TfrmQTSale::exitConfirmed() {
    return ask(ctx, QString(), QStringLiteral(" Are you sure to exit the Front sales system?")) ==
           Answer::Yes;
}

void TfrmQTSale::AskExit() {
    // The qualified call goes straight to QDialog's own reject, past any override in the classes
    // between.
    if (exitConfirmed())
        QDialog::reject();
}

void TfrmQTSale::closeEvent(QCloseEvent* event) {
    // The window's close (its button, Alt+F4 through the window manager) asks what Esc asks: the
    // bill on the screen would go with the window.
    if (isVisible() && !exitConfirmed()) {
        // An ignored close event keeps the window open. A window that is not visible is closed
        // without the question.
        event->ignore();
        return;
    }
    TfrmRootFullSreen::closeEvent(event);
}

// The lines grid -------------------------------------------------------------------------------

void TfrmQTSale::setGridColumnEditable(const char* field, bool editable) {
    // Field names are compared without regard to case, and a field the grid does not show changes
    // nothing.
    const auto& columns = dbgDetail->recordModel()->gridColumns();
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c].field.compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
            dbgDetail->recordModel()->setColumnReadOnly(c, !editable);
}

void TfrmQTSale::GridEditMode(GridMode mode) {
    // While this flag is down, dbgDetailExit puts the focus back into the grid; Enter or Tab in
    // gridKey raises it again to let the cashier out.
    blnGoodsFocus = false;
    setGridColumnEditable("Quantity", mode != GridMode::Memo);
    // The right is asked only in the mode that needs it. Without it the column stays read-only:
    // the cursor still goes to the cell, but no editor opens.
    setGridColumnEditable("Price", mode == GridMode::Price && hasRight(9));
    setGridColumnEditable("Discount", mode == GridMode::Discount && hasRight(8));
    setGridColumnEditable("Memo", mode == GridMode::Memo);
    const char* target = mode == GridMode::Quantity   ? "Quantity"
                         : mode == GridMode::Price    ? "Price"
                         : mode == GridMode::Discount ? "Discount"
                                                      : "Memo";
    const int row = dbgDetail->recordModel()->viewRow(bill.dtsDetail.eof() ? bill.dtsDetail.rowCount() - 1
                                                                           : bill.dtsDetail.currentRow());
    const auto& columns = dbgDetail->recordModel()->gridColumns();
    QModelIndex cell;
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c].field.compare(QLatin1String(target), Qt::CaseInsensitive) == 0)
            cell = dbgDetail->recordModel()->index(qMax(0, row), c);
    if (cell.isValid())
        dbgDetail->setCurrentIndex(cell);
    dbgDetail->setFocus();
    // The cell opens its editor at once, its value selected: the cashier sees where the keys go.
    if (cell.isValid() && (cell.flags() & Qt::ItemIsEditable))
        dbgDetail->edit(cell);
}

// True means the key was used up here; false leaves it to the other handlers.
bool TfrmQTSale::gridKey(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Delete:
        if (event->modifiers() & Qt::ControlModifier)
            return false;
        if (!hasLines())
            return false;
        if (QApplication::focusWidget() != dbgDetail) {
            // The editor an edit mode opened takes Del once the cashier typed in it; untouched, Del
            // still removes the line, as it does in the grid.
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            if (!editor || editor->isModified())
                return false;
            // The editor is closed without committing, so its value is dropped. The direct
            // connection finishes this before the row is removed. The slot is called by name
            // because it is protected in Qt's item view.
            QMetaObject::invokeMethod(
                dbgDetail, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
            dbgDetail->setFocus();
        }
        {
            // This is the row in the record set, not the displayed one, since removeRow counts in
            // the record set; a negative value means no line is chosen.
            const int row = dbgDetail->currentRecordRow();
            if (row >= 0) {
                bill.dtsDetail.removeRow(row);
                refreshLines();
            }
        }
        return true;
    case Qt::Key_F7:
        // hasRight can throw, so the key runs under guarded. A missing right also locks the column
        // again if it was open.
        guarded([this] {
            const bool allowed = hasRight(9);
            if (!allowed)
                ShowHint(ctx, QStringLiteral("Sorry,You are not authorized to modify selling price!"));
            setGridColumnEditable("Price", allowed);
        });
        return true;
    case Qt::Key_F8:
        guarded([this] {
            const bool allowed = hasRight(8);
            if (!allowed)
                ShowHint(ctx, QStringLiteral("Sorry,You are not authorized to discount!"));
            setGridColumnEditable("Discount", allowed);
        });
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const auto& columns = dbgDetail->recordModel()->gridColumns();
        const int column = dbgDetail->currentIndex().column();
        // Without a current cell the column is -1 and the field name stays empty, so the key falls
        // through to the normal handling, as it does in a column that is not edited.
        const QString field = column >= 0 && column < columns.size() ? columns[column].field : QString();
        static const QStringList editColumns{QStringLiteral("Quantity"), QStringLiteral("Price"),
                                             QStringLiteral("Discount"), QStringLiteral("Memo")};
        if (!editColumns.contains(field, Qt::CaseInsensitive))
            return false;
        // An open editor stores its value first (its hints may show), then the grid is left.
        QWidget* editor = QApplication::focusWidget();
        if (editor && editor != dbgDetail) {
            // Commit has to come before close, or the typed value would be lost; both run at once,
            // so the totals in dbgDetailExit already include it.
            QMetaObject::invokeMethod(dbgDetail, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
            QMetaObject::invokeMethod(
                dbgDetail, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
        }
        blnGoodsFocus = true;
        guarded([this] { dbgDetailExit(); });
        return true;
    }
    default:
        return false;
    }
}

void TfrmQTSale::dbgDetailExit() {
    // With the flag down an edit mode is still running, so losing the focus does not end it.
    if (!blnGoodsFocus) {
        dbgDetail->setFocus();
        return;
    }
    CalcBillTotals(ctx, bill);
    showTotals();
    // The four columns are locked again, so a line can be edited only after the next edit key
    // opens one.
    for (const char* field : {"Quantity", "Price", "Discount", "Memo"})
        setGridColumnEditable(field, false);
    refreshLines();
    inLeaveCheck = true; // the focus moving home is this exit, not another one
    auto done = qScopeGuard([this] { inLeaveCheck = false; });
    focusField(suiEdtGoods); // its text selected, so the next scan replaces it
}
