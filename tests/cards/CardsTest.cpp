/*
 * Tests of the member card functions: finding a card, attaching it to a bill, checking its
 * password, topping it up, adjusting its points and issuing new ones. Each test builds a
 * CardFixture, prepares rows with SQL, calls the function through the fixture's terminal context
 * and then reads the tables again to see what was really stored. Reading tests loop over modes(),
 * so the same expectations hold off-net and linked; tests that change cards need the server and
 * start with REQUIRE_PG. The fixture's context and databases are shared by all steps of a test, so
 * the order of updates, calls and checks matters.
 */
#include "cards/Cards.h"
#include "CardFixture.h"
#include "config/Failure.h"
#include "data/PasswordHash.h"
#include "terminal/RecordHelpers.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace {

// The linked mode needs a PostgreSQL cluster. Where none is available the list holds only false,
// so the looping tests still cover the off-net path.
QList<bool> modes() {
    return PgCluster::Available() ? QList<bool>{false, true} : QList<bool>{false};
}

const char* modeName(bool linked) {
    return linked ? "linked-net" : "off-net";
}

} // namespace

// The code typed in is matched as plain text, first against card numbers, then against telephones.
// Each round takes a new fixture, so the telephones changed for one mode do not reach the next.
TEST(FindCard, NumberFirstThenTelephoneAndNothingForOddInput) {
    for (const bool linked : modes()) {
        CardFixture t(linked);
        // Card 80000003's telephone is another card's number: the number wins.
        t.everywhere("UPDATE QTCards SET Telephone = '80000002' WHERE CardsCode = '80000003'");
        // Two cards share this telephone, and which of them is returned is left open. The case
        // below therefore accepts either number.
        t.everywhere("UPDATE QTCards SET Telephone = '5550099' WHERE CardsCode IN ('80000001', '80000004')");
        struct Case {
            QString code;
            QStringList found; // any of these; none when empty
        };
        // The percent and underscore cases would match 80000001 to 80000009 if the code went into
        // a LIKE pattern, and the quoted ones would match if it were pasted into the SQL text. The
        // 200 digits and the empty text must come back as not found, not as an error.
        const QList<Case> cases{
            {"80000002", {"80000002"}},
            {"5550006", {"80000006"}},
            {"5550099", {"80000001", "80000004"}},
            {"8000000%", {}},
            {"8000000_", {}},
            {"' OR '1'='1", {}},
            {"80000001' --", {}},
            {QString(200, QLatin1Char('8')), {}},
            {"", {}},
        };
        for (const Case& c : cases) {
            RecordSet card;
            const bool found = FindCard(*t.ctx, c.code, card);
            EXPECT_EQ(found, !c.found.isEmpty()) << modeName(linked) << " " << c.code.toStdString();
            // The row is read only after a hit, because a miss gives no card to look at.
            if (found) {
                EXPECT_TRUE(c.found.contains(card.value(0, "CardsCode").toString())) << c.code.toStdString();
            }
        }
    }
}

TEST(SelectCard, StoppedAndExpiredCardsAreRefused) {
    for (const bool linked : modes()) {
        CardFixture t(linked);
        // Today comes from CurrentTime with the same context that CardRefusal gets, so the
        // boundary dates below do not rest on a separate clock.
        const QDate today = CurrentTime(*t.ctx).date();
        struct Case {
            const char* what;
            QVariant validUntil;
            int stop;
            QString refusal;
        };
        const QString expired = "The number of the member card input has expired!";
        // BeginDate holds the last valid day and is compared by day: yesterday at 23:59:59 is
        // refused, while today at 00:00 still passes although that moment is normally over. A null
        // date means no expiry. An empty refusal text means the card may be used.
        const QList<Case> cases{
            {"valid until yesterday", QDateTime(today.addDays(-1), QTime(23, 59, 59)), 0, expired},
            {"valid until today", QDateTime(today, QTime(0, 0)), 0, ""},
            {"no valid date", QVariant(QMetaType(QMetaType::QDateTime)), 0, ""},
            {"stopped", QVariant(QMetaType(QMetaType::QDateTime)), 1,
             "The number of the member card input can not be used now!"},
        };
        for (const Case& c : cases) {
            // Both columns are written for every case, so a stop flag or date left by the previous
            // case cannot decide this one.
            t.everywhere("UPDATE QTCards SET BeginDate = ?, StopFlag = ? WHERE CardsCode = '80000001'",
                         {c.validUntil, c.stop});
            RecordSet card;
            ASSERT_TRUE(FindCard(*t.ctx, "80000001", card));
            EXPECT_EQ(CardRefusal(*t.ctx, card), c.refusal) << modeName(linked) << " " << c.what;
        }
    }
}

