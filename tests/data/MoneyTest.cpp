#include "data/Money.h"

#include <gtest/gtest.h>

#include <QList>
#include <cmath>
#include <limits>

TEST(Money, RoundsTheExactValueHalvesAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        double rounded;
        const char* text;
    };
    const QList<Case> cases{
        {0.335, 2, 0.34, "0.34"}, // the double lies just above 0.335
        {1.005, 2, 1.00, "1.00"}, // the double lies just below 1.005
        {0.125, 2, 0.13, "0.13"}, // an exact half goes up, not to the even 0.12
        {2.5, 0, 3, "3"},         //
        {-2.5, 0, -3, "-3"},      // away from zero on the negative side too
        {0.5625, 3, 0.563, "0.563"},
        {0.0049, 2, 0, "0.00"},
        {-0.001, 2, 0, "0.00"},    // no "-0.00"
        {9.995, 2, 9.99, "9.99"},  // 9.99499999999999921840299066388979554176330566406250
        {9.9996, 3, 10, "10.000"}, // the carry runs into a new digit
        {0.05, 1, 0.1, "0.1"},
        {123456.789, 0, 123457, "123457"},
        {1e-7, 3, 0, "0.000"},
        {0.0005, 3, 0.001, "0.001"},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(RoundAmount(c.value, c.decimals), c.rounded) << c.value << " to " << c.decimals;
        EXPECT_EQ(FormatAmount(c.value, c.decimals).toStdString(), c.text) << c.value;
    }
}

TEST(Money, HugeAndNonFiniteValuesKeepTheirDigits) {
    EXPECT_EQ(RoundAmount(1e70, 3), 1e70);
    const QString text = FormatAmount(1e70, 2);
    EXPECT_EQ(text.size(), 71 + 3);
    // 18 significant digits of the double nearest 1e70, then zeros.
    EXPECT_EQ(text, "100000000000000007" + QString(71 - 18, '0') + ".00");
    EXPECT_EQ(RoundAmount(-1e300, 2), -1e300);
    EXPECT_TRUE(std::isnan(RoundAmount(std::nan(""), 2)));
    EXPECT_EQ(RoundAmount(std::numeric_limits<double>::infinity(), 2),
              std::numeric_limits<double>::infinity());
}

// Labels, grids and receipts show prices and quantities this way: up to 15 significant digits, no
// trailing zeros, and never an exponent, however large or small the figure.
TEST(Money, GeneralNumbersNeverTakeAnExponent) {
    struct Case {
        double value;
        const char* text;
    };
    const QList<Case> cases{
        {0, "0"},
        {12.5, "12.5"},
        {12345.67, "12345.67"},
        {87.35, "87.35"},
        {0.1 + 0.2, "0.3"},
        {-3.05, "-3.05"},
        {999999999, "999999999"},
        {5.6e10, "56000000000"},
        {1e20, "100000000000000000000"},
        {123456789012.345678, "123456789012.346"},
        {1e-7, "0.0000001"},
        {-0.0, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneralNumber(c.value).toStdString(), c.text) << c.value;
}
