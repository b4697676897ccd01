#include "DelayProxy.h"
#include "LinkedTill.h"
#include "bill/Bill.h"
#include "sale/Scan.h"
#include "terminal/Connections.h"

namespace {

const QString tillPassword = QStringLiteral("till scan 1");

const QString exceeded2 =
    "The present sales quantity exceeds the potential sales promotion quantity!!\r\n Exceeds Quantity:";
const QString exceeded3 =
    "The present sales quantity exceeds the potential sales promotion quantity! !\r\n Exceeds Quantity:";

// The demonstration terminal linked-net through a till login, the book behind a proxy that counts
// the round trips; a head office session on the book.
struct TillScanFixture : LinkedTill {
    std::unique_ptr<DelayProxy> proxy;
    std::unique_ptr<TemporaryServerConnection> office = headOfficeSession();
    TillScanFixture() : LinkedTill("TillScan", tillPassword) {
        const ServerConnInfo pg = PgCluster::Info();
        proxy = std::make_unique<DelayProxy>(pg.host.toStdString(), pg.port, 0);
        if (!ConnectServer(*ctx, QString("127.0.0.1:%1").arg(proxy->port()), login, password))
            throw std::runtime_error("the till login cannot connect through the proxy");
        ctx->Mode = WorkMode::LinkedNet;
    }
    ~TillScanFixture() {
        office.reset();
        ctx.reset();
    }
    // The same goods data on the till's local file and on the book.
    void everywhere(const QString& sql, const QVariantList& values = {}) {
        ExecOrThrow(ctx->dm.conClient(), sql, values);
        ExecOrThrow(office->db(), sql, values);
    }

    // What one scan on a new bill made, in the work mode given, with a member card on the bill or
    // not; the round trips to the book it took.
    struct Scanned {
        int lines = 0;
        double quantity = 0, price = 0;
        int flag = -1;
        QString name, memo;
        QStringList hints;
        qint64 trips = 0;
    };
    Scanned scan(WorkMode mode, const QString& text, double quantity, bool card, GoodsChooser& chooser) {
        ctx->Mode = mode;
        SaleBill bill;
        OpenSaleBill(*ctx, bill);
        if (!SetdtsMainValue(*ctx, bill))
            throw std::runtime_error("no bill number");
        ctx->CurrentCard = {};
        if (card) {
            bill.dtsMain.setValue(0, "CardCode", "80000001");
            ctx->CurrentCard.CardCode = "80000001";
            ctx->CurrentCard.SalesType = "Consume at member price";
        }
        // The book's time is not known before the scan: the scan has to bring it.
        ctx->ServerTime = ServerClock();
        prompter.shown.clear();
        proxy->resetCounts();
        int serialNo = 1;
        ScanGoods(*ctx, text, serialNo, bill, 100, 0, quantity, chooser);
        Scanned s;
        s.trips = proxy->roundTrips();
        s.hints = prompter.texts();
        s.lines = bill.dtsDetail.rowCount();
        if (s.lines > 0) {
            s.quantity = bill.dtsDetail.value(0, "Quantity").toDouble();
            s.price = bill.dtsDetail.value(0, "Price").toDouble();
            s.flag = bill.dtsDetail.value(0, "PriceFlag").toInt();
            s.name = bill.dtsDetail.value(0, "GoodsNAme").toString();
            s.memo = bill.dtsDetail.value(0, "Memo").toString();
        }
        ctx->CurrentCard = {};
        ctx->Mode = WorkMode::LinkedNet;
        return s;
    }
    // The same scan off-net and linked-net: both lines alike, the linked-net scan's round trips.
    Scanned both(const QString& text, double quantity, bool card, GoodsChooser& chooser) {
        const Scanned offNet = scan(WorkMode::OffNet, text, quantity, card, chooser);
        const Scanned linked = scan(WorkMode::LinkedNet, text, quantity, card, chooser);
        EXPECT_EQ(linked.lines, offNet.lines);
        EXPECT_DOUBLE_EQ(linked.quantity, offNet.quantity);
        EXPECT_DOUBLE_EQ(linked.price, offNet.price);
        EXPECT_EQ(linked.flag, offNet.flag);
        EXPECT_EQ(linked.name, offNet.name);
        EXPECT_EQ(linked.memo, offNet.memo);
        EXPECT_EQ(linked.hints, offNet.hints);
        return linked;
    }
};

// Takes the row of the goods code wanted, asking for more hits a page at a time until it is there.
struct PagingChooser : GoodsChooser {
    QString wanted;
    int asked = 0;
    int choose(const RecordSet& rows) override {
        for (int row = 0;;) {
            for (; row < rows.rowCount(); ++row)
                if (rows.value(row, "GoodsCode").toString() == wanted)
                    return row;
            if (!more)
                return -1;
            ++asked;
            if (!more(100) && row == rows.rowCount())
                return -1;
        }
    }
};

} // namespace

