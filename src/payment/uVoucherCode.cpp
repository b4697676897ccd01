/*
 * Takes a typed code, looks it up when the save button is pressed and leaves the voucher's code
 * and amount in the dialog's public fields. An empty or unknown code, or a failed lookup, keeps
 * the dialog open for another try.
 */
#include "uVoucherCode.h"

#include "Vouchers.h"
#include "config/Failure.h"
#include "terminal/RecordHelpers.h"

#include <QLabel>
#include <QLineEdit>

TfrmVoucherCode::TfrmVoucherCode(TerminalContext& ctx, QWidget* parent) : TfrmRootInput(ctx, parent) {
    setObjectName(QStringLiteral("TfrmVoucherCode"));
    setWindowTitle(QStringLiteral("Code Input"));
    lblMsg->setText(QStringLiteral("Voucher Code"));
    intDataType = 2;
}

void TfrmVoucherCode::suibtSaveClick() {
    const QString typed = suiEdtInput->text().trimmed();
    if (typed.isEmpty()) {
        ShowBox(ctx, QStringLiteral("hint"), QStringLiteral("The code can not be empty!"),
                MessageIcon::Information);
        suiEdtInput->selectAll();
        suiEdtInput->setFocus();
        return;
    }
    bool found = false;
    try {
        found = FindVoucher(ctx, typed, strVoucherCode, fltVoucherAmount);
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
        return;
    }
    if (!found) {
        // The field was handed to the lookup, so it is emptied to hold a code only after a hit.
        strVoucherCode.clear();
        ShowHint(ctx, QStringLiteral("The voucher can not  be found !"));
        return;
    }
    blnSave = true;
    accept();
}

// Cancelling also drops a code that an earlier lookup may have left in the field.
void TfrmVoucherCode::reject() {
    strVoucherCode.clear();
    TfrmRootInput::reject();
}
