#include "SaleFixture.h"
#include "bill/Bill.h"
#include "bill/LineRule.h"
#include "bill/SaveBill.h"
#include "shift/Shift.h"
#include "terminal/Connections.h"

namespace {

// The two hints differ just in their exclamation marks, "!!" for type 2 and "! !" for type 3.
// Texts are compared exactly, so the difference must stay. The tests append the number of units
// left.
const QString exceeded2 =
    "The present sales quantity exceeds the potential sales promotion quantity!!\r\n Exceeds Quantity:";
const QString exceeded3 =
    "The present sales quantity exceeds the potential sales promotion quantity! !\r\n Exceeds Quantity:";

// Two terminals on one goods record race for the last units of a quantity-limited promotion:
// terminal B books them after terminal A has read the promotion and before A books it. A's
// booking must then fail and A's line be priced as without the promotion.
void raceForTheLastUnits(SaleFixture& a, SaleFixture& b) {
    struct Case {
        const char *barCode, *goodsNo;
        int salesType;
        QString hint;
        double normalPrice;
    };
    const QList<Case> cases{{"6901234567922", "G0004", 2, exceeded2, 8.00},
                            {"6901234567939", "G0005", 3, exceeded3, 12.00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goodsNo);
        // Leaves 10 - 7 = 3 units for both terminals. The sales type is written as well, because
        // an exhausted promotion gets cleared from the record.
        ExecOrThrow(a.ctx->workConnection(),
                    "UPDATE JBGoods SET SalesType = ?, SalesQty = 10, FinishSaleQty = 7 WHERE GoodsNo = ?",
                    {c.salesType, c.goodsNo});
        // Both bills must be empty, since the checks below count on one line per terminal and read
        // row 0.
        ClearBillLines(a.bill);
        ClearBillLines(b.bill);
        a.prompter.shown.clear();
        b.prompter.shown.clear();

        // The seam runs for A's booking, where B takes the 3 units left.
        int passes = 0;
        // Runs inside A's scan, after A has found 3 units left and before it books its 2. B's
        // whole scan takes place here, so the race has the same order on every run without
        // threads.
        a.ctx->BeforePromotionBooked = [&](const QString& goodsNo) {
            EXPECT_EQ(goodsNo, c.goodsNo);
            // Just the first call lets B scan; a repeated booking by A would otherwise make B buy
            // again.
            if (passes++ == 0)
                b.scan(c.barCode, 3);
        };
        a.scan(c.barCode, 2); // 3 left when A reads: the promotion applies to 2
        // The hook captures locals of this loop by reference, so it has to be removed before they
        // go out of scope.
        a.ctx->BeforePromotionBooked = nullptr;
        // One pass shows that A attempted its booking once and then fell back to the normal price
        // without another try.
        EXPECT_EQ(passes, 1);

        ASSERT_EQ(b.lines(), 1);
        EXPECT_EQ(b.line(0, "PriceFlag").toInt(), PromotionPrice);
        EXPECT_DOUBLE_EQ(b.number(0, "Quantity"), 3);
        EXPECT_TRUE(b.prompter.shown.isEmpty());

        ASSERT_EQ(a.lines(), 1);
        EXPECT_EQ(a.line(0, "PriceFlag").toInt(), NormalPrice);
        EXPECT_DOUBLE_EQ(a.number(0, "Price"), c.normalPrice);
        // The hint names what is left after B's booking, 10 - 10 = 0, and not the 3 that A had
        // read at first.
        EXPECT_EQ(a.prompter.texts(), QStringList{c.hint + "0"});
        // Nothing was oversold; the exhausted promotion was cleared.
        const RecordSet g = a.goods(c.goodsNo);
        EXPECT_EQ(g.value(0, "SalesType").toInt(), 0);
        EXPECT_DOUBLE_EQ(g.value(0, "SalesQty").toDouble(), 0);
    }
}

} // namespace

