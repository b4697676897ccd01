/*
 * Keeps the bill being rung up in two in-memory record sets, a one-row header and its lines.
 * OpenSaleBill has to come first, since it gives both sets their columns and puts the line rule on
 * the lines. SetdtsMainValue then starts a bill, and CalcBillTotals carries the line amounts into
 * the header, the totals in ctx and the pole display. The totals are not kept up by the line rule,
 * so they are current only after CalcBillTotals has run.
 */
#include "Bill.h"

#include "LineRule.h"
#include "config/Failure.h"
#include "data/Money.h"
#include "devices/PoleDisplay.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

#include <QDateTime>
#include <algorithm>

// The rule goes on last, onto the set just opened. It keeps a reference to bill.dtsDetail, so the
// SaleBill must stay at its place in memory as long as the rule can run.
void OpenSaleBill(TerminalContext& ctx, SaleBill& bill) {
    bill.dtsMain = RecordSet::Open(ctx.dm.conClient(), bill.strMainSQL);
    bill.dtsDetail = RecordSet::Open(ctx.dm.conClient(), bill.strDetailSQL);
    InstallLineRule(ctx, bill.dtsDetail);
}

bool SetdtsMainValue(TerminalContext& ctx, SaleBill& bill) {
    QString orderNo;
    try {
        orderNo = NextBillNo(ctx, QStringLiteral("SaleOrder"));
    } catch (const Failure&) { // a locked or damaged local file: no number, same hint
    }
    if (orderNo.isEmpty()) {
        ShowHint(ctx, QStringLiteral("Getting the bill No. failed!"));
        return false;
    }
    // The server's time first: a failed query must leave the paid bill's number and tenders as
    // they were.
    const QDateTime now = CurrentTime(ctx);
    RecordSet& h = bill.dtsMain;
    // The header row is reused from bill to bill and appended only when there is none, so the set
    // keeps a single row.
    if (h.isEmpty())
        h.appendRow();
    h.first();
    h.setField(QStringLiteral("OrderNo"), orderNo);
    h.setField(QStringLiteral("OrderDate"), now);
    h.setField(QStringLiteral("StoreNo"), ctx.TerminalShop.StoreNo);
    h.setField(QStringLiteral("ShopNo"), ctx.TerminalShop.ShopNo);
    h.setField(QStringLiteral("CashierNo"), ctx.LoginCashier.CashierNo);
    h.setField(QStringLiteral("EmployeeNo"), QVariant(QMetaType(QMetaType::QString)));
    h.setField(QStringLiteral("OnOverOrderNo"), ctx.Shift.OnOverOrderNo);
    // Discount is a percentage of the price to pay: 100 means no reduction.
    h.setField(QStringLiteral("Discount"), 100.0);
    h.setField(QStringLiteral("Amount"), 0.0);
    h.setField(QStringLiteral("RealAmount"), 0.0);
    h.setField(QStringLiteral("CardCode"), QString());
    for (const char* field :
         {"CashAmount", "CardAmount", "BankCardAmount", "Card1Amount", "AdjustAmount", "BackAmount"})
        h.setField(QLatin1String(field), 0.0);
    h.setField(QStringLiteral("TotalFlag"), 0);
    h.setField(QStringLiteral("CardNo1"), QString());
    // Comes last, so both early exits, no number and a failed time query, leave the per-bill state
    // of the previous bill in place.
    ctx.ResetBillState();
    return true;
}

// An AmountPoint of 0 gives 2 decimals, one of 3 gives 3.
int BillAmountDecimals(const TerminalContext& ctx) {
    return std::max(ctx.ShopOpts.AmountPoint, 2);
}

// Adds everything up afresh, so it can be repeated after any change; without lines all totals
// become 0.
void CalcBillTotals(TerminalContext& ctx, SaleBill& bill) {
    ctx.NoPointAmount = 0;
    RecordSet& lines = bill.dtsDetail;
    double quantity = 0, amount = 0;
    const int amountColumn = lines.fieldIndex(QStringLiteral("Amount"));
    const int quantityColumn = lines.fieldIndex(QStringLiteral("Quantity"));
    const int flagColumn = lines.fieldIndex(QStringLiteral("PriceFlag"));
    for (int row = 0; row < lines.rowCount(); ++row) {
        const double lineAmount = lines.value(row, amountColumn).toDouble();
        amount += lineAmount;
        quantity += lines.value(row, quantityColumn).toDouble();
        const int flag = lines.value(row, flagColumn).toInt();
        // Promotion lines (flag 1) and member lines (flag 2) count as earning no points unless the
        // shop's option allows it. With lines of 10.00 (flag 0) and 5.00 (flag 1) and the
        // promotion option off, the bill is 15.00 and NoPointAmount 5.00.
        if ((flag == 1 && !ctx.ShopOpts.PromoLinesEarnPoints) ||
            (flag == 2 && !ctx.ShopOpts.MemberLinesEarnPoints))
            ctx.NoPointAmount += lineAmount;
    }
    // Each line amount has at most AmountPoint decimals; rounding the sums removes the binary
    // remainders of adding them (0.1 + 0.2), so every later comparison sees the bill's figure.
    amount = RoundAmount(amount, ctx.ShopOpts.AmountPoint);
    ctx.NoPointAmount = RoundAmount(ctx.NoPointAmount, ctx.ShopOpts.AmountPoint);
    ctx.BillTotalQty = quantity;
    ctx.BillTotalAmount = amount;
    if (!bill.dtsMain.isEmpty()) {
        bill.dtsMain.setValue(0, QStringLiteral("Amount"), amount);
        bill.dtsMain.setValue(0, QStringLiteral("RealAmount"), amount);
    }
    ShowOnPoleDisplay(ctx, PoleTotal, amount);
}

// Leaves the header and the totals in ctx as they are; CalcBillTotals brings them to 0 afterwards.
void ClearBillLines(SaleBill& bill) {
    bill.dtsDetail.clearRows();
}
