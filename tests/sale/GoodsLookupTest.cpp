#include "sale/GoodsLookup.h"
#include "SaleFixture.h"
#include "data/Sql.h"
#include "support/Fixtures.h"
#include "terminal/Connections.h"

#include <set>
#include <tuple>

namespace {

using Hit = std::tuple<QString, QString, QString, double>; // ReturnType, GoodsNo, BarCode, UnitRate

std::multiset<Hit> hits(const RecordSet& rows) {
    std::multiset<Hit> out;
    for (int r = 0; r < rows.rowCount(); ++r)
        out.insert({rows.value(r, "ReturnType").toString(), rows.value(r, "GoodsNo").toString(),
                    rows.value(r, "BarCode").toString(), rows.value(r, "UnitRate").toDouble()});
    return out;
}

// Extra goods shared by both databases for the cases the demonstration data lacks.
void addEdgeGoods(const QSqlDatabase& db) {
    const QString goods =
        "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice, StopFlag, BigUnitQty) "
        "VALUES(?,?,?,?,?,?,?)";
    const QVariant null(QMetaType(QMetaType::Int));
    ExecOrThrow(db, goods, {"X1", "6901234567892", "7700000000001", "Code equals a bar code", 1.0, 0, 0.0});
    ExecOrThrow(db, goods, {"X2", "X2", "7700000000002", "Twin A", 1.0, null, 0.0});
    ExecOrThrow(db, goods, {"X3", "X3", "7700000000002", "Twin B", 1.0, 0, 0.0});
    ExecOrThrow(db, goods, {"X4", "X4", "7700000000004", "100% juice_box", 1.0, 0, 0.0});
    ExecOrThrow(db, goods, {"X5", "X5", "7700000000005", "It's a \"quoted\" name", 1.0, 0, 0.0});
    ExecOrThrow(db,
                "INSERT INTO JBGoodsBarCode(GoodsNo, BarCode, UnitType) VALUES('X4', '7700000000099', 5)");

    // Only StopFlag 1 stops a goods.
    const QList<std::pair<const char*, QVariant>> stops{
        {"S-NULL", null}, {"S-0", 0}, {"S-2", 2}, {"S-M1", -1}, {"S-1", 1}};
    int n = 0;
    for (const auto& [code, flag] : stops)
        ExecOrThrow(db, goods,
                    {code, code, QString("78000000000%1").arg(++n, 2, 10, QChar('0')),
                     QString("Stop probe %1").arg(code), 1.0, flag, 0.0});

    // Pack bar codes sell by the pack size of their unit: none, zero or a negative one sells nothing.
    const QString packGoods =
        "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice, StopFlag, "
        "SmallUnitQty, BigUnitQty) VALUES(?,?,?,?,1,0,?,?)";
    const QVariant none(QMetaType(QMetaType::Double));
    ExecOrThrow(db, packGoods, {"P1", "P1", "7900000000001", "Pack zero", 0.0, 0.0});
    ExecOrThrow(db, packGoods, {"P2", "P2", "7900000000002", "Pack none", none, none});
    ExecOrThrow(db, packGoods, {"P3", "P3", "7900000000003", "Pack negative", -4.0, -6.0});
    ExecOrThrow(db, packGoods, {"P4", "P4", "7900000000004", "Pack big only", none, 6.0});
    ExecOrThrow(db, packGoods, {"P5", "P5", "7900000000005", "Pack small only", 4.0, none});
    const QString pack = "INSERT INTO JBGoodsBarCode(GoodsNo, BarCode, UnitType) VALUES(?,?,?)";
    for (const auto& [no, barCode, unitType] :
         QList<std::tuple<const char*, const char*, int>>{{"P1", "7910000000011", 1},
                                                          {"P1", "7910000000012", 2},
                                                          {"P2", "7910000000021", 1},
                                                          {"P2", "7910000000022", 2},
                                                          {"P3", "7910000000031", 1},
                                                          {"P3", "7910000000032", 2},
                                                          {"P2", "7910000000020", 0},
                                                          {"P4", "7910000000042", 2},
                                                          {"P5", "7910000000051", 1}})
        ExecOrThrow(db, pack, {no, barCode, unitType});
}

struct Case {
    QString text;
    QString returnType; // of every row; empty: nothing found
    int rows;
    double unitRate = 1; // of every row
};

// The searches and what each text finds, on either engine.
const QList<Case>& lookupCases() {
    static const QList<Case> cases{
        {"6901234567892", "Main bar code", 1}, // bar code of G0001 and code of X1: the bar code wins
        {"7700000000002", "Main bar code", 2}, // two goods share a bar code
        {"6901234500124", "Affiliated Bar Code", 1, 12},  // big pack of 12
        {"6901234500018", "Affiliated Bar Code", 1, 0.2}, // small unit of a 5 kg bag
        {"6901234500001", "Affiliated Bar Code", 1},      // base unit
        {"7700000000099", "Proximity ", 0},               // unit type outside 0-2 is ignored
        {"10006", "Code", 1},
        {"Olive Oil 750ml", "Name", 1},
        {"water", "Proximity ", 2}, // fragments ignore letter case
        {"可口可", "Proximity ", 1},
        {"可乐", "Proximity ", 1}, // two characters: scanned
        {"55", "Proximity ", 2},
        {"6909999999990", "", 0}, // stopped goods, by bar code
        {"Discontinued", "", 0},  // stopped goods, by fragment
        {"%", "Proximity ", 1},   // wildcards are plain characters
        {"_", "Proximity ", 1},
        {"0% j", "Proximity ", 1},
        {"\"quoted\"", "Proximity ", 1},
        {"It's", "Proximity ", 1},
        {"'; DELETE FROM JBGoods; --", "", 0},
        {QString(5000, 'x'), "", 0},
        {"NEAR(a b)", "", 0},
        // Control characters are dropped before any search.
        {QString("a\x01\t\r\nb"), "", 0},
        {QString(QChar(0)), "", 0},
        {QString("\x01\x1b\x7f") + QChar(0x9F), "", 0},
        {QString("100") + QChar(0) + "06", "Code", 1},
        {"\t10006\r\n", "Code", 1},
        {QString("Brisket") + QChar(0x1B), "Proximity ", 1},
        {QString("可") + QChar(0) + "乐", "Proximity ", 1},
        {QString("可") + QChar(0x7F) + "乐", "Proximity ", 1},
        {QString("Bris") + QChar(0x85) + "ket", "Proximity ", 1},
        {QString(QChar(0)) + "Brisket", "Proximity ", 1},
        {QString(QChar(0)) + "乐", "Proximity ", 1},
        // Only StopFlag 1 stops: null, 0, 2 and -1 sell.
        {"S-NULL", "Code", 1},
        {"S-0", "Code", 1},
        {"S-2", "Code", 1},
        {"S-M1", "Code", 1},
        {"S-1", "", 0},
        {"7800000000003", "Main bar code", 1},
        {"7800000000005", "", 0},
        {"Stop probe S-1", "", 0},
        {"Stop probe", "Proximity ", 4},
        // Pack sizes: a pack bar code without a positive size for its unit finds nothing.
        {"7910000000011", "", 0},
        {"7910000000012", "", 0},
        {"7910000000021", "", 0},
        {"7910000000022", "", 0},
        {"7910000000031", "", 0},
        {"7910000000032", "", 0},
        {"7910000000020", "Affiliated Bar Code", 1}, // the base unit needs no pack size
        {"7910000000042", "Affiliated Bar Code", 1, 6},
        {"7910000000051", "Affiliated Bar Code", 1, 0.25},
    };
    return cases;
}

// A case's text for a failure message, control characters spelt out.
std::string label(const QString& text) {
    QString out;
    for (const QChar c : text.left(40))
        out += c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)
                   ? QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0'))
                   : QString(c);
    return out.toStdString();
}

