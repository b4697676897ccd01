#pragma once

#include "LookupScreen.h"

class QLineEdit;

// The current stock of the shop's warehouse on the server: the goods whose quantity is not 0,
// with the sum of the listed quantities.
class TfrmQryCKCurrStore : public TfrmLookup {
    Q_OBJECT
  public:
    explicit TfrmQryCKCurrStore(TerminalContext& ctx, QWidget* parent = nullptr);

    QLineEdit *suiedGoodscode, *suiEdtGoodsName;
    QPushButton* suiBtQuery;
    QueryGrid* dbgStock;
    QLabel* lblStatus;

  protected:
    void FormShow() override;

  private:
    void openStock(bool withTexts);
};
