/*
 * Turns a found goods and a scanned quantity into a bill line and works out its price.
 * AppendSaleLine checks the figures first, asks GetSalePrice only when no price was typed, and
 * then either adds to the current line or appends a new one. GetSalePrice tries a running
 * promotion, then the member price, then the unit's reference price; off-net it also books or ends
 * the promotion in JBGoods. The bill's detail lines and their cursor are shared by these steps, so
 * pricing must run before the current line is looked at.
 */
#include "Pricing.h"

#include "GoodsLookup.h"
#include "bill/Bill.h"
#include "bill/LineRule.h"
#include "data/Money.h"
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "data/StoredDate.h"
#include "terminal/RecordHelpers.h"
#include "terminal/Rights.h"
#include "terminal/TerminalContext.h"

#include <QDateTime>
#include <QSqlQuery>
#include <cmath>
#include <memory>

namespace {

// The 'g' format with 15 digits drops trailing zeros, so 3.0 shows as 3 and 2.5 as 2.5.
QString exceededHint(const QString& marks, double remaining) {
    return QStringLiteral("The present sales quantity exceeds the potential sales promotion quantity") +
           marks + QStringLiteral("\r\n Exceeds Quantity:") + QString::number(remaining, 'g', 15);
}

// The pricing columns of a goods record, its promotion's dates read.
struct Promotion : GoodsPricing {
    // Both stay invalid until readPromotion parses them, and hasDates then keeps every window test
    // false.
    QDateTime beginDate, endDate;
    double remaining() const { return salesQty - finished; }
    bool hasDates() const { return beginDate.isValid() && endDate.isValid(); }
};

// Off-net the goods record as it is now; linked-net the columns the goods row came with.
bool readPromotion(TerminalContext& ctx, const QString& goodsNo, const GoodsRow& goods, Promotion& p) {
    if (ctx.Mode == WorkMode::OffNet) {
        if (!LocalGoods(ctx).readPricing(goodsNo, p))
            return false;
    } else {
        // The columns belong to the one goods they were read with; for another number there is no
        // pricing rather than a wrong one.
        if (!goods.pricing || goods.GoodsNo != goodsNo)
            return false;
        // Assigns the base part only, so the parsed dates of p are set separately below.
        static_cast<GoodsPricing&>(p) = *goods.pricing;
    }
    if (p.salesType != 0) {
        p.beginDate = StoredDateTime(p.begin);
        p.endDate = StoredDateTime(p.end);
    }
    return true;
}

// Resets only the columns the type relies on: the window for 1, the quantities for 2, both for 3.
// With another type, 0 included, nothing is written.
void clearPromotion(const QSqlDatabase& db, const QString& goodsNo, int salesType) {
    QString set;
    switch (salesType) {
    case 1:
        set = QStringLiteral("SalesType = 0, SBeginDate = NULL, SEndDate = NULL");
        break;
    case 2:
        set = QStringLiteral("SalesType = 0, SalesQty = 0, FinishSaleQty = 0");
        break;
    case 3:
        set = QStringLiteral(
            "SalesType = 0, SBeginDate = NULL, SEndDate = NULL, SalesQty = 0, FinishSaleQty = 0");
        break;
    default:
        return;
    }
    ExecOrThrow(db, QStringLiteral("UPDATE JBGoods SET %1 WHERE GoodsNo = ?").arg(set), {goodsNo});
}

// Books the quantity on the promotion in one statement that succeeds only while `needed` is
// still left, so terminals sharing the goods record never sell more than was granted.
bool consumePromotion(TerminalContext& ctx, const QSqlDatabase& db, const QString& goodsNo, int salesType,
                      double quantity, double needed) {
    // When set, this runs after the caller has read what is left and before the booking, just
    // where another terminal's change could fall.
    if (ctx.BeforePromotionBooked)
        ctx.BeforePromotionBooked(goodsNo);
    // With 10 granted and 7 finished, a needed 3 matches and a needed 4 changes no row. COALESCE
    // matters because a NULL quantity would make the comparison NULL and never match. The
    // SalesType condition keeps a booking off a promotion that was changed or ended since it was
    // read.
    QSqlQuery update =
        ExecOrThrow(db,
                    QStringLiteral("UPDATE JBGoods SET FinishSaleQty = COALESCE(FinishSaleQty,0) + ? "
                                   "WHERE GoodsNo = ? AND SalesType = ? AND "
                                   "COALESCE(SalesQty,0) - COALESCE(FinishSaleQty,0) >= ?"),
                    {quantity, goodsNo, salesType, needed});
    return update.numRowsAffected() == 1;
}

void setText(RecordSet& lines, int row, const char* field, const QString& value) {
    lines.setValue(row, QLatin1String(field), value);
}

} // namespace

