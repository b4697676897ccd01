#pragma once

#include "ui/uRoot.h"

#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
struct SaleBill;
struct TerminalContext;

// Gathering: takes the payment of the bill on the sale screen, saves the bill and drives the pole
// display, the cash drawer and the receipt printer.
class TfrmQTXSPay : public TfrmRootDialog {
    Q_OBJECT
  public:
    TfrmQTXSPay(TerminalContext& ctx, SaleBill& bill, QWidget* parent = nullptr);
    // in
    double CardPayAmount = 0;
    double CashAmount = 0;
    // Called after a failed save in linked-net mode when the server no longer answers
    // (IsServerAlive false on ctx.dm's server connection); the sale screen reconnects or switches
    // to off-net there. The dialog stays open and the next OK saves in the work mode then in force.
    std::function<void()> onNetworkFault;
    // out
    QString BankCardNo, VoucherCode;
    double BankCardAmount = 0, CashCardAmount = 0;
    bool blnFinish = false;
    QLineEdit *suiEdtAmount, *suiEdtReciveAmount, *suiEdtBackAmount;
    QLabel *Label6, *Label4, *lblCardPay;
    QPushButton *suiBtSave, *suiBtCancel;

  protected:
    void FormShow() override;
    bool FormKeyDown(QKeyEvent* event) override;

  private:
    bool cardMode() const;
    double billAmount() const;
    double dueAmount() const; // what suiEdtAmount shows
    void setDue(double amount);
    double cardPart() const; // the stored-value card's part: 0 outside card mode
    void setReceived(double received);

    void suiEdtReciveAmountChange();
    void cardPayFlow();     // F2
    void bankCardPayFlow(); // F4, Label6
    void deductionFlow();   // F5, Label4
    void suiBtSaveClick();  // OK, F12
    bool saveBill(double due, double change);
    bool driveDevices(double received, double change);
    void labelClicked(void (TfrmQTXSPay::*flow)());
    // Runs a handler and shows what it throws in an error box: nothing crosses the event loop.
    void guarded(void (TfrmQTXSPay::*handler)());

    TerminalContext& ctx;
    SaleBill& bill;
    double amountDue = 0;
};
