#include "uChangePasswor.h"

#include "Cashiers.h"
#include "TerminalContext.h"
#include "config/Failure.h"
#include "data/RecordHelpers.h"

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
    auto masked = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setEchoMode(QLineEdit::Password);
        return edit;
    };
    suiEdtOldPSW = masked("suiEdtOldPSW");
    suiEdtNewPSw = masked("suiEdtNewPSw");
    suiNewPWSCfg = masked("suiNewPWSCfg");
    suibtSave = new QPushButton(QStringLiteral("OK"), this);
    suibtSave->setObjectName(QStringLiteral("suibtSave"));
    suibtCancel = new QPushButton(QStringLiteral("Cancel"), this);
    suibtCancel->setObjectName(QStringLiteral("suibtCancel"));
    suibtSave->setAutoDefault(false);
    suibtCancel->setAutoDefault(false);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Old Password\uFF1A"), suiEdtOldPSW);
    form->addRow(QStringLiteral("New Password\uFF1A"), suiEdtNewPSw);
    form->addRow(QStringLiteral("Confirm Password \uFF1A"), suiNewPWSCfg);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(suibtSave);
    buttons->addWidget(suibtCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(suibtSave, &QPushButton::clicked, this, [this] { suibtSaveClick(); });
    connect(suibtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmChangePasswor::FormShow() {
    bool allowed = false;
    try {
        allowed = HasRight(ctx, ctx.LoginCashier.CashierNo, 5);
    } catch (const Failure&) {
    }
    if (!allowed) {
        ShowHint(ctx, QStringLiteral("You are not authorized to use this operation!"));
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    suiEdtOldPSW->setFocus();
}

void TfrmChangePasswor::suibtSaveClick() {
    PasswordChange result;
    try {
        result = ChangeCashierPassword(ctx, suiEdtOldPSW->text(), suiEdtNewPSw->text(), suiNewPWSCfg->text());
    } catch (const Failure& e) {
        ShowBox(ctx, QStringLiteral("Error"), e.message(), MessageIcon::Error);
        return;
    }
    switch (result) {
    case PasswordChange::WrongOldPassword:
        ShowHint(ctx, QStringLiteral("The old password you input is wrong!"));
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
