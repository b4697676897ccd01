#include "SaleFixture.h"
#include "terminal/Connections.h"

#include <thread>

namespace {

// Runs the same scans off-net and, when the cluster is there, linked-net on the same data.
template <typename Check> void onBothEngines(Check check) {
    {
        SaleFixture t;
        check(t, "off-net");
    }
    if (!PgCluster::Available())
        return;
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Scan", true, true);
    {
        SaleFixture t;
        if (!ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user,
                           PgCluster::Info().password))
            throw std::runtime_error("no server");
        check(t, "linked-net");
    }
    PgCluster::DropDatabase(book);
}

const QString notFound = "The goods can not be found!";

} // namespace

TEST(ScanGoods, ChooserScaleLabelsAndNothingFound) {
    REQUIRE_PG();
    onBothEngines([](SaleFixture& t, const char* mode) {
        SCOPED_TRACE(mode);
        const QSqlDatabase db = t.ctx->workConnection();
        ExecOrThrow(db, "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice, StopFlag) "
                        "VALUES('T1', 'T1', '7700000000002', 'Twin A', 1, 0), ('T2', 'T2', '7700000000002', "
                        "'Twin B', 2, 0), "
                        "('Z1', '77777', '7700000000077', 'No price', 0, 0)");
        // Two goods on one bar code: the chooser; Esc adds nothing and says nothing.
        t.scan("7700000000002");
        EXPECT_EQ(t.chooser.shown, 1);
        EXPECT_EQ(t.lines(), 0);
        EXPECT_TRUE(t.prompter.shown.isEmpty());
        t.chooser.answer = 1;
        t.scan("7700000000002");
        ASSERT_EQ(t.lines(), 1);

        // Scale label: 12.50 of pork at 5.00 gives 2.5 (the typed quantity is dropped).
        t.scan("3912345012508", 7);
        ASSERT_EQ(t.lines(), 2);
        EXPECT_EQ(t.line(1, "GoodsNo").toString(), "G0009");
        EXPECT_DOUBLE_EQ(t.number(1, "Quantity"), 2.5);
        EXPECT_DOUBLE_EQ(t.number(1, "Amount"), 12.5);

        for (const QString& text :
             {QString("39123450125"), QString("391234501250"), QString("39123450125088"),
              QString("39123450x2508"), QString("3977777012508"), QString("3912345  2508"),
              QString(5000, QChar(0x4E2D)), QString("a%_'\"\x01 b")})
            t.scan(text);
        EXPECT_EQ(t.lines(), 2);
        EXPECT_EQ(t.prompter.texts(), QStringList(QList<QString>(8, notFound)));

        // A 13-character text starting with 39 that is a bar code is that goods.
        ExecOrThrow(db, "UPDATE JBGoods SET BarCode = '3912345012508' WHERE GoodsNo = 'G0001'");
        t.scan("3912345012508", 3);
        EXPECT_EQ(t.line(2, "GoodsNo").toString(), "G0001");
        EXPECT_DOUBLE_EQ(t.number(2, "Quantity"), 3);
    });
}

TEST(Promotion, TwoTerminalsNeverOversellAQuantityLimitedPromotion) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Promo", true, true);
    {
        SaleFixture setup;
        ASSERT_TRUE(ConnectServer(*setup.ctx, PgCluster::ServerName(), PgCluster::Info().user,
                                  PgCluster::Info().password));
        ExecOrThrow(
            setup.ctx->dm.conServer(),
            "UPDATE JBGoods SET SalesType = 2, SalesQty = 30, FinishSaleQty = 0 WHERE GoodsNo = 'G0004'");
    }
    // Each terminal rings up one pack at a time, on its own connection and thread.
    double promoted[2] = {0, 0};
    auto till = [&](int index) {
        SaleFixture t;
        t.ctx->prompter = nullptr;
        if (!ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user,
                           PgCluster::Info().password))
            return;
        for (int i = 0; i < 25; ++i)
            t.scan("6901234567922");
        for (int row = 0; row < t.lines(); ++row)
            if (t.line(row, "PriceFlag").toInt() == PromotionPrice)
                promoted[index] += t.number(row, "Quantity");
    };
    std::thread a(till, 0), b(till, 1);
    a.join();
    b.join();
    EXPECT_LE(promoted[0] + promoted[1], 30);
    EXPECT_GE(promoted[0] + promoted[1], 25); // the promotion was used, not lost
    PgCluster::DropDatabase(book);
}
