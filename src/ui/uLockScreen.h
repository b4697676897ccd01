#pragma once

#include "ui/uRoot.h"

class QLineEdit;
struct TerminalContext;

// Locks the till: a password typed twice becomes LockPassword. Esc leaves the till unlocked.
class TfrmLockScreen : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmLockScreen(TerminalContext& ctx, QWidget* parent = nullptr);
    QLineEdit* suiEdtPassword;
    QLineEdit* suiEdtPasswordCfg;

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    TerminalContext& ctx;
};

// Shown while the till is locked; only the lock password closes it.
class TfrmOpenLock : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmOpenLock(TerminalContext& ctx, QWidget* parent = nullptr);
    QLineEdit* suiEdtPawssord;

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override {}

  private:
    TerminalContext& ctx;
};

// The lock dialog, then the unlock dialog when a lock was set.
void LockTill(TerminalContext& ctx, QWidget* parent);