TEST(SelectCard, TheCardSetsTheDiscountAndTheBillRegime) {
    for (const bool linked : modes()) {
        CardFixture t(linked); // bands 0-299 98, 300-999 95, 1000-999999 90
        struct Case {
            const char* type;
            const char* salesType;
            QVariant discount;
            double points;
            double cardDiscount;
            int discountMode, cardKind;
        };
        // With "Total consumption discount" the points choose the band and the card's own 100 is
        // not used: 350 and 300 fall in 300-999 and give 95, 299 gives 98. 299.5 lies in no band
        // and gives 100, the full price. With "User-define discount" the card's own figure counts,
        // 88 here, but 0 or null also gives 100. "Consume at member price" ignores the 70 and sets
        // DiscountMode 2 instead of 1.
        const QList<Case> cases{
            {"Common card", "Total consumption discount", 100.0, 350, 95, 1, 1},
            {"Common card", "Total consumption discount", 100.0, 300, 95, 1, 1},
            {"Common card", "Total consumption discount", 100.0, 299, 98, 1, 1},
            {"Common card", "Total consumption discount", 100.0, 299.5, 100, 1, 1}, // between the bands
            {"Saving card", "User-define discount", 0.0, 0, 100, 1, 2},
            {"Saving card", "User-define discount", QVariant(QMetaType(QMetaType::Double)), 0, 100, 1, 2},
            {"Common card", "User-define discount", 88.0, 10, 88, 1, 1},
            {"Saving card", "Consume at member price", 70.0, 10, 100, 2, 2},
        };
        for (const Case& c : cases) {
            t.everywhere("UPDATE QTCards SET CardType = ?, SalesType = ?, Discount = ?, PointTotal = ?, "
                         "HolderNAme = 'Ines' WHERE CardsCode = '80000001'",
                         {c.type, c.salesType, c.discount, c.points});
            RecordSet card;
            ASSERT_TRUE(FindCard(*t.ctx, "80000001", card));
            // Reset to a value that no case expects, so the mode checked below must have been set
            // by this call and not left over from the case before.
            t.ctx->DiscountMode = 0;
            MakeCardCurrent(*t.ctx, card);
            const CardInfo& current = t.ctx->CurrentCard;
            const std::string what =
                std::string(modeName(linked)) + " " + c.salesType + " " + std::to_string(c.points);
            EXPECT_EQ(current.CardCode, "80000001") << what;
            EXPECT_EQ(current.SalesType, c.salesType) << what;
            EXPECT_DOUBLE_EQ(current.Discount, c.cardDiscount) << what;
            EXPECT_EQ(t.ctx->DiscountMode, c.discountMode) << what;
            EXPECT_EQ(current.CardKind, c.cardKind) << what;
            EXPECT_DOUBLE_EQ(current.PointTotal, c.points) << what;
            EXPECT_EQ(current.HolderName, "Ines") << what;
        }
    }
}

// MakeCardCurrent has to finish its reads before it changes the context. If it set the card first
// and the discount read then failed, the bill would carry one card's number with another's regime.
TEST(SelectCard, AFailedReadLeavesTheBillsCardAndRegime) {
    CardFixture t;
    // The answer is the refusal text itself, so an empty one means the card may be attached: 0
    // permits it, 1 does not.
    EXPECT_EQ(CardAttachRefusal(0), "");
    EXPECT_EQ(CardAttachRefusal(1), "Input the member card code before billing!");
    RecordSet card;
    ASSERT_TRUE(FindCard(*t.ctx, "80000004", card)); // a points-band card: its discount needs the bands
    // The bill's state differs from what card 80000004 would set, so even a partly done change
    // would show in the two checks at the end.
    t.ctx->CurrentCard.CardCode = "80000001";
    t.ctx->DiscountMode = 2;
    // Dropped only after FindCard has read the card, so the failure arises inside MakeCardCurrent
    // when it looks for the bands.
    ExecOrThrow(t.db(Side::Local), "DROP TABLE QTCardDiscount");
    EXPECT_THROW(MakeCardCurrent(*t.ctx, card), Failure);
    EXPECT_EQ(t.ctx->CurrentCard.CardCode, "80000001");
    EXPECT_EQ(t.ctx->DiscountMode, 2);
}