// Null numbers become 0, so a null UnitRate replaces the default of 1 and AppendSaleLine refuses
// the goods. The pricing member stays empty here; linked-net the caller must fill it, or
// GetSalePrice returns 0.
GoodsRow GoodsRow::FromRecord(const RecordSet& rows, int row) {
    auto text = [&](const char* f) { return rows.value(row, QLatin1String(f)).toString(); };
    auto number = [&](const char* f) { return rows.value(row, QLatin1String(f)).toDouble(); };
    GoodsRow g;
    g.ReturnType = text("ReturnType");
    g.GoodsNo = text("GoodsNo");
    g.BarCode = text("BarCode");
    g.GoodsCode = text("GoodsCode");
    g.GoodsName = text("GoodsName");
    g.ProduceArea = text("ProduceArea");
    g.ProduceName = text("ProduceName");
    g.Model = text("Model");
    g.BaseUnit = text("BaseUnit");
    g.MinSPrice = number("MinSPrice");
    g.SRefPrice = number("SRefPrice");
    g.CostPrice = number("CostPrice");
    g.MemberPrice = number("MemberPrice");
    g.StoreFlag = rows.value(row, QStringLiteral("StoreFlag")).toInt();
    g.DiscountFlag = rows.value(row, QStringLiteral("DiscountFlag")).toInt();
    g.UnitRate = number("UnitRate");
    return g;
}

double SumLineField(const QString& goodsNo, const QString& field, RecordSet& lines) {
    double sum = 0;
    for (int row = 0; row < lines.rowCount(); ++row)
        if (lines.value(row, QStringLiteral("GoodsNo")).toString() == goodsNo)
            sum += lines.value(row, field).toDouble();
    // An empty set has no last row, so its cursor is left alone.
    if (!lines.isEmpty())
        lines.setCurrentRow(lines.rowCount() - 1);
    return sum;
}

