/*
 * Checks the look-up queries for bills, goods, cards, promotions and stock by filling tables with
 * a few chosen rows and comparing what the queries return, in order. Tests that loop over the
 * fixture's sides run the same steps on the PostgreSQL server and the local SQLite database, so a
 * difference between the engines shows as a failure on one side. They clear the tables they use
 * first, since expected lists name exactly the rows inserted. Three tests also read the engine's
 * query plan, to hold a query to the index it is meant to use.
 */
#include "queries/Lookups.h"
#include "../cards/CardFixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// The linked-net demonstration terminal; every look-up runs against both of its databases.
struct LookupBook : CardFixture {
    LookupBook() : CardFixture(true) {}
    QString shop() const { return ctx->TerminalShop.ShopNo; }

    // Writes one bill with a single line. The line always has quantity 2 at half the amount, so it
    // adds up to the bill: the default amount 10 gives a price of 5.
    void addBill(Side side, const QString& orderNo, const QDateTime& at, const QString& shopNo,
                 const QString& cashierNo = "1111000001", double amount = 10) const {
        ExecOrThrow(db(side),
                    "INSERT INTO QTSaleOrder(OrderNo, ShopNo, CashierNo, OrderDate, Amount, RealAmount, "
                    "AdjustAmount) VALUES(?, ?, ?, ?, ?, ?, 0)",
                    {orderNo, shopNo, cashierNo, at, amount, amount});
        ExecOrThrow(db(side),
                    "INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo, GoodsNo, Quantity, Price, Amount) "
                    "VALUES(?, 1, 'G0001', 2, ?, ?)",
                    {orderNo, amount / 2, amount});
    }
    // The lines are deleted on their own as well: any left behind would add to the quantity of a
    // later bill given the same number.
    void clearBills(Side side) const {
        ExecOrThrow(db(side), "DELETE FROM QTSaleOrder");
        ExecOrThrow(db(side), "DELETE FROM QTSaleOrderDetail");
    }
};

// Keeps the order of the rows. A null becomes an empty string here, so a test that must tell the
// two apart asks the record set itself.
QStringList column(const RecordSet& rows, const QString& field) {
    QStringList values;
    for (int r = 0; r < rows.rowCount(); ++r)
        values << rows.value(r, field).toString();
    return values;
}

// Reads one page far larger than any test's data. The query's own order is kept, so comparing the
// result checks the sorting as well as the choice of rows.
QStringList all(const LookupQuery& query, const QString& field) {
    return column(query.fetch(0, 100000), field);
}

QString sideName(Side side) {
    return side == Side::Server ? "server" : "local";
}

// A real Monday, so the offsets -2, -1 and +1 below give Saturday, Sunday and Tuesday as the bill
// numbers say.
const QDate monday(2026, 12, 14);

} // namespace

TEST(BillList, ADayRangeTakesWholeDaysOfThisShopOnBothEngines) {
    REQUIRE_PG();
    LookupBook t;
    for (Side side : t.sides()) {
        SCOPED_TRACE(sideName(side).toStdString());
        t.clearBills(side);
        // The last millisecond before the range: it must stay out, while midnight one millisecond
        // later is in.
        t.addBill(side, "B-SAT", QDateTime(monday.addDays(-2), QTime(23, 59, 59, 999)), t.shop());
        t.addBill(side, "B-SUN", QDateTime(monday.addDays(-1), QTime(0, 0)), t.shop());
        t.addBill(side, "B-MON", QDateTime(monday, QTime(23, 59, 59, 999)), t.shop());
        // The first moment after the range. The end is the start of the day after the last one and
        // is itself excluded, so Monday's 23:59:59.999 still counts.
        t.addBill(side, "B-TUE", QDateTime(monday.addDays(1), QTime(0, 0)), t.shop());
        // Its time lies inside the range, so only the shop number can keep it out.
        t.addBill(side, "B-OTHER", QDateTime(monday, QTime(12, 0)), "another shop");

        const QSqlDatabase db = t.db(side);
        const LookupQuery sundayToMonday =
            BillListQuery(db, t.shop(), {monday.addDays(-1), monday, {}, {}, {}});
        // Sunday's bill comes before Monday's although its number sorts after it, so the order is
        // not that of the numbers.
        EXPECT_EQ(all(sundayToMonday, "OrderNo"), (QStringList{"B-SUN", "B-MON"}));
        // The bill's quantity is the sum of its lines; the cashier's name comes with it.
        const RecordSet rows = sundayToMonday.fetch(0, 10);
        EXPECT_DOUBLE_EQ(rows.value(0, "Qty").toDouble(), 2);
        EXPECT_EQ(rows.value(0, "CashierName").toString(), "Solvad");

        // A range that ends before it begins finds nothing.
        EXPECT_TRUE(
            all(BillListQuery(db, t.shop(), {monday, monday.addDays(-1), {}, {}, {}}), "OrderNo").isEmpty());
    }
}

