/*
 * Speaks to the book's functions for cards, passwords and the choice of a shop through a till's
 * login, and checks as head office which rows, running numbers and audit notes come of it. Some
 * tests send SQL themselves, as any program with that login could; others go through the client's
 * own functions, such as TopUpCard and IssueCard, so both sides of the contract are covered. The
 * fixture keeps the two sessions apart: till() acts, owner() prepares and inspects. It claims no
 * prefix, so a test that needs the login bound to its terminal does that first.
 */
#include "../cards/CardFixture.h"
#include "AdminCommands.h"
#include "LinkedTill.h"
#include "TillLogins.h"
#include "app/BillPrefix.h"
#include "app/Cashiers.h"
#include "cards/Cards.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "data/BookCall.h"
#include "data/PasswordHash.h"
#include "data/SchemaSteps.h"
#include "data/TypedFigure.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>

// The card, password and shop-choice functions of the book, spoken to through a real till login
// of shop S001 as a till's program or a stolen login with psql would.

namespace {

const QString tillPassword = QStringLiteral("till pass 2");

struct TillCardsFixture : LinkedTill {
    // Opened once the base class has made the book and before the constructor body runs.
    std::unique_ptr<TemporaryServerConnection> headOffice = headOfficeSession();
    TillCardsFixture() : LinkedTill("TillCards", tillPassword) {}
    // Both sessions are closed here, ahead of the destructor of LinkedTill.
    ~TillCardsFixture() {
        ctx.reset();
        headOffice.reset();
    }
    QSqlDatabase till() const { return ctx->dm.conServer(); }
    QSqlDatabase owner() const { return headOffice->db(); }
    // The first value of the first row, read as head office, since the till may not read several
    // of the columns and tables asked about here.
    QVariant ownerValue(const QString& sql, std::initializer_list<QVariant> values = {}) const {
        return RecordSet::Open(owner(), sql, values).value(0, 0);
    }
    // Another connection of the same till login.
    std::unique_ptr<TemporaryServerConnection> secondTill() const {
        // A separate session with the same name and password, so it has exactly the rights of the
        // first but its own transactions and locks. It throws when it cannot connect, as a test
        // could not go on without it.
        auto other = std::make_unique<TemporaryServerConnection>(
            ServerLogin{PgCluster::ServerName(), login, tillPassword, book, 10, 0});
        if (!other->open())
            throw std::runtime_error("the till login cannot connect twice");
        return other;
    }
    // Everything the functions may change, to compare before and after a refusal.
    QString state() const {
        // One text for all the rows, so two states are compared with a single equality. The
        // sorting inside each aggregate keeps the text the same when PostgreSQL hands the rows out
        // in another order, as it may after an update. Of the top-ups, audit notes and prefixes
        // only the number is kept, which is enough to see that none was added.
        QStringList rows;
        for (const char* sql :
             {"SELECT string_agg(concat_ws('|', CardNo, CardsCode, Amount, PointTotal, Password, Discount, "
              "TotalSaleAmount, TotalSaleCount), ',' ORDER BY CardsCode) FROM QTCards",
              "SELECT string_agg(concat_ws('|', CashierNo, Password), ',' ORDER BY CashierNo) FROM QTCashier",
              "SELECT string_agg(concat_ws('|', ShopNo, IsRegist), ',' ORDER BY ShopNo) FROM QTShop",
              "SELECT COUNT(*) FROM QTAddCardAmount", "SELECT COUNT(*) FROM TillAudit",
              "SELECT COUNT(*) FROM QTTerminalPrefix"})
            rows << ownerValue(QLatin1String(sql)).toString();
        return rows.join('\n');
    }
};

// The book's message for a statement, or empty when it runs.
QString refusalOf(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    return query.exec(sql) ? QString() : BookMessage(query.lastError().databaseText());
}

// The compact form, without line breaks. It is set between single quotes in newCard, so the values
// used here must not hold such a quote.
QString json(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A card as the issue form sends it, with the fields given changed (a null value leaves one out).
QString newCard(std::initializer_list<std::pair<const char*, QJsonValue>> changes) {
    // Unchanged, this is a card the book accepts: a saving card with a discount of its own and an
    // opening balance of 50. Issuing it as it stands takes both the right for balances and the
    // right for discounts.
    QJsonObject card{{"cardscode", "93000001"},
                     {"holdername", "New Holder"},
                     {"cardtype", "Saving card"},
                     {"salestype", "User-define discount"},
                     {"discount", 90},
                     {"amount", 50},
                     {"senddate", "2027-01-04T00:00:00"},
                     {"begindate", "2028-01-04T00:00:00"},
                     {"password", ""}};
    for (const auto& [field, value] : changes) {
        // A QJsonValue made without an argument is null and means that the field is not sent at
        // all, which the book may judge differently from an empty or zero one.
        if (value.isNull())
            card.remove(QLatin1String(field));
        else
            card.insert(QLatin1String(field), value);
    }
    // The cashier is fixed here. Cases for another cashier replace the quoted number in the
    // finished statement, quotes included, so that digits elsewhere in it are left alone.
    return "SELECT * FROM IssueCard('1111000001', '" + json(card) + "')";
}

} // namespace

// Each rule of the book's card, password and shop functions refuses what breaks it, stores
// nothing and notes nothing, whatever the session set before the call.
// The book refuses exactly what the till's fields refuse: one limit of a figure on both sides.
TEST(TillCards, TheBooksFigureLimitIsTheTills) {
    REQUIRE_PG();
    TillCardsFixture t;
    // If the two limits drifted apart, the till would either send figures the book refuses or turn
    // away figures the book would take.
    EXPECT_EQ(RecordSet::Open(t.till(), "SELECT TillMoneyLimit()").value(0, 0).toDouble(), FigureLimit);
}

TEST(TillCards, EachRuleRefusesAndStoresNothing) {
    REQUIRE_PG();
    TillCardsFixture t;
    const QString hash = HashPassword("555");
    // The stored hashes are what the password functions expect as proof that the old password was
    // checked. Giving the right one leaves the rule under test as the only ground for a refusal.
    const QString pin = t.ownerValue("SELECT Password FROM QTCards WHERE CardsCode = '80000002'").toString();
    const QString solvad =
        t.ownerValue("SELECT Password FROM QTCashier WHERE CashierNo = '1111000001'").toString();
    const QString orrin =
        t.ownerValue("SELECT Password FROM QTCashier WHERE CashierNo = '1111000003'").toString();
    const QString brenna =
        t.ownerValue("SELECT Password FROM QTCashier WHERE CashierNo = '1111000002'").toString();
    // Ten below a billion, so a top-up of 20 is a fair figure by itself and only the resulting
    // balance of 1000000010 passes the limit. The points of the other card are prepared in the
    // same way.
    ExecOrThrow(t.owner(), "UPDATE QTCards SET Amount = 999999990 WHERE CardsCode = '80000006'");
    ExecOrThrow(t.owner(), "UPDATE QTCards SET PointTotal = 999999990 WHERE CardsCode = '80000004'");
    // The places are the cashier, the hash the caller believes is stored, and the new hash. A
    // believed hash that differs from the stored one is answered as a change made elsewhere.
    const QString cardPassword = "SELECT ChangeCardPassword('%1', '80000002', '%2', '%3')";
    const QString cashierPassword = "SELECT ChangeCashierPassword('%1', '%2', '%3')";
    struct Case {
        const char* what;
        QString sql, refusal;
    };
    // Messages are compared whole, figures included. In the two cases about missing rights for a
    // new card, one keeps the balance but drops the discount and the other does the reverse, so
    // only one right is missing at a time. The last case expects no message: ChooseShop answers a
    // foreign shop with an outcome and not with an error, and the check after the loops looks at
    // the shop itself.
    const QList<Case> cases{
        {"a top-up by a cashier without right 16", "SELECT * FROM TopUpCard('1111000002', '80000003', 10)",
         "permission denied: the cashier [1111000002] lacks the right 16"},
        {"a top-up by a cashier of another shop", "SELECT * FROM TopUpCard('1111000003', '80000003', 10)",
         "permission denied: the cashier [1111000003] is not of shop [S001]"},
        {"a top-up by nobody", "SELECT * FROM TopUpCard('nobody', '80000003', 10)",
         "permission denied: the cashier [nobody] does not exist"},
        {"a top-up of 0", "SELECT * FROM TopUpCard('1111000001', '80000003', 0)",
         "The amount [0] must be above 0!"},
        {"a negative top-up", "SELECT * FROM TopUpCard('1111000001', '80000003', -5)",
         "The amount [-5] must be above 0!"},
        {"a top-up below a cent", "SELECT * FROM TopUpCard('1111000001', '80000003', 0.004)",
         "The amount [0.004] has more than two decimals!"},
        {"a top-up of a part of a cent", "SELECT * FROM TopUpCard('1111000001', '80000003', 10.955)",
         "The amount [10.955] has more than two decimals!"},
        {"a top-up of a billion", "SELECT * FROM TopUpCard('1111000001', '80000003', 1e9)",
         "The amount [1000000000] is past the limit of a billion!"},
        {"a top-up of 1e20", "SELECT * FROM TopUpCard('1111000001', '80000003', 1e20)",
         "The amount [100000000000000000000] is past the limit of a billion!"},
        {"a top-up of no number", "SELECT * FROM TopUpCard('1111000001', '80000003', 'NaN')",
         "The amount is no figure!"},
        {"a top-up of a card that does not exist", "SELECT * FROM TopUpCard('1111000001', '99999999', 10)",
         "The member card [99999999] does not exist!"},
        {"a top-up of a common card", "SELECT * FROM TopUpCard('1111000001', '80000001', 10)",
         "The member card [80000001] is no saving card!"},
        {"a top-up past a billion on the card", "SELECT * FROM TopUpCard('1111000001', '80000006', 20)",
         "The balance of the member card [80000006] would pass the limit of a billion!"},
        {"points by a cashier without right 12",
         "SELECT * FROM AdjustCardPoints('1111000002', '80000004', 5)",
         "permission denied: the cashier [1111000002] lacks the right 12"},
        {"points by a cashier of another shop", "SELECT * FROM AdjustCardPoints('1111000003', '80000004', 5)",
         "permission denied: the cashier [1111000003] is not of shop [S001]"},
        {"points below a hundredth", "SELECT * FROM AdjustCardPoints('1111000001', '80000004', 0.001)",
         "The points [0.001] has more than two decimals!"},
        {"points of a billion", "SELECT * FROM AdjustCardPoints('1111000001', '80000004', -1e9)",
         "The points [-1000000000] is past the limit of a billion!"},
        {"points past a billion on the card", "SELECT * FROM AdjustCardPoints('1111000001', '80000004', 20)",
         "The points of the member card [80000004] would pass the limit of a billion!"},
        {"no points", "SELECT * FROM AdjustCardPoints('1111000001', '80000004', 0)",
         "The points [0] change nothing!"},
        {"a card password by a cashier without right 17", cardPassword.arg("1111000002", pin, hash),
         "permission denied: the cashier [1111000002] lacks the right 17"},
        {"a card password by a cashier of another shop", cardPassword.arg("1111000003", pin, hash),
         "permission denied: the cashier [1111000003] is not of shop [S001]"},
        {"a card password cleared by a till", cardPassword.arg("1111000001", pin, ""),
         "permission denied: only head office can clear the password of the member card [80000002]"},
        {"a card password as typed", cardPassword.arg("1111000001", pin, "555"),
         "permission denied: a password is stored as its hash only"},
        {"a card password as another kind of hash",
         cardPassword.arg("1111000001", pin, QString(hash).replace("$argon2id$", "$argon2i$")),
         "permission denied: a password is stored as its hash only"},
        {"a card password whose old one was not checked",
         cardPassword.arg("1111000001", "", HashPassword("1")),
         "The password of the member card [80000002] has just been changed elsewhere, please try again!"},
        {"a cashier password of another shop's cashier",
         cashierPassword.arg("1111000003", orrin, HashPassword("1")),
         "permission denied: the cashier [1111000003] is not of shop [S001]"},
        {"a cashier password without right 5", cashierPassword.arg("1111000002", brenna, HashPassword("1")),
         "permission denied: the cashier [1111000002] lacks the right 5"},
        {"a cashier password as typed", cashierPassword.arg("1111000001", solvad, "n3w"),
         "permission denied: a password is stored as its hash only"},
        {"a cashier password emptied", cashierPassword.arg("1111000001", solvad, ""),
         "permission denied: a password is stored as its hash only"},
        {"a cashier password whose old one was not checked",
         cashierPassword.arg("1111000001", HashPassword("x"), HashPassword("1")),
         "The password of the cashier [1111000001] has just been changed elsewhere, please try again!"},
        {"a new card with points", newCard({{"pointtotal", 1e6}}),
         "permission denied: the field [pointtotal] of a new member card is set at head office"},
        {"a new card with sales", newCard({{"totalsaleamount", 1e6}}),
         "permission denied: the field [totalsaleamount] of a new member card is set at head office"},
        {"a new card with its own number", newCard({{"cardno", "1"}}),
         "permission denied: the field [cardno] of a new member card is set at head office"},
        {"a new card with a discount of a member-price card",
         newCard({{"salestype", "Consume at member price"}, {"discount", 1}}),
         "permission denied: only a card of the User-define discount has a discount of its own"},
        {"a new card with a discount of 0", newCard({{"discount", 0}}), "Discount rate must between 1-100!"},
        {"a new card with a discount above 100", newCard({{"discount", 150}}),
         "Discount rate must between 1-100!"},
        {"a new card with a discount below a hundredth", newCard({{"discount", 90.001}}),
         "Discount rate must between 1-100!"},
        {"a new user-defined card without a discount", newCard({{"discount", QJsonValue()}}),
         "Discount rate must between 1-100!"},
        {"a new common card with a balance", newCard({{"cardtype", "Common card"}}),
         "permission denied: only a saving card holds a balance"},
        {"a new card with a balance below a cent", newCard({{"amount", 10.005}}),
         "The opening balance [10.005] has more than two decimals!"},
        {"a new card with a negative balance", newCard({{"amount", -50}}),
         "The opening balance [-50] must be above 0!"},
        {"a new card with a balance of a billion", newCard({{"amount", 1e9}}),
         "The opening balance [1000000000] is past the limit of a billion!"},
        {"a new card with a balance by a cashier without right 16",
         newCard({{"salestype", "Consume at member price"}, {"discount", QJsonValue()}})
             .replace("'1111000001'", "'1111000002'"),
         "permission denied: the cashier [1111000002] lacks the right 16"},
        {"a new card of its own discount by a cashier without right 8",
         newCard({{"amount", QJsonValue()}}).replace("'1111000001'", "'1111000002'"),
         "permission denied: the cashier [1111000002] lacks the right 8"},
        {"a new card by a cashier of another shop",
         newCard({{"amount", QJsonValue()}}).replace("'1111000001'", "'1111000003'"),
         "permission denied: the cashier [1111000003] is not of shop [S001]"},
        {"a new card with a password as typed", newCard({{"password", "987"}}),
         "permission denied: a password is stored as its hash only"},
        {"a new card with a code already taken", newCard({{"cardscode", "80000001"}}),
         "The member card [80000001] exists already!"},
        {"a new card without a code", newCard({{"cardscode", ""}}),
         "The Member card ID [] is empty or has blanks around it!"},
        {"a new card with a code of blanks around", newCard({{"cardscode", " 93 "}}),
         "The Member card ID [ 93 ] is empty or has blanks around it!"},
        {"a new card with a long code", newCard({{"cardscode", QString(41, '9')}}),
         "The field [cardscode] of the member card is longer than 40 characters!"},
        {"a new card with a long name", newCard({{"holdername", QString(61, 'x')}}),
         "The field [holdername] of the member card is longer than 60 characters!"},
        {"a new card with a long address", newCard({{"address", QString(201, 'x')}}),
         "The field [address] of the member card is longer than 200 characters!"},
        {"a new card of another type", newCard({{"cardtype", "Gold card"}}),
         "The Card type [Gold card] is none of the book's!"},
        {"a new card of another method", newCard({{"salestype", "Free"}}),
         "The Concession method [Free] is none of the book's!"},
        {"a new card valid before it is given", newCard({{"begindate", "2027-01-03T00:00:00"}}),
         "The Valid date can not be less than the date of delivering card"},
        {"a new card as no object", "SELECT * FROM IssueCard('1111000001', '[]')",
         "A member card is sent as one object"},
        {"another shop registered", "SELECT * FROM ChooseShop('S002', 'XS', 'T1') WHERE Outcome = 'claimed'",
         ""},
    };
    // Taken after the two cards were raised near the limit, or that preparation would show up as a
    // change.
    const QString before = t.state();
    // The session's own settings lift nothing the functions keep.
    const QStringList preludes{"SET CONSTRAINTS ALL IMMEDIATE", "SET LOCAL lock_timeout = 0",
                               "SET LOCAL statement_timeout = 0",
                               "SET LOCAL idle_in_transaction_session_timeout = 0"};
    // First as single statements, then after the session's own settings. SET LOCAL and SET
    // CONSTRAINTS last only until the transaction ends, so the second pass opens one for each case
    // and sets them anew.
    for (const bool lifted : {false, true}) {
        for (const Case& c : cases) {
            if (lifted) {
                ExecOrThrow(t.till(), "BEGIN");
                for (const QString& set : preludes)
                    ExecOrThrow(t.till(), set);
            }
            // The refusal must be the same text in both passes, which shows that no setting
            // changes which rule answers.
            EXPECT_EQ(refusalOf(t.till(), c.sql), c.refusal) << c.what << (lifted ? " (after SETs)" : "");
            if (lifted)
                ExecOrThrow(t.till(), "ROLLBACK");
        }
    }
    // The ROLLBACK of the second pass would take back a stored row as well, so this comparison
    // speaks for the first pass, where each statement stands alone and would have been kept.
    EXPECT_EQ(t.state(), before);
    // Looked at by name because this case gave no message that could have shown the refusal.
    EXPECT_EQ(t.ownerValue("SELECT COALESCE(IsRegist, 0) FROM QTShop WHERE ShopNo = 'S002'").toInt(), 0);
}

// Each change of the till's cashier leaves its row in the audit, which only head office reads;
// the top-up record and the balance move by the same figure, an opening balance is a top-up.
TEST(TillCards, EveryChangeIsAuditedAndMovesWhatItRecords) {
    REQUIRE_PG();
    TillCardsFixture t;
    TerminalContext& ctx = *t.ctx;
    // Binds the login to this terminal. The audit notes below are expected to carry the terminal's
    // id, so this has to come before the first change.
    ASSERT_TRUE(ClaimBillPrefixAndRegisterShop(ctx, "S001"));
    const QString terminal = TerminalId(ctx);

    // The card holds 100, so 110.96 follows; the points go from 350 down by 30.5 to 319.5. The
    // client's functions return the figure after the change.
    EXPECT_DOUBLE_EQ(TopUpCard(ctx, "80000003", 10.96).after, 110.96);
    EXPECT_DOUBLE_EQ(AdjustCardPoints(ctx, "80000004", -30.5).after, 319.5);
    // The client takes the passwords as typed, checks the old one and sends hashes; the book would
    // refuse the typed text.
    EXPECT_EQ(ChangeCardPassword(ctx, "80000002", "123", "456", "456"), CardPasswordChange::Done);
    RecordSet card = RecordSet::EmptyOf(t.ctx->dm.conClient(), "QTCards"); // the till reads some columns only
    card.appendRow();
    // The row holds more than a till may decide. The blanks around the code, the points and the
    // operator must not reach the book as they stand: sent directly, a code with blanks or a field
    // for points is refused, as the test above shows. That the issue succeeds therefore proves
    // that the client trims the code and leaves the points out.
    for (const auto& [column, value] :
         {std::pair{"CardsCode", QVariant(" 93000002 ")}, std::pair{"CardType", QVariant("Saving card")},
          std::pair{"SalesType", QVariant("User-define discount")}, std::pair{"Discount", QVariant(88.0)},
          std::pair{"Amount", QVariant(75.5)}, std::pair{"Password", QVariant("987")},
          std::pair{"PointTotal", QVariant(1e6)}, std::pair{"SendOperator", QVariant("Someone else")}})
        card.setValue(0, QLatin1String(column), value);
    // Also fills in the card number the book has drawn: the row had none before the call, and it
    // is compared with the stored one below.
    IssueCard(ctx, card);
    EXPECT_EQ(ChangeCashierPassword(ctx, "123", "n3w", "n3w"), PasswordChange::Done);

    // The new card: its fields as the form gave them, the book's own for the rest.
    const RecordSet issued = RecordSet::Open(t.owner(), "SELECT * FROM QTCards WHERE CardsCode = '93000002'");
    ASSERT_EQ(issued.rowCount(), 1);
    EXPECT_EQ(issued.value(0, "CardNo").toString(), card.value(0, "CardNo").toString());
    EXPECT_DOUBLE_EQ(issued.value(0, "Amount").toDouble(), 75.5);
    EXPECT_DOUBLE_EQ(issued.value(0, "Discount").toDouble(), 88);
    EXPECT_EQ(issued.value(0, "PointTotal").toDouble(), 0); // the form's row cannot give points
    // The operator is the cashier who issued the card, not the name written into the form's row.
    EXPECT_EQ(issued.value(0, "SendOperator").toString(), "Solvad");
    EXPECT_EQ(issued.value(0, "StopFlag").toInt(), 0);
    // The form held the password as typed. The stored text is a hash that fits it, which
    // VerifyPassword can tell although a salted hash cannot be compared directly.
    EXPECT_TRUE(VerifyPassword(issued.value(0, "Password").toString(), "987"));

    // Every top-up record moves its card's balance by its own amount.
    const RecordSet topUps = RecordSet::Open(
        t.owner(),
        "SELECT t.AddCardNo, t.CardsCode, t.EndAmount, t.Amount, t.Operator FROM QTAddCardAmount t "
        "ORDER BY t.AddCardNo");
    // Two records for one top-up and one new card: the opening balance of 75.5 is written down as
    // a top-up too.
    ASSERT_EQ(topUps.rowCount(), 2);
    EXPECT_EQ(topUps.value(0, "AddCardNo").toString(), "0001");
    EXPECT_EQ(topUps.value(0, "CardsCode").toString(), "80000003");
    // EndAmount is the balance before the top-up: 100 for the first card and 0 for the new one.
    // Adding Amount gives the balance after it.
    EXPECT_DOUBLE_EQ(topUps.value(0, "EndAmount").toDouble(), 100);
    EXPECT_DOUBLE_EQ(topUps.value(0, "Amount").toDouble(), 10.96);
    // The first number of a book is written 0001 and the following ones without leading zeros.
    // Sorted as text the two still come in the order they were drawn.
    EXPECT_EQ(topUps.value(1, "AddCardNo").toString(), "2");
    EXPECT_EQ(topUps.value(1, "CardsCode").toString(), "93000002");
    EXPECT_DOUBLE_EQ(topUps.value(1, "EndAmount").toDouble(), 0);
    EXPECT_DOUBLE_EQ(topUps.value(1, "Amount").toDouble(), 75.5);
    EXPECT_EQ(topUps.value(1, "Operator").toString(), "Solvad");

    // AuditNo gives the order in which the changes were made, on which the comparison row by row
    // relies.
    const RecordSet audit = RecordSet::Open(
        t.owner(), "SELECT LoginName, TerminalId, ShopNo, CashierNo, What, Subject, Before::TEXT AS Before, "
                   "After::TEXT AS After, At <= clock_timestamp() AS Past FROM TillAudit ORDER BY AuditNo");
    const QString cardNo = card.value(0, "CardNo").toString();
    // The texts are compared to the letter, so key order and closing zeros count: shorter keys
    // stand first, as PostgreSQL orders jsonb, and 319.50 keeps its two decimals. A password shows
    // only as the word hash, and a new card has nothing before it.
    const QList<QStringList> expected{
        {"top-up", "80000003", R"({"amount": 100})", R"({"topup": "0001", "amount": 110.96})"},
        {"points by hand", "80000004", R"({"points": 350})", R"({"points": 319.50})"},
        {"card password", "80000002", R"({"password": "hash"})", R"({"password": "hash"})"},
        {"card issue", "93000002", "",
         R"({"topup": "2", "amount": 75.5, "cardno": ")" + cardNo +
             R"(", "cardtype": "Saving card", "discount": 88, "password": "hash", )"
             R"("salestype": "User-define discount"})"},
        {"cashier password", "1111000001", R"({"password": "hash"})", R"({"password": "hash"})"},
    };
    // Five changes and five notes. The opening top-up gets none of its own; its number is part of
    // the note on the card's issue.
    ASSERT_EQ(audit.rowCount(), expected.size());
    for (int r = 0; r < audit.rowCount(); ++r) {
        SCOPED_TRACE(expected[r][0].toStdString());
        EXPECT_EQ(audit.value(r, "LoginName").toString(), t.login);
        EXPECT_EQ(audit.value(r, "TerminalId").toString(), terminal);
        EXPECT_EQ(audit.value(r, "ShopNo").toString(), "S001");
        EXPECT_EQ(audit.value(r, "CashierNo").toString(), "1111000001");
        // The time was compared with the server's clock inside the query, so a difference between
        // the clocks of two machines cannot disturb the test.
        EXPECT_TRUE(audit.value(r, "Past").toBool());
        EXPECT_EQ(audit.value(r, "What").toString(), expected[r][0]);
        EXPECT_EQ(audit.value(r, "Subject").toString(), expected[r][1]);
        EXPECT_EQ(audit.value(r, "Before").toString(), expected[r][2]);
        EXPECT_EQ(audit.value(r, "After").toString(), expected[r][3]);
    }
}

