#pragma once

#include "ui/uRoot.h"

class QLabel;
class QLineEdit;
class QPushButton;
struct TerminalContext;

// Splits the amount due over a bank card, a voucher and cash.
class TfrmBankCardPay : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmBankCardPay(TerminalContext& ctx, QWidget* parent = nullptr);

    double fltRealAmount = 0; // in: the amount due
    bool blnOK = false;
    double fltBankCardAmount = 0;
    double fltCashAmount = 0;
    double fltCardCashAmount = 0; // the voucher part
    QString VoucherNo;            // the looked-up voucher's code
    QString strBankNo;            // no field takes it: always empty

    QLabel *lblRealAmount, *lblPayToTal;
    QLineEdit *suEdtCashCard, *suiEdtCardPay, *suiEdtCash;
    QPushButton *suiBtNo, *suiButton1, *suiButton2;

  protected:
    void FormShow() override;
    bool FormKeyDown(QKeyEvent* event) override;

  private:
    bool codeMode() const;
    bool readFields(double& voucher, double& bank, double& cash);
    void fillEmptyFields();
    void partEnter(QLineEdit* field);
    void cashEnter();
    void suiBtNoClick();
    void suiButton1Click();

    TerminalContext& ctx;
};
