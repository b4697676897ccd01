/*
 * Collects the old password and the new one twice, and leaves every check and both database
 * updates to ChangeCardPassword. The caller sets CarCode before showing the dialog; each refusal
 * returns the cashier to the field to correct, and any other outcome closes it.
 */
#include "uChangeCardPSW.h"

#include "Cards.h"
#include "config/Failure.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmChangeCardPSW::TfrmChangeCardPSW(TerminalContext& ctx, QWidget* parent)
    : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmChangeCardPSW"));
    setWindowTitle(QStringLiteral("Change member card password"));
    lblCardCode = new QLabel(this);
    lblCardCode->setObjectName(QStringLiteral("lblCardCode"));
    suiEdtOldPsw = MakeEdit(this, "suiEdtOldPsw", true);
    suiEdtNewPsw = MakeEdit(this, "suiEdtNewPsw", true);
    suiEdtNewPswCon = MakeEdit(this, "suiEdtNewPswCon", true);
    suibtSave = MakeButton(this, "suibtSave", QStringLiteral("OK"));
    suibtCancel = MakeButton(this, "suibtCancel", QStringLiteral("Cancel"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Card Id:"), lblCardCode);
    form->addRow(QStringLiteral("Old Password"), suiEdtOldPsw);
    form->addRow(QStringLiteral("New Password"), suiEdtNewPsw);
    form->addRow(QStringLiteral("Confirm Password "), suiEdtNewPswCon);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({suibtSave, suibtCancel}));
    connect(suibtSave, &QPushButton::clicked, this, [this] { suibtSaveClick(); });
    connect(suibtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The card code is shown here and not in the constructor because CarCode is set only after
// construction. Clearing the fields keeps passwords from an earlier showing out of a dialog that
// is shown again.
void TfrmChangeCardPSW::FormShow() {
    lblCardCode->setText(CarCode);
    suiEdtOldPsw->clear();
    suiEdtNewPsw->clear();
    suiEdtNewPswCon->clear();
    suiEdtOldPsw->setFocus();
}

void TfrmChangeCardPSW::suibtSaveClick() {
    // Needs no starting value: the catch branch returns, so the switch is reached only after the
    // assignment.
    CardPasswordChange result;
    try {
        result = ChangeCardPassword(ctx, CarCode, suiEdtOldPsw->text(), suiEdtNewPsw->text(),
                                    suiEdtNewPswCon->text());
    } catch (const Failure& e) {
        ShowBox(ctx, QString(), QStringLiteral("Changing password has failed ! Reason: ") + e.message(),
                MessageIcon::Error);
        // Closes with accept just as Done does, so the dialog's result alone does not tell whether
        // the password was changed.
        accept();
        return;
    }
    switch (result) {
    case CardPasswordChange::WrongOldPassword:
        ShowHint(ctx, QStringLiteral("The old password you input is wrong!"));
        suiEdtOldPsw->setFocus();
        suiEdtOldPsw->selectAll();
        return;
    case CardPasswordChange::ConfirmationDiffers:
        ShowHint(ctx, QStringLiteral("The new password and the confirm password are different!"));
        // Both new entries are masked, so it is unknown which one was mistyped; typing starts
        // again at the first.
        suiEdtNewPsw->setFocus();
        suiEdtNewPsw->selectAll();
        return;
    case CardPasswordChange::Done:
        accept();
        return;
    }
}
