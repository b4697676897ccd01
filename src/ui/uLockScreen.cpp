/*
 * Locks and unlocks the till with two modal dialogs that share ctx.LockPassword: empty means
 * unlocked, any other value is the password the unlock dialog waits for. TfrmLockScreen fills it
 * once both entries agree, and LockTill opens TfrmOpenLock only when it was filled. Both dialogs
 * override FormKeyDown without calling the base class, so Enter and Esc do just what is coded
 * here.
 */
#include "uLockScreen.h"

#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {} // namespace

TfrmLockScreen::TfrmLockScreen(TerminalContext& ctx, QWidget* parent) : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmLockScreen"));
    setWindowTitle(QStringLiteral("Lock machine"));
    suiEdtPassword = MakeEdit(this, "suiEdtPassword", true);
    suiEdtPasswordCfg = MakeEdit(this, "suiEdtPasswordCfg", true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Password:"), suiEdtPassword);
    form->addRow(QStringLiteral("Confirm Password:"), suiEdtPasswordCfg);
    auto* note =
        new QLabel(QStringLiteral("The computer is in the state of locked. Only the operator who locked it "
                                  "can unlock it with password."),
                   this);
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    resize(360, 140);
}

void TfrmLockScreen::FormShow() {
    // A password left from an earlier lock would make LockTill see a lock even if this dialog is
    // cancelled.
    ctx.LockPassword.clear();
    suiEdtPassword->setFocus();
}

void TfrmLockScreen::closeEvent(QCloseEvent* event) {
    // Closing by the title bar counts as giving up; the check spares a password that was just
    // accepted.
    if (result() != QDialog::Accepted)
        ctx.LockPassword.clear();
    TfrmRootDialog::closeEvent(event);
}

bool TfrmLockScreen::FormKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        ctx.LockPassword.clear();
        reject();
        return true;
    }
    if (!IsEnterKey(event))
        return false;
    if (focusWidget() == suiEdtPassword) {
        // An empty password cannot stand for a lock, since LockTill reads an empty LockPassword as
        // unlocked.
        if (suiEdtPassword->text().isEmpty())
            ShowHint(ctx, QStringLiteral("The password can not be empty!"));
        else
            suiEdtPasswordCfg->setFocus();
        return true;
    }
    if (focusWidget() == suiEdtPasswordCfg) {
        if (suiEdtPasswordCfg->text() != suiEdtPassword->text()) {
            ShowHint(ctx, QStringLiteral("The password is not consistent with the affirmed password!"));
            suiEdtPasswordCfg->setFocus();
            suiEdtPasswordCfg->selectAll();
            return true;
        }
        // Set before accept, because LockTill looks at it as soon as exec returns.
        ctx.LockPassword = suiEdtPassword->text();
        accept();
        return true;
    }
    return false;
}

TfrmOpenLock::TfrmOpenLock(TerminalContext& ctx, QWidget* parent) : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmOpenLock"));
    setWindowTitle(QStringLiteral("Unlock machine"));
    // Without a title bar there is no close button to press.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    suiEdtPawssord = MakeEdit(this, "suiEdtPawssord", true);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Password"), suiEdtPawssord);
    resize(300, 60);
}

void TfrmOpenLock::FormShow() {
    suiEdtPawssord->setFocus();
}

void TfrmOpenLock::closeEvent(QCloseEvent* event) {
    // Only the right password frees the till.
    if (!ctx.LockPassword.isEmpty())
        event->ignore();
}

bool TfrmOpenLock::FormKeyDown(QKeyEvent* event) {
    // Esc is swallowed here, so it never reaches the password field.
    if (event->key() == Qt::Key_Escape)
        return true;
    if (!IsEnterKey(event))
        return false;
    if (suiEdtPawssord->text() != ctx.LockPassword) {
        ShowHint(ctx, QStringLiteral("The password you input is wrong!"));
        suiEdtPawssord->selectAll();
        return true;
    }
    // Emptying LockPassword marks the till as unlocked and lets closeEvent pass, so it comes
    // before accept.
    ctx.LockPassword.clear();
    accept();
    return true;
}

void LockTill(TerminalContext& ctx, QWidget* parent) {
    {
        // The inner block destroys the lock dialog, and removes its application-wide key filter,
        // before the unlock dialog is created.
        TfrmLockScreen lock(ctx, parent);
        lock.exec();
    }
    if (ctx.LockPassword.isEmpty())
        return;
    TfrmOpenLock unlock(ctx, parent);
    unlock.exec();
}
