/*
 * Sets up a terminal with a logged-in cashier and a started bill, so the sale rules can be tested
 * without a screen. Scans go straight to ScanGoods with the fixture's bill, serial number and
 * chooser, and the results are read back from the bill's detail rows. Bill and terminal context
 * are shared state, so a card or a payment has to be written to both where the rules look at both.
 */
#pragma once

#include "app/Startup.h"
#include "bill/Bill.h"
#include "data/Sql.h"
#include "sale/Choosers.h"
#include "sale/GoodsLookup.h"
#include "sale/Pricing.h"
#include "sale/Scan.h"
#include "support/Fixtures.h"

// A chooser that answers from a script and remembers what it was shown.
struct ScriptedChooser : GoodsChooser {
    // Any value outside the rows shown, such as this default, is returned as it is and leaves the
    // chosen codes untouched.
    int answer = -1;
    int shown = 0;
    QString chosenGoodsCode, chosenBarCode; // of the row answered
    int choose(const RecordSet& rows) override {
        ++shown;
        if (answer >= 0 && answer < rows.rowCount()) {
            chosenGoodsCode = rows.value(answer, "GoodsCode").toString();
            chosenBarCode = rows.value(answer, "BarCode").toString();
        }
        return answer;
    }
};

// The payment columns of a bill's header as gathering leaves them, with the bill's card.
struct Tenders {
    double cash = 0, card = 0;
    QString cardCode;
    int cardKind = 0;
    QString voucher;
    double voucherAmount = 0;
};
// The card code goes to the context and to the bill header, so the two agree; the card kind goes
// to the context alone.
inline void SetTenders(TerminalContext& ctx, SaleBill& bill, const Tenders& t) {
    ctx.CurrentCard.CardCode = t.cardCode;
    ctx.CurrentCard.CardKind = t.cardKind;
    bill.dtsMain.setValue(0, "CardCode", t.cardCode);
    bill.dtsMain.setValue(0, "CashAmount", t.cash);
    bill.dtsMain.setValue(0, "CardAmount", t.card);
    bill.dtsMain.setValue(0, "CardNo1", t.voucher);
    bill.dtsMain.setValue(0, "Card1Amount", t.voucherAmount);
}

// The demonstration terminal off-net, cashier 001 logged in, a bill started.
struct SaleFixture : TerminalFixture {
    SaleBill bill;
    int serialNo = 1;
    ScriptedChooser chooser;

    // The bill must be opened before its header is filled, and a failure to get a number throws,
    // which stops the test before it works on an unnumbered bill.
    explicit SaleFixture(const QString& cashierNo = "1111000001") : TerminalFixture(true) {
        InitShopInfo(*ctx);
        ctx->LoginCashier.CashierNo = cashierNo;
        OpenSaleBill(*ctx, bill);
        if (!SetdtsMainValue(*ctx, bill))
            throw std::runtime_error("no bill number");
    }
    void scan(const QString& text, double quantity = 1, double price = 0, double discount = 100) {
        ScanGoods(*ctx, text, serialNo, bill, discount, price, quantity, chooser);
    }
    int lines() const { return bill.dtsDetail.rowCount(); }
    QVariant line(int row, const char* field) const {
        return bill.dtsDetail.value(row, QLatin1String(field));
    }
    double number(int row, const char* field) const { return line(row, field).toDouble(); }
    RecordSet goods(const QString& goodsNo) const {
        return RecordSet::Open(ctx->workConnection(), "SELECT * FROM JBGoods WHERE GoodsNo = ?", {goodsNo});
    }
    void attachMemberCard() {
        bill.dtsMain.setValue(0, "CardCode", "80000001");
        ctx->CurrentCard.CardCode = "80000001";
        ctx->CurrentCard.SalesType = "Consume at member price";
    }
};