// The amount is price x quantity x discount / 100, rounded to the given number of decimals. Exact
// means the value the double really holds: 1.005 is stored slightly below that figure and so gives
// 1.00, while 0.125 is held exactly and goes up to 0.13.
TEST(LineAmount, RoundsTheExactValueHalvesAwayFromZero) {
    struct Case {
        double price, quantity, discount;
        int points;
        double amount;
    };
    // Negative amounts mirror positive ones, so -2.5 becomes -3 and not -2. The 1e70 row makes
    // sure that a figure far beyond the range of 64-bit integers comes back unchanged.
    const QList<Case> cases{
        {0.335, 1, 100, 2, 0.34},    {1.005, 1, 100, 2, 1.00},  {2.5, 3, 90, 2, 6.75},
        {3.333, 3, 100, 3, 9.999},   {10, 1, 33, 0, 3},         {1.25, -2, 100, 1, -2.5},
        {0.125, 1, 100, 2, 0.13},    {2.5, 1, 100, 0, 3},       {-2.5, 1, 100, 0, -3},
        {2.25, 0.25, 100, 3, 0.563}, {0.25, 0.5, 100, 2, 0.13}, {1e70, 1, 100, 3, 1e70},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LineAmount(c.price, c.quantity, c.discount, c.points), c.amount)
            << c.price << " x " << c.quantity << " @" << c.discount;
}

TEST(Pricing, PromotionBeatsMemberPriceWhichBeatsTheReferencePrice) {
    SaleFixture t;
    // Has to come before the scans, because the lines are checked with the prices they got when
    // scanned.
    t.attachMemberCard();
    t.scan("6901234567915");           // green tea, running date promotion 3.50, member price 4.20
    t.scan("6901234567946");           // olive oil, member price 49
    t.scan("6901234567892", 1, 0, 90); // water at member price 1.80: discount 100 all the same
    ASSERT_EQ(t.lines(), 3);
    EXPECT_DOUBLE_EQ(t.number(0, "Price"), 3.50);
    EXPECT_EQ(t.line(0, "PriceFlag").toInt(), PromotionPrice);
    // The name carries a tag for the kind of price, and for a promotion the memo holds the same
    // tag alone.
    EXPECT_EQ(t.line(0, "GoodsNAme").toString(), "Green Tea 500ml[Sales promotion]");
    EXPECT_EQ(t.line(0, "Memo").toString(), "[Sales promotion]");
    EXPECT_DOUBLE_EQ(t.number(1, "Price"), 49);
    EXPECT_EQ(t.line(1, "PriceFlag").toInt(), MemberPriceFlag);
    EXPECT_EQ(t.line(1, "GoodsNAme").toString(), "Olive Oil 750ml[Member price]");
    // The typed discount of 90 is dropped because the member price already applies; otherwise the
    // amount would be 1.80 x 0.9 = 1.62.
    EXPECT_DOUBLE_EQ(t.number(2, "Discount"), 100);
    EXPECT_DOUBLE_EQ(t.number(2, "Amount"), 1.80);
    EXPECT_EQ(t.goods("G0003").value(0, "SalesType").toInt(), 1); // a running window stays
}

TEST(Pricing, QuantityLimitedPromotions) {
    SaleFixture t;
    // Type 2 with 3 left and a scan of 5: hint, promotion cleared, normal price.
    t.scan("6901234567922", 5);
    ASSERT_EQ(t.lines(), 1);
    // The 3 units left are not split off at the promotion price: the whole scan of 5 goes to the
    // normal price.
    EXPECT_EQ(t.prompter.texts(), QStringList{exceeded2 + "3"});
    EXPECT_DOUBLE_EQ(t.number(0, "Price"), 8.00);
    EXPECT_EQ(t.line(0, "PriceFlag").toInt(), NormalPrice);
    RecordSet g = t.goods("G0004");
    EXPECT_EQ(g.value(0, "SalesType").toInt(), 0);
    EXPECT_DOUBLE_EQ(g.value(0, "SalesQty").toDouble(), 0);
    EXPECT_DOUBLE_EQ(g.value(0, "FinishSaleQty").toDouble(), 0);

    // Type 3 counts the bill's own lines on top of what was consumed: 10 granted, 4 then 4.
    ExecOrThrow(t.ctx->dm.conClient(),
                "UPDATE JBGoods SET SalesQty = 10, FinishSaleQty = 0 WHERE GoodsNo = 'G0005'");
    t.prompter.shown.clear();
    t.scan("6901234567939", 4);
    EXPECT_DOUBLE_EQ(t.goods("G0005").value(0, "FinishSaleQty").toDouble(), 4); // consumed at once
    // Type 3 adds the 4 already consumed, the 4 on this bill and the 4 now scanned, which makes 12
    // and exceeds the 10 granted. The line therefore gets the normal price.
    t.scan("6901234567939", 4);
    ASSERT_EQ(t.lines(), 3);
    EXPECT_EQ(t.line(1, "PriceFlag").toInt(), PromotionPrice);
    EXPECT_DOUBLE_EQ(t.number(1, "Amount"), 39.60);
    EXPECT_EQ(t.line(2, "PriceFlag").toInt(), NormalPrice);
    EXPECT_DOUBLE_EQ(t.number(2, "Price"), 12.00);
    // The number shown is 10 - 4 = 6, counted from the consumed units alone, although the refusal
    // also took the bill's own lines into account.
    EXPECT_EQ(t.prompter.texts(), QStringList{exceeded3 + "6"});
    EXPECT_EQ(t.goods("G0005").value(0, "SalesType").toInt(), 0);
    EXPECT_TRUE(t.goods("G0005").value(0, "SBeginDate").isNull());

    // Type 2 in the same situation accepts the second scan (6 left >= 4).
    ExecOrThrow(t.ctx->dm.conClient(),
                "UPDATE JBGoods SET SalesType = 2, SalesQty = 10, FinishSaleQty = 0 WHERE GoodsNo = 'G0004'");
    t.prompter.shown.clear();
    t.scan("6901234567922", 4);
    t.scan("6901234567922", 4);
    EXPECT_TRUE(t.prompter.shown.isEmpty());
    EXPECT_DOUBLE_EQ(t.goods("G0004").value(0, "FinishSaleQty").toDouble(), 8);
    // The biscuits already on the bill at 8.00 stay a separate line, since the price differs; the
    // two promotion scans share the last line, 4 + 4 = 8.
    EXPECT_DOUBLE_EQ(t.number(t.lines() - 1, "Quantity"), 8); // merged at the same promotion price
}

