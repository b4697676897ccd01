/*
 * Checks the arithmetic and the refusal rules of payments without opening a window: formatting and
 * reading figures, splitting an amount between card and cash, judging deductions and payments, and
 * finding vouchers. The tests are mostly tables of inputs with their expected results. A refusal
 * is the message itself, and an empty text means the input is accepted. Only the voucher test
 * needs a fixture, since it looks into a database; the others call plain functions.
 */
#include "../cards/CardFixture.h"
#include "payment/PaymentFigures.h"
#include "payment/Vouchers.h"
#include "terminal/RecordHelpers.h"

#include <QLocale>

TEST(PaymentFigures, FieldsFormatsAndCents) {
    struct Format {
        double value;
        QString text;
    };
    // Figures are padded on the right to seven characters, and a longer one is kept whole. 0.125
    // and 1234567.125 are exact in binary, so they are true half cents and show that a half rounds
    // up, to 0.13 and 1234567.13.
    for (const Format& f : QList<Format>{{87.35, "87.35  "},
                                         {0, "0.00   "},
                                         {-12.65, "-12.65 "},
                                         {1234567.125, "1234567.13"},
                                         {0.125, "0.13   "}})
        EXPECT_EQ(PayText(f.value), f.text) << f.value;

    struct Field {
        QString text;
        bool ok;
        double value;
    };
    // An empty field counts as 0 and is accepted, but a lone sign or point is not. Blanks and
    // group separators inside a figure are refused rather than dropped, so "1 000" never turns
    // into 1000. 999999999.99 still passes, while 1e9 does not.
    for (const Field& f : QList<Field>{{"", true, 0},
                                       {" 50 ", true, 50},
                                       // Only the blanks around a figure are not the cashier's:
                                       // the dialog's padding and a digit typed behind it are no figure.
                                       {"1 000", false, 0},
                                       {"423.28 9", false, 0},
                                       {"423.28   ", true, 423.28},
                                       {"1" + QLocale::system().groupSeparator() + "000", false, 0},
                                       {"37.35", true, 37.35},
                                       {"-", false, 0},
                                       {".", false, 0},
                                       {"nan", false, 0},
                                       {"1e400", false, 0},
                                       {"999999999.99", true, 999999999.99},
                                       {"1e9", false, 0},
                                       {"-1e300", false, 0}}) {
        // Starts at -1 so that the 0 expected for an empty field must have been written by
        // ReadPayField.
        double value = -1;
        EXPECT_EQ(ReadPayField(f.text, value), f.ok) << f.text.toStdString();
        if (f.ok) {
            EXPECT_DOUBLE_EQ(value, f.value) << f.text.toStdString();
        }
    }
    // Binary sums miss the decimal figure by a tiny fraction: 0.1 + 0.2 is slightly above 0.3.
    // Comparing in cents makes them equal, yet still tells 80.05 from 80.04. The result is -1, 0
    // or 1.
    EXPECT_EQ(CompareCents(20 + 50 + 10.04, 80.04), 0);
    EXPECT_EQ(CompareCents(0.1 + 0.2, 0.3), 0);
    EXPECT_EQ(CompareCents(80.05, 80.04), 1);
    EXPECT_EQ(CompareCents(-0.01, 0), -1);
}

TEST(CardPayRules, TheCardPaysWhatItCanAndNeverMore) {
    struct Split {
        double due, balance, card, cash;
    };
    // The card takes the smaller of balance and amount due, and cash takes the rest: with 60 on
    // the card, 87.35 - 60 = 27.35. A return of -50 goes wholly back to the card, even one with no
    // balance.
    for (const Split& s : QList<Split>{{87.35, 500, 87.35, 0},
                                       {87.35, 60, 60, 27.35},
                                       {87.35, 0, 0, 87.35},
                                       {87.35, 87.35, 87.35, 0},
                                       {-50, 0, -50, 0}}) {
        // No row expects -1, so both results must have been written by InitialCardSplit.
        double card = -1, cash = -1;
        InitialCardSplit(s.due, s.balance, card, cash);
        EXPECT_DOUBLE_EQ(card, s.card) << s.due << " " << s.balance;
        EXPECT_DOUBLE_EQ(cash, s.cash) << s.due << " " << s.balance;
    }
    const QString balance = "The balance in the card is not enough!";
    const QString overDue = "Account payable can not greater than account receivable!";
    const QString sign = "The card payment and the account receivable must have the same sign!";
    struct Part {
        double card, balance, due;
        QString refusal;
    };
    // The amounts are compared by size, not by plain value: -60 on a return of -50 goes beyond it
    // and is refused. A sign that differs from the amount due gets its own message, even where the
    // size would fit, as with 20 on -50.
    for (const Part& p : QList<Part>{{70, 60, 87.35, balance},
                                     {100, 500, 87.35, overDue},
                                     {50, 500, 87.35, ""},
                                     {60.004, 60, 87.35, ""}, // within the cent
                                     {-20, 500, 87.35, sign}, // would top the card up
                                     {20, 500, -50, sign},
                                     {-50, 0, -50, ""}, // a refund to the card needs no balance
                                     {-60, 0, -50, overDue},
                                     {0, 0, 87.35, ""}})
        EXPECT_EQ(CardPartRefusal(p.card, p.balance, p.due), p.refusal) << p.card << " " << p.due;
}

