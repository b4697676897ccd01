#include "Scan.h"

#include "Choosers.h"
#include "GoodsLookup.h"
#include "Pricing.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

namespace {

RecordSet search(TerminalContext& ctx, const QString& text) {
    return ctx.Mode == WorkMode::LinkedNet ? SelectGoodsOnServer(ctx, text) : FindGoods(ctx, text);
}

bool allDigits(const QString& text) {
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !text.isEmpty();
}

} // namespace

bool ReadScaleLabel(const QString& text, QString& goodsText, double& amount) {
    if (text.size() != 13 || !text.startsWith(QLatin1String("39")))
        return false;
    const QString units = text.mid(7, 3), hundredths = text.mid(10, 2);
    if (!allDigits(units) || !allDigits(hundredths))
        return false;
    goodsText = text.mid(2, 5);
    amount = units.toInt() + hundredths.toInt() / 100.0;
    return true;
}

void ScanGoods(TerminalContext& ctx, const QString& scanned, int& serialNo, SaleBill& bill, double discount,
               double price, double quantity, GoodsChooser& chooser) {
    // A scanner's control characters are no part of the goods text, nor of a scale label.
    const QString text = SearchableGoodsText(scanned);
    RecordSet rows = text.isEmpty() ? RecordSet() : search(ctx, text);
    int chosen = 0;
    if (rows.rowCount() > 1) {
        chosen = chooser.choose(rows);
        if (chosen < 0)
            return;
    }
    if (rows.isEmpty()) {
        QString goodsText;
        double amount = 0;
        if (ReadScaleLabel(text, goodsText, amount)) {
            rows = search(ctx, goodsText);
            chosen = 0;
            // A label whose goods has no price yields no quantity: nothing is added.
            const double unitPrice =
                rows.isEmpty() ? 0 : rows.value(0, QStringLiteral("SRefPrice")).toDouble();
            if (unitPrice == 0)
                rows.clearRows();
            else
                quantity = amount / unitPrice;
        }
    }
    if (rows.isEmpty()) {
        ShowHint(ctx, QStringLiteral("The goods can not be found!"));
        return;
    }
    AppendSaleLine(ctx, bill, GoodsRow::FromRecord(rows, chosen), quantity, price, discount, serialNo);
}