void expectCase(const RecordSet& rows, const Case& c) {
    EXPECT_EQ(rows.rowCount(), c.rows) << label(c.text);
    for (int r = 0; r < rows.rowCount(); ++r) {
        EXPECT_EQ(rows.value(r, "ReturnType").toString(), c.returnType) << label(c.text);
        EXPECT_DOUBLE_EQ(rows.value(r, "UnitRate").toDouble(), c.unitRate) << label(c.text);
    }
}

} // namespace

// The scan's search finds the same hits in the same order as FindGoods, and the whole row of each
// (a later one read on demand) is the row FindGoods gives.
void expectSameHitsForChoice(LocalGoodsFinder& finder, const RecordSet& rows, const QString& text) {
    const LocalGoodsFinder::Hits hits = finder.findForChoice(text);
    ASSERT_EQ(hits.shown.rowCount(), rows.rowCount()) << label(text);
    for (int r = 0; r < rows.rowCount(); ++r) {
        for (const auto& column : hits.shown.columns())
            EXPECT_EQ(hits.shown.value(r, column.name), rows.value(r, column.name))
                << label(text) << " row " << r << " " << column.name.toStdString();
        const RecordSet whole = finder.wholeRow(hits, r);
        ASSERT_EQ(whole.rowCount(), 1) << label(text);
        for (int c = 0; c < rows.columnCount(); ++c)
            EXPECT_EQ(whole.value(0, c), rows.value(r, c))
                << label(text) << " row " << r << " " << rows.columns()[c].name.toStdString();
    }
    // Read two at first, then one at a time, with another search run in between: the same hits.
    LocalGoodsFinder::Hits paged = finder.findForChoice(text, 2);
    finder.find(text);
    while (finder.readMore(paged, 1))
        finder.find(text);
    EXPECT_FALSE(paged.pending) << label(text);
    ASSERT_EQ(paged.shown.rowCount(), rows.rowCount()) << label(text);
    ASSERT_EQ(paged.keys.size(), hits.keys.size()) << label(text);
    for (int r = 0; r < rows.rowCount(); ++r)
        EXPECT_EQ(paged.keys[r], hits.keys[r]) << label(text) << " row " << r;
    if (rows.rowCount() > 2) {
        EXPECT_EQ(finder.wholeRow(paged, rows.rowCount() - 1).value(0, "GoodsNo"),
                  rows.value(rows.rowCount() - 1, "GoodsNo"))
            << label(text);
    }
}