TEST(Pricing, ScheduledPromotionIsKeptButDoesNotApply) {
    SaleFixture t;
    t.scan("6901234567984"); // chocolate, window starts in ten days
    EXPECT_DOUBLE_EQ(t.number(0, "Price"), 10.00);
    EXPECT_EQ(t.line(0, "PriceFlag").toInt(), NormalPrice);
    // An exhausted promotion is wiped from the record, but one that has not started must survive
    // the scan, or it would be gone when its window opens.
    RecordSet g = t.goods("G0015");
    EXPECT_EQ(g.value(0, "SalesType").toInt(), 1);
    EXPECT_FALSE(g.value(0, "SBeginDate").isNull());
}

TEST(Pricing, MergesAndPacks) {
    SaleFixture t;
    t.scan("6901234567892");
    t.scan("6901234567892");
    ASSERT_EQ(t.lines(), 1);
    EXPECT_DOUBLE_EQ(t.number(0, "Quantity"), 2);
    EXPECT_EQ(t.line(0, "SerialNo").toInt(), 1);
    // The counter holds the next number to give out. A merged scan takes none, so it is 2 after
    // two scans of the same goods.
    EXPECT_EQ(t.serialNo, 2);

    t.scan("6901234500124"); // a case of 12 cans: never merges
    t.scan("6901234500124");
    ASSERT_EQ(t.lines(), 3);
    // A pack is turned into single units: one scan makes 12 cans, and the pack price of 33.00
    // becomes 2.75 a can, so the amount is again 33.00.
    EXPECT_DOUBLE_EQ(t.number(2, "Quantity"), 12);
    EXPECT_DOUBLE_EQ(t.number(2, "Price"), 33.0 / 12);
    EXPECT_DOUBLE_EQ(t.number(2, "Amount"), 33.0);
    EXPECT_EQ(t.line(2, "BarCode").toString(), "6901234500124");

    t.scan("6901234500124", 1, 24); // typed price per pack
    // A typed price is taken per pack too and divided likewise, 24 / 12 = 2.
    EXPECT_DOUBLE_EQ(t.number(3, "Price"), 2);
    EXPECT_DOUBLE_EQ(t.number(3, "Quantity"), 12);

    t.scan("6901234500018"); // one kg of a 5 kg bag
    // The factor can also be below 1: one kilo is 1 / 5 = 0.2 of the bag, and the price refers to
    // the whole bag.
    EXPECT_DOUBLE_EQ(t.number(4, "Quantity"), 0.2);
    EXPECT_DOUBLE_EQ(t.number(4, "Price"), 27.0);
    // Five lines were added, numbered 1 to 5, so the next number is 6.
    EXPECT_EQ(t.serialNo, 6);
}