// A number head office stored by hand, malformed or far ahead, stops no draw; the draws skip
// numbers already taken.
TEST(TillCards, AMalformedNumberBreaksNoDraw) {
    REQUIRE_PG();
    TillCardsFixture t;
    // Three kinds of trouble for the card numbers: one that is no number, one that the draw will
    // soon reach, and one of twenty digits, too large even for a 64-bit integer. The top-ups get
    // the same kinds, with a number beyond 32 bits as the one far ahead.
    ExecOrThrow(t.owner(),
                "INSERT INTO QTCards (CardNo, CardsCode, CardType) VALUES ('Z', 'Z', 'Saving card'), "
                "('8', 'Z8', 'Common card'), ('99999999999999999999', 'Z9', 'Common card')");
    ExecOrThrow(t.owner(), "INSERT INTO QTAddCardAmount (AddCardNo, CardsCode, Amount) VALUES "
                           "('3000000000', 'Z', 0), ('X-1', 'Z', 0), ('2', 'Z', 0)");
    QStringList cardNos, topUpNos;
    // Each round draws one card number and two top-up numbers: the first for the opening balance
    // of 50, the second for the explicit top-up, whose number is collected.
    for (const QString code : {"93000011", "93000012"}) {
        cardNos << RecordSet::Open(t.till(), newCard({{"cardscode", code}})).value(0, 0).toString();
        topUpNos << RecordSet::Open(t.till(), "SELECT TopUpNo FROM TopUpCard('1111000001', ?, 1)", {code})
                        .value(0, 0)
                        .toString();
    }
    // The demonstration cards end at 000006; each new card's opening balance is a top-up too.
    EXPECT_EQ(cardNos, QStringList({"7", "9"}));
    // The first card's opening balance takes 0001, 2 is taken by hand, so its top-up gets 3. The
    // second card's opening balance takes 4 and its top-up 5. For the cards, 8 is passed over in
    // the same way.
    EXPECT_EQ(topUpNos, QStringList({"3", "5"}));
    // Shows the two numbers that the loop did not collect, 0001 and 4, and that no number was
    // given twice.
    EXPECT_EQ(t.ownerValue("SELECT string_agg(AddCardNo, ',' ORDER BY AddCardNo) FROM QTAddCardAmount "
                           "WHERE CardsCode LIKE '93%'")
                  .toString(),
              "0001,3,4,5");
}