// Whatever the pricing of the goods needs (its promotion and its window by the book's time, what
// is left of a quantity promotion, a member price for the card on the bill, the price of a pack),
// a linked-net scan is one round trip to the book, and prices the line as the same scan off-net.
TEST(TillScan, AScanIsOneRoundTripAndPricesAsOffNet) {
    REQUIRE_PG();
    TillScanFixture t;
    struct Case {
        const char* what;
        const char* text;
        double quantity;
        bool card;
        const char* setup; // on both sides first, or nothing; "?" are yesterday and next week
        double lineQuantity, price;
        int flag;
        QString hint;
    };
    const QList<Case> cases{
        {"plain goods", "6901234567892", 1, false, nullptr, 1, 2.00, NormalPrice, {}},
        {"a running dated promotion", "6901234567915", 2, false, nullptr, 2, 3.50, PromotionPrice, {}},
        {"a window not begun", "6901234567984", 1, false, nullptr, 1, 10.00, NormalPrice, {}},
        {"a window ended",
         "6901234567915",
         1,
         false,
         "UPDATE JBGoods SET SEndDate = SBeginDate WHERE GoodsNo = 'G0003'",
         1,
         4.50,
         NormalPrice,
         {}},
        {"a quantity promotion",
         "6901234567922",
         2,
         false,
         "UPDATE JBGoods SET SalesType = 2, SalesQty = 10, FinishSaleQty = 7 WHERE GoodsNo = 'G0004'",
         2,
         5.00,
         PromotionPrice,
         {}},
        {"a quantity promotion exceeded", "6901234567922", 5, false,
         "UPDATE JBGoods SET SalesType = 2, SalesQty = 10, FinishSaleQty = 7 WHERE GoodsNo = 'G0004'", 5,
         8.00, NormalPrice, exceeded2 + "3"},
        {"a dated quantity promotion", "6901234567939", 4, false, nullptr, 4, 9.90, PromotionPrice, {}},
        {"a dated quantity promotion exceeded", "6901234567939", 4, false,
         "UPDATE JBGoods SET SalesQty = 10, FinishSaleQty = 8 WHERE GoodsNo = 'G0005'", 4, 12.00, NormalPrice,
         exceeded3 + "2"},
        {"a member price with a card", "6901234567946", 1, true, nullptr, 1, 49.00, MemberPriceFlag, {}},
        {"no member price without a card", "6901234567946", 1, false, nullptr, 1, 56.00, NormalPrice, {}},
        {"a promotion before the member price",
         "6901234500124",
         1,
         true,
         "UPDATE JBGoods SET SalesType = 1, SalesPrice = 2.50, SBeginDate = ?, SEndDate = ? "
         "WHERE GoodsNo = 'G0007'",
         12,
         2.50,
         PromotionPrice,
         {}},
        {"a pack bar code",
         "6901234500124",
         1,
         false,
         "UPDATE JBGoods SET SalesType = 0 WHERE GoodsNo = 'G0007'",
         12,
         33.0 / 12,
         NormalPrice,
         {}},
        {"a pack bar code at its member price",
         "6901234500124",
         1,
         true,
         nullptr,
         12,
         31.0 / 12,
         MemberPriceFlag,
         {}},
        {"a part of the unit", "6901234500018", 1, false, nullptr, 0.2, 27.00, NormalPrice, {}},
        {"a part of the unit at its member price",
         "6901234500018",
         1,
         true,
         nullptr,
         0.2,
         26.00,
         MemberPriceFlag,
         {}},
        {"nothing found", "6900000000000", 1, false, nullptr, 0, 0, -1, "The goods can not be found!"},
    };
    const QDateTime yesterday = QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0));
    const QDateTime nextWeek = QDateTime(QDate::currentDate().addDays(7), QTime(0, 0));
    ScriptedChooser chooser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setup) {
            const QString sql = QString::fromLatin1(c.setup);
            t.everywhere(sql, sql.contains('?') ? QVariantList{yesterday, nextWeek} : QVariantList{});
        }
        const TillScanFixture::Scanned s = t.both(QString::fromLatin1(c.text), c.quantity, c.card, chooser);
        EXPECT_EQ(s.trips, 1);
        EXPECT_EQ(s.lines, c.flag < 0 ? 0 : 1);
        EXPECT_DOUBLE_EQ(s.quantity, c.lineQuantity);
        EXPECT_DOUBLE_EQ(s.price, c.price);
        EXPECT_EQ(s.flag, c.flag);
        EXPECT_EQ(s.hints, c.hint.isEmpty() ? QStringList() : QStringList{c.hint});
    }
    EXPECT_EQ(chooser.shown, 0);
}

