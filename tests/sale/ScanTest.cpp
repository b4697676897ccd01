#include "SaleFixture.h"
#include "bill/Bill.h"
#include "bill/SaveBill.h"
#include "shift/Shift.h"
#include "terminal/Connections.h"

#include <thread>

namespace {

const QString notFound = "The goods can not be found!";

// The chooser, scale labels and the paths that find nothing, on the terminal's work connection.
void chooserScaleLabelsAndNothingFound(SaleFixture& t) {
    const QSqlDatabase db = t.ctx->workConnection();
    ExecOrThrow(db, "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice, StopFlag) "
                    "VALUES('T1', 'T1', '7700000000002', 'Twin A', 1, 0), ('T2', 'T2', '7700000000002', "
                    "'Twin B', 2, 0), "
                    "('Z1', '77777', '7700000000077', 'No price', 0, 0)");
    // Pack bar codes of goods without a pack size for their unit.
    ExecOrThrow(db, "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice, StopFlag, "
                    "SmallUnitQty, BigUnitQty, SUSRefPrice, BUSRefPrice) VALUES"
                    "('K1', 'K1', '7700000000081', 'Pack zero', 4, 0, 0, 0, 1, 48), "
                    "('K2', 'K2', '7700000000082', 'Pack none', 4, 0, NULL, NULL, 1, 48)");
    ExecOrThrow(db,
                "INSERT INTO JBGoodsBarCode(GoodsNo, BarCode, UnitType) VALUES('K1', '7710000000011', 1), "
                "('K1', '7710000000012', 2), ('K2', '7710000000021', 1), ('K2', '7710000000022', 2)");

    // Two goods on one bar code: the chooser; Esc adds nothing and says nothing.
    t.scan("7700000000002");
    EXPECT_EQ(t.chooser.shown, 1);
    EXPECT_EQ(t.lines(), 0);
    EXPECT_TRUE(t.prompter.shown.isEmpty());
    t.chooser.answer = 1;
    t.scan("7700000000002");
    ASSERT_EQ(t.lines(), 1);
    // The line is the goods chosen, whole: T1 sells at 1, T2 at 2.
    EXPECT_EQ(t.line(0, "GoodsCode").toString(), t.chooser.chosenGoodsCode);
    EXPECT_EQ(t.line(0, "GoodsNo").toString(), t.chooser.chosenGoodsCode); // T1 and T2 are their own codes
    EXPECT_EQ(t.line(0, "BarCode").toString(), t.chooser.chosenBarCode);
    EXPECT_DOUBLE_EQ(t.number(0, "Price"), t.chooser.chosenGoodsCode == "T1" ? 1 : 2);
    EXPECT_DOUBLE_EQ(t.number(0, "OrigPrice"), t.number(0, "Price"));

    // Scale label: 12.50 of pork at 5.00 gives 2.5 (the typed quantity is dropped).
    t.scan("3912345012508", 7);
    ASSERT_EQ(t.lines(), 2);
    EXPECT_EQ(t.line(1, "GoodsNo").toString(), "G0009");
    EXPECT_DOUBLE_EQ(t.number(1, "Quantity"), 2.5);
    EXPECT_DOUBLE_EQ(t.number(1, "Amount"), 12.5);
    // A control character inside a label is dropped before the label is read.
    t.scan(QString("39123") + QChar(0x1D) + "45012508", 7);
    ASSERT_EQ(t.lines(), 2);
    EXPECT_DOUBLE_EQ(t.number(1, "Quantity"), 5); // merged with the line before

    const QList<QString> nothing{"39123450125", "391234501250", "39123450125088", "39123450x2508",
                                 "3977777012508", "3912345  2508", QString(5000, QChar(0x4E2D)),
                                 QString("a%_'\"\x01 b"),
                                 // Only control characters: nothing is left to search for.
                                 QString(QChar(0)), QString("\x1b\x7f\t"), QString(QChar(0)) + QChar(0x9B),
                                 // Pack bar codes whose unit has no pack size (zero or none).
                                 "7710000000011", "7710000000012", "7710000000021", "7710000000022"};
    for (const QString& text : nothing)
        t.scan(text);
    EXPECT_EQ(t.lines(), 2);
    EXPECT_EQ(t.prompter.texts(), QStringList(QList<QString>(nothing.size(), notFound)));

    // A scanner's framing characters do not hide the bar code.
    t.prompter.shown.clear();
    t.scan(QString("\x02") + "6901234567946" + QChar(0) + "\x03");
    ASSERT_EQ(t.lines(), 3);
    EXPECT_EQ(t.line(2, "GoodsNo").toString(), "G0006");
    EXPECT_TRUE(t.prompter.shown.isEmpty());

    // A 13-character text starting with 39 that is a bar code is that goods.
    ExecOrThrow(db, "UPDATE JBGoods SET BarCode = '3912345012508' WHERE GoodsNo = 'G0001'");
    t.scan("3912345012508", 3);
    EXPECT_EQ(t.line(3, "GoodsNo").toString(), "G0001");
    EXPECT_DOUBLE_EQ(t.number(3, "Quantity"), 3);
}

} // namespace

TEST(ScanGoods, ChooserScaleLabelsAndNothingFoundOffNet) {
    SaleFixture t;
    chooserScaleLabelsAndNothingFound(t);
}

TEST(ScanGoods, ChooserScaleLabelsAndNothingFoundLinkedNet) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Scan", true, true);
    {
        SaleFixture t;
        ASSERT_TRUE(ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user,
                                  PgCluster::Info().password));
        chooserScaleLabelsAndNothingFound(t);
    }
    PgCluster::DropDatabase(book);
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
        if (!TakeOverShift(*t.ctx, 0))
            return;
        // One pack a bill: the book books each saved bill's promotion lines.
        for (int i = 0; i < 25; ++i) {
            ClearBillLines(t.bill);
            if (!SetdtsMainValue(*t.ctx, t.bill))
                return;
            t.scan("6901234567922");
            CalcBillTotals(*t.ctx, t.bill);
            const double due = t.bill.dtsMain.value(0, "RealAmount").toDouble();
            SetTenders(*t.ctx, t.bill, {due, 0, {}, 0, {}, 0});
            if (SavePosBill(*t.ctx, t.bill.dtsMain, t.bill.dtsDetail, true) &&
                t.line(0, "PriceFlag").toInt() == PromotionPrice)
                promoted[index] += t.number(0, "Quantity");
        }
    };
    std::thread a(till, 0), b(till, 1);
    a.join();
    b.join();
    EXPECT_LE(promoted[0] + promoted[1], 30);
    EXPECT_GE(promoted[0] + promoted[1], 25); // the promotion was used, not lost
    PgCluster::DropDatabase(book);
}
