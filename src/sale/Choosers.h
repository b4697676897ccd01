#pragma once

#include <QString>

class RecordSet;

// The goods chooser opened when a scan finds several goods: the chosen row, or -1.
class GoodsChooser {
  public:
    virtual ~GoodsChooser() = default;
    virtual int choose(const RecordSet& goodsRows) = 0;
};

// The halted-bill picker: the picked bill's number and shopping guide; false when none was picked.
class HaltBillPicker {
  public:
    virtual ~HaltBillPicker() = default;
    virtual bool pick(QString& orderNo, QString& employeeNo) = 0;
};