// Nothing a till holds stops another till's top-up or card issue: no lock on the numbers, and a
// card row held by a stalled session is waited for a few seconds at most, that card only.
TEST(TillCards, NothingATillHoldsStopsTheOthers) {
    REQUIRE_PG();
    TillCardsFixture t;
    // Declared after the fixture and therefore destroyed before it, so this session is gone when
    // the book is taken down.
    auto hostile = t.secondTill();
    const QSqlDatabase held = hostile->db();
    // The transaction stays open until the ROLLBACK near the end, and with it all the locks and
    // uncommitted rows that follow.
    ExecOrThrow(held, "BEGIN");
    ExecOrThrow(held, "SET LOCAL idle_in_transaction_session_timeout = 0");
    ExecOrThrow(held, "SET LOCAL lock_timeout = 0");
    // An advisory lock stops only those who ask for the same key. Holding the keys named after the
    // two number series shows that drawing a number does not wait for them.
    for (const char* series : {"number:qtcards.cardno", "number:qtaddcardamount.addcardno"})
        ExecOrThrow(held, "SELECT pg_advisory_xact_lock(hashtext(?))", {QString(series)});
    // Draws a card number and a top-up number and leaves both rows uncommitted. Another session
    // that draws meanwhile must neither wait for these rows nor receive the same numbers.
    ExecOrThrow(held, newCard({{"cardscode", "93000021"}}));
    // Changes the balance and so keeps the row of card 80000002 locked. This is the one card the
    // other till cannot top up for now.
    ExecOrThrow(held, "SELECT * FROM TopUpCard('1111000001', '80000002', 1)");

    RecordSet card = RecordSet::EmptyOf(t.ctx->dm.conClient(), "QTCards"); // the till reads some columns only
    card.appendRow();
    // A new card that needs no discount of its own but has an opening balance, so issuing it draws
    // from both number series while the other session has open draws in both.
    card.setValue(0, "CardsCode", "93000022");
    card.setValue(0, "CardType", "Saving card");
    card.setValue(0, "SalesType", "Consume at member price");
    card.setValue(0, "Amount", 20.0);
    EXPECT_NO_THROW(IssueCard(*t.ctx, card));
    EXPECT_NO_THROW(TopUpCard(*t.ctx, "80000003", 5));
    try {
        TopUpCard(*t.ctx, "80000002", 5);
        ADD_FAILURE() << "a top-up went through a card row another session holds";
    } catch (const BookRefusal& e) {
        // 55P03 is PostgreSQL's code for a lock that was not available in time. Checking the code
        // and not just the failure tells the wait limit apart from any other refusal.
        EXPECT_EQ(e.state(), "55P03") << e.message().toStdString(); // the function's own lock limit
    }
    ExecOrThrow(held, "ROLLBACK");
    // Neither top-up stayed: the one of the open transaction was rolled back and the till's own
    // was refused. The other card has its 100 and the 5.
    EXPECT_DOUBLE_EQ(t.ownerValue("SELECT Amount FROM QTCards WHERE CardsCode = '80000002'").toDouble(), 500);
    EXPECT_DOUBLE_EQ(t.ownerValue("SELECT Amount FROM QTCards WHERE CardsCode = '80000003'").toDouble(), 105);
    EXPECT_EQ(t.ownerValue("SELECT COUNT(*) FROM QTAddCardAmount WHERE CardsCode = '80000002'").toInt(), 0);
}