TEST(BillList, ContainsFiltersMatchTheSameRowsOnBothEngines) {
    REQUIRE_PG();
    LookupBook t;
    for (Side side : t.sides()) {
        // The stored name holds one quote and one backslash; the doubled backslash is only C++
        // spelling. Both characters have a special meaning in SQL text or LIKE patterns, which the
        // cases below try out.
        ExecOrThrow(t.db(side), "UPDATE QTCashier SET CashierName = ? WHERE CashierNo = '1111000002'",
                    {"O'Brien\\Back"});
        t.clearBills(side);
        const QDateTime noon(monday, QTime(12, 0));
        for (const char* no : {"XS0123", "XS1230", "123", "XS1203", "XS_A%9", "XSxA59"})
            t.addBill(side, no, noon, t.shop());
        // The only bill of the renamed cashier, so a cashier filter that matches must find this
        // one alone.
        t.addBill(side, "XS-BRIEN", noon, t.shop(), "1111000002");
    }
    // An empty text means that filter is not applied: with both empty, every bill of the day would
    // match.
    struct Case {
        QString orderNo, cashier;
        QStringList expected;
    };
    // Expected numbers are listed in QString order. "123" is found at the start, middle or end of
    // a number, but XS1203 stays out because its digits are not adjacent. The last case is text
    // that no cashier's name contains, so it finds nothing.
    const QList<Case> cases{
        {"123", "", {"123", "XS0123", "XS1230"}},
        {"xs_a", "", {"XS_A%9", "XSxA59"}}, // "_" stands for any one character
        {"A%9", "", {"XS_A%9", "XSxA59"}},  // "%" for any run of characters
        {"", "o'brien", {"XS-BRIEN"}},      // a quote matched as itself, letters in any case
        {"", "n\\b", {"XS-BRIEN"}},         // so is a backslash
        {"", "'; DROP TABLE QTSaleOrder; --", {}},
    };
    for (Side side : t.sides()) {
        SCOPED_TRACE(sideName(side).toStdString());
        for (const auto& [orderNo, cashier, expected] : cases) {
            SCOPED_TRACE((orderNo + "|" + cashier).toStdString());
            const LookupQuery query =
                BillListQuery(t.db(side), t.shop(), {monday, monday, orderNo, cashier, {}});
            QStringList found = all(query, "OrderNo");
            // The bills share the same noon, so their time gives them no order; sorting makes the
            // comparison independent of it.
            found.sort();
            EXPECT_EQ(found, expected);
        }
    }
}

TEST(BillList, SumsCoverEveryRowAndSortingIsTheQuerys) {
    REQUIRE_PG();
    LookupBook t;
    for (Side side : t.sides()) {
        SCOPED_TRACE(sideName(side).toStdString());
        t.clearBills(side);
        // One transaction holds all 600 inserts, two for each bill, instead of a commit for each.
        InTransaction(t.db(side), [&] {
            // Number, time and amount rise together: i = 299 gives XS0299 at 08:04:59 with amount
            // 299. Sorting by amount therefore has one known first and last row.
            for (int i = 0; i < 300; ++i)
                t.addBill(side, QString("XS%1").arg(i, 4, 10, QChar('0')),
                          QDateTime(monday, QTime(8, 0).addSecs(i)), t.shop(), "1111000001", i);
        });
        LookupQuery query = BillListQuery(t.db(side), t.shop(), {monday, monday, {}, {}, {}});
        EXPECT_EQ(query.fetch(0, 256).rowCount(), 256);
        // The second page is the rest: 300 - 256 = 44 rows.
        EXPECT_EQ(query.fetch(256, 256).rowCount(), 44);
        EXPECT_EQ(query.count(), 300);
        // Sums come back in the order of the fields asked for and cover the whole result, not the
        // page last fetched: amounts 0 to 299 give 44850, and 300 bills of quantity 2 give 600.
        const QList<double> sums = query.sums({"Amount", "Qty"});
        EXPECT_DOUBLE_EQ(sums.value(0), 299 * 300 / 2);
        EXPECT_DOUBLE_EQ(sums.value(1), 600);

        // The sort belongs to the query object and applies to the calls after it, both paged and
        // streamed. Offset 299 is then the last row, the bill with amount 0.
        query.setSort({{"Amount", Qt::DescendingOrder}});
        EXPECT_EQ(query.fetch(0, 2).value(0, "OrderNo").toString(), "XS0299");
        EXPECT_EQ(query.fetch(299, 1).value(0, "OrderNo").toString(), "XS0000");
        QStringList streamed;
        // Returning true asks for the next row, so the list ends up with the full result rather
        // than one page.
        query.forEachRow([&](const QSqlRecord& r) {
            streamed << r.value("OrderNo").toString();
            return true;
        });
        // Stops the test here if the count is wrong, because first() must not be called on an
        // empty list.
        ASSERT_EQ(streamed.size(), 300);
        EXPECT_EQ(streamed.first(), "XS0299");
    }
}

