#pragma once

#include <QString>
#include <functional>

class RecordSet;

// The goods chooser opened when a scan finds several goods: the chosen row, or -1.
class GoodsChooser {
  public:
    virtual ~GoodsChooser() = default;
    virtual int choose(const RecordSet& goodsRows) = 0;

    // Set by the scan while choose() runs when the search has more hits than goodsRows holds:
    // appends up to n further hits to goodsRows, false once all of them are there.
    std::function<bool(int n)> more;
};

// The halted-bill picker: the picked bill's number and shopping guide; false when none was picked.
class HaltBillPicker {
  public:
    virtual ~HaltBillPicker() = default;
    virtual bool pick(QString& orderNo, QString& employeeNo) = 0;
};