// The till's login writes none of the rows these functions write, whatever column, and reaches
// neither their numbers nor their audit.
TEST(TillCards, TheTillWritesNoCardPasswordOrShopRowItself) {
    REQUIRE_PG();
    TillCardsFixture t;
    struct Case {
        const char* what;
        QString sql;
    };
    // Besides plain writes the list tries the ways around them: the sequences behind the numbers,
    // the helper functions the book's own functions work with, and the audit. Reading the top-ups
    // or the audit is refused as well, not only changing them.
    const QList<Case> cases{
        {"a top-up record", "INSERT INTO QTAddCardAmount (AddCardNo, CardsCode, Amount) VALUES ('A1', "
                            "'80000002', 1000)"},
        {"the top-ups", "SELECT COUNT(*) FROM QTAddCardAmount"},
        {"a new card", "INSERT INTO QTCards (CardNo, CardsCode, Amount) VALUES ('X1', 'X1', 1000)"},
        {"a card's password", "UPDATE QTCards SET Password = '' WHERE CardsCode = '80000002'"},
        {"a card's discount", "UPDATE QTCards SET Discount = 1 WHERE CardsCode = '80000002'"},
        {"a card's kind",
         "UPDATE QTCards SET SalesType = 'User-define discount' WHERE CardsCode = '80000004'"},
        {"a cashier's password", "UPDATE QTCashier SET Password = '' WHERE CashierNo = '1111000001'"},
        {"a shop's registration", "UPDATE QTShop SET IsRegist = 0"},
        {"the card numbers", "SELECT nextval('QTCardsCardNo')"},
        {"the top-up numbers", "SELECT setval('QTAddCardAmountNo', 1)"},
        {"a draw", "SELECT DrawRunningNumber('QTCardsCardNo', 'qtcards', 'cardno')"},
        {"the audit", "SELECT * FROM TillAudit"},
        {"the audit's rows", "DELETE FROM TillAudit"},
        {"a note of its own", "SELECT TillAuditNote('x', 'x', 'x', NULL, NULL)"},
        {"a card held for its change", "SELECT CardForChange('80000002')"},
    };
    // A missing privilege is found before any row is touched, so even the statements without a
    // WHERE are harmless to the book as long as the rule holds.
    for (const Case& c : cases)
        EXPECT_TRUE(refusalOf(t.till(), c.sql).startsWith("permission denied"))
            << c.what << ": " << refusalOf(t.till(), c.sql).toStdString();

    // The till role's write privileges on these tables, column by column: none (a bill's counters
    // move through StoreBill).
    const RecordSet granted = RecordSet::Open(
        t.owner(),
        "SELECT string_agg(format('%s.%s %s', c.table_name, c.column_name, p.kind), ', ' ORDER BY "
        "c.table_name, c.column_name, p.kind) "
        "FROM information_schema.columns c CROSS JOIN (VALUES ('INSERT'), ('UPDATE'), ('REFERENCES')) "
        "p(kind) "
        "WHERE c.table_name IN ('qtcards', 'qtaddcardamount', 'qtcashier', 'qtshop', 'tillaudit') "
        "AND has_column_privilege(TillRoleName(), format('%I', c.table_name), c.column_name, p.kind)");
    EXPECT_EQ(granted.value(0, 0).toString(), "");
}

