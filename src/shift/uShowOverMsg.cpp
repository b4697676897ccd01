/*
 * Closes the current shift as soon as the screen is shown, then displays the nine figures that
 * HandOverShift returns and offers to print them. The closed row stays in dtsOVerMsg, which feeds
 * the report template, while the plain-text print is built from the labels, so FormShow has to run
 * before either. Drawer and printer work goes through deviceStep, which turns a Failure into an
 * error box and lets the screen carry on.
 */
#include "uShowOverMsg.h"

#include "Shift.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "devices/CashBox.h"
#include "devices/Receipt.h"
#include "devices/ReportTemplate.h"
#include "devices/uReportDesign.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString hardware = QStringLiteral("HardWareSet");

QLabel* valueLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setMinimumWidth(180); // the values arrive after the screen is laid out
    return label;
}

} // namespace

TfrmShowOverMsg::TfrmShowOverMsg(TerminalContext& ctx, QWidget* parent) : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmShowOverMsg"));
    setWindowTitle(QStringLiteral("Hand over mesage"));
    auto* form = new QFormLayout;
    auto row = [&](const QString& caption, const char* name) {
        QLabel* value = valueLabel(this, name);
        form->addRow(caption, value);
        return value;
    };
    lblCashierName = row(QStringLiteral("Cashier："), "lblCashierName");
    lblOnAmount = row(QStringLiteral("Cashbox amount while taking over:"), "lblOnAmount");
    lblSaleAmount = row(QStringLiteral("Total sales amount:"), "lblSaleAmount");
    lblCashAmount = row(QStringLiteral("Cash:"), "lblCashAmount");
    lblBankAmount = row(QStringLiteral("Bank Card:"), "lblBankAmount");
    lblCardAmount = row(QStringLiteral("Saving Card:"), "lblCardAmount");
    lblVoucherAmount = row(QStringLiteral("Voucher:"), "lblVoucherAmount");
    lblGetAmount = row(QStringLiteral("Amount by taking:"), "lblGetAmount");
    lblOverAmount = row(QStringLiteral("cashbox amount while handing over:"), "lblOverAmount");
    lblTimeTotal = row(QStringLiteral("Total sales time:"), "lblTimeTotal");
    // The time of the hand-over has no caption of its own; it sits in the value column below the
    // total time.
    lblTime = valueLabel(this, "lblTime");
    form->addRow(QString(), lblTime);

    suibtPrint = MakeButton(this, "suibtPrint", QStringLiteral("Print"));
    suibtExit = MakeButton(this, "suibtExit", QStringLiteral("Exit"));
    connect(suibtExit, &QPushButton::clicked, this, &QDialog::reject);
    connect(suibtPrint, &QPushButton::clicked, this, [this] { suibtPrintClick(); });

    // The form layout was created without a parent; adding it to the dialog's layout gives it an
    // owner and makes the labels part of the screen.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({suibtPrint, suibtExit}));
}

