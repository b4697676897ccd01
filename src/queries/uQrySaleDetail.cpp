/*
 * Lists one shop's bills between two dates in an upper grid and the lines of the highlighted bill
 * in a lower one, with export and printing. FormShow and the Search button both go through
 * openBills, which fills the upper grid while blnShow holds back row tracking, then loads the
 * lines itself. Later cursor moves and clicks reach showLines through billMoved. showLines records
 * the number, guide and card of the bill it loaded: billMoved compares the number to skip a
 * reload, and printBill passes the guide and card to the report, so these fields have to change
 * together with the lower grid.
 */
#include "uQrySaleDetail.h"

#include "BillPrint.h"
#include "Lookups.h"
#include "bill/Bill.h"
#include "devices/uReportDesign.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"
#include "ui/QueryGrid.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <limits>

namespace {

// The fixed format keeps year, month and day in the same order, with leading zeros, whatever the
// system locale.
QDateEdit* dateField(QWidget* parent, const char* name) {
    auto* field = new QDateEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    field->setCalendarPopup(true);
    return field;
}

// Amounts in one format on the screen, the bill's amount decimals; footers too.
QList<LookupColumn> billColumns(int amountDecimals) {
    return {
        {QStringLiteral("OrderNo"), QStringLiteral("Bill No.")},
        {QStringLiteral("OrderDate"), QStringLiteral("Bill Date"), LookupColumn::Date},
        {QStringLiteral("CashierName"), QStringLiteral("Cashier")},
        {QStringLiteral("EmployeeName"), QStringLiteral("Guide")},
        {QStringLiteral("CardCode"), QStringLiteral("Card Id")},
        {QStringLiteral("Qty"), QStringLiteral("Qty"), LookupColumn::Number, true},
        {QStringLiteral("Amount"), QStringLiteral("Amount"), LookupColumn::Number, true, amountDecimals},
        {QStringLiteral("AdjustAmount"), QStringLiteral("Decimal deduction"), LookupColumn::Number, true,
         amountDecimals},
        {QStringLiteral("RealAmount"), QStringLiteral("Received Amount"), LookupColumn::Number, true,
         amountDecimals},
        {QStringLiteral("Memo"), QStringLiteral("Memo")},
    };
}

QList<LookupColumn> lineColumns(int amountDecimals) {
    return {
        {QStringLiteral("GoodsCode"), QStringLiteral("Goods Code")},
        {QStringLiteral("BarCode"), QStringLiteral("Bar Code")},
        {QStringLiteral("GoodsName"), QStringLiteral("Goods Name")},
        {QStringLiteral("Model"), QStringLiteral("Model")},
        {QStringLiteral("BaseUnit"), QStringLiteral("Unit")},
        {QStringLiteral("Quantity"), QStringLiteral("Qty"), LookupColumn::Number, true},
        {QStringLiteral("OrigPrice"), QStringLiteral("Standard Price"), LookupColumn::Number},
        {QStringLiteral("Price"), QStringLiteral("Price"), LookupColumn::Number},
        {QStringLiteral("Discount"), QStringLiteral("Discount"), LookupColumn::Number},
        {QStringLiteral("Amount"), QStringLiteral("Amount"), LookupColumn::Number, true, amountDecimals},
        {QStringLiteral("Memo"), QStringLiteral("Memo")},
    };
}

} // namespace