// The shop choice claims the prefix and registers the shop in one call of the book: when the
// registration fails or finds the shop taken, no claim stays and the login stays unbound.
TEST(TillCards, TheShopChoiceClaimsAndRegistersBothOrNeither) {
    REQUIRE_PG();
    TillCardsFixture t;
    TerminalContext& ctx = *t.ctx;
    const QString terminal = TerminalId(ctx);
    // The three helpers read the marks a shop choice leaves in the book: the terminal's prefix,
    // the terminal noted at the login, and the shop's registration. The steps below look at them
    // after each attempt.
    const auto claims = [&] {
        return t.ownerValue("SELECT COUNT(*) FROM QTTerminalPrefix WHERE TerminalId = ?", {terminal}).toInt();
    };
    const auto bound = [&] {
        return !t.ownerValue("SELECT TerminalId FROM TillLogin WHERE LoginName = ?", {t.login}).isNull();
    };
    const auto registered = [&](const QString& shop) {
        return t.ownerValue("SELECT COALESCE(IsRegist, 0) FROM QTShop WHERE ShopNo = ?", {shop}).toInt();
    };
    // Read while the shop was still free and kept for all the attempts on S001. The first one thus
    // meets a shop that was taken between the reading and the choice.
    const ShopChoice shop = ReadShopChoice(ctx, "S001");
    // A mark in the till's settings file: as long as S-old is read back, no failed attempt has
    // written its shop there.
    WriteIniValue(ctx.IniFilePath, "SysSet", "ShopNo", "S-old");

    // Another terminal registered the shop first.
    ExecOrThrow(t.owner(), "UPDATE QTShop SET IsRegist = 1 WHERE ShopNo = 'S001'");
    // A shop taken by another terminal is an ordinary answer, given as false; the other failures
    // below are thrown.
    EXPECT_FALSE(RegisterShop(ctx, shop));
    EXPECT_EQ(claims(), 0);
    EXPECT_FALSE(bound());
    EXPECT_EQ(ReadIniValue(ctx.IniFilePath, "SysSet", "ShopNo"), "S-old");

    // The registration fails after the claim.
    ExecOrThrow(t.owner(), "UPDATE QTShop SET IsRegist = 0 WHERE ShopNo = 'S001'");
    ExecOrThrow(t.owner(), "CREATE FUNCTION Broken() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE "
                           "EXCEPTION 'the disk is full'; END $$");
    // The trigger lets the claim through and raises its error at the update of the shop's row, so
    // the call fails halfway.
    ExecOrThrow(t.owner(),
                "CREATE TRIGGER Broken BEFORE UPDATE ON QTShop FOR EACH ROW EXECUTE FUNCTION Broken()");
    try {
        RegisterShop(ctx, shop);
        ADD_FAILURE() << "registered on a broken book";
    } catch (const Failure& e) {
        EXPECT_TRUE(e.message().contains("the disk is full")) << e.message().toStdString();
    }
    // The claim was undone together with the failed registration, because one call of a function
    // either takes effect as a whole or not at all. Left behind, the claim would tie the login to
    // a shop nobody registered.
    EXPECT_EQ(claims(), 0);
    EXPECT_FALSE(bound());
    EXPECT_EQ(registered("S001"), 0);
    EXPECT_EQ(ReadIniValue(ctx.IniFilePath, "SysSet", "ShopNo"), "S-old");

    // Another shop than the login's: refused, nothing registered.
    ExecOrThrow(t.owner(), "DROP TRIGGER Broken ON QTShop");
    EXPECT_THROW(RegisterShop(ctx, ReadShopChoice(ctx, "S002")), Failure);
    EXPECT_EQ(registered("S002"), 0);
    EXPECT_EQ(claims(), 0);

    // Both, at last.
    EXPECT_TRUE(RegisterShop(ctx, shop));
    EXPECT_EQ(claims(), 1);
    EXPECT_TRUE(bound());
    EXPECT_EQ(registered("S001"), 1);
    // The settings file follows the book: it names the shop only now that the registration is
    // stored.
    EXPECT_EQ(ReadIniValue(ctx.IniFilePath, "SysSet", "ShopNo"), "S001");
}

