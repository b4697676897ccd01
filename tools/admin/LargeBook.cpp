/*
 * Fills a PostgreSQL book with rows computed from their indexes and the LargeBookSize, nothing
 * random, so the same size gives the same rows. FillLargeBook disables the user triggers, runs the
 * copy functions one after another on one libpq connection, then enables the triggers and vacuums.
 * Each copy function formats text rows into a CopyStream, which sends them in chunks and has to be
 * finished before the connection takes another command. The shop, bill and holder functions are
 * public, so a caller can work out the keys of generated rows.
 */
#include "LargeBook.h"

#include "config/Failure.h"
#include "data/EngineHandles.h"
#include "data/Sql.h"

#include <QDateTime>
#include <cstdio>
#include <libpq-fe.h>
#include <string>

namespace {

// Streams the rows of one COPY, a few megabytes per message.
class CopyStream {
  public:
    // The connection is in COPY mode from here until finish(). No destructor ends it, so a stream
    // left unfinished keeps its last rows unsent.
    CopyStream(pg_conn* pq, const char* statement) : pq(pq) {
        PGresult* started = PQexec(pq, statement);
        const bool ok = PQresultStatus(started) == PGRES_COPY_IN;
        PQclear(started);
        if (!ok)
            throw Failure(QString::fromUtf8(PQerrorMessage(pq)));
        // row() flushes as soon as the buffer reaches chunk, so the spare bytes take the row that
        // crosses the limit without a reallocation.
        buffer.reserve(chunk + 1024);
    }
    void row(const char* format, auto... values) {
        char line[512];
        const int n = std::snprintf(line, sizeof line, format, values...);
        buffer.append(line, static_cast<size_t>(n));
        if (buffer.size() >= chunk)
            flush();
    }
    // Sends the remaining rows, ends the COPY and waits for the server's verdict. A row the server
    // rejects may show up only here, in the status of the result.
    void finish() {
        flush();
        if (PQputCopyEnd(pq, nullptr) != 1)
            throw Failure(QString::fromUtf8(PQerrorMessage(pq)));
        PGresult* result = PQgetResult(pq);
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        // libpq takes the next command only after PQgetResult has returned null, so the results
        // are drained before a failure is thrown.
        while (PGresult* more = PQgetResult(pq))
            PQclear(more);
        if (!ok)
            throw Failure(QString::fromUtf8(PQerrorMessage(pq)));
    }