TEST(GoodsLookup, LongHitListsReadInPagesGiveTheSameHits) {
    TerminalFixture t(true);
    addEdgeGoods(t.ctx->dm.conClient());
    for (const QString text : {"0", "a", "ml", "00000"}) {
        const RecordSet rows = FindGoods(*t.ctx, text);
        EXPECT_GT(rows.rowCount(), 2) << label(text);
        expectSameHitsForChoice(LocalGoods(*t.ctx), rows, text);
    }
}

TEST(GoodsLookup, LocalSearchFindsEachCase) {
    TerminalFixture t(true);
    addEdgeGoods(t.ctx->dm.conClient());
    for (const Case& c : lookupCases()) {
        const RecordSet rows = FindGoods(*t.ctx, c.text);
        expectCase(rows, c);
        expectSameHitsForChoice(LocalGoods(*t.ctx), rows, c.text);
    }
    const auto pack = FindGoods(*t.ctx, "6901234500124");
    EXPECT_EQ(pack.value(0, "BarCode").toString(), "6901234500124");
    EXPECT_EQ(RecordSet::Open(t.ctx->dm.conClient(), "SELECT * FROM JBGoods").rowCount(), 30);

    // Prepared statements follow the connection through a reconnection.
    ASSERT_TRUE(OpenLocalDatabase(*t.ctx, t.dbPath()));
    EXPECT_EQ(FindGoods(*t.ctx, "10006").rowCount(), 1);
}

