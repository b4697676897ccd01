#pragma once

#include "Choosers.h"
#include "data/RecordSet.h"
#include "ui/uRoot.h"

#include <functional>

class DbGrid;
class QPushButton;

// "Select Goods": the goods a scan found, to choose one.
class TfrmSelectGoods : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmSelectGoods(const RecordSet& goods, QWidget* parent = nullptr);
    bool blnSelectGoods = false;
    int chosenRow() const; // row of the goods set, -1 when none
    // Keeps reading hits while the dialog is open: `more` appends further hits to source, whose
    // first rows the dialog was made with; false once all are there.
    void fillInBackground(const RecordSet& source, std::function<bool(int)> more);
    DbGrid* dbgGoods;
    QPushButton* suibtChoose;
    QPushButton* suibtExit;

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override;

  private:
    void choose();
    void fillPage();
    RecordSet rows;
    const RecordSet* source = nullptr;
    std::function<bool(int)> more;
};

// The chooser of the running terminal.
class DialogGoodsChooser : public GoodsChooser {
  public:
    explicit DialogGoodsChooser(QWidget* parent) : parent(parent) {}
    int choose(const RecordSet& goodsRows) override;

  private:
    QWidget* parent;
};