  private:
    void flush() {
        if (!buffer.empty() && PQputCopyData(pq, buffer.data(), static_cast<int>(buffer.size())) != 1)
            throw Failure(QString::fromUtf8(PQerrorMessage(pq)));
        buffer.clear();
    }
    static constexpr size_t chunk = 4 << 20;
    pg_conn* pq;
    std::string buffer;
};

std::string timeText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

void copyBills(pg_conn* pq, const LargeBookSize& size) {
    const QDateTime first(size.firstDay, QTime(0, 0));
    // Seconds between two bills, as a double to keep the fraction. The defaults give 60 * 86400 /
    // 2000000 = 2.592, so bill 10 falls 25 seconds after the first midnight.
    const double step = size.days * 86400.0 / size.bills;
    CopyStream bills(pq, "COPY QTSaleOrder(OrderNo, ShopNo, CashierNo, OrderDate, Amount, RealAmount, "
                         "CashAmount, AdjustAmount, TotalFlag) FROM STDIN");
    for (qint64 i = 0; i < size.bills; ++i) {
        // One unit per line plus 0 to 996 cents: bill 5 with four lines gets 405, written as 4.05.
        // The loop over the lines repeats this formula, and both must change together or the lines
        // no longer add up to their bill.
        const int cents = 100 * size.linesPerBill + static_cast<int>(i % 997);
        bills.row("%s\t%s\t1111000001\t%s\t%d.%02d\t%d.%02d\t%d.%02d\t0\t1\n",
                  LargeBookBill(i).toUtf8().constData(),
                  LargeBookShop(static_cast<int>(i % size.shops)).toUtf8().constData(),
                  timeText(first.addSecs(static_cast<qint64>(i * step))).c_str(), cents / 100, cents % 100,
                  cents / 100, cents % 100, cents / 100, cents % 100);
    }
    // A connection carries one COPY at a time, so this one ends before the next stream is opened.
    bills.finish();
    CopyStream lines(pq, "COPY QTSaleOrderDetail(OrderNo, SerialNo, GoodsNo, Quantity, OrigPrice, Price, "
                         "Discount, Amount) FROM STDIN");
    for (qint64 i = 0; i < size.bills; ++i) {
        const QByteArray bill = LargeBookBill(i).toUtf8();
        const int cents = 100 * size.linesPerBill + static_cast<int>(i % 997);
        for (int s = 1; s <= size.linesPerBill; ++s) {
            // The first line takes what the others leave of the bill's amount.
            const int line = s == 1 ? cents - 100 * (size.linesPerBill - 1) : 100;
            // Bill 0 takes goods 1 to 4 and bill 1 goods 8 to 11. The remainder keeps the number
            // among those copyGoods writes.
            lines.row("%s\t%d\tLG%07d\t1\t%d.%02d\t%d.%02d\t100\t%d.%02d\n", bill.constData(), s,
                      static_cast<int>((i * 7 + s) % size.goods), line / 100, line % 100, line / 100,
                      line % 100, line / 100, line % 100);
        }
    }
    lines.finish();
}

void copyCards(pg_conn* pq, const LargeBookSize& size) {
    CopyStream cards(pq, "COPY QTCards(CardNo, CardsCode, HolderNAme, CardType, SalesType, Telephone, "
                         "Amount, TotalSaleAmount, PointTotal, DownlogNo) FROM STDIN");
    for (int i = 0; i < size.cards; ++i)
        cards.row("LC%08d\t9%08d\t%s\t%s\tConsume at member price\t13%09d\t0\t0\t0\t%d\n", i, i,
                  LargeBookHolder(i).toUtf8().constData(), i % 10 == 0 ? "Saving card" : "Common card", i,
                  i + 1);
    cards.finish();
}

void copyGoods(pg_conn* pq, const LargeBookSize& size) {
    CopyStream goods(pq, "COPY JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, BaseUnit, SRefPrice, "
                         "MemberPrice, SalesType, SBeginDate, SEndDate, SalesPrice, SalesQty, FinishSaleQty, "
                         "DownlogNo) FROM STDIN");
    const std::string begin = timeText(QDateTime(size.firstDay, QTime(0, 0)));
    // Thirty days beyond the period of the bills, so a timed promotion does not run out within it.
    const std::string end = timeText(QDateTime(size.firstDay.addDays(size.days + 30), QTime(0, 0)));
    for (int i = 0; i < size.goods; ++i) {
        // Kinds 1 to 3 (by time, by quantity, by both) for one goods in LargeBookPromotionEvery each.
        const int kind = i % LargeBookPromotionEvery < 3 ? i % LargeBookPromotionEvery + 1 : 0;
        // Goods 0, 1 and 2 get kinds 1, 2 and 3, goods 3 to 49 get none, and goods 50 starts again
        // with kind 1.
        const bool timed = kind == 1 || kind == 3, counted = kind == 2 || kind == 3;
        // In COPY's text format \N is null, so the promotion columns that do not apply are null
        // rather than empty text. The temporary strings live until the call has returned.
        goods.row(
            "LG%07d\tC%07d\t69%011d\tGoods %d of the large book\tpcs\t1\t1\t%s\t%s\t%s\t%s\t%s\t0\t%d\n", i,
            i, i, i, kind ? std::to_string(kind).c_str() : "\\N", timed ? begin.c_str() : "\\N",
            timed ? end.c_str() : "\\N", kind ? "0.8" : "\\N", counted ? "100" : "\\N", i + 1);
    }
    goods.finish();
}

// A shift of each shop on each day, taken over in the morning and handed over at night.
void copyShifts(pg_conn* pq, const LargeBookSize& size) {
    CopyStream shifts(pq, "COPY QTOnOverOrder(OrderNo, ShopNo, CashierNo, OnTime, OverTime, OnBoxAmount, "
                          "SaleAmount, GetAmount, OverAmount, OverFlag) FROM STDIN");
    for (int day = 0; day < size.days; ++day) {
        const QDate date = size.firstDay.addDays(day);
        const std::string on = timeText(QDateTime(date, QTime(8, 0))),
                          off = timeText(QDateTime(date, QTime(22, 0)));
        // Shop and day together make the number unique: shop 2 on day 5 is LJ002000005.
        for (int shop = 0; shop < size.shops; ++shop)
            shifts.row("LJ%03d%06d\t%s\t1111000001\t%s\t%s\t500\t%d\t%d\t500\t1\n", shop, day,
                       LargeBookShop(shop).toUtf8().constData(), on.c_str(), off.c_str(), 1000 + shop,
                       1000 + shop);
    }
    shifts.finish();
}

} // namespace

QString LargeBookShop(int shop) {
    return QStringLiteral("LS%1").arg(shop, 3, 10, QLatin1Char('0'));
}

QString LargeBookBill(qint64 bill) {
    return QStringLiteral("LB%1").arg(bill, 10, 10, QLatin1Char('0'));
}

// The name pairs repeat after 8 * 9 = 72 cards, and the appended number keeps the holders
// distinct. Card 10 takes first[2] and second[1], which gives "Zhang Fang 10".
QString LargeBookHolder(int card) {
    static const char* const first[] = {"Wang", "Li", "Zhang", "Liu", "Chen", "Yang", "Zhao", "Huang"};
    static const char* const second[] = {"Wei", "Fang", "Na", "Min", "Jing", "Lei", "Qiang", "Yan", "Jun"};
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(first[card % 8]), QLatin1String(second[(card / 8) % 9]))
        .arg(card);
}

void FillLargeBook(const QSqlDatabase& db, const LargeBookSize& size) {
    pg_conn* pq = PostgresHandle(db);
    if (!pq)
        throw Failure(QStringLiteral("A large book is generated on the server"));
    static const char* const tables[] = {"QTSaleOrder", "QTSaleOrderDetail", "QTOnOverOrder", "QTCards",
                                         "JBGoods"};
    // USER leaves the internal triggers of foreign keys switched on.
    for (const char* table : tables)
        ExecOrThrow(db, QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER USER").arg(QLatin1String(table)));
    copyBills(pq, size);
    copyShifts(pq, size);
    copyCards(pq, size);
    copyGoods(pq, size);
    // VACUUM cannot run inside a transaction block, so db must not have one open. ANALYZE gives
    // the planner statistics that include the new rows.
    for (const char* table : tables) {
        ExecOrThrow(db, QStringLiteral("ALTER TABLE %1 ENABLE TRIGGER USER").arg(QLatin1String(table)));
        ExecOrThrow(db, QStringLiteral("VACUUM ANALYZE %1").arg(QLatin1String(table)));
    }
}