double GetSalePrice(TerminalContext& ctx, const QString& goodsNo, SaleBill& bill, int& priceFlag,
                    double quantity, const GoodsRow& goods) {
    // Set first, so every return that finds no special price reports a normal one.
    priceFlag = NormalPrice;
    const QSqlDatabase db = ctx.workConnection();
    Promotion p;
    if (!readPromotion(ctx, goodsNo, goods, p))
        return 0;

    bool applies = false;
    bool clear = false;
    // Off-net a quantity promotion is booked on the local goods record as it is scanned. Linked-net
    // the book books it from the saved bill's promotion lines (and ends it when sold out): the
    // scan only asks whether what is left covers this bill's quantities.
    const bool local = ctx.Mode == WorkMode::OffNet;
    if (p.salesType == 1 || p.salesType == 2 || p.salesType == 3) {
        const QDateTime now = CurrentTime(ctx);
        // Both ends count as inside the window.
        const bool inWindow = p.hasDates() && p.beginDate <= now && now <= p.endDate;
        // A window that has not begun is kept for later: it only does not apply yet.
        const bool notBegun = p.hasDates() && now < p.beginDate;
        // For a window from 1 to 7 May, 30 April neither applies nor clears, 7 May applies until
        // the end time, and 8 May clears. Missing or unreadable dates clear as well, since such a
        // window can neither be open nor still to come.
        if (p.salesType == 1) {
            applies = inWindow;
            clear = !inWindow && !notBegun;
        } else if (p.salesType == 2) {
            // Off-net the bill's earlier lines were booked when scanned, so only the new quantity
            // is needed. Linked-net nothing is booked yet: with 6 left, 5 on the bill and 2
            // scanned, 7 are needed and the promotion does not apply.
            const double needed =
                local ? quantity
                      : SumLineField(goodsNo, QStringLiteral("Quantity"), bill.dtsDetail) + quantity;
            if (p.salesQty > 0 && p.remaining() >= needed) {
                applies = !local || consumePromotion(ctx, db, goodsNo, 2, quantity, quantity);
                // A refused booking means the record changed after it was read; it is read again
                // so that the hint and the clearing go by its present state.
                if (!applies)
                    readPromotion(ctx, goodsNo, goods, p);
            }
            if (!applies) {
                if (p.salesQty > 0)
                    ShowHint(ctx, exceededHint(QStringLiteral("!!"), p.remaining()));
                clear = true;
            }
        } else if (inWindow && p.salesQty > 0) {
            const double already = SumLineField(goodsNo, QStringLiteral("Quantity"), bill.dtsDetail);
            if (already + quantity <= p.remaining()) {
                applies = !local || consumePromotion(ctx, db, goodsNo, 3, quantity, already + quantity);
                if (!applies)
                    readPromotion(ctx, goodsNo, goods, p);
            }
            if (!applies) {
                ShowHint(ctx, exceededHint(QStringLiteral("! !"), p.remaining()));
                clear = true;
            }
        } else {
            // Type 3 lands here outside its window or with no quantity granted; only a window
            // still to come keeps the promotion.
            clear = !notBegun;
        }
    }
    // The type may come from the second read: if another terminal has ended the promotion
    // meanwhile it is 0, and clearPromotion does nothing.
    if (clear && local)
        clearPromotion(db, goodsNo, p.salesType);
    if (applies) {
        priceFlag = PromotionPrice;
        return p.salesPrice;
    }

    const QString cardCode =
        bill.dtsMain.isEmpty() ? QString() : bill.dtsMain.value(0, QStringLiteral("CardCode")).toString();
    // Needs both a card on the bill and a current card of this sales type. The price is brought to
    // the base unit: a big member price of 54 at rate 12 gives 4.5. A member price of 0 counts as
    // not set and falls through to the reference price.
    if (!cardCode.isEmpty() && ctx.CurrentCard.SalesType == QLatin1String("Consume at member price")) {
        double price = 0;
        if (goods.UnitRate == 1 && p.memberPrice != 0)
            price = p.memberPrice;
        else if (goods.UnitRate < 1 && p.smallMemberPrice != 0)
            price = p.smallMemberPrice / goods.UnitRate;
        else if (goods.UnitRate > 1 && p.bigMemberPrice != 0)
            price = p.bigMemberPrice / goods.UnitRate;
        if (price != 0) {
            priceFlag = MemberPriceFlag;
            return price;
        }
    }
    // The same conversion to the base unit; it relies on a rate above 0, which AppendSaleLine
    // checks before it calls.
    if (goods.UnitRate < 1)
        return p.smallRefPrice / goods.UnitRate;
    if (goods.UnitRate > 1)
        return p.bigRefPrice / goods.UnitRate;
    return p.refPrice;
}

