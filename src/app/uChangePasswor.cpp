/*
 * Lets the logged-in cashier change their password. On show, the dialog checks the cashier's right
 * and closes itself again when that right is missing or cannot be read. The OK button hands the
 * three typed texts to ChangeCashierPassword and turns the outcome into a message or an accepted
 * dialog. The cashier is taken from the terminal context, so a login must have filled it before
 * the dialog is shown.
 */
#include "uChangePasswor.h"

#include "Cashiers.h"
#include "config/Failure.h"
#include "terminal/RecordHelpers.h"
#include "terminal/Rights.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TfrmChangePasswor::TfrmChangePasswor(TerminalContext& ctx, QWidget* parent)
    : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmChangePasswor"));
    setWindowTitle(QStringLiteral("Change password"));
    suiEdtOldPSW = MakeEdit(this, "suiEdtOldPSW", true);
    suiEdtNewPSw = MakeEdit(this, "suiEdtNewPSw", true);
    suiNewPWSCfg = MakeEdit(this, "suiNewPWSCfg", true);
    suibtSave = MakeButton(this, "suibtSave", QStringLiteral("OK"));
    suibtCancel = MakeButton(this, "suibtCancel", QStringLiteral("Cancel"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Old Password\uFF1A"), suiEdtOldPSW);
    form->addRow(QStringLiteral("New Password\uFF1A"), suiEdtNewPSw);
    form->addRow(QStringLiteral("Confirm Password \uFF1A"), suiNewPWSCfg);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({suibtSave, suibtCancel}));
    connect(suibtSave, &QPushButton::clicked, this, [this] { suibtSaveClick(); });
    connect(suibtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmChangePasswor::FormShow() {
    // Starts as false, so a Failure thrown by HasRight also ends in the closing branch below.
    bool allowed = false;
    try {
        allowed = HasRight(ctx, ctx.LoginCashier.CashierNo, 5);
        if (!allowed)
            ShowHint(ctx, QStringLiteral("You are not authorized to use this operation!"));
    } catch (const Failure& e) { // a right that cannot be read is no refusal: it says why
        ShowError(ctx, RightsFailed + e.message());
    }
    if (!allowed) {
        // The zero timer delays the reject until the event loop runs. By then the show is over and
        // exec() has a loop that the reject can end.
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    suiEdtOldPSW->setFocus();
}

void TfrmChangePasswor::suibtSaveClick() {
    PasswordChange result;
    QString unusable;
    try {
        result = ChangeCashierPassword(ctx, suiEdtOldPSW->text(), suiEdtNewPSw->text(), suiNewPWSCfg->text());
        // Asked only after a wrong old password: a non-empty answer says why the stored password
        // cannot be used and replaces the general hint below.
        if (result == PasswordChange::WrongOldPassword)
            unusable = ServerCashierPasswordUnusable(ctx, ctx.LoginCashier.CashierNo);
    } catch (const Failure& e) {
        ShowError(ctx, QStringLiteral("Changing password has failed ! Reason: ") + e.message());
        return;
    }
    // Only Done closes the dialog; the other outcomes leave it open for another try.
    switch (result) {
    case PasswordChange::WrongOldPassword:
        ShowHint(ctx,
                 !unusable.isEmpty() ? unusable : QStringLiteral("The old password you input is wrong!"));
        suiEdtOldPSW->setFocus();
        suiEdtOldPSW->selectAll();
        return;
    case PasswordChange::ConfirmationDiffers:
        ShowHint(ctx, QStringLiteral("The new password and the confirm password are different!"));
        suiEdtNewPSw->setFocus();
        suiNewPWSCfg->selectAll();
        return;
    case PasswordChange::Done:
        accept();
        return;
    }
}