void TfrmShowOverMsg::FormShow() {
    if (closed) // the shift is closed once, however often the screen is shown
        return;
    // Set before the work starts, so a hand-over that fails is not tried again by showing this
    // same dialog a second time; a new attempt needs a new dialog.
    closed = true;
    if (ReadIniValue(ctx.IniFilePath, hardware, QStringLiteral("HaveCashBox")) == QLatin1String("Y"))
        deviceStep([&] { OpenCashBox(ctx); });
    lblCashierName->setText(ctx.LoginCashier.CashierName);
    try {
        // HandOverShift assigns the record set and the figures only after its transaction has
        // committed. When it throws, for example because a noted bill still waits for the server,
        // both stay empty.
        HandOverShift(ctx, dtsOVerMsg, figures);
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
    }
    // Read from the shift state in memory, which HandOverShift sets to 1 after the commit, so a
    // failed hand-over of an open shift leaves this false.
    blnClosed = ctx.Shift.OverFlag == 1;
    // An empty list means the hand-over failed: the labels stay blank and the stored drawer amount
    // is left as it was.
    if (figures.size() != 9)
        return;
    // The hand-over time is the one stored with the shift, with seconds and the whole year.
    lblTime->setText(ShiftTimeText(dtsOVerMsg.value(0, QStringLiteral("OverTime")).toDateTime()));
    // The order must match the list built in HandOverShift, not the rows on the screen: index 3 is
    // OverAmount, 4 the shift's length, 5 to 8 CashAmount, CardAmount, BankCardAmount and
    // Card1Amount, the last shown as the voucher.
    QLabel* targets[] = {lblOnAmount,   lblSaleAmount, lblGetAmount,  lblOverAmount,   lblTimeTotal,
                         lblCashAmount, lblCardAmount, lblBankAmount, lblVoucherAmount};
    for (int i = 0; i < 9; ++i)
        targets[i]->setText(figures[i]);
    // Figure 3 is the cash that should be left in the drawer: 100 at the start plus 250 cash sales
    // less 50 taken gives 300, which the next take-over suggests. This write comes after the
    // shift's commit, so its failure is reported but does not reopen the shift.
    try {
        WriteIniValue(ctx.IniFilePath, QStringLiteral("SysSet"), QStringLiteral("OnverBoxAmount"),
                      figures[3]);
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
    }
}

void TfrmShowOverMsg::suibtPrintClick() {
    deviceStep([&] {
        // PrintModel 1 prints the closed row through the report template; any other value, or
        // none, prints the text lines.
        if (ReadIniValue(ctx.IniFilePath, hardware, QStringLiteral("PrintModel")) == QLatin1String("1")) {
            PrinterReportEngine engine(ctx, this);
            PrintReportTemplate(ctx, engine, HandOverTemplate, dtsOVerMsg);
        } else {
            PrintTextLines(ctx, PrintLines());
        }
    });
    // Reached even when printing failed, because deviceStep has already reported the Failure; the
    // screen closes either way.
    accept();
}

bool TfrmShowOverMsg::FormKeyDown(QKeyEvent* event) {
    // Ctrl+Alt+Y opens the designer for the hand-over template with this shift's row as its data.
    // The mask ignores other modifiers, so Shift may be held as well.
    if (event->key() == Qt::Key_Y && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ==
                                         (Qt::ControlModifier | Qt::AltModifier)) {
        deviceStep([&] {
            PrinterReportEngine engine(ctx, this);
            DesignReportTemplate(ctx, engine, HandOverTemplate, dtsOVerMsg);
        });
        return true;
    }
    return TfrmRootDialog::FormKeyDown(event);
}

// Only Failure is caught here; any other exception passes on to the caller.
void TfrmShowOverMsg::deviceStep(const std::function<void()>& step) {
    try { // a failing device is reported; the shift stays closed
        step();
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
    }
}

// Takes the texts from the labels, so the paper shows exactly what the screen shows, in the same
// row order. The captions are padded on the left to line up their ends, so a changed caption needs
// its padding adjusted.
QStringList TfrmShowOverMsg::PrintLines() const {
    return {QString(),
            QString(),
            QStringLiteral("                         Cashier: ") + lblCashierName->text(),
            QString(),
            QStringLiteral("Cashbox amount while taking over: ") + lblOnAmount->text(),
            QString(),
            QStringLiteral("              Total sales amount: ") + lblSaleAmount->text(),
            QString(),
            QStringLiteral("                            Cash:") + lblCashAmount->text(),
            QString(),
            QStringLiteral("                       Bank Card：") + lblBankAmount->text(),
            QString(),
            QStringLiteral("                     Saving Card：") + lblCardAmount->text(),
            QString(),
            QStringLiteral("                         Voucher：") + lblVoucherAmount->text(),
            QString(),
            QStringLiteral("                Amount by taking:") + lblGetAmount->text(),
            QString(),
            QStringLiteral("cashbox amount while handing over:") + lblOverAmount->text(),
            QString(),
            QStringLiteral("                 Total sales time: ") + lblTimeTotal->text(),
            QString(),
            lblTime->text(),
            QString(),
            QString(),
            QString(),
            QString(),
            QString()};
}