TEST(CardPassword, StoredAsHashesAndCheckedAgainstThem) {
    for (const bool linked : modes()) {
        CardFixture t(linked);
        for (Side side : t.sides()) {
            const QString stored = t.cardValue(side, "80000002", "Password").toString();
            // The prefix marks an Argon2id hash. It is checked on each side the fixture has, since
            // off-net checks cannot rely on the server's copy.
            EXPECT_TRUE(stored.startsWith("$argon2id$")) << modeName(linked);
            EXPECT_FALSE(stored.contains("123"));
        }
        EXPECT_TRUE(CardPasswordMatches(*t.ctx, "80000002", "123"));
        EXPECT_FALSE(CardPasswordMatches(*t.ctx, "80000002", "1234"));
        EXPECT_FALSE(CardPasswordMatches(*t.ctx, "80000002", ""));
        // An unknown card fails even with the empty text. Without this case it could pass for a
        // card that has no password, which does accept the empty text.
        EXPECT_FALSE(CardPasswordMatches(*t.ctx, "99999999", ""));
        // A card without a password asks for none; only the empty text is its password.
        RecordSet card;
        ASSERT_TRUE(FindCard(*t.ctx, "80000001", card));
        EXPECT_FALSE(CardHasPassword(card));
        EXPECT_TRUE(CardPasswordMatches(*t.ctx, "80000001", ""));
        EXPECT_FALSE(CardPasswordMatches(*t.ctx, "80000001", "x"));
    }
}

TEST(CardAction, EachNeedsItsRightACardAndLinkedNet) {
    struct Case {
        const char* what;
        const char* cashier;
        bool card;
        CardAction action;
        CardActionCheck check;
        QString hint;
    };
    const QString noRight = "You are not authorized to use this operation!";
    // Each case lacks what its check names, and all run off-net. As the cases without the right
    // and the one without a card do not answer OffNet, the right and the card are both tested
    // before the mode.
    const QList<Case> cases{
        {"points without right 12", "1111000002", true, CardAction::AdjustPoints, CardActionCheck::NoRight,
         "Soryy,You are not authorized to use this operation!"},
        {"top-up without right 16", "1111000002", true, CardAction::TopUp, CardActionCheck::NoRight, noRight},
        {"password without right 17", "1111000002", true, CardAction::ChangePassword,
         CardActionCheck::NoRight, noRight},
        {"no card", "1111000001", false, CardAction::TopUp, CardActionCheck::NoCard,
         "Please input the number of the member card!"},
        {"off-net", "1111000001", true, CardAction::AdjustPoints, CardActionCheck::OffNet,
         "This function should be used under the [linked-net sale] mode!"},
    };
    for (const Case& c : cases) {
        // The cashier is given to the fixture because the rights differ by cashier: 1111000002
        // lacks the three rights named here, 1111000001 gets past that check.
        CardFixture t(false, c.cashier);
        if (c.card)
            t.ctx->CurrentCard.CardCode = "80000003";
        const CardActionCheck check = CheckCardAction(*t.ctx, c.action);
        EXPECT_EQ(check, c.check) << c.what;
        // The hint depends on the action as well as on the check: NoRight has its own wording for
        // points. The texts are compared letter by letter, spelling included.
        EXPECT_EQ(CardActionHint(c.action, check), c.hint) << c.what;
    }
    // Placed after the off-net cases, which need no server. Only the allowed case requires
    // linked-net sale.
    REQUIRE_PG();
    CardFixture t(true);
    t.ctx->CurrentCard.CardCode = "80000003";
    for (CardAction action : {CardAction::AdjustPoints, CardAction::TopUp, CardAction::ChangePassword})
        EXPECT_EQ(CheckCardAction(*t.ctx, action), CardActionCheck::Allowed);
}