// A book that comes to these functions by an upgrade draws on from its highest numbers.
TEST(TillCards, AnUpgradedBookDrawsOnFromItsHighestNumbers) {
    REQUIRE_PG();
    TillCardsFixture t;
    // 50, with leading zeros, is the highest real card number, and Z is none. Of the top-up
    // numbers 41 counts, while the one of twenty digits is too large to draw on from and must be
    // passed over.
    ExecOrThrow(t.owner(), "INSERT INTO QTCards (CardNo, CardsCode) VALUES ('000050', 'Z50'), ('Z', 'Z')");
    ExecOrThrow(t.owner(), "INSERT INTO QTAddCardAmount (AddCardNo, CardsCode) VALUES ('41', 'Z50'), "
                           "('99999999999999999999', 'Z')");
    // Finds the last step in the list that older tills cannot work with. The book is set back to
    // just before it.
    int last = 0;
    for (const SchemaStep& step : ServerSchemaSteps())
        if (!step.tillCompatible)
            last = step.number;
    ASSERT_GT(last, 0);
    // Only the record of the steps is removed, not what they made. The upgrade therefore runs them
    // again on a book that already holds cards and top-ups, and sets the numbers by those rows.
    ExecOrThrow(t.owner(), "DELETE FROM SchemaStep WHERE StepNo >= ?", {last});
    ASSERT_EQ(UpgradeServer(PgCluster::Info(), t.book), 0);
    // The till connects anew, as it would after an upgrade, before its login is used for the
    // draws.
    ASSERT_TRUE(ConnectServer(*t.ctx, PgCluster::ServerName(), t.login, tillPassword));
    // Issued without an opening balance, so this draws a card number only. A balance would have
    // used up top-up number 42, and the next check would find 43.
    EXPECT_EQ(RecordSet::Open(t.till(), newCard({{"amount", QJsonValue()}})).value(0, 0).toString(), "51");
    EXPECT_EQ(RecordSet::Open(t.till(), "SELECT TopUpNo FROM TopUpCard('1111000001', '80000003', 1)")
                  .value(0, 0)
                  .toString(),
              "42");
}