// Looks at the local database alone and needs no bills: the plan is read, not the rows.
TEST(BillList, TheDayRangeIsServedByTheDateIndex) {
    TerminalFixture t;
    const LookupQuery query = BillListQuery(t.ctx->dm.conClient(), "S1", {monday, monday, {}, {}, {}});
    QSqlQuery plan(t.ctx->dm.conClient());
    // The page's SQL keeps its placeholders, so the values are bound in the order they stand in
    // it: shop, first day, day after the last. The empty filters add none.
    ASSERT_TRUE(plan.prepare("EXPLAIN QUERY PLAN " + query.pageSql(0, 256)));
    plan.addBindValue("S1");
    plan.addBindValue(monday.toString(Qt::ISODate));
    plan.addBindValue(monday.addDays(1).toString(Qt::ISODate));
    ASSERT_TRUE(plan.exec());
    QStringList steps;
    // In SQLite's EXPLAIN QUERY PLAN the fourth column is the readable text of the step, which
    // names the index used.
    while (plan.next())
        steps << plan.value(3).toString();
    EXPECT_TRUE(steps.join("\n").contains("QTSaleOrder_Date")) << steps.join("\n").toStdString();
}

TEST(Lookups, GoodsTextsGoThroughTheTrigramIndexLocallyAndMatchTheServer) {
    REQUIRE_PG();
    LookupBook t;
    for (Side side : t.sides()) {
        ExecOrThrow(t.db(side), "DELETE FROM JBGoods");
        const QList<QStringList> goods{{"P1", "C100", "690001", "Mineral Water 500ml"},
                                       {"P2", "C200", "690002", "Sparkling WATER"},
                                       {"P3", "C300", "690003", "Olive Oil"},
                                       {"P4", "W10", "777004", "Wat%er test"}};
        for (const QStringList& g : goods)
            ExecOrThrow(t.db(side),
                        "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName) VALUES(?, ?, ?, ?)",
                        {g[0], g[1], g[2], g[3]});
    }
    // Filters are code, bar code and name, and a row must pass each one given. "wat%er" also finds
    // plain "Water", since "%" may stand for no characters at all. "wa" is shorter than a trigram,
    // so that index cannot narrow it, yet the rows must still be found.
    const QList<std::pair<GoodsFilter, QStringList>> cases{
        {{}, {"P1", "P2", "P3", "P4"}},           {{{}, {}, "water"}, {"P1", "P2"}},
        {{{}, {}, "wat%er"}, {"P1", "P2", "P4"}}, {{"C", "6900", "wa"}, {"P1", "P2"}},
        {{"10", {}, {}}, {"P1", "P4"}},           {{{}, "0003", "oil"}, {"P3"}},
    };
    for (Side side : t.sides()) {
        SCOPED_TRACE(sideName(side).toStdString());
        for (const auto& [filter, expected] : cases) {
            SCOPED_TRACE((filter.goodsCode + "|" + filter.barCode + "|" + filter.goodsName).toStdString());
            EXPECT_EQ(all(GoodsQuery(t.db(side), filter), "GoodsNo"), expected);
        }
    }
    // Sorted by a column, empty values come first going up and last going down, on both engines.
    for (Side side : t.sides()) {
        SCOPED_TRACE(sideName(side).toStdString());
        // The CASE has no ELSE, so P3 and P4 get NULL. By default PostgreSQL sorts NULL as the
        // largest value and SQLite as the smallest, so the query has to settle their place itself.
        ExecOrThrow(t.db(side),
                    "UPDATE JBGoods SET Model = CASE GoodsNo WHEN 'P1' THEN 'b' WHEN 'P2' THEN 'a' END");
        LookupQuery byModel = GoodsQuery(t.db(side), {});
        byModel.setSort({{"Model", Qt::AscendingOrder}});
        EXPECT_EQ(all(byModel, "GoodsNo"), (QStringList{"P3", "P4", "P2", "P1"}));
        byModel.setSort({{"Model", Qt::DescendingOrder}});
        // The direction turns the named column only: P3 and P4, equal in Model, stay in rising
        // GoodsNo order both ways.
        EXPECT_EQ(all(byModel, "GoodsNo"), (QStringList{"P1", "P2", "P3", "P4"}));
    }
    const LookupQuery byName = GoodsQuery(t.db(Side::Local), {{}, {}, "water"});
    QSqlQuery plan(t.db(Side::Local));
    ASSERT_TRUE(plan.prepare("EXPLAIN QUERY PLAN " + byName.pageSql(0, 256)));
    // With only the name given there is one placeholder, and it takes the text already wrapped in
    // "%".
    plan.addBindValue("%water%");
    ASSERT_TRUE(plan.exec());
    QStringList steps;
    while (plan.next())
        steps << plan.value(3).toString();
    // SQLite writes "VIRTUAL TABLE" for a step that goes through the search table's own index.
    EXPECT_TRUE(steps.join("\n").contains("JBGoodsSearch VIRTUAL TABLE")) << steps.join("\n").toStdString();
}

