#pragma once

#include "GoodsPricing.h"
#include "data/RecordSet.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

struct TerminalContext;
struct sqlite3;

struct sqlite3_stmt;

// The goods search of the off-net sale on the local database: five searches in order (main bar
// code, affiliated bar code, code, name, substring), the first that finds anything wins, stopped
// goods (StopFlag 1) are never found. Every row carries the columns of a goods lookup hit,
// UnitRate included. It runs on every scan, so its statements are prepared once on the
// connection's SQLite handle and reused; they are re-prepared when the connection was reopened.
class LocalGoodsFinder {
  public:
    explicit LocalGoodsFinder(const QSqlDatabase& local);
    ~LocalGoodsFinder();
    LocalGoodsFinder(const LocalGoodsFinder&) = delete;
    LocalGoodsFinder& operator=(const LocalGoodsFinder&) = delete;

    RecordSet find(const QString& text);

    // The same search for a scan, which shows its hits to the goods chooser and needs the whole
    // goods row of only the one chosen: every hit comes with the columns the chooser shows
    // (GoodsCode, BarCode, GoodsName, Model, BaseUnit, SRefPrice) and its UnitRate, in the order
    // find() gives them; the first hit is also read whole. A short fragment can find a good part of
    // the catalogue.
    //
    // A fragment can match a large part of the catalogue: only the first `firstPage` hits are read
    // at once, and readMore() reads on from where the search stopped.
    struct PendingSearch;
    struct Hits {
        RecordSet shown;          // one row per hit
        RecordSet first;          // the whole goods row of the first hit; empty when none was found
        std::vector<qint64> keys; // the goods record of each hit
        int search = 0;
        std::shared_ptr<PendingSearch> pending; // the search's unread rest; none once all is read
    };
    Hits findForChoice(const QString& text, int firstPage = std::numeric_limits<int>::max());
    // Reads up to `count` further hits into hits; false once every hit has been read.
    bool readMore(Hits& hits, int count);
    // The whole goods row of one hit, as find() gives it (one row; none when the goods is gone).
    RecordSet wholeRow(const Hits& hits, int row);

    // The pricing columns of a goods as the record holds them now (off-net a promotion is booked
    // on it as it is scanned); false when there is no such goods.
    bool readPricing(const QString& goodsNo, GoodsPricing& pricing);

  private:
    static constexpr int searchCount = 9;
    sqlite3_stmt* statement(int search);
    // Runs the ordered searches, passing each row of the first one that finds anything to `take`
    // with the search; returns that search, or -1 when there was no text to search for.
    int search(const QString& text, const std::function<void(sqlite3_stmt*, int)>& take,
               int limit = std::numeric_limits<int>::max(),
               std::shared_ptr<PendingSearch>* pending = nullptr);
    void finalizeAll();

    QSqlDatabase db;
    sqlite3* handle = nullptr;
    std::array<sqlite3_stmt*, searchCount> statements{};
};

// The linked-net search: the server's P_QTSelectGoods with SelectType 0, one round trip through
// libpq per search.
class ServerGoodsFinder {
  public:
    explicit ServerGoodsFinder(const QSqlDatabase& server) : db(server) {}
    RecordSet find(const QString& text);
    // The same hits a page at a time, for the scan and its chooser: those after the goods number
    // afterGoodsNo in goods-number order (from the first when empty), at most pageSize of them. A
    // page of the substring search may be short with more to come (see PageIsLast). Every hit
    // also carries what pricing needs of its goods (PricingOfHit) and the book's time of the read
    // (BookTimeOfPage), in the same round trip: a scan asks the book nothing else.
    RecordSet findPage(const QString& text, const QString& afterGoodsNo, int pageSize);

  private:
    RecordSet run(const QString& sql, const QVariantList& values);
    QSqlDatabase db;
};

// Whether no hit follows a page of ServerGoodsFinder::findPage that was asked for `asked` rows.
bool PageIsLast(const RecordSet& page, int asked);
// The pricing columns a hit of ServerGoodsFinder::findPage carries.
GoodsPricing PricingOfHit(const RecordSet& page, int row);
// The book's clock when it read a page of ServerGoodsFinder::findPage, on this PC's time zone;
// invalid for an empty page.
QDateTime BookTimeOfPage(const RecordSet& page);

// The text a goods search compares: the scanned text without its control characters (U+0000-U+001F,
// U+007F-U+009F), so a scanner's NUL, tab or escape never reaches a query. Empty when nothing else
// was left; both searches find nothing for an empty text.
QString SearchableGoodsText(const QString& text);

// The shape of a goods lookup hit, for callers that build one themselves.
RecordSet EmptyGoodsRows();

// The context's prepared searches, made on first use.
LocalGoodsFinder& LocalGoods(TerminalContext& ctx);
ServerGoodsFinder& ServerGoods(TerminalContext& ctx);

// Off-net lookup on conClient.
RecordSet FindGoods(TerminalContext& ctx, const QString& text);
// Linked-net lookup on conServer.
RecordSet SelectGoodsOnServer(TerminalContext& ctx, const QString& text);
