#include "sale/GoodsLookup.h"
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
    ExecOrThrow(db, goods, {"X1", "6901234567892", "7700000000001", "Code equals a bar code", 1.0, 0, 0.0});
    ExecOrThrow(db, goods,
                {"X2", "X2", "7700000000002", "Twin A", 1.0, QVariant(QMetaType(QMetaType::Int)), 0.0});
    ExecOrThrow(db, goods, {"X3", "X3", "7700000000002", "Twin B", 1.0, 0, 0.0});
    ExecOrThrow(db, goods, {"X4", "X4", "7700000000004", "100% juice_box", 1.0, 0, 0.0});
    ExecOrThrow(db, goods, {"X5", "X5", "7700000000005", "It's a \"quoted\" name", 1.0, 0, 0.0});
    ExecOrThrow(db,
                "INSERT INTO JBGoodsBarCode(GoodsNo, BarCode, UnitType) VALUES('X4', '7700000000099', 5)");
}

} // namespace

TEST(GoodsLookup, ServerFunctionFindsWhatTheLocalSearchFinds) {
    REQUIRE_PG();
    TerminalFixture t(true);
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Lookup", true, true);
    ASSERT_TRUE(
        ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user, PgCluster::Info().password));
    addEdgeGoods(t.ctx->dm.conClient());
    addEdgeGoods(t.ctx->dm.conServer());

    struct Case {
        QString text;
        QString returnType; // of every row; empty: nothing found
        int rows;
    };
    const QList<Case> cases{
        {"6901234567892", "Main bar code", 1},       // bar code of G0001 and code of X1: the bar code wins
        {"7700000000002", "Main bar code", 2},       // two goods share a bar code
        {"6901234500124", "Affiliated Bar Code", 1}, // big pack of 12
        {"6901234500018", "Affiliated Bar Code", 1}, // small unit of a 5 kg bag
        {"6901234500001", "Affiliated Bar Code", 1}, // base unit
        {"7700000000099", "Proximity ", 0},          // unit type outside 0-2 is ignored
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
        {QString("a\x01\t\r\nb"), "", 0},
        {"NEAR(a b)", "", 0},
    };
    for (const Case& c : cases) {
        const RecordSet local = FindGoods(*t.ctx, c.text);
        const RecordSet server = SelectGoodsOnServer(*t.ctx, c.text);
        const std::string label = c.text.left(40).toStdString();
        EXPECT_EQ(local.rowCount(), c.rows) << label;
        EXPECT_EQ(hits(local), hits(server)) << label;
        for (int r = 0; r < local.rowCount(); ++r)
            EXPECT_EQ(local.value(r, "ReturnType").toString(), c.returnType) << label;
    }
    const auto pack = FindGoods(*t.ctx, "6901234500124");
    EXPECT_DOUBLE_EQ(pack.value(0, "UnitRate").toDouble(), 12.0);
    EXPECT_EQ(pack.value(0, "BarCode").toString(), "6901234500124");
    EXPECT_DOUBLE_EQ(FindGoods(*t.ctx, "6901234500018").value(0, "UnitRate").toDouble(), 0.2);
    EXPECT_EQ(RecordSet::Open(t.ctx->dm.conClient(), "SELECT * FROM JBGoods").rowCount(), 20);

    // Prepared statements follow both connections through a reconnection.
    ASSERT_TRUE(OpenLocalDatabase(*t.ctx, t.dbPath()));
    EXPECT_EQ(FindGoods(*t.ctx, "10006").rowCount(), 1);
    ASSERT_TRUE(
        ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user, PgCluster::Info().password));
    EXPECT_EQ(SelectGoodsOnServer(*t.ctx, "10006").rowCount(), 1);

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
