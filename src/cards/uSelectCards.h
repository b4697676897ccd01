#pragma once

#include "ui/uRoot.h"

class QLabel;
class QLineEdit;
class QPushButton;
class RecordSet;
struct TerminalContext;
enum class CardAction;

// The member card dialog: looks a card up and puts it on the bill (CurrentCard, DiscountMode);
// adjusts points, tops a saving card up and opens the password change for the current card.
class TfrmSelectCards : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmSelectCards(TerminalContext& ctx, QWidget* parent = nullptr);

    bool blnSave = false; // a card was selected

    QLineEdit* suiEdtCardCode;
    QLabel *lblCardType, *lblCardDiscountType, *lblHoldeNAme, *lblSendName, *lblSendDate, *lblValidate,
        *lblDiscount2, *lblAmount2, *lblPointCount2;
    QPushButton *suibtSave, *suibtCancel, *suibtChangePSW, *suibtADDPoint, *suibtAddAmount;

  protected:
    void FormShow() override;
    bool FormKeyDown(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void lookUp();
    void refuse(const QString& hint);
    void showCard(const RecordSet& card);
    void clearCard();
    bool actionAllowed(CardAction action);
    void suibtSaveClick();
    void suibtADDPointClick();
    void suibtAddAmountClick();
    void suibtChangePSWClick();
    bool askAmount(const QString& title, const QString& prompt, QString& typed);

    TerminalContext& ctx;
    QLabel *lblDiscount1, *lblAmount1;
};
