#pragma once

#include "data/RecordSet.h"

#include <QString>

struct TerminalContext;

// The bill being rung up: one header row shaped like QTSaleOrder and the lines shaped like
// QTSaleOrderDetail plus goods columns. Both live in memory; the bill reaches a table only when
// it is saved or halted.
struct SaleBill {
    QString strMainSQL = QStringLiteral("Select * From QTSaleOrder Where 1=2");
    QString strDetailSQL =
        QStringLiteral(" Select a.*, GoodsCode,BarCode,ProduceArea,GoodsNAme,Model,BaseUnit,b.MinSPrice  "
                       "From QTSaleOrderDetail a    "
                       "Left Join JBGoods b On a.GoodsNo=b.GoodsNo Where 1=2");
    RecordSet dtsMain;
    RecordSet dtsDetail;
};

// Opens both sets empty on the local database and installs the line rule on the lines.
void OpenSaleBill(TerminalContext& ctx, SaleBill& bill);

// Starts a new bill in the header row; false (with the hint) when no bill number was obtained.
bool SetdtsMainValue(TerminalContext& ctx, SaleBill& bill);

// Sums the lines into the header and the per-bill totals, and shows the total on the pole
// display.
void CalcBillTotals(TerminalContext& ctx, SaleBill& bill);

// The decimals a bill's amounts are shown with on one screen: the line amount's (AmountPoint), never
// fewer than the cents a payment is taken in.
int BillAmountDecimals(const TerminalContext& ctx);

// Removes every line (the bill was paid, halted or deleted).
void ClearBillLines(SaleBill& bill);
