#pragma once

#include "ui/uRoot.h"

class QLabel;
class QLineEdit;
class QPushButton;
struct TerminalContext;

// Changes a member card's password once the old one is confirmed (linked-net).
class TfrmChangeCardPSW : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmChangeCardPSW(TerminalContext& ctx, QWidget* parent = nullptr);
    QString CarCode; // the card, set by the caller

    QLabel* lblCardCode;
    QLineEdit *suiEdtOldPsw, *suiEdtNewPsw, *suiEdtNewPswCon;
    QPushButton *suibtSave, *suibtCancel;

  protected:
    void FormShow() override;

  private:
    void suibtSaveClick();
    TerminalContext& ctx;
};