TEST(FindVoucher, OnlyUnusedVouchersWithinTheirDays) {
    // The local run always takes place; the linked one is added only where a cluster is available,
    // so the test still runs without it.
    for (const bool linked : PgCluster::Available() ? QList<bool>{false, true} : QList<bool>{false}) {
        CardFixture t(linked);
        // Taken from the context's own clock rather than the machine's date, so that the days
        // below are counted from the time the program itself goes by.
        const QDate today = CurrentTime(*t.ctx).date();
        struct Case {
            const char* what;
            QDateTime begin, end;
            int isBack;
            bool found;
        };
        // Only the days count, not the hours: a voucher that begins today at 23:00 is already
        // good, and one whose end is today at 0:00 still is. One that ended yesterday at 23:59 is
        // not.
        const QList<Case> cases{
            {"ends today", QDateTime(today.addDays(-3), QTime(0, 0)), QDateTime(today, QTime(0, 0)), 0, true},
            {"begins today", QDateTime(today, QTime(23, 0)), QDateTime(today.addDays(3), QTime(0, 0)), 0,
             true},
            {"begins tomorrow", QDateTime(today.addDays(1), QTime(0, 0)),
             QDateTime(today.addDays(3), QTime(0, 0)), 0, false},
            {"ended yesterday", QDateTime(today.addDays(-3), QTime(0, 0)),
             QDateTime(today.addDays(-1), QTime(23, 59)), 0, false},
            {"used", QDateTime(today.addDays(-3), QTime(0, 0)), QDateTime(today.addDays(3), QTime(0, 0)), 1,
             false},
        };
        for (const Case& c : cases) {
            // Each case rewrites the same voucher in full, so none depends on what the case before
            // it left behind.
            t.everywhere(
                "UPDATE QTVoucher SET BeginDate = ?, EndDate = ?, IsBack = ? WHERE VoucherCode = 'VC100001'",
                {c.begin, c.end, c.isBack});
            QString code;
            double amount = 0;
            EXPECT_EQ(FindVoucher(*t.ctx, "VC100001", code, amount), c.found)
                << c.what << " linked " << linked;
            // Code and amount are checked only for a voucher that was found; the test expects
            // nothing of them otherwise.
            if (c.found) {
                EXPECT_EQ(code, "VC100001");
                EXPECT_DOUBLE_EQ(amount, 20);
            }
        }
        QString code;
        double amount = 0;
        // A code with a percent sign, one with a quote and one of 300 characters must each end as
        // not found, without an exception.
        for (const QString& odd : {QString("VC10000%"), QString("' OR 1=1 --"), QString(300, 'V')})
            EXPECT_FALSE(FindVoucher(*t.ctx, odd, code, amount));
    }
}

TEST(PaymentFigures, DeductionsNeverPayOutNorRaiseTheAmountDue) {
    struct Case {
        double amount, deduction;
        bool granted;
    };
    // A deduction must have the sign of the amount and be no larger. 87.36 off 87.35 would pay out
    // a cent, and -0.65 would raise the amount due to 88.00. On a return of -20.35, taking off 5
    // would raise the payout to 25.35. An amount of 0 admits neither sign.
    for (const Case& c : QList<Case>{{87.35, 0.35, true},
                                     {87.35, 87.35, true},
                                     {87.35, 87.36, false},
                                     {87.35, -0.65, false},
                                     {0, 5, false},
                                     {0, -5, false},
                                     {-20.35, -0.35, true},
                                     {-20.35, -20.35, true},
                                     {-20.35, 5, false},
                                     {-20.35, -20.36, false}})
        EXPECT_EQ(DeductionRefusal(c.amount, c.deduction).isEmpty(), c.granted)
            << c.amount << " " << c.deduction;
}

