#pragma once

#include "ui/uRoot.h"

class QLabel;
class QLineEdit;
class QPushButton;
struct TerminalContext;

// Splits the amount due between the bill's stored-value card and cash.
class TfrmCardPay : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmCardPay(TerminalContext& ctx, QWidget* parent = nullptr);

    double fltRealAmount = 0; // in: the amount due
    bool blnOK = false;       // out: the split was confirmed
    double fltCardAmount = 0;
    double fltCashAmount = 0;

    QLabel *lblRealAmount, *lblCardCode, *lblDiscount, *lblAmount, *lblPayToTal;
    QLineEdit *suiEdtCardPay, *suiEdtCash;
    QPushButton *suibtSave, *suibtCancel;

  protected:
    void FormShow() override;
    bool FormKeyDown(QKeyEvent* event) override;

  private:
    bool readField(QLineEdit* field, double& value);
    void updateTotal();
    bool checkCardPart(); // false after a refusal
    void cardEnter();
    void cashEnter();
    void suibtSaveClick();

    TerminalContext& ctx;
    double balance = 0;
};