TEST(GoodsLookup, ServerFunctionFindsWhatTheLocalSearchFinds) {
    REQUIRE_PG();
    TerminalFixture t(true);
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Lookup", true, true);
    ASSERT_TRUE(
        ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user, PgCluster::Info().password));
    addEdgeGoods(t.ctx->dm.conClient());
    addEdgeGoods(t.ctx->dm.conServer());

    for (const Case& c : lookupCases()) {
        const RecordSet server = SelectGoodsOnServer(*t.ctx, c.text);
        expectCase(server, c);
        EXPECT_EQ(hits(FindGoods(*t.ctx, c.text)), hits(server)) << label(c.text);
    }
    // The function itself, for callers other than this terminal: control characters are dropped.
    EXPECT_EQ(RecordSet::Open(t.ctx->dm.conServer(), "SELECT * FROM P_QTSelectGoods(?, 0)",
                              {QString("\x1b"
                                       "10006\x7f")})
                  .rowCount(),
              1);
    EXPECT_EQ(
        RecordSet::Open(t.ctx->dm.conServer(), "SELECT * FROM P_QTSelectGoods(?, 0)", {QString("\x1b\t")})
            .rowCount(),
        0);

    // Prepared statements follow the connection through a reconnection.
    ASSERT_TRUE(
        ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user, PgCluster::Info().password));
    EXPECT_EQ(SelectGoodsOnServer(*t.ctx, "10006").rowCount(), 1);

    t.ctx.reset();
    PgCluster::DropDatabase(book);
}

namespace {

// Two goods only a short fragment tells apart: "Жk" is in one name, "Ж" in both.
void addShortFragmentGoods(const QSqlDatabase& db) {
    ExecOrThrow(db, "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice, StopFlag) VALUES"
                    "('SF1', 'SF1', '7600000000001', 'Жk kvass', 1, 0), "
                    "('SF2', 'SF2', '7600000000002', 'Ж tea', 1, 0)");
}

// Short fragments with control characters in them: what is left after dropping them is searched
// (the goods found, in order), never only the part before the first one.
QList<std::pair<QString, QStringList>> shortFragmentCases() {
    const QChar nul(0);
    return {
        {QString("Ж") + nul + "k", {"SF1"}},
        {QString("Ж") + QChar(0x1B) + "k", {"SF1"}},
        {QString("Ж") + QChar(0x85) + "k", {"SF1"}},
        {QString(nul) + "Жk", {"SF1"}},
        {QString("Жk") + nul, {"SF1"}},
        {QString("Ж") + nul + nul + "k" + QChar(0x7F), {"SF1"}},
        {QString("Ж") + nul, {"SF1", "SF2"}},
        {QString(nul) + "Ж" + QChar(0x9F), {"SF1", "SF2"}},
        {QString("Ж") + nul + "q", {}},
    };
}

QStringList goodsNumbers(const RecordSet& rows) {
    QStringList numbers;
    for (int r = 0; r < rows.rowCount(); ++r)
        numbers << rows.value(r, "GoodsNo").toString();
    numbers.sort();
    return numbers;
}

} // namespace

TEST(GoodsLookup, ShortFragmentsSearchWhatIsLeftOfTheirControlCharacters) {
    TerminalFixture t(true);
    addShortFragmentGoods(t.ctx->dm.conClient());
    for (const auto& [text, found] : shortFragmentCases()) {
        EXPECT_EQ(goodsNumbers(FindGoods(*t.ctx, text)), found) << label(text);
        const LocalGoodsFinder::Hits choice = LocalGoods(*t.ctx).findForChoice(text);
        EXPECT_EQ(choice.shown.rowCount(), found.size()) << label(text);
    }
}

TEST(GoodsLookup, ShortFragmentsSearchWhatIsLeftOfTheirControlCharactersOnTheServer) {
    REQUIRE_PG();
    TerminalFixture t(true);
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("ShortLookup", true, true);
    ASSERT_TRUE(
        ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user, PgCluster::Info().password));
    addShortFragmentGoods(t.ctx->dm.conServer());
    for (const auto& [text, found] : shortFragmentCases())
        EXPECT_EQ(goodsNumbers(SelectGoodsOnServer(*t.ctx, text)), found) << label(text);
    t.ctx.reset();
    PgCluster::DropDatabase(book);
}