// A price of 0 means none was typed, so the first limit check runs with 0 and is repeated once the
// real price is known.
void AppendSaleLine(TerminalContext& ctx, SaleBill& bill, const GoodsRow& goods, double quantity,
                    double price, double discount, int& serialNo) {
    // Refused before the goods record is touched: an endless quantity would consume (or give
    // back) a quantity-limited promotion without end.
    if (!std::isfinite(quantity) || !std::isfinite(price) || !std::isfinite(discount) ||
        !std::isfinite(goods.UnitRate) || goods.UnitRate <= 0 || !std::isfinite(goods.UnitRate * quantity) ||
        !std::isfinite(goods.CostPrice * goods.UnitRate * quantity) ||
        !LineFiguresWithinLimit(price == 0 ? 0 : price / goods.UnitRate, goods.UnitRate * quantity)) {
        ShowHint(ctx, OutOfRangeHint);
        return;
    }
    int flag = NormalPrice;
    // A typed price is for the scanned unit: 24 at rate 12 becomes 2 per base unit. It skips
    // GetSalePrice, so no promotion is booked and the flag stays normal.
    if (price != 0)
        price = price / goods.UnitRate;
    else
        price = GetSalePrice(ctx, goods.GoodsNo, bill, flag, quantity, goods);
    if (price == 0)
        ShowHint(ctx, QStringLiteral("The goods  price is 0 !"));

    RecordSet& lines = bill.dtsDetail;
    // Read after pricing, because SumLineField may have moved the cursor to the last line.
    const int current = lines.currentRow();
    // Only the current line is compared, so the same goods further up gets a new line. A merge
    // keeps the line's discount, flag and serial number.
    if (!lines.eof() && lines.value(current, QStringLiteral("GoodsNo")).toString() == goods.GoodsNo &&
        lines.value(current, QStringLiteral("Price")).toDouble() == price && goods.UnitRate == 1) {
        // The merged line keeps its quantity when the sum would pass the limit.
        const double merged = lines.value(current, QStringLiteral("Quantity")).toDouble() + quantity;
        if (!LineFiguresWithinLimit(price, merged)) {
            ShowHint(ctx, OutOfRangeHint);
            return;
        }
        lines.setValue(current, QStringLiteral("Quantity"), merged);
        return;
    }
    // A price found for the goods may make the line pass the limit where the typed figures did not.
    if (!LineFiguresWithinLimit(price, goods.UnitRate * quantity)) {
        ShowHint(ctx, OutOfRangeHint);
        return;
    }

    const int row = lines.appendRow();
    lines.setValue(row, QStringLiteral("OrderNo"),
                   bill.dtsMain.isEmpty() ? QVariant() : bill.dtsMain.value(0, QStringLiteral("OrderNo")));
    lines.setValue(row, QStringLiteral("SerialNo"), serialNo);
    setText(lines, row, "GoodsNo", goods.GoodsNo);
    setText(lines, row, "GoodsCode", goods.GoodsCode);
    setText(lines, row, "BarCode", goods.BarCode);
    setText(lines, row, "ProduceArea", goods.ProduceArea);
    setText(lines, row, "Model", goods.Model);
    setText(lines, row, "BaseUnit", goods.BaseUnit);
    lines.setValue(row, QStringLiteral("MinSPrice"), goods.MinSPrice);
    // Counted in base units to match the price: 2 packs at rate 12 are stored as 24.
    lines.setValue(row, QStringLiteral("Quantity"), goods.UnitRate * quantity);
    lines.setValue(row, QStringLiteral("OrigPrice"), goods.SRefPrice);
    lines.setValue(row, QStringLiteral("CKPrice"), goods.CostPrice);
    lines.setValue(row, QStringLiteral("Price"), price);
    lines.setValue(row, QStringLiteral("Discount"),
                   flag == PromotionPrice || flag == MemberPriceFlag ? 100.0 : discount);
    // Overrides the flag that pricing found; the switch below then writes 100 and the reference
    // price over the values just stored.
    if (goods.DiscountFlag == 1)
        flag = NonDiscountGoods;
    lines.setValue(row, QStringLiteral("PriceFlag"), flag);
    QString mark;
    switch (flag) {
    case PromotionPrice:
        mark = QStringLiteral("[Sales promotion]");
        break;
    case MemberPriceFlag:
        mark = QStringLiteral("[Member price]");
        break;
    case NonDiscountGoods:
        mark = NonDiscountMark;
        lines.setValue(row, QStringLiteral("Discount"), 100.0);
        lines.setValue(row, QStringLiteral("Price"), goods.SRefPrice);
        break;
    default:
        break;
    }
    setText(lines, row, "GoodsNAme", goods.GoodsName + mark);
    if (!mark.isEmpty())
        setText(lines, row, "Memo", mark);
    // Advanced only for an appended line, so merged and refused scans use up no number.
    ++serialNo;
}

void ApplyBillDiscount(SaleBill& bill, double rate) {
    RecordSet& lines = bill.dtsDetail;
    const int remembered = lines.currentRow();
    for (int row = 0; row < lines.rowCount(); ++row)
        lines.setValue(row, QStringLiteral("Discount"), rate);
    // The next scan merges into the current line, so the cashier's position must survive the
    // discount.
    lines.setCurrentRow(remembered);
}
