#pragma once

#include <QVariant>

// The pricing columns of one goods record: its promotion, its member prices and its reference
// prices by unit.
struct GoodsPricing {
    int salesType = 0;
    QVariant begin, end; // SBeginDate, SEndDate as stored
    double salesPrice = 0, salesQty = 0, finished = 0;
    double memberPrice = 0, smallMemberPrice = 0, bigMemberPrice = 0;
    double refPrice = 0, smallRefPrice = 0, bigRefPrice = 0;
};