// Builds, lays out and connects the controls but reads no bills: the dates are set and the first
// query runs in FormShow.
TfrmQrySaleDetail::TfrmQrySaleDetail(TerminalContext& ctx, QWidget* parent) : TfrmLookup(ctx, parent) {
    setObjectName(QStringLiteral("TfrmQrySaleDetail"));
    setWindowTitle(QStringLiteral("Pos Bill list"));
    dtBeginDate = dateField(this, "dtBeginDate");
    dtEndDate = dateField(this, "dtEndDate");
    edtOrderNo = MakeEdit(this, "edtOrderNo");
    edtCasherName = MakeEdit(this, "edtCasherName");
    edtEmployeeName = MakeEdit(this, "edtEmployeeName");
    suiBtQuery = MakeButton(this, "suiBtQuery", QStringLiteral("Search"));
    dbgMain = makeGrid("dbgMain");
    dbgMain->setColumns(billColumns(BillAmountDecimals(ctx)));
    dbgDetail = makeGrid("dbgDetail");
    dbgDetail->setColumns(lineColumns(BillAmountDecimals(ctx)));
    // The column stays defined and is merely hidden, so it can be switched on again by its field
    // name.
    dbgDetail->setColumnShown(QStringLiteral("OrigPrice"), false);
    lblStatus = makeStatusLabel();
    btnExportMain = MakeButton(this, "btnExportMain", QStringLiteral("Export main"));
    btnExportDetail = MakeButton(this, "btnExportDetail", QStringLiteral("Export detail"));
    btnPrint = MakeButton(this, "btnPrint", QStringLiteral("Print"));
    btnClose = MakeButton(this, "btnClose", QStringLiteral("Close(F9)"));

    QHBoxLayout* filters = filterRow({{QStringLiteral("Beginning Date"), dtBeginDate},
                                      {QStringLiteral("Ending Date"), dtEndDate},
                                      {QStringLiteral("Bill No."), edtOrderNo},
                                      {QStringLiteral("Cashier"), edtCasherName},
                                      {QStringLiteral("Shopping Guide"), edtEmployeeName}},
                                     suiBtQuery);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(dbgMain);
    splitter->addWidget(dbgDetail);
    QHBoxLayout* status = bottomRow(QStringLiteral("Current work mode\uFF1A"), lblStatus,
                                    {btnExportMain, btnExportDetail, btnPrint, btnClose});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    // The stretch of 1 gives the two grids the spare height, while the filter and status rows keep
    // theirs.
    layout->addWidget(splitter, 1);
    layout->addLayout(status);
    resize(980, 620);

    connect(suiBtQuery, &QPushButton::clicked, this, [this] { suiBtQueryClick(); });
    // Qt gives a view a new selection model when its model is set, so this connection has to come
    // after the grid has its model and is lost if that model is replaced later.
    connect(dbgMain->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { billMoved(); });
    // A click on the bill already under the cursor shows its lines too (a list of one bill has no
    // other row to move to).
    connect(dbgMain, &QAbstractItemView::clicked, this, [this] { billMoved(); });
    connect(btnExportMain, &QPushButton::clicked, this, [this] { exportGrid(dbgMain); });
    connect(btnExportDetail, &QPushButton::clicked, this, [this] { exportGrid(dbgDetail); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { printBill(false); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// The dates are set before openBills because it reads them back from the fields. The range covers
// two days: opened on the 10th, it runs from the 9th to the 10th.
void TfrmQrySaleDetail::FormShow() {
    checkRight(4);
    dbgMain->setFooterVisible(true);
    dbgDetail->setFooterVisible(true);
    lblStatus->setText(workModeText());
    const QDate today = QDate::currentDate();
    dtBeginDate->setDate(today.addDays(-1));
    dtEndDate->setDate(today);
    openBills(false);
}

// Without withTexts the three text filters stay empty, whatever the fields hold, and the dates
// alone narrow the list.
void TfrmQrySaleDetail::openBills(bool withTexts) {
    BillListFilter filter{dtBeginDate->date(), dtEndDate->date(), {}, {}, {}};
    if (withTexts) {
        filter.orderNo = edtOrderNo->text();
        filter.cashierName = edtCasherName->text();
        filter.employeeName = edtEmployeeName->text();
    }
    // Filling the grid can move its current row and so call billMoved. The flag makes that call
    // return at once, and it is down again before the lines are loaded below.
    blnShow = true;
    const bool opened =
        guarded([&] { dbgMain->open(BillListQuery(ctx.workConnection(), ctx.TerminalShop.ShopNo, filter)); });
    blnShow = false;
    // The lines are always those of the highlighted bill, also right after a search or the show.
    if (opened)
        showLinesOfCurrentBill();
    // Once a search: scrolling reads more pages of it without asking again.
    QString archived;
    // The lookup covers the same dates as the list and is skipped when the list failed to open; if
    // the lookup itself fails, no hint appears.
    if (opened && guarded([&] {
            archived = ArchivedMonthsHint(ctx.workConnection(), filter.beginDate, filter.endDate);
        }) &&
        !archived.isEmpty())
        ShowHint(ctx, archived);
}

void TfrmQrySaleDetail::suiBtQueryClick() {
    if (!dtBeginDate->date().isValid() || !dtEndDate->date().isValid()) {
        ShowHint(ctx, QStringLiteral("Please choose the beginning date and ending date!"));
        return;
    }
    openBills(true);
}

// A click on another row can arrive twice, first as a row change and then as a click. With bill
// A's lines shown, clicking bill B loads B on the row change; the click then finds B in
// linesOrderNo and returns.
void TfrmQrySaleDetail::billMoved() {
    if (blnShow)
        return;
    const int row = dbgMain->currentIndex().row();
    QueryModel* bills = dbgMain->queryModel();
    const QString orderNo = bills->value(row, QStringLiteral("OrderNo")).toString();
    if (orderNo.isEmpty() || orderNo == linesOrderNo)
        return;
    showLines(row);
}

// Unlike billMoved, this does not compare with linesOrderNo, so a repeated search reads the lines
// again even when the same bill is highlighted.
void TfrmQrySaleDetail::showLinesOfCurrentBill() {
    const int row = dbgMain->currentIndex().row();
    if (row >= 0 && !dbgMain->queryModel()->value(row, QStringLiteral("OrderNo")).toString().isEmpty()) {
        showLines(row);
        return;
    }
    // No bill highlighted (none found): no lines either.
    dbgDetail->queryModel()->close();
    // Left in place, the guide and card of the earlier bill would go into a report printed with no
    // lines.
    linesOrderNo.clear();
    linesEmployeeNo.clear();
    linesCardCode.clear();
}

// EmployeeNo is no column of the grid, so the bill query has to supply it for the report even
// though it is not displayed.
void TfrmQrySaleDetail::showLines(int row) {
    QueryModel* bills = dbgMain->queryModel();
    const QString orderNo = bills->value(row, QStringLiteral("OrderNo")).toString();
    if (guarded([&] { dbgDetail->open(BillLinesQuery(ctx.workConnection(), orderNo)); })) {
        // Set after a successful open: when loading fails, the old number stays, so another click
        // on the same row tries again instead of being skipped.
        linesOrderNo = orderNo;
        linesEmployeeNo = bills->value(row, QStringLiteral("EmployeeNo")).toString();
        linesCardCode = bills->value(row, QStringLiteral("CardCode")).toString();
    }
}

// Prints or designs with the lines of the lower grid's query and the guide and card recorded by
// showLines, not with the upper grid's current row. With no bill shown, the template still runs,
// with no rows.
void TfrmQrySaleDetail::printBill(bool design) {
    guarded([&] {
        PrinterReportEngine printer(ctx, this);
        // The printer engine lives on the stack for this call; an engine set in reportEngine takes
        // its place and stays owned by whoever set it.
        ReportEngine& engine = reportEngine ? *reportEngine : printer;
        const QueryModel* lines = dbgDetail->queryModel();
        // Fetches from row 0 with the largest int as the limit, so the report does not depend on
        // how far the grid was scrolled.
        const RecordSet rows =
            lines->query().isValid() ? lines->query().fetch(0, std::numeric_limits<int>::max()) : RecordSet();
        const ReportVariables variables =
            BillReportVariables(ctx, ctx.workConnection(), linesEmployeeNo, linesCardCode);
        if (design)
            DesignReportTemplate(ctx, engine, BillListTemplate, variables, rows);
        else
            PrintReportTemplate(ctx, engine, BillListTemplate, variables, rows);
    });
}

// Returns true for the keys dealt with here and false for the rest. F9 closes whatever modifiers
// are held, while the designer needs its exact combination.
bool TfrmQrySaleDetail::FormKeyDown(QKeyEvent* event) {
    // This screen keeps its keys to itself: Enter and the arrows act in the control, and Esc does not
    // close it. F9 does, as Close does: a till without a window manager has no title bar to close it.
    if (event->key() == Qt::Key_Escape)
        return true;
    if (event->key() == Qt::Key_F9) {
        reject();
        return true;
    }
    // Other modifier bits, such as the keypad's, are masked out before the comparison. Shift is
    // kept in, so Ctrl+Alt+Shift+Y does not open the designer.
    const auto modifiers = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (event->key() == Qt::Key_Y && modifiers == (Qt::ControlModifier | Qt::AltModifier)) {
        printBill(true);
        return true;
    }
    return false;
}