TEST(Lookups, CardsOfTheChosenKind) {
    REQUIRE_PG();
    LookupBook t;
    for (Side side : t.sides()) {
        SCOPED_TRACE(sideName(side).toStdString());
        ExecOrThrow(t.db(side), "DELETE FROM QTCards");
        // K3's type begins like K1's and goes on, which is what tells an exact match from a
        // partial one.
        for (const QStringList& c : QList<QStringList>{{"K1", "C-1", "Ann", "Common card"},
                                                       {"K2", "C-2", "Bob", "Saving card"},
                                                       {"K3", "C-3", "Annette", "Common card (staff)"}})
            ExecOrThrow(t.db(side),
                        "INSERT INTO QTCards(CardNo, CardsCode, HolderNAme, CardType) VALUES(?, ?, ?, ?)",
                        {c[0], c[1], c[2], c[3]});
        // The last filter value asks for the exact type: true leaves C-3 out, false below lets it
        // in.
        EXPECT_EQ(all(CardsQuery(t.db(side), {{}, {}, CommonCardType, true}), "CardsCode"),
                  (QStringList{"C-1"}));
        EXPECT_EQ(all(CardsQuery(t.db(side), {{}, {}, CommonCardType, false}), "CardsCode"),
                  (QStringList{"C-1", "C-3"}));
        EXPECT_EQ(all(CardsQuery(t.db(side), {{}, {}, SavingCardType, false}), "CardsCode"),
                  (QStringList{"C-2"}));
        // Both names contain "ann" in any case, so it is the "3" that leaves just one card.
        EXPECT_EQ(all(CardsQuery(t.db(side), {"3", "ann", CommonCardType, false}), "CardsCode"),
                  (QStringList{"C-3"}));
    }
}