TEST(GoodsLookup, SearchIndexFollowsChangesOfTheGoods) {
    TerminalFixture t(true);
    const QSqlDatabase db = t.ctx->dm.conClient();
    EXPECT_EQ(FindGoods(*t.ctx, "Brisket").rowCount(), 1);
    ExecOrThrow(db, "UPDATE JBGoods SET GoodsName = 'Beef Shank' WHERE GoodsNo = 'G0010'");
    EXPECT_EQ(FindGoods(*t.ctx, "Brisket").rowCount(), 0);
    EXPECT_EQ(FindGoods(*t.ctx, "Shank").rowCount(), 1);
    ExecOrThrow(db, "DELETE FROM JBGoods WHERE GoodsNo = 'G0010'");
    EXPECT_EQ(FindGoods(*t.ctx, "Shank").rowCount(), 0);
}

namespace {

// A chooser that reads every page the scan offers before it answers.
struct ReadingChooser : GoodsChooser {
    int first = -1, last = -1;
    QStringList goodsNos;
    int choose(const RecordSet& rows) override {
        first = rows.rowCount();
        while (more && more(200)) {
        }
        last = rows.rowCount();
        for (int r = 0; r < rows.rowCount(); ++r)
            goodsNos << rows.value(r, "GoodsNo").toString();
        return 0;
    }
};

} // namespace

TEST(GoodsLookup, OnTheServerALongHitListComesAPageAtATimeWithEveryHitOnce) {
    REQUIRE_PG();
    SaleFixture t;
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("PagedLookup", true, true);
    ASSERT_TRUE(
        ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user, PgCluster::Info().password));
    t.ctx->Mode = WorkMode::LinkedNet;
    {
        const QSqlDatabase server = t.ctx->dm.conServer();
        // 450 goods of a common word, and more than the walked window of others before three rare ones.
        ExecOrThrow(server,
                    "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice, StopFlag) "
                    "SELECT 'PK' || lpad(i::TEXT, 3, '0'), 'PK' || i, '77' || i, 'Paged kvass ' || i, 1, 0 "
                    "FROM generate_series(1, 450) i");
        ExecOrThrow(server,
                    "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice, StopFlag) "
                    "SELECT 'Q' || lpad(i::TEXT, 6, '0'), 'Q' || i, '78' || i, 'Filler ' || i, 1, 0 "
                    "FROM generate_series(1, 20500) i");
        ExecOrThrow(server,
                    "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice, StopFlag) VALUES"
                    "('ZZ1', 'ZZ1', '7900000000001', 'Rare quince', 1, 0), "
                    "('ZZ2', 'ZZ2', '7900000000002', 'Rare quince jam', 1, 0), "
                    "('ZZ3', 'ZZ3', '7900000000003', 'Stopped quince', 1, 1)");
        ExecOrThrow(server, "ANALYZE JBGoods");
    }

    for (const QString fragment : {"kvass", "quince", "ller 1", "7"}) {
        SCOPED_TRACE(fragment.toStdString());
        QStringList whole = goodsNumbers(SelectGoodsOnServer(*t.ctx, fragment));
        QStringList paged;
        QString after;
        for (;;) {
            const RecordSet page = ServerGoods(*t.ctx).findPage(fragment, after, 200);
            ASSERT_LE(page.rowCount(), 200);
            for (int r = 0; r < page.rowCount(); ++r)
                paged << page.value(r, "GoodsNo").toString();
            if (PageIsLast(page, 200))
                break;
            after = page.value(page.rowCount() - 1, "GoodsNo").toString();
        }
        const int read = paged.size();
        paged.sort();
        paged.removeDuplicates();
        EXPECT_EQ(paged.size(), read); // no hit twice
        EXPECT_EQ(paged, whole);       // and none left out
    }

    // The scan shows the first page at once and the chooser reads the rest.
    ReadingChooser chooser;
    ScanGoods(*t.ctx, "kvass", t.serialNo, t.bill, 100, 0, 1, chooser);
    EXPECT_EQ(chooser.first, 200);
    EXPECT_EQ(chooser.last, 450);
    EXPECT_EQ(t.lines(), 1);
    // An exact code is still one hit, taken without the chooser.
    t.scan("PK7");
    EXPECT_EQ(t.lines(), 2);

    t.ctx.reset();
    PgCluster::DropDatabase(book);
}
