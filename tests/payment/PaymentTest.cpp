#include "../cards/CardFixture.h"
#include "payment/PaymentFigures.h"
#include "payment/Vouchers.h"
#include "terminal/RecordHelpers.h"

TEST(PaymentFigures, FieldsFormatsAndCents) {
    struct Format {
        double value;
        QString text;
    };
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
    for (const Field& f : QList<Field>{{"", true, 0},
                                       {" 50 ", true, 50},
                                       {"1 000", true, 1000},
                                       {"37.35", true, 37.35},
                                       {"-", false, 0},
                                       {".", false, 0},
                                       {"nan", false, 0},
                                       {"1e400", false, 0},
                                       {"999999999.99", true, 999999999.99},
                                       {"1e9", false, 0},
                                       {"-1e300", false, 0}}) {
        double value = -1;
        EXPECT_EQ(ReadPayField(f.text, value), f.ok) << f.text.toStdString();
        if (f.ok) {
            EXPECT_DOUBLE_EQ(value, f.value) << f.text.toStdString();
        }
    }
    EXPECT_EQ(CompareCents(20 + 50 + 10.04, 80.04), 0);
    EXPECT_EQ(CompareCents(0.1 + 0.2, 0.3), 0);
    EXPECT_EQ(CompareCents(80.05, 80.04), 1);
    EXPECT_EQ(CompareCents(-0.01, 0), -1);
}

TEST(CardPayRules, TheCardPaysWhatItCanAndNeverMore) {
    struct Split {
        double due, balance, card, cash;
    };
    for (const Split& s : QList<Split>{{87.35, 500, 87.35, 0},
                                       {87.35, 60, 60, 27.35},
                                       {87.35, 0, 0, 87.35},
                                       {87.35, 87.35, 87.35, 0},
                                       {-50, 0, -50, 0}}) {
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
    for (const bool linked : PgCluster::Available() ? QList<bool>{false, true} : QList<bool>{false}) {
        CardFixture t(linked);
        const QDate today = CurrentTime(*t.ctx).date();
        struct Case {
            const char* what;
            QDateTime begin, end;
            int isBack;
            bool found;
        };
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
            t.everywhere(
                "UPDATE QTVoucher SET BeginDate = ?, EndDate = ?, IsBack = ? WHERE VoucherCode = 'VC100001'",
                {c.begin, c.end, c.isBack});
            QString code;
            double amount = 0;
            EXPECT_EQ(FindVoucher(*t.ctx, "VC100001", code, amount), c.found)
                << c.what << " linked " << linked;
            if (c.found) {
                EXPECT_EQ(code, "VC100001");
                EXPECT_DOUBLE_EQ(amount, 20);
            }
        }
        QString code;
        double amount = 0;
        for (const QString& odd : {QString("VC10000%"), QString("' OR 1=1 --"), QString(300, 'V')})
            EXPECT_FALSE(FindVoucher(*t.ctx, odd, code, amount));
    }
}
