#pragma once

#include "Choosers.h"
#include "data/RecordSet.h"
#include "ui/uRoot.h"

class DbGrid;
class QPushButton;

// "Select Goods": the goods a scan found, to choose one.
class TfrmSelectGoods : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmSelectGoods(const RecordSet& goods, QWidget* parent = nullptr);
    bool blnSelectGoods = false;
    int chosenRow() const; // row of the goods set, -1 when none
    DbGrid* dbgGoods;
    QPushButton* suibtChoose;
    QPushButton* suibtExit;

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override;

  private:
    void choose();
    RecordSet rows;
};

// The chooser of the running terminal.
class DialogGoodsChooser : public GoodsChooser {
  public:
    explicit DialogGoodsChooser(QWidget* parent) : parent(parent) {}
    int choose(const RecordSet& goodsRows) override;

  private:
    QWidget* parent;
};