TEST(CardChange, TopUpAndPointsAdjustmentReachBothDatabases) {
    REQUIRE_PG();
    CardFixture t(true);
    // Known starting figures on both sides, so each side can later be compared with the same
    // result.
    t.everywhere("UPDATE QTCards SET Amount = 20 WHERE CardsCode = '80000003'");
    t.everywhere("UPDATE QTCards SET PointTotal = 200 WHERE CardsCode = '80000004'");

    const CardChange first = TopUpCard(*t.ctx, "80000003", 100);
    EXPECT_DOUBLE_EQ(first.before, 20);
    EXPECT_DOUBLE_EQ(first.after, 120);
    EXPECT_TRUE(first.localError.isEmpty());
    // A second top-up with a fraction shows that it starts from the balance the first one left: 20
    // + 100 = 120, then 120 + 0.1 = 120.1.
    const CardChange second = TopUpCard(*t.ctx, "80000003", 0.1);
    EXPECT_DOUBLE_EQ(second.before, 120);
    for (Side side : t.sides())
        EXPECT_DOUBLE_EQ(t.cardValue(side, "80000003", "Amount").toDouble(), 120.1);
    // EndAmount is the balance before the top-up and Amount the sum added. Sorting by EndAmount
    // therefore gives the order of booking, 20 and then 120.
    const RecordSet topUps = RecordSet::Open(
        t.db(Side::Server),
        "SELECT AddCardNo, CardsCode, Operator, AddDate, EndAmount, Amount FROM QTAddCardAmount "
        "ORDER BY EndAmount");
    ASSERT_EQ(topUps.rowCount(), 2);
    // The numbers are compared as text. The first record in the empty table gets "0001" and the
    // next a plain "2" without leading zeros.
    EXPECT_EQ(topUps.value(0, "AddCardNo").toString(), "0001");
    EXPECT_EQ(topUps.value(1, "AddCardNo").toString(), "2");
    EXPECT_EQ(topUps.value(0, "CardsCode").toString(), "80000003");
    EXPECT_EQ(topUps.value(0, "Operator").toString(), "Solvad");
    EXPECT_EQ(topUps.value(0, "AddDate").toDateTime(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    EXPECT_DOUBLE_EQ(topUps.value(0, "EndAmount").toDouble(), 20);
    EXPECT_DOUBLE_EQ(topUps.value(0, "Amount").toDouble(), 100);
    EXPECT_DOUBLE_EQ(topUps.value(1, "EndAmount").toDouble(), 120);

    // Read before the adjustment, since only the growth of the number is checked and not its
    // value.
    const qint64 stampBefore = t.cardValue(Side::Server, "80000004", "DownLogNo").toLongLong();
    // The figure is a difference, not a new total, and may be negative: 200 - 30 = 170.
    const CardChange points = AdjustCardPoints(*t.ctx, "80000004", -30);
    EXPECT_DOUBLE_EQ(points.before, 200);
    EXPECT_DOUBLE_EQ(points.after, 170);
    for (Side side : t.sides())
        EXPECT_DOUBLE_EQ(t.cardValue(side, "80000004", "PointTotal").toDouble(), 170);
    // Other terminals fetch the change by its new change number.
    EXPECT_GT(t.cardValue(Side::Server, "80000004", "DownLogNo").toLongLong(), stampBefore);
}

TEST(CardChange, RefusedChangesLeaveBothDatabasesAsTheyWere) {
    REQUIRE_PG();
    CardFixture t(true);
    // Reads both sides anew at each call, so a change on just one of them also shows in the
    // comparison.
    auto balances = [&] {
        return QList<double>{t.cardValue(Side::Server, "80000003", "Amount").toDouble(),
                             t.cardValue(Side::Local, "80000003", "Amount").toDouble()};
    };
    const QList<double> before = balances();
    // Infinity and NaN need their own refusal: a NaN makes every ordered comparison false, so a
    // plain "not above 0" or "too large" test would let it through.
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_THROW(TopUpCard(*t.ctx, "80000003", bad), Failure);
        EXPECT_THROW(AdjustCardPoints(*t.ctx, "80000003", bad), Failure);
    }
    // Caught by hand because EXPECT_THROW would not show the message, which must name the card.
    // ADD_FAILURE catches the case where nothing is thrown.
    try {
        TopUpCard(*t.ctx, "99999999", 10);
        ADD_FAILURE() << "a card that does not exist was topped up";
    } catch (const Failure& e) {
        EXPECT_EQ(e.message(), "The member card [99999999] does not exist!");
    }
    EXPECT_EQ(balances(), before);
    EXPECT_EQ(RecordSet::Open(t.db(Side::Server), "SELECT COUNT(*) FROM QTAddCardAmount").value(0, 0).toInt(),
              0);

    // The server connection is lost before the top-up: nothing is written anywhere.
    {
        // One session cannot end its own connection and go on, so another terminal does it. It
        // needs the backend's process id, asked for over the connection that is to be cut.
        auto other = t.otherTerminal();
        QSqlQuery pid = ExecOrThrow(t.db(Side::Server), "SELECT pg_backend_pid()");
        // A Qt query stands before its first row until next() is called; without it the id would
        // not be readable.
        pid.next();
        ExecOrThrow(other->db(), "SELECT pg_terminate_backend(?)", {pid.value(0)});
    }
    EXPECT_THROW(TopUpCard(*t.ctx, "80000003", 10), Failure);
    // The fixture's own server connection is gone by now, so the server tables are read through a
    // new terminal.
    auto check = t.otherTerminal();
    EXPECT_DOUBLE_EQ(RecordSet::Open(check->db(), "SELECT Amount FROM QTCards WHERE CardsCode = '80000003'")
                         .value(0, 0)
                         .toDouble(),
                     before[0]);
    EXPECT_EQ(RecordSet::Open(check->db(), "SELECT COUNT(*) FROM QTAddCardAmount").value(0, 0).toInt(), 0);
    EXPECT_DOUBLE_EQ(t.cardValue(Side::Local, "80000003", "Amount").toDouble(), before[1]);
}

// A top-up is money as the payment takes it: above 0, in whole cents, below the figure limit. The
// record and the balance move by the same figure; anything else changes nothing anywhere.
TEST(CardChange, ATopUpIsWholeCentsAboveZeroWithinTheLimit) {
    REQUIRE_PG();
    CardFixture t(true);
    // The odd 3.77 gives a sum in cents that lands just below the limit further down.
    t.everywhere("UPDATE QTCards SET Amount = 3.77 WHERE CardsCode = '80000003'");
    const QString notAbove = "The amount must be greater than 0!";
    const QString subCent = "The amount must be in whole cents!";
    const QString outOfRange = "The figure is out of range!";
    struct Case {
        double amount;
        QString refusal;
    };
    // The range is tested before the sign, since -1e20 is answered with "out of range" and -100
    // with "greater than 0". 0.004 is above 0, so only its fraction of a cent refuses it. 2.675
    // and 10.955 have no exact binary form; they must be refused, not rounded to a cent.
    for (const Case& c : QList<Case>{{-100, notAbove},
                                     {-5, notAbove},
                                     {0, notAbove},
                                     {0.004, subCent},
                                     {10.955, subCent},
                                     {2.675, subCent},
                                     {1e9, outOfRange},
                                     {1e20, outOfRange},
                                     {-1e20, outOfRange}}) {
        try {
            TopUpCard(*t.ctx, "80000003", c.amount);
            ADD_FAILURE() << c.amount << " was topped up";
        } catch (const Failure& e) {
            EXPECT_EQ(e.message(), c.refusal) << c.amount;
        }
    }
    for (Side side : t.sides())
        EXPECT_DOUBLE_EQ(t.cardValue(side, "80000003", "Amount").toDouble(), 3.77);
    EXPECT_EQ(RecordSet::Open(t.db(Side::Server), "SELECT COUNT(*) FROM QTAddCardAmount").value(0, 0).toInt(),
              0);

    // Up to the last cent below the limit, and not a cent past it: the balance itself is money.
    const CardChange change = TopUpCard(*t.ctx, "80000003", 999999996.22);
    EXPECT_DOUBLE_EQ(change.after, 999999999.99);
    try {
        // One cent is a valid amount, so the refusal can only come from the resulting balance of
        // 1000000000.00.
        TopUpCard(*t.ctx, "80000003", 0.01);
        ADD_FAILURE() << "a balance of a billion was booked";
    } catch (const Failure& e) {
        EXPECT_EQ(e.message(),
                  "The balance of the member card [80000003] would pass the limit of a billion!");
    }
    const RecordSet topUp =
        RecordSet::Open(t.db(Side::Server), "SELECT EndAmount, Amount FROM QTAddCardAmount");
    // A single record shows that the refused cent left none behind.
    ASSERT_EQ(topUp.rowCount(), 1);
    EXPECT_DOUBLE_EQ(topUp.value(0, "Amount").toDouble(), 999999996.22);
    for (Side side : t.sides())
        EXPECT_DOUBLE_EQ(t.cardValue(side, "80000003", "Amount").toDouble(),
                         topUp.value(0, "EndAmount").toDouble() + topUp.value(0, "Amount").toDouble());
}

// The balance must be read under the row lock. A top-up that read 20 before waiting would write
// 120 and lose the other terminal's 50.
TEST(CardChange, TwoTerminalsToppingUpOneCardAtOnceBothCount) {
    REQUIRE_PG();
    CardFixture t(true);
    t.everywhere("UPDATE QTCards SET Amount = 20 WHERE CardsCode = '80000003'");
    // The other terminal's top-up of 50 holds the card's row while this one tops up 100.
    auto other = t.otherTerminal();
    QSqlDatabase held = other->db();
    // The other top-up is done in plain SQL so that its transaction stays open and keeps the row
    // locked until the COMMIT below.
    ExecOrThrow(held, "BEGIN");
    ExecOrThrow(held, "UPDATE QTCards SET Amount = COALESCE(Amount,0) + 50 WHERE CardsCode = '80000003'");
    CardChange change;
    // Set in the thread and read here. An exception leaving the thread function would end the
    // whole program, so the failure is passed on as a flag.
    std::atomic<bool> failed{false};
    std::thread till = AnotherTerminal(t, [&](TerminalContext& ctx) {
        try {
            change = TopUpCard(ctx, "80000003", 100);
        } catch (const Failure&) {
            failed = true;
        }
    });
    // Commits only once a session is seen waiting for a lock; otherwise the two top-ups might
    // simply run one after the other. The result is kept and asserted after the join, because an
    // early return would destroy a thread that is still running.
    const bool waited = CardFixture::waitForLockWaiters(t.db(Side::Server), t.book, 1);
    ExecOrThrow(held, "COMMIT");
    till.join();
    ASSERT_TRUE(waited) << "the second top-up never waited for the first";
    ASSERT_FALSE(failed);
    EXPECT_DOUBLE_EQ(change.before, 70); // the balance after the other top-up
    EXPECT_DOUBLE_EQ(change.after, 170);
    EXPECT_DOUBLE_EQ(t.cardValue(Side::Server, "80000003", "Amount").toDouble(), 170);
    // The record has to name the same starting balance as the change, 20 + 50 = 70. The plain SQL
    // update wrote no record, so the table holds one row.
    EXPECT_DOUBLE_EQ(
        RecordSet::Open(t.db(Side::Server), "SELECT EndAmount FROM QTAddCardAmount").value(0, 0).toDouble(),
        70);
}

// CheckNewCard returns the first problem with the field to go to, the caption and the text, or
// nothing when the card may be issued.
TEST(IssueCard, TheFormsChecksInTheirOrder) {
    CardFixture t;
    RecordSet row = RecordSet::EmptyOf(t.db(Side::Local), "QTCards");
    row.appendRow();
    const QDateTime sent(QDate(2026, 12, 16), QTime(0, 0));
    const QVariant none;
    struct Case {
        const char* what;
        QVariant code, type, salesType, validUntil, discount;
        QString field, caption, text;
    };
    const QString userDefined = "User-define discount";
    // Each refused case breaks one rule. A code of one blank counts as empty, a valid date equal
    // to the delivery date passes, and so does a discount of exactly 100. A discount of 0 or below
    // points to SalesType, while a missing one or 100.5 points to Discount. With member prices the
    // discount may be missing.
    const QList<Case> cases{
        {"no code", " ", "Saving card", userDefined, none, 90.0, "CardsCode", "Hint!",
         "The Member card ID can not be empty!"},
        {"no type", "9001", none, userDefined, none, 90.0, "CardType", "Hint!",
         "The Card type can not be empty!"},
        {"no method", "9001", "Saving card", none, none, 90.0, "SalesType", "Hint!",
         "The Concession method can not be empty!"},
        {"valid a day before delivery", "9001", "Saving card", userDefined, sent.addDays(-1), 90.0,
         "BeginDate", "Hint!", "The Valid date can not be less than the date of delivering card"},
        {"no discount", "9001", "Saving card", userDefined, sent, none, "Discount", "Hint",
         "The Discount(%) can not be empty!"},
        {"discount 0", "9001", "Saving card", userDefined, sent, 0.0, "SalesType", "Hint",
         "The Discount(%) must be grater than 0!"},
        {"discount -5", "9001", "Saving card", userDefined, sent, -5.0, "SalesType", "Hint",
         "The Discount(%) must be grater than 0!"},
        {"discount 100.5", "9001", "Saving card", userDefined, sent, 100.5, "Discount", "Hint",
         "Discount rate must between 1-100!"},
        {"valid on the day of delivery, discount 88", "9001", "Saving card", userDefined, sent, 88.0, "", "",
         ""},
        {"discount 100", "9001", "Common card", userDefined, none, 100.0, "", "", ""},
        {"member prices, no discount", "9001", "Common card", "Consume at member price", none, none, "", "",
         ""},
    };
    for (const Case& c : cases) {
        // All cases share one row, so every field is set again each time, the empty ones included.
        row.setValue(0, "CardsCode", c.code);
        row.setValue(0, "CardType", c.type);
        row.setValue(0, "SalesType", c.salesType);
        row.setValue(0, "SendDate", sent);
        row.setValue(0, "BeginDate", c.validUntil);
        row.setValue(0, "Discount", c.discount);
        const auto problem = CheckNewCard(row);
        if (c.text.isEmpty()) {
            // The text after << is evaluated only when the expectation fails, that is when a
            // problem exists, so the empty result is not dereferenced.
            EXPECT_FALSE(problem.has_value()) << c.what << ": " << problem->text.toStdString();
            continue;
        }
        ASSERT_TRUE(problem.has_value()) << c.what;
        EXPECT_EQ(problem->field, c.field) << c.what;
        EXPECT_EQ(problem->caption, c.caption) << c.what;
        EXPECT_EQ(problem->text, c.text) << c.what;
    }
}

namespace {
// Builds the row as the form would hand it over, with the password as typed. CardNo stays unset
// because IssueCard draws it. The empty row is modelled on the server's table, so the callers here
// use a linked fixture.
RecordSet newCard(const CardFixture& t, const QString& code, const QString& password) {
    RecordSet row = RecordSet::EmptyOf(t.db(Side::Server), "QTCards");
    row.appendRow();
    row.setValue(0, "CardsCode", code);
    row.setValue(0, "CardType", "Saving card");
    row.setValue(0, "SalesType", "User-define discount");
    row.setValue(0, "Discount", 88.0);
    row.setValue(0, "Amount", 200.0);
    row.setValue(0, "Password", password);
    row.setValue(0, "SendDate", QDateTime(QDate::currentDate(), QTime(0, 0)));
    row.setValue(0, "SendOperator", "Solvad");
    return row;
}
} // namespace

TEST(IssueCard, StoredOnceOnTheServerWithItsNumbersAndAHashedPassword) {
    REQUIRE_PG();
    CardFixture t(true);
    RecordSet row = newCard(t, "90000001", "987");
    IssueCard(*t.ctx, row);
    EXPECT_EQ(row.value(0, "Password").toString(), "987"); // the form keeps what was typed
    const RecordSet stored =
        RecordSet::Open(t.db(Side::Server), "SELECT * FROM QTCards WHERE CardsCode = '90000001'");
    ASSERT_EQ(stored.rowCount(), 1);
    EXPECT_EQ(stored.value(0, "CardNo").toString(), "7"); // the demonstration cards end at 000006
    EXPECT_EQ(stored.value(0, "StopFlag").toInt(), 0);
    EXPECT_DOUBLE_EQ(stored.value(0, "Amount").toDouble(), 200);
    EXPECT_DOUBLE_EQ(stored.value(0, "Discount").toDouble(), 88);
    EXPECT_FALSE(stored.value(0, "DownLogNo").isNull());
    // The stored text is a hash, so it is verified and not compared with 987.
    EXPECT_TRUE(VerifyPassword(stored.value(0, "Password").toString(), "987"));
    EXPECT_TRUE(CardPasswordMatches(*t.ctx, "90000001", "987"));

    // The same code again is refused and stores nothing.
    RecordSet again = newCard(t, "90000001", "");
    EXPECT_THROW(IssueCard(*t.ctx, again), Failure);
    // The six demonstration cards and the one issued above make seven; the refused repeat added
    // none.
    EXPECT_EQ(RecordSet::Open(t.db(Side::Server), "SELECT COUNT(*) FROM QTCards").value(0, 0).toInt(), 7);

    // An empty password stays empty.
    RecordSet open = newCard(t, "90000002", "");
    IssueCard(*t.ctx, open);
    EXPECT_EQ(t.cardValue(Side::Server, "90000002", "Password").toString(), "");
    // The number follows 7 directly, so the refused repeat used none up.
    EXPECT_EQ(t.cardValue(Side::Server, "90000002", "CardNo").toString(), "8");
}

// The other terminal has drawn its number and not yet committed its card: this one draws the
// next number without waiting for it.
TEST(IssueCard, TwoTerminalsIssuingAtOnceDrawDifferentNumbers) {
    REQUIRE_PG();
    CardFixture t(true);
    auto other = t.otherTerminal();
    QSqlDatabase held = other->db();
    // The open transaction has drawn number 7 for card 91000001, which other sessions cannot see
    // until the COMMIT.
    ExecOrThrow(held, "BEGIN");
    ExecOrThrow(held, "SELECT * FROM IssueCard('1111000001', '{\"cardscode\": \"91000001\", "
                      "\"cardtype\": \"Common card\", \"salestype\": \"Consume at member price\"}')");
    RecordSet row = newCard(t, "91000002", "");
    // The COMMIT comes later on this same thread. If drawing a number waited for the open
    // transaction, this call would not return to reach it.
    EXPECT_NO_THROW(IssueCard(*t.ctx, row));
    ExecOrThrow(held, "COMMIT");
    EXPECT_EQ(t.cardValue(Side::Server, "91000001", "CardNo").toString(), "7");
    EXPECT_EQ(t.cardValue(Side::Server, "91000002", "CardNo").toString(), "8");
    // The drawn number is also written back into the caller's row.
    EXPECT_EQ(row.value(0, "CardNo").toString(), "8");
}

TEST(CardPassword, ChangedAsOneHashOnBothDatabases) {
    REQUIRE_PG();
    CardFixture t(true);
    // The old password is wrong here, while in the next call it is right and only the repeat
    // differs. Neither may change anything, so 123 still matches afterwards.
    EXPECT_EQ(ChangeCardPassword(*t.ctx, "80000002", "124", "555", "555"),
              CardPasswordChange::WrongOldPassword);
    EXPECT_EQ(ChangeCardPassword(*t.ctx, "80000002", "123", "555", "556"),
              CardPasswordChange::ConfirmationDiffers);
    EXPECT_TRUE(CardPasswordMatches(*t.ctx, "80000002", "123"));

    ASSERT_EQ(ChangeCardPassword(*t.ctx, "80000002", "123", "555", "555"), CardPasswordChange::Done);
    const QString server = t.cardValue(Side::Server, "80000002", "Password").toString();
    // Argon2 hashes are normally salted, so hashing 555 once for each database would give two
    // different texts. Equal texts show that one hash was made and written to both.
    EXPECT_EQ(t.cardValue(Side::Local, "80000002", "Password").toString(), server);
    EXPECT_TRUE(VerifyPassword(server, "555"));
    // Switched to off-net so that the new password is also checked in that mode, then set back
    // because the next change must reach both databases again.
    t.ctx->Mode = WorkMode::OffNet;
    EXPECT_TRUE(CardPasswordMatches(*t.ctx, "80000002", "555"));
    t.ctx->Mode = WorkMode::LinkedNet;

    // Emptied: the card asks for no password any more.
    ASSERT_EQ(ChangeCardPassword(*t.ctx, "80000002", "555", "", ""), CardPasswordChange::Done);
    for (Side side : t.sides())
        EXPECT_EQ(t.cardValue(side, "80000002", "Password").toString(), "");
    RecordSet card;
    ASSERT_TRUE(FindCard(*t.ctx, "80000002", card));
    EXPECT_FALSE(CardHasPassword(card));
}
