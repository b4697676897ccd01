#include "uGetBoxMoney.h"

#include "config/Failure.h"
#include "config/IniFile.h"
#include "data/TypedFigure.h"
#include "devices/CashBox.h"
#include "payment/PaymentFigures.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmGetBoxMoney::TfrmGetBoxMoney(TerminalContext& ctx, QWidget* parent) : TfrmRootInput(ctx, parent) {
    setObjectName(QStringLiteral("TfrmGetBoxMoney"));
    setWindowTitle(QStringLiteral("Input amount in cash drawer"));
    lblMsg->setText(QStringLiteral("Amount in cash drawer"));
    suibtSave->setText(QStringLiteral("OK"));
    suibtCancel->setText(QStringLiteral("Cacel"));
    intDataType = 3;
}

void TfrmGetBoxMoney::FormShow() {
    TfrmRootInput::FormShow();
    dblAmount = 0;
    // The cashier counts the cash: the drawer opens with the question.
    if (ReadIniValue(ctx.IniFilePath, QStringLiteral("HardWareSet"), QStringLiteral("HaveCashBox")) ==
        QLatin1String("Y")) {
        // A drawer that does not open is only reported, so the amount can still be entered.
        try {
            OpenCashBox(ctx);
        } catch (const Failure& e) {
            ShowError(ctx, e.message());
        }
    }
    // The cash that should be in the drawer since the last hand-over.
    suiEdtInput->setText(
        ReadIniValue(ctx.IniFilePath, QStringLiteral("SysSet"), QStringLiteral("OnverBoxAmount")));
    suiEdtInput->selectAll();
}

void TfrmGetBoxMoney::suibtSaveClick() {
    // Counted cash is money typed as any other: in cents by the one rounding, within the limit.
    const QString typed = suiEdtInput->text().trimmed();
    if (typed.isEmpty() || !ReadMoneyField(typed, dblAmount)) {
        ShowHint(ctx, QStringLiteral("The amount in cash drawer must be a number!"));
        suiEdtInput->selectAll();
        suiEdtInput->setFocus();
        return;
    }
    strResult = suiEdtInput->text();
    blnSave = true;
    accept();
}