TEST(Pricing, NonDiscountGoodsIgnoreTypedPriceAndDiscount) {
    SaleFixture t;
    t.scan("6901234567908", 1, 150, 80);
    ASSERT_EQ(t.lines(), 1);
    EXPECT_DOUBLE_EQ(t.number(0, "Price"), 198);
    EXPECT_DOUBLE_EQ(t.number(0, "Discount"), 100);
    EXPECT_DOUBLE_EQ(t.number(0, "Amount"), 198);
    EXPECT_EQ(t.line(0, "PriceFlag").toInt(), NonDiscountGoods);
    EXPECT_EQ(t.line(0, "GoodsNAme").toString(), "Infant Formula 900g[Non-Discount]");

    // A whole-bill discount spares it, with its hint once.
    t.scan("6901234567892");
    t.scan("6901234567946");
    t.prompter.shown.clear();
    // The discount reaches the other two lines, 2.00 x 0.9 = 1.80 and 56.00 x 0.9 = 50.40, and the
    // protected line keeps its 100.
    ApplyBillDiscount(t.bill, 90);
    EXPECT_EQ(t.prompter.texts(), QStringList{"[Non-Discount]Goods can not be given discount!"});
    EXPECT_DOUBLE_EQ(t.number(0, "Discount"), 100);
    EXPECT_DOUBLE_EQ(t.number(1, "Amount"), 1.80);
    EXPECT_DOUBLE_EQ(t.number(2, "Amount"), 50.40);
}

TEST(Pricing, ReturnsNeedTheirRight) {
    SaleFixture clerk("1111000002"); // rights 1-3 only
    clerk.scan("6901234567892", -1);
    EXPECT_EQ(clerk.prompter.texts(), QStringList{"You do not have the right of return! "});
    // The line is not refused; its quantity is set to 1. The edit that follows has to end the same
    // way, so the right cannot be bypassed by changing a line after the scan.
    EXPECT_DOUBLE_EQ(clerk.number(0, "Quantity"), 1);
    clerk.bill.dtsDetail.setValue(0, "Quantity", -1.0);
    EXPECT_DOUBLE_EQ(clerk.number(0, "Quantity"), 1);

    SaleFixture manager;
    manager.scan("6901234567892", -2);
    EXPECT_TRUE(manager.prompter.shown.isEmpty());
    EXPECT_DOUBLE_EQ(manager.number(0, "Amount"), -4);
    // The cost follows the sign of the quantity, -2 x 1.40 = -2.80, so a return takes back cost as
    // well as revenue.
    EXPECT_DOUBLE_EQ(manager.number(0, "CKAmount"), -2.8);
}

TEST(Pricing, ZeroPriceIsAddedWithAHint) {
    SaleFixture t;
    ExecOrThrow(t.ctx->dm.conClient(), "UPDATE JBGoods SET SRefPrice = 0 WHERE GoodsNo = 'G0014'");
    t.scan("6901234567977");
    EXPECT_EQ(t.prompter.texts(), QStringList{"The goods  price is 0 !"});
    // A price of zero raises a prompt but does not block the sale.
    EXPECT_EQ(t.lines(), 1);
}

TEST(Bill, TotalsNoPointAmountAndNewBill) {
    SaleFixture t;
    const QString firstBill = t.bill.dtsMain.value(0, "OrderNo").toString();
    t.scan("6901234567915", 2); // promotion line 7.00
    t.scan("6901234567946");    // 56.00
    // Totals are not kept up to date by scans or deletions; this call works them out and writes
    // them to the context and the bill header. Here that is 2 x 3.50 + 56.00 = 63.00.
    CalcBillTotals(*t.ctx, t.bill);
    EXPECT_DOUBLE_EQ(t.ctx->BillTotalAmount, 63);
    EXPECT_DOUBLE_EQ(t.ctx->BillTotalQty, 3);
    EXPECT_DOUBLE_EQ(t.ctx->NoPointAmount, 7); // promotion lines earn no points unless the shop says "0"
    EXPECT_DOUBLE_EQ(t.bill.dtsMain.value(0, "RealAmount").toDouble(), 63);
    t.ctx->ShopOpts.PromoLinesEarnPoints = true;
    CalcBillTotals(*t.ctx, t.bill);
    EXPECT_DOUBLE_EQ(t.ctx->NoPointAmount, 0);

    // Deleting a line leaves the header total until the next totals run.
    t.bill.dtsDetail.removeRow(1);
    EXPECT_DOUBLE_EQ(t.bill.dtsMain.value(0, "Amount").toDouble(), 63);

    // Leaves traces of a finished sale, a discount mode and a card, so that the checks can show
    // SetdtsMainValue resetting them for the next bill.
    t.ctx->DiscountMode = 2;
    t.ctx->CurrentCard.CardCode = "80000001";
    ClearBillLines(t.bill);
    ASSERT_TRUE(SetdtsMainValue(*t.ctx, t.bill));
    EXPECT_NE(t.bill.dtsMain.value(0, "OrderNo").toString(), firstBill);
    // The header is replaced and not appended to, because other code reads row 0 as the current
    // bill.
    EXPECT_EQ(t.bill.dtsMain.rowCount(), 1);
    EXPECT_DOUBLE_EQ(t.bill.dtsMain.value(0, "Amount").toDouble(), 0);
    EXPECT_DOUBLE_EQ(t.bill.dtsMain.value(0, "Discount").toDouble(), 100);
    EXPECT_EQ(t.ctx->DiscountMode, 0);
    EXPECT_TRUE(t.ctx->CurrentCard.CardCode.isEmpty());

    // Without its row in QTBill no bill number can be drawn. The call must then return false and
    // leave the present header and its number alone.
    ExecOrThrow(t.ctx->dm.conClient(), "DELETE FROM QTBill WHERE BillName = 'SaleOrder'");
    const QString kept = t.bill.dtsMain.value(0, "OrderNo").toString();
    EXPECT_FALSE(SetdtsMainValue(*t.ctx, t.bill));
    EXPECT_EQ(t.prompter.texts().last(), "Getting the bill No. failed!");
    EXPECT_EQ(t.bill.dtsMain.value(0, "OrderNo").toString(), kept);
}

