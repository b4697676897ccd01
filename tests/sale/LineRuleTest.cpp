#include "SaleFixture.h"

#include <cmath>
#include <limits>

namespace {
const double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST(LineRule, FiguresThatAreNotFiniteNeverReachALineOrTheGoodsMaster) {
    struct Case {
        const char* what;
        double quantity, price, discount;
    };
    // In the last case the typed 1e308 is finite; multiplied by the 12 of the pack it passes the
    // limit of a double, about 1.8e308, and becomes infinite.
    const QList<Case> cases{
        {"quantity -inf", -inf, 0, 100},      {"quantity +inf", inf, 0, 100},
        {"quantity nan", notANumber, 0, 100}, {"price inf", 1, inf, 100},
        {"discount nan", 1, 0, notANumber},   {"overflowing pack", 1e308, 0, 100},
    };
    for (const Case& c : cases) {
        SaleFixture t;
        // Read before the scan, because a booked promotion raises this figure. An unchanged value
        // proves that the refusal came before the booking.
        const double finishedBefore = t.goods("G0004").value(0, "FinishSaleQty").toDouble();
        // Biscuits: a quantity-limited promotion; the pack bar code of the cola case multiplies by 12.
        t.scan(QString(c.what) == "overflowing pack" ? "6901234500124" : "6901234567922", c.quantity, c.price,
               c.discount);
        EXPECT_EQ(t.lines(), 0) << c.what;
        EXPECT_EQ(t.prompter.texts(), QStringList{"The figure is out of range!"}) << c.what;
        EXPECT_EQ(t.goods("G0004").value(0, "FinishSaleQty").toDouble(), finishedBefore) << c.what;
    }
}

TEST(LineRule, AnEditThatIsNotFiniteGoesBackToItsNeutralValue) {
    struct Case {
        const char* field;
        double value;
        double quantity, price, discount;
    };
    const QList<Case> cases{
        {"Quantity", inf, 1, 2, 100},  {"Quantity", notANumber, 1, 2, 100}, {"Price", -inf, 1, 0, 100},
        {"Discount", inf, 1, 2, 100},  {"Price", 1e300, 1, 0, 100}, // 1e300 x 2 x 100 overflows
        {"Quantity", 1e10, 1, 2, 100},                              // 1e300 x 1e10 of cost overflows
    };
    for (const Case& c : cases) {
        SaleFixture t;
        t.scan("6901234567892", 2, 2); // quantity 2 at a typed price 2
        ASSERT_EQ(t.lines(), 1);
        // Prepares a product that overflows although both factors are finite: 1e10 x 1e300 is
        // 1e310.
        if (QString(c.field) == "Price" && c.value == 1e300)
            t.bill.dtsDetail.setValue(0, "Quantity", 1e10);
        if (QString(c.field) == "Quantity" && c.value == 1e10) // the cost amount overflows
            t.bill.dtsDetail.setValue(0, "CKPrice", 1e300);
        // Drops whatever the preparation prompted, so the exact comparison below sees the prompts
        // of the edit alone.
        t.prompter.shown.clear();
        t.bill.dtsDetail.setValue(0, c.field, c.value);
        EXPECT_TRUE(std::isfinite(t.number(0, "Amount"))) << c.field;
        EXPECT_TRUE(std::isfinite(t.number(0, "CKAmount"))) << c.field;
        // The neutral values are 1 for the quantity, 100 for the discount and 0 for the price.
        EXPECT_EQ(t.number(0, c.field), QString(c.field) == "Quantity"   ? 1
                                        : QString(c.field) == "Discount" ? 100
                                                                         : 0)
            << c.field;
        EXPECT_EQ(t.prompter.texts(), QStringList{"The figure is out of range!"}) << c.field;
    }
}

// Each typed figure is below the figure limit; their product, a pack or a merge may not be. The
// line rule takes such a change back to its neutral value, and a scan that would make one adds or
// merges nothing.
TEST(LineRule, NoLineReachesTheFigureLimit) {
    {
        SaleFixture t;
        t.scan("6901234567892", 2, 2); // quantity 2 at a typed price 2
        ASSERT_EQ(t.lines(), 1);
        t.prompter.shown.clear();
        t.bill.dtsDetail.setValue(0, "Quantity", 999999999.0);
        EXPECT_DOUBLE_EQ(t.number(0, "Quantity"), 1);
        EXPECT_DOUBLE_EQ(t.number(0, "Amount"), 2);
        EXPECT_EQ(t.prompter.texts(), QStringList{"The figure is out of range!"});
    }
    struct Case {
        const char* what;
        QString first, second;
        double firstQuantity, secondQuantity;
        int lines;
        double quantity;
    };
    const QList<Case> cases{
        {"a product", "", "6901234567892", 0, 999999999, 0, 0},
        {"a pack of 12", "", "6901234500124", 0, 90000000, 0, 0},
        {"a merge", "6901234567892", "6901234567892", 400000000, 100000000, 1, 400000000},
    };
    for (const Case& c : cases) {
        SaleFixture t;
        if (!c.first.isEmpty())
            t.scan(c.first, c.firstQuantity);
        t.prompter.shown.clear();
        t.scan(c.second, c.secondQuantity);
        EXPECT_EQ(t.lines(), c.lines) << c.what;
        if (c.lines > 0) {
            EXPECT_DOUBLE_EQ(t.number(0, "Quantity"), c.quantity) << c.what;
        }
        EXPECT_EQ(t.prompter.texts(), QStringList{"The figure is out of range!"}) << c.what;
    }
}
