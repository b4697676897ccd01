/*
 * Lets the cashier choose one halted bill: the upper grid holds the bills, the lower one the lines
 * of whichever bill is current. Showing the dialog clears the earlier result and reads the bills;
 * a change of the current row reads that bill's lines afresh. Enter or a double click on a bill
 * copies its number and its shopping guide's number into public fields, sets blnSave and closes
 * the dialog. DialogHaltBillPicker wraps this in one call that runs the dialog and hands those
 * fields back.
 */
#include "uHaltSaleOrder.h"

#include "config/Failure.h"
#include "data/StoredDate.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/DbGrid.h"

#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// The bill's date as the other lists show it, whichever engine stored it.
class DateTimeDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        const QDateTime date = StoredDateTime(value);
        // A value that is no valid date falls back to the base class, so its stored text stays
        // visible instead of turning blank.
        return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                              : QStyledItemDelegate::displayText(value, locale);
    }
};

} // namespace

TfrmHaltSaleOrder::TfrmHaltSaleOrder(TerminalContext& ctx, QWidget* parent)
    : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmHaltSaleOrder"));
    setWindowTitle(QStringLiteral("Get halt bill"));
    dbgMain = new DbGrid(this);
    dbgMain->setObjectName(QStringLiteral("dbgMain"));
    dbgDetail = new DbGrid(this);
    dbgDetail->setObjectName(QStringLiteral("dbgDetail"));
    for (DbGrid* grid : {dbgMain, dbgDetail})
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The lines are for viewing only: neither Tab nor a click moves the keyboard off the bills,
    // where FormKeyDown needs it for Enter to pick.
    dbgDetail->setFocusPolicy(Qt::NoFocus);
    // A view does not take ownership of a column delegate, so the dialog is its parent and keeps
    // it alive.
    dateDelegate = new DateTimeDelegate(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dbgMain, 1);
    layout->addWidget(dbgDetail, 1);
    resize(760, 480);
    connect(dbgMain, &QAbstractItemView::doubleClicked, this, [this] { pick(); });
    // This follows the selection model the grid has now; a grid given another model later would
    // get a new one and the connection would stay on the old.
    connect(dbgMain->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { showLinesOfCurrentBill(); });
}

void TfrmHaltSaleOrder::FormShow() {
    blnSave = false;
    strHalOrderNo.clear();
    strEmployeeNo.clear();
    try {
        // The left joins keep a bill whose cashier or guide has no record. If the read fails, the
        // assignment does not happen: bills stays as it was and the grid is still set up on it.
        bills = RecordSet::Open(
            ctx.dm.conClient(),
            QStringLiteral("SELECT a.*, b.CashierName, c.EmployeeName FROM QTHalSaleORder a LEFT JOIN "
                           "QTCashier b ON a.CashierNo = b.CashierNo LEFT JOIN JBEmployee c ON "
                           "a.EmployeeNo = c.EmployeeNo ORDER BY a.OrderNo"));
    } catch (const Failure& e) {
        ShowBox(ctx, QStringLiteral("Error"), e.message(), MessageIcon::Error);
    }
    dbgMain->setRecordSet(&bills, {{QStringLiteral("OrderNo"), QStringLiteral("Bill No")},
                                   {QStringLiteral("OrderDate"), QStringLiteral("Bill Date")},
                                   {QStringLiteral("CashierName"), QStringLiteral("Cashier")},
                                   {QStringLiteral("EmployeeName"), QStringLiteral("Shopping Guide")},
                                   {QStringLiteral("Amount"), QStringLiteral("Amount"), true, false,
                                    ctx.ShopOpts.AmountPoint}});
    // Column 1 is OrderDate in the list above; the number has to follow if the columns are
    // reordered.
    dbgMain->setItemDelegateForColumn(1, dateDelegate);
    FitGridToWindow(dbgMain, 3); // the bill numbers and dates whole
    // Called outright as well as through the row signal: with no bills there may be no row change,
    // and the lower grid would get no columns.
    showLinesOfCurrentBill();
    dbgMain->setFocus();
}

void TfrmHaltSaleOrder::showLinesOfCurrentBill() {
    const int row = dbgMain->currentRecordRow();
    const QString orderNo = row >= 0 ? bills.value(row, QStringLiteral("OrderNo")).toString() : QString();
    // Emptied before the query, so a failed read or a missing bill number shows no lines rather
    // than those of the bill selected before.
    lines = RecordSet();
    if (!orderNo.isEmpty()) {
        try {
            lines = RecordSet::Open(
                ctx.dm.conClient(),
                QStringLiteral("SELECT a.*, b.GoodsCode, b.GoodsName, b.BarCode, b.BaseUnit, b.Model "
                               "FROM QTHalSaleOrderDetail a LEFT JOIN JBGoods b ON a.GoodsNo = "
                               "b.GoodsNo WHERE a.OrderNo = ? ORDER BY a.SerialNo"),
                {orderNo});
        } catch (const Failure& e) {
            ShowBox(ctx, QStringLiteral("Error"), e.message(), MessageIcon::Error);
        }
    }
    dbgDetail->setRecordSet(
        &lines, {{QStringLiteral("SerialNo"), QStringLiteral("Item")},
                 {QStringLiteral("GoodsCode"), QStringLiteral("Goods Code")},
                 {QStringLiteral("BarCode"), QStringLiteral("Bar Code")},
                 {QStringLiteral("GoodsName"), QStringLiteral("Goods Name")},
                 {QStringLiteral("Price"), QStringLiteral("Price")},
                 {QStringLiteral("Discount"), QStringLiteral("Disc")},
                 {QStringLiteral("Quantity"), QStringLiteral("Qty")},
                 {QStringLiteral("Amount"), QStringLiteral("Amount"), true, false, ctx.ShopOpts.AmountPoint},
                 {QStringLiteral("Memo"), QStringLiteral("Memo")}});
    FitGridToWindow(dbgDetail, 3);
}

void TfrmHaltSaleOrder::pick() {
    const int row = dbgMain->currentRecordRow();
    if (row < 0)
        return;
    strHalOrderNo = bills.value(row, QStringLiteral("OrderNo")).toString();
    strEmployeeNo = bills.value(row, QStringLiteral("EmployeeNo")).toString();
    // A row without a bill number is not accepted: the dialog stays open and blnSave stays false.
    if (strHalOrderNo.isEmpty())
        return;
    blnSave = true;
    accept();
}

bool TfrmHaltSaleOrder::FormKeyDown(QKeyEvent* event) {
    if (IsEnterKey(event) && focusWidget() == dbgMain) {
        pick();
        return true;
    }
    return TfrmRootDialog::FormKeyDown(event);
}

// Both strings are written even when the cashier cancels, so the caller has to go by the returned
// flag and not by their contents.
bool DialogHaltBillPicker::pick(QString& orderNo, QString& employeeNo) {
    TfrmHaltSaleOrder dialog(ctx, parent);
    dialog.exec();
    orderNo = dialog.strHalOrderNo;
    employeeNo = dialog.strEmployeeNo;
    return dialog.blnSave;
}
