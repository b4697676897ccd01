/*
 * Declares a dialog with public entry fields and buttons that keeps its right check and saving to
 * itself.
 */
#pragma once

#include "ui/uRoot.h"

class QLineEdit;
class QPushButton;
struct TerminalContext;

// The logged-in cashier changes his own password (linked-net, right 5).
class TfrmChangePasswor : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmChangePasswor(TerminalContext& ctx, QWidget* parent = nullptr);
    QLineEdit* suiEdtOldPSW;
    QLineEdit* suiEdtNewPSw;
    QLineEdit* suiNewPWSCfg;
    QPushButton* suibtSave;
    QPushButton* suibtCancel;

  protected:
    void FormShow() override;

  private:
    void suibtSaveClick();
    // Held by reference: the context must outlive the dialog.
    TerminalContext& ctx;
};