TEST(Promotion, LastUnitsBookedByAnotherTerminalInBetweenOffNet) {
    SaleFixture a, b;
    // B works on A's database file, with A's local password.
    b.ctx->Settings.LocalDbPassword = a.ctx->Settings.LocalDbPassword;
    ASSERT_TRUE(OpenLocalDatabase(*b.ctx, a.dbPath()));
    raceForTheLastUnits(a, b);
}

// Linked-net the book books a promotion from the saved bills: two terminals that both priced the
// last units at the promotion price cannot both save them.
TEST(Promotion, LastUnitsBookedByAnotherTerminalInBetweenLinkedNet) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Race", true, true);
    {
        SaleFixture a, b;
        for (SaleFixture* t : {&a, &b}) {
            ASSERT_TRUE(ConnectServer(*t->ctx, PgCluster::ServerName(), PgCluster::Info().user,
                                      PgCluster::Info().password));
            ASSERT_TRUE(TakeOverShift(*t->ctx, 0));
        }
        struct Case {
            const char *barCode, *goodsNo;
            int salesType;
        };
        for (const Case& c : {Case{"6901234567922", "G0004", 2}, Case{"6901234567939", "G0005", 3}}) {
            SCOPED_TRACE(c.goodsNo);
            ExecOrThrow(
                a.ctx->workConnection(),
                "UPDATE JBGoods SET SalesType = ?, SalesQty = 10, FinishSaleQty = 7 WHERE GoodsNo = ?",
                {c.salesType, c.goodsNo});
            for (SaleFixture* t : {&a, &b}) {
                ClearBillLines(t->bill);
                ASSERT_TRUE(SetdtsMainValue(*t->ctx, t->bill));
                t->prompter.shown.clear();
            }
            a.scan(c.barCode, 2); // 3 left: the promotion applies to A's 2 and to B's 3
            b.scan(c.barCode, 3);
            ASSERT_EQ(a.line(0, "PriceFlag").toInt(), PromotionPrice);
            ASSERT_EQ(b.line(0, "PriceFlag").toInt(), PromotionPrice);
            EXPECT_DOUBLE_EQ(a.goods(c.goodsNo).value(0, "FinishSaleQty").toDouble(),
                             7); // nothing booked yet
            const auto save = [](SaleFixture& t) {
                CalcBillTotals(*t.ctx, t.bill);
                const double due = t.bill.dtsMain.value(0, "RealAmount").toDouble();
                SetTenders(*t.ctx, t.bill, {due, 0, {}, 0, {}, 0});
                return SavePosBill(*t.ctx, t.bill.dtsMain, t.bill.dtsDetail, true);
            };
            EXPECT_TRUE(save(b));
            // Sold out: the promotion ended with B's bill, and A's bill at its price is refused.
            const RecordSet g = a.goods(c.goodsNo);
            EXPECT_EQ(g.value(0, "SalesType").toInt(), 0);
            EXPECT_DOUBLE_EQ(g.value(0, "SalesQty").toDouble(), 0);
            EXPECT_FALSE(save(a));
            ASSERT_EQ(a.prompter.texts().size(), 1);
            EXPECT_TRUE(a.prompter.texts()[0].endsWith("The promotion of the goods [" + QString(c.goodsNo) +
                                                       "] has ended: ring the goods up again!"))
                << a.prompter.texts()[0].toStdString();
        }
    }
    PgCluster::DropDatabase(book);
}