TEST(Lookups, PromotionKindsListGoodsWhoseTermsAreThere) {
    REQUIRE_PG();
    LookupBook t;
    const QDateTime past(QDate(2020, 1, 1), QTime(0, 0)), later(QDate(2030, 1, 1), QTime(0, 0));
    // A default-built QVariant is bound as NULL.
    const QVariant none;
    // goods, kind, begin, end, quantity
    const QList<std::tuple<QString, int, QVariant, QVariant, QVariant>> goods{
        {"T-OK", 1, past, later, none},      {"T-EXPIRED", 1, past, past, none},
        {"T-NOEND", 1, past, none, none},    {"Q-OK", 2, none, none, 5.0},
        {"Q-ZERO", 2, none, none, 0.0},      {"Q-NULL", 2, none, none, none},
        {"TQ-OK", 3, past, later, 2.0},      {"TQ-NOQTY", 3, past, later, 0.0},
        {"TQ-NOBEGIN", 3, none, later, 2.0}, {"PLAIN", 0, past, later, 2.0},
    };
    for (Side side : t.sides()) {
        ExecOrThrow(t.db(side), "DELETE FROM JBGoods");
        for (const auto& [no, kind, begin, end, qty] : goods)
            ExecOrThrow(t.db(side),
                        "INSERT INTO JBGoods(GoodsNo, GoodsCode, GoodsName, SalesType, SBeginDate, SEndDate, "
                        "SalesQty) VALUES(?, ?, ?, ?, ?, ?, ?)",
                        {no, no, no, kind, begin, end, qty});
    }
    // A date left empty by hand is no date either.
    ExecOrThrow(t.db(Side::Local), "UPDATE JBGoods SET SEndDate = '' WHERE GoodsNo = 'T-NOEND'");
    for (Side side : t.sides()) {
        SCOPED_TRACE(sideName(side).toStdString());
        // T-EXPIRED is listed although its end has passed: the dates only have to be there, they
        // are not compared with today.
        EXPECT_EQ(all(PromotionGoodsQuery(t.db(side), {}, PromotionKind::ByTime), "GoodsNo"),
                  (QStringList{"T-EXPIRED", "T-OK"}));
        EXPECT_EQ(all(PromotionGoodsQuery(t.db(side), {}, PromotionKind::ByQty), "GoodsNo"),
                  (QStringList{"Q-OK"}));
        EXPECT_EQ(all(PromotionGoodsQuery(t.db(side), {}, PromotionKind::ByTimeAndQty), "GoodsNo"),
                  (QStringList{"TQ-OK"}));
        // "ok" is also part of Q-OK and TQ-OK, so the kind and the filter must both hold.
        EXPECT_EQ(all(PromotionGoodsQuery(t.db(side), {"ok", {}, {}}, PromotionKind::ByTime), "GoodsNo"),
                  (QStringList{"T-OK"}));
    }
}

TEST(Lookups, CurrentStockOfThisWarehouseSortedByMarkedColumns) {
    REQUIRE_PG();
    LookupBook t;
    const QSqlDatabase server = t.db(Side::Server);
    ExecOrThrow(server, "DELETE FROM CKCurrStore");
    ExecOrThrow(server, "DELETE FROM JBGoods");
    // Two goods share the name Apple so that the second sort column has something to decide, and
    // Fig has no stock.
    const QList<std::tuple<QString, QString, QString, double>> goods{
        {"G1", "C1", "Pear", 3}, {"G2", "C2", "Apple", 5}, {"G3", "C3", "Apple", 2}, {"G4", "C4", "Fig", 0}};
    for (const auto& [no, code, name, qty] : goods) {
        ExecOrThrow(server, "INSERT INTO JBGoods(GoodsNo, GoodsCode, GoodsName) VALUES(?, ?, ?)",
                    {no, code, name});
        ExecOrThrow(server, "INSERT INTO CKCurrStore(StoreNo, GoodsNo, Quantity) VALUES(?, ?, ?)",
                    {t.ctx->TerminalShop.StoreNo, no, qty});
    }
    // Stock of G1 in another warehouse: if it were counted, the sum below would be 17 instead of
    // 10.
    ExecOrThrow(server, "INSERT INTO CKCurrStore(StoreNo, GoodsNo, Quantity) VALUES('another', 'G1', 7)");

    LookupQuery stock = CurrentStockQuery(server, t.ctx->TerminalShop.StoreNo, {}, {});
    // C4 is missing because its quantity is zero.
    EXPECT_EQ(all(stock, "GoodsCode"), (QStringList{"C1", "C2", "C3"}));
    EXPECT_DOUBLE_EQ(stock.sums({"Quantity"}).value(0), 10);

    // Columns count in the order given: the Apples come first by name, and among them quantity 2
    // (C3) goes before 5 (C2).
    stock.setSort({{"GoodsName", Qt::AscendingOrder}, {"Quantity", Qt::AscendingOrder}});
    EXPECT_EQ(all(stock, "GoodsCode"), (QStringList{"C3", "C2", "C1"}));
    stock.setSort({{"GoodsName", Qt::DescendingOrder}, {"Quantity", Qt::DescendingOrder}});
    EXPECT_EQ(all(stock, "GoodsCode"), (QStringList{"C1", "C2", "C3"}));

    // A new query carries no sort from the one above, so it is back in key order. The capitals
    // still match "Apple".
    EXPECT_EQ(all(CurrentStockQuery(server, t.ctx->TerminalShop.StoreNo, {}, "APP"), "GoodsCode"),
              (QStringList{"C2", "C3"}));
}

