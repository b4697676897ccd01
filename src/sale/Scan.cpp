#include "Scan.h"

#include "Choosers.h"
#include "GoodsLookup.h"
#include "Pricing.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

#include <QScopeGuard>
#include <memory>

namespace {

// The hits of one search as a scan uses them: the rows the goods chooser is shown, and the whole
// goods row of the one taken. Both read a page of hits at first and the rest as the chooser asks.
// Linked-net the server gives whole rows with their pricing columns and its time, so pricing the
// one taken asks the book nothing more; off-net only the first hit is read whole at once, any
// other when it is chosen.
class ScanHits {
  public:
    ScanHits(TerminalContext& ctx, const QString& text)
        : ctx(ctx), linked(ctx.Mode == WorkMode::LinkedNet), text(text) {
        if (text.isEmpty())
            return;
        if (linked) {
            server = readPage(QString(), firstPage);
            serverComplete = PageIsLast(server, firstPage);
            // One hit is taken without the chooser, once it is known to be the only one.
            if (server.rowCount() == 1 && !serverComplete)
                more(firstPage);
        } else {
            local = LocalGoods(ctx).findForChoice(text, firstPage);
        }
    }
    const RecordSet& rows() const { return linked ? server : local.shown; }
    bool complete() const { return linked ? serverComplete : !local.pending; }
    bool more(int count) {
        if (!linked)
            return LocalGoods(ctx).readMore(local, count);
        if (serverComplete)
            return false;
        const QString last = server.value(server.rowCount() - 1, QStringLiteral("GoodsNo")).toString();
        const RecordSet next = readPage(last, count);
        for (int r = 0; r < next.rowCount(); ++r) {
            std::vector<QVariant> values;
            for (int c = 0; c < next.columnCount(); ++c)
                values.push_back(next.value(r, c));
            server.appendRow(std::move(values));
        }
        serverComplete = PageIsLast(next, count);
        return !serverComplete;
    }
    // The whole goods row of a hit; false when the goods is no longer there.
    bool goods(int row, GoodsRow& goods) {
        if (linked) {
            goods = GoodsRow::FromRecord(server, row);
            goods.pricing = PricingOfHit(server, row);
            return true;
        }
        const RecordSet whole = LocalGoods(ctx).wholeRow(local, row);
        if (whole.isEmpty())
            return false;
        goods = GoodsRow::FromRecord(whole, 0);
        return true;
    }

    // What the chooser shows at once of a fragment that matches much of the catalogue.
    static constexpr int firstPage = 200;

  private:
    // A page of the server's hits; the book's time read with it is the till's reading of the
    // book's clock from then on (a promotion's window is judged by it).
    RecordSet readPage(const QString& afterGoodsNo, int count) {
        RecordSet page = ServerGoods(ctx).findPage(text, afterGoodsNo, count);
        ctx.ServerTime.learn(BookTimeOfPage(page));
        return page;
    }

    TerminalContext& ctx;
    bool linked;
    QString text;
    RecordSet server;
    bool serverComplete = true;
    LocalGoodsFinder::Hits local;
};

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
    auto hits = std::make_unique<ScanHits>(ctx, text);
    int chosen = 0;
    if (hits->rows().rowCount() > 1 || !hits->complete()) {
        ScanHits* shown = hits.get();
        chooser.more = [shown](int count) { return shown->more(count); };
        auto forget = qScopeGuard([&chooser] { chooser.more = nullptr; });
        chosen = chooser.choose(hits->rows());
        if (chosen < 0)
            return;
    }
    if (hits->rows().isEmpty()) {
        QString goodsText;
        double amount = 0;
        if (ReadScaleLabel(text, goodsText, amount)) {
            hits = std::make_unique<ScanHits>(ctx, goodsText);
            chosen = 0;
            // A label whose goods has no price yields no quantity: nothing is added.
            const double unitPrice =
                hits->rows().isEmpty() ? 0 : hits->rows().value(0, QStringLiteral("SRefPrice")).toDouble();
            if (unitPrice == 0)
                hits = std::make_unique<ScanHits>(ctx, QString());
            else
                quantity = amount / unitPrice;
        }
    }
    GoodsRow goods;
    if (hits->rows().isEmpty() || !hits->goods(chosen, goods)) {
        ShowHint(ctx, QStringLiteral("The goods can not be found!"));
        return;
    }
    AppendSaleLine(ctx, bill, goods, quantity, price, discount, serialNo);
}
