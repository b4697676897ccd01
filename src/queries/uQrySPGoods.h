#pragma once

#include "LookupScreen.h"

class QComboBox;
class QLineEdit;

// The goods on promotion of one kind (by time, by quantity, by both), narrowed like the catalogue;
// the kind's own columns are shown, the others hidden.
class TfrmQrySPGoods : public TfrmLookup {
    Q_OBJECT
  public:
    explicit TfrmQrySPGoods(TerminalContext& ctx, QWidget* parent = nullptr);

    QLineEdit *edtCode, *edtBarCode, *edtName;
    QComboBox* suiCmbSaleType;
    QPushButton *suiBtQuery, *btnExport;
    QueryGrid* dbgGoods;
    QLabel* lblStatus;

  protected:
    void FormShow() override;

  private:
    void openGoods(bool withTexts);
    void saleTypeChanged();
};
