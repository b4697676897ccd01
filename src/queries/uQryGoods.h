#pragma once

#include "LookupScreen.h"

class QLineEdit;

// The goods catalogue: every goods on opening, narrowed by code, bar code and name.
class TfrmQryGoods : public TfrmLookup {
    Q_OBJECT
  public:
    explicit TfrmQryGoods(TerminalContext& ctx, QWidget* parent = nullptr);

    QLineEdit *edtCode, *edtBarCode, *edtName;
    QPushButton *suiBtQuery, *btnExport;
    QueryGrid* dbgGoods;
    QLabel* lblStatus;

  protected:
    void FormShow() override;

  private:
    void openGoods(bool withTexts);
};