TEST(PaymentFigures, PaymentsThatBookCashNeverHandedOverAreRefused) {
    const QString tooLittle =
        "The amount of client payment input can not be less than the account receivable!";
    const QString sign =
        "The card, bank card and voucher payments must have the sign of the account receivable!";
    const QString beyond =
        "The client's payment can not be less than the card, bank card and voucher payments!";
    const QString cardBeyond = "Account payable can not greater than account receivable!";
    struct Case {
        const char* what;
        double due, received;
        // The parts stand in the order card, bank card, voucher, as the cases below fill them.
        NonCashParts parts;
        QString refusal;
    };
    // What was received must cover the non-cash parts: 100 by bank card on 87.35 passes with 100
    // received, its 12.65 going back as change. 9.5 + 116.33 + 20 = 145.83 against 9.5 received is
    // refused. The card part is also held to the amount due, so 87.35 on 37.35 fails although
    // 87.35 was received.
    const QList<Case> cases{
        {"cash, exact", 87.35, 87.35, {}, ""},
        {"cash, with change", 87.35, 100, {}, ""},
        {"half a cent short", 87.35, 87.345, {}, tooLittle},
        {"bank card beyond the amount due, its excess given as change", 87.35, 100, {0, 100, 0}, ""},
        {"card, bank card and voucher above what was handed over", 9.5, 9.5, {9.5, 116.33, 20}, beyond},
        {"bank card 148.93 on 56.27, received typed lower", 56.27, 56.27, {0, 148.93, 0}, beyond},
        {"a negative bank part on a sale", 87.35, 87.35, {0, -10, 0}, sign},
        {"a card part above the amount due", 37.35, 87.35, {87.35, 0, 0}, cardBeyond},
        {"a return paid out in cash", -20.35, -20.35, {}, ""},
        {"a return booked back to the card", -20.35, -20.35, {-20.35, 0, 0}, ""},
        {"a bank card charged on a return", -20.35, 100, {0, 120.35, 0}, sign},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaymentRefusal(c.due, c.received, c.parts), c.refusal) << c.what;

    // The card part is cut down to the amount due and never raised to it: 87.35 becomes 37.35, 20
    // stays. A return is limited by size, so -30 becomes -20.35.
    EXPECT_DOUBLE_EQ(CardPartWithin(87.35, 37.35), 37.35);
    EXPECT_DOUBLE_EQ(CardPartWithin(20, 37.35), 20);
    EXPECT_DOUBLE_EQ(CardPartWithin(-30, -20.35), -20.35);
}

TEST(PaymentFigures, TendersAndCashOutsAreWholeCents) {
    struct Case {
        QString typed;
        QString refusal;
        double amount;
    };
    const QString notAFigure = "The amount you input is not figure!";
    const QString notAbove = "The amount must be greater than 0!";
    // The typed text is rounded to cents before it is compared with 0, so 0.004 becomes 0.00 and
    // is refused. Here an empty text is not a figure, unlike in ReadPayField, where it counts as
    // 0.
    for (const Case& c : QList<Case>{{"7.0219", "", 7.02},
                                     {"2.675", "", 2.67}, // the double typed lies below 2.675
                                     {"0.004", notAbove, 0},
                                     {"0", notAbove, 0},
                                     {"-5", notAbove, 0},
                                     {"", notAFigure, 0},
                                     {"abc", notAFigure, 0}}) {
        double amount = 0;
        EXPECT_EQ(PositiveAmountRefusal(c.typed, amount), c.refusal) << c.typed.toStdString();
        if (c.refusal.isEmpty()) {
            EXPECT_DOUBLE_EQ(amount, c.amount) << c.typed.toStdString();
        }
    }
    double value = 0;
    // 5534.875 is exact in binary, a true half cent, and is rounded up.
    ASSERT_TRUE(ReadMoneyField("5534.875", value));
    EXPECT_DOUBLE_EQ(value, 5534.88);
}
