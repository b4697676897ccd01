#pragma once

#include "LookupScreen.h"

#include <functional>

class QComboBox;
class QLineEdit;

// The member cards of one kind, narrowed by card id and cardholder; in linked-net mode a new card
// can be issued from here.
class TfrmQryCards : public TfrmLookup {
    Q_OBJECT
  public:
    explicit TfrmQryCards(TerminalContext& ctx, QWidget* parent = nullptr);

    QLineEdit *edtCode, *edtHoldName;
    QComboBox* suicmbCardType;
    QPushButton *suiBtQuery, *btnExport, *btnAddCards;
    QueryGrid* dbgCards;
    QLabel* lblStatus;

  protected:
    void FormShow() override;

  private:
    void openCards(bool search);
    void btnAddCardsClick();
    QString chosenType() const;
};