TEST(BillList, OnTheServerTheShopAndItsDaysAreServedByOneIndex) {
    REQUIRE_PG();
    CardFixture t(true);
    const QSqlDatabase server = t.ctx->dm.conServer();
    const LookupQuery query = BillListQuery(server, "S1", {monday, monday, {}, {}, {}});
    // The demonstration book is small: the plan a large one gets is asked for.
    InTransaction(server, [&] {
        // SET LOCAL lasts until the transaction ends, so it must run in the same one as the
        // EXPLAIN, and later queries on this connection keep their usual planning.
        ExecOrThrow(server, "SET LOCAL enable_seqscan = off");
        // EXPLAIN takes no parameters: the values are written in.
        QString sql = query.pageSql(0, 256);
        // Each round fills the first "?" still left, so the values must follow the order of the
        // placeholders, and none of them may contain a "?" itself.
        for (const QString& value :
             {QString("S1"), monday.toString(Qt::ISODate), monday.addDays(1).toString(Qt::ISODate)})
            sql.replace(sql.indexOf('?'), 1, "'" + value + "'");
        QSqlQuery plan(server);
        ASSERT_TRUE(plan.exec("EXPLAIN " + sql)) << plan.lastError().text().toStdString();
        QStringList steps;
        while (plan.next())
            steps << plan.value(0).toString();
        // PostgreSQL folds unquoted names to lower case, hence the spelling; the comparison is
        // case-sensitive.
        EXPECT_TRUE(steps.join("\n").contains("qtsaleorder_shopdate")) << steps.join("\n").toStdString();
    });
}

// In the keys' order a page starts after the last row read: rows added or removed before it move
// no row into the next page twice or out of it, on both engines. In another order it is the offset.
TEST(Lookups, PagesInKeyOrderGoOnAfterTheLastRowWhateverChangedBefore) {
    REQUIRE_PG();
    LookupBook t;
    for (Side side : t.sides()) {
        SCOPED_TRACE(sideName(side).toStdString());
        ExecOrThrow(t.db(side), "DELETE FROM JBGoods");
        // Numbers are padded to two digits, P00 to P29, so that text order and counting order
        // agree.
        for (int i = 0; i < 30; ++i)
            ExecOrThrow(t.db(side),
                        "INSERT INTO JBGoods(GoodsNo, GoodsCode, GoodsName) VALUES(?, ?, 'Paged')",
                        {QString("P%1").arg(i, 2, 10, QChar('0')), QString::number(i)});
        // A goods without its number comes first on both engines, and is not lost by the pages after.
        ExecOrThrow(t.db(side),
                    "INSERT INTO JBGoods(GoodsNo, GoodsCode, GoodsName) VALUES(NULL, 'n', 'Paged')");
        const LookupQuery query = GoodsQuery(t.db(side), {});
        // Eleven rows: the one without a number, then P00 to P09.
        RecordSet read = query.fetch(0, 11);
        ASSERT_TRUE(read.value(0, "GoodsNo").isNull());
        ASSERT_EQ(column(read, "GoodsNo").last(), "P09");
        // Another terminal's change before the page's end: one row more and one less in front.
        ExecOrThrow(t.db(side),
                    "INSERT INTO JBGoods(GoodsNo, GoodsCode, GoodsName) VALUES('P00A', 'x', 'Paged')");
        // In front of the page's end there is now one row less in all. An offset of 11 would start
        // at P11 and lose P10.
        ExecOrThrow(t.db(side), "DELETE FROM JBGoods WHERE GoodsNo IN ('P01', 'P02')");
        // The page read before is handed over because its last row, P09, marks where to go on.
        const RecordSet next = query.fetchAfter(read, 10);
        EXPECT_EQ(column(next, "GoodsNo").first(), "P10");
        EXPECT_EQ(column(next, "GoodsNo").last(), "P19");
        // Sorted by another column, the offset it is.
        LookupQuery byName = query;
        byName.setSort({{"GoodsName", Qt::AscendingOrder}});
        const RecordSet first = byName.fetch(0, 10);
        // Every name is the same here, so the two pages agree only if equal names are put in the
        // same order on each fetch.
        EXPECT_EQ(column(byName.fetchAfter(first, 10), "GoodsNo"), column(byName.fetch(10, 10), "GoodsNo"));
    }
}