// A goods taken in the chooser is priced from its own row: two goods on one bar code, one on a
// running promotion, the other at a member price; and one of many hits taken from a later page of
// the chooser. The scan is one round trip, and one more for each page the chooser asks for.
TEST(TillScan, TheGoodsChosenIsPricedFromItsOwnRow) {
    REQUIRE_PG();
    TillScanFixture t;
    const QDateTime yesterday = QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0));
    const QDateTime nextWeek = QDateTime(QDate::currentDate().addDays(7), QTime(0, 0));
    t.everywhere(
        "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice, MemberPrice, StopFlag, "
        "SalesType, SalesPrice, SBeginDate, SEndDate) VALUES "
        "('T1', 'T1', '7700000000002', 'Twin A', 1, 0.9, 0, 1, 0.5, ?, ?), "
        "('T2', 'T2', '7700000000002', 'Twin B', 2, 1.5, 0, 0, 0, NULL, NULL)",
        {yesterday, nextWeek});
    struct Case {
        int answer;
        const char* goodsCode;
        double price;
        int flag;
    };
    for (const Case& c : {Case{0, "T1", 0.5, PromotionPrice}, Case{1, "T2", 1.5, MemberPriceFlag}}) {
        SCOPED_TRACE(c.goodsCode);
        ScriptedChooser chooser;
        chooser.answer = c.answer;
        // Both modes list the twins in the same order.
        const TillScanFixture::Scanned s = t.both("7700000000002", 1, true, chooser);
        EXPECT_EQ(chooser.shown, 2);
        EXPECT_EQ(chooser.chosenGoodsCode, c.goodsCode);
        EXPECT_EQ(s.trips, 1);
        EXPECT_DOUBLE_EQ(s.price, c.price);
        EXPECT_EQ(s.flag, c.flag);
    }

    // 250 goods of one name, the one on promotion past the chooser's first page.
    for (int i = 1; i <= 250; ++i)
        t.everywhere(
            "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice, StopFlag, SalesType, "
            "SalesPrice, SBeginDate, SEndDate) VALUES (?, ?, ?, ?, 3, 0, ?, 2, ?, ?)",
            {QString("PG%1").arg(i, 3, 10, QChar('0')), QString("PG%1").arg(i, 3, 10, QChar('0')),
             QString("78000000%1").arg(i, 5, 10, QChar('0')), QString("Paged goods %1").arg(i),
             i == 230 ? 1 : 0, yesterday, nextWeek});
    PagingChooser chooser;
    chooser.wanted = "PG230";
    const TillScanFixture::Scanned s = t.both("Paged goods", 1, false, chooser);
    EXPECT_EQ(chooser.asked, 2); // one page off-net, one linked-net
    EXPECT_EQ(s.trips, 2);
    EXPECT_EQ(s.name, "Paged goods 230[Sales promotion]");
    EXPECT_DOUBLE_EQ(s.price, 2);
    EXPECT_EQ(s.flag, PromotionPrice);
}
