/*
 * Sends bills and shift records as JSON to the StoreBill and StoreShiftRecord functions of a
 * PostgreSQL book, through a till's own login, and checks what the book refuses, stores and books.
 * The tests build a sound document, change a few fields of a copy, send it and compare the refusal
 * text, where an empty text means it was stored. A second session, head office's, then reads the
 * tables back and prepares rows the till may not write. The fixture must have its prefix and its
 * shift before the first document is made.
 */
#include "LinkedTill.h"
#include "TillLogins.h"
#include "app/BillPrefix.h"
#include "bill/Bill.h"
#include "bill/BillDocument.h"
#include "bill/SaveBill.h"
#include "config/Failure.h"
#include "sale/SaleFixture.h"
#include "sale/Scan.h"
#include "shift/Shift.h"
#include "terminal/Connections.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <thread>

namespace {

const QString tillPassword = QStringLiteral("till pass 1");

// The demonstration terminal, cashier 001, linked-net on its own book through a till login of
// shop S001 that has claimed its prefix, a shift taken over; and a head office session.
struct TillBillFixture : LinkedTill {
    // Member initialisers run after the base class is built and before the constructor body, so
    // the book exists when this session opens and the session is there if the body needs it.
    std::unique_ptr<TemporaryServerConnection> office = headOfficeSession();
    TillBillFixture() : LinkedTill("TillBill", tillPassword) {
        ctx->ShopOpts.PerJFAmount = 1;
        // The claim comes before the shift and the bills because the book refuses documents whose
        // number is not one of this terminal's own.
        ClaimBillPrefix(*ctx, ctx->TerminalShop.ShopNo);
        if (!TakeOverShift(*ctx, 100))
            throw std::runtime_error("no shift");
    }
    ~TillBillFixture() {
        // This destructor runs before that of LinkedTill, so both the head office session and the
        // till's connections are closed by the time the base class is taken down.
        office.reset();
        ctx.reset();
    }
    QSqlDatabase server() const { return ctx->dm.conServer(); }
    // A bill of one line of water at the price, paid as given, as the till would send it.
    QJsonObject document(double price, double cash, double card = 0, const QString& cardCode = {},
                         double quantity = 1) {
        // Cash and card are the only payments filled in; the other places stay empty or 0. A
        // return is made with a quantity of -1 and a negative payment: a price of 10 with cash -10
        // balances at -10.
        SaleBill bill = waterBill(price, {cash, card, cardCode, 0, {}, 0}, quantity);
        // One point per 1 spent and nothing exempt from points, unless a test overwrites these two
        // fields in the finished document.
        bill.dtsMain.setValue(0, "PerJFAmount", 1.0);
        bill.dtsMain.setValue(0, "NoPointAmount", 0.0);
        // The till's real document text is parsed back into an object, so the tests change exactly
        // what would be sent. Its field names are lower case, which is why the changes below write
        // cashamount and not CashAmount.
        return QJsonDocument::fromJson(BillDocument(bill.dtsMain, bill.dtsDetail, false)).object();
    }
    // Takes the first column of the first row as a number. An SQL NULL reads as 0 here, so a query
    // that must tell the two apart needs more than this.
    double officeNumber(const QString& sql) const {
        return RecordSet::Open(office->db(), sql).value(0, 0).toDouble();
    }
};

// Runs one of the book's functions on a document and turns an exception into its message, so a
// test can treat success and refusal alike as a text. The function's name cannot be a bound value
// and is put into the statement; the document is bound.
QString call(const QSqlDatabase& db, const QString& function, const QJsonObject& document) {
    try {
        ExecOrThrow(db, QStringLiteral("SELECT * FROM %1(?::jsonb)").arg(function),
                    {QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact))});
        return QString();
    } catch (const Failure& e) {
        return ServerRefusalText(e.message());
    }
}

// Runs a plain statement and returns the server's own text, not cut down as in call. It is sent
// unprepared, which lets one string hold several statements, as the BEGIN with SET CONSTRAINTS
// below does; a prepared statement takes one only.
QString refusalOf(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    return query.exec(sql) ? QString() : query.lastError().databaseText();
}

using Change = std::function<void(QJsonObject& bill, QJsonArray& lines)>;

// Qt's JSON getters hand out copies, so the changed bill and lines have to be written back into
// the document. The document itself comes by value: the sound one a test keeps stays as it was and
// can be stored afterwards.
QJsonObject changed(QJsonObject document, const Change& change) {
    QJsonObject bill = document["bill"].toObject();
    QJsonArray lines = document["lines"].toArray();
    change(bill, lines);
    document["bill"] = bill;
    document["lines"] = lines;
    return document;
}

// Changes the first line only and expects it to exist. The line is taken out as a copy, changed
// and put back, for the same reason as in changed.
void setLine(QJsonArray& lines, const char* field, const QJsonValue& value) {
    QJsonObject line = lines[0].toObject();
    line[QLatin1String(field)] = value;
    lines[0] = line;
}

} // namespace

// Every rule of a bill, through the till login: the bill is refused with the rule's message and
// nothing of it is stored; the same after the session lifted its time-outs and deferred checks.
TEST(TillBill, StoreBillRefusesEveryBrokenRule) {
    REQUIRE_PG();
    TillBillFixture t;
    // Four sound documents, each a base for the cases: 10 in cash; 40 as 30 cash and 10 from the
    // card; one piece returned for cash; one piece returned onto the card. A case should break a
    // single rule, so its other figures are kept in agreement.
    const QJsonObject cashBill = t.document(10, 10);
    const QJsonObject cardBill = t.document(40, 30, 10, "80000002");
    const QJsonObject returnBill = t.document(10, -10, 0, {}, -1);
    const QJsonObject returnToCard = t.document(10, 0, -10, "80000002", -1);
    struct Case {
        const char* what;
        QJsonObject document;
        QString refusal;
    };
    const QList<Case> cases{
        {"lines that do not sum to the amount",
         changed(cashBill, [](auto&, auto& l) { setLine(l, "amount", 11); }),
         "sum to 11.000, not to its amount"},
        {"payments that do not make the amount due",
         changed(cashBill, [](auto& b, auto&) { b["cashamount"] = 9.99; }), "payments of the bill"},
        {"a sub-cent payment",
         changed(cashBill,
                 [](auto& b, auto&) {
                     // 9.996 and 0.004 still make 10, so the sum of the payments is right and only
                     // the rule of whole cents can refuse the bill.
                     b["cashamount"] = 9.996;
                     b["bankcardamount"] = 0.004;
                 }),
         "not in whole cents"},
        {"a figure that is not a number", changed(cashBill, [](auto& b, auto&) { b["cashamount"] = "NaN"; }),
         "is not a number!"},
        {"a figure past the limit",
         changed(cashBill,
                 [](auto& b, auto& l) {
                     // Amount and line are raised together to keep the sum of the lines right. A
                     // billion exactly is already past the limit.
                     b["amount"] = 1e9;
                     setLine(l, "amount", 1e9);
                 }),
         "past the limit"},
        {"a line figure past the limit", changed(cashBill, [](auto&, auto& l) { setLine(l, "price", 2e9); }),
         "past the limit"},
        {"no line", changed(cashBill, [](auto&, auto& l) { l = QJsonArray(); }), "has no line"},
        {"a line of another bill", changed(cashBill, [](auto&, auto& l) { setLine(l, "orderno", "XS1"); }),
         "not all of it and numbered"},
        {"a deduction beyond the amount",
         changed(cashBill,
                 [](auto& b, auto&) {
                     // The cash agrees with realamount, so the rule about payments has nothing to
                     // say. What no longer fits is realamount against the bill's amount of 10.
                     b["realamount"] = 20;
                     b["cashamount"] = 20;
                     b["adjustamount"] = -10;
                 }),
         "less a deduction"},
        {"a card part without a card",
         changed(cashBill,
                 [](auto& b, auto&) {
                     // 5 in cash and 5 from a card make the 10 due, but the cash bill names no
                     // card to take them from.
                     b["cashamount"] = 5;
                     b["cardamount"] = 5;
                 }),
         "no member card"},
        {"a card part above the amount due",
         changed(cardBill,
                 [](auto& b, auto&) {
                     // -10 and 50 make the 40 due, so the payments add up; without a rule of its
                     // own for the card part, the card would pay out 10 in cash.
                     b["cashamount"] = -10;
                     b["cardamount"] = 50;
                 }),
         "Account payable can not greater than account receivable!"},
        {"a card part above the balance",
         changed(cardBill,
                 [](auto& b, auto& l) {
                     // The card holds 500. Amount, amount due, card part and line all become 600,
                     // so that the balance is the only thing left to object to.
                     for (const char* f : {"amount", "realamount", "cardamount"})
                         b[QLatin1String(f)] = 600;
                     b["cashamount"] = 0;
                     setLine(l, "amount", 600);
                     setLine(l, "price", 600);
                 }),
         "The balance of the member card [80000002] is not enough!"},
        {"a card part of a common card",
         changed(cardBill, [](auto& b, auto&) { b["cardcode"] = "80000001"; }), "is no saving card"},
        {"a return that credits the card more than it returns",
         changed(returnToCard,
                 [](auto& b, auto&) {
                     // -20 to the card and 10 in cash make the -10 of the return, yet the card
                     // would be credited with twice what came back.
                     b["cardamount"] = -20;
                     b["cashamount"] = 10;
                 }),
         "Account payable can not greater than account receivable!"},
        {"an amount without points that no lines make",
         changed(cardBill, [](auto& b, auto&) { b["nopointamount"] = 3; }), "amount without points"},
        {"a negative spending per point", changed(cardBill, [](auto& b, auto&) { b["perjfamount"] = -1; }),
         "is below 0"},
        {"an unknown voucher",
         changed(cashBill,
                 [](auto& b, auto&) {
                     // The voucher's 5 replaces half of the cash, so the payments still make 10
                     // and the refusal is about the voucher. The next case does the same with a
                     // voucher that exists but is spent.
                     b["cardno1"] = "VCNONE";
                     b["card1amount"] = 5;
                     b["cashamount"] = 5;
                 }),
         "The voucher [VCNONE] does not exist!"},
        {"a spent voucher",
         changed(cashBill,
                 [](auto& b, auto&) {
                     b["cardno1"] = "VC100002";
                     b["card1amount"] = 5;
                     b["cashamount"] = 5;
                 }),
         "The voucher [VC100002] has been used!"},
        {"a promotion sold beyond its quantity",
         changed(cashBill,
                 [](auto&, auto& l) {
                     // Five pieces are asked for while three are left, and the message names the
                     // three.
                     setLine(l, "goodsno", "G0004");
                     setLine(l, "priceflag", 1);
                     setLine(l, "quantity", 5);
                 }),
         "exceeds the potential sales promotion quantity!!\r\n Exceeds Quantity:3"},
        {"a promotion price of goods without a promotion",
         changed(cashBill, [](auto&, auto& l) { setLine(l, "priceflag", 1); }), "has ended"},
        {"a memo too long", changed(cashBill, [](auto& b, auto&) { b["memo"] = QString(501, 'm'); }),
         "longer than 500"},
        {"a line memo too long",
         changed(cashBill, [](auto&, auto& l) { setLine(l, "memo", QString(501, 'm')); }),
         "longer than 500 characters"},
        {"a bill of another shop", changed(cashBill, [](auto& b, auto&) { b["shopno"] = "S002"; }),
         "is of shop [S002]"},
        {"another till's number",
         changed(cashBill,
                 [](auto& b, auto& l) {
                     // Bill and line get the same foreign number; with only one of them changed,
                     // the rule that lines carry their bill's number could answer instead.
                     b["orderno"] = "XSOTHER0012027010400001";
                     setLine(l, "orderno", "XSOTHER0012027010400001");
                 }),
         "is not one of this pos machine's numbers"},
        {"another warehouse", changed(cashBill, [](auto& b, auto&) { b["storeno"] = "ST999"; }),
         "another warehouse"},
        {"a cashier of another shop",
         changed(cashBill, [](auto& b, auto&) { b["cashierno"] = "1111000003"; }), "is not of shop [S001]"},
        {"a return by a cashier without the right",
         changed(returnBill, [](auto& b, auto&) { b["cashierno"] = "1111000002"; }), "lacks the right 10"},
        {"a bill marked as totalled", changed(cashBill, [](auto& b, auto&) { b["totalflag"] = 1; }),
         "marked as totalled"},
    };
    const double bills = t.officeNumber("SELECT COUNT(*) FROM QTSaleOrder");
    // The cases run twice: once in a plain session and once after the session has switched off its
    // time-outs. A till's login may change such settings, so no rule may depend on them.
    for (const char* prelude :
         {"SELECT 1",
          "SET lock_timeout = 0; SET statement_timeout = 0; SET idle_in_transaction_session_timeout = 0"}) {
        SCOPED_TRACE(prelude);
        ASSERT_EQ(refusalOf(t.server(), prelude), "");
        for (const Case& c : cases) {
            if (QLatin1String(prelude) != QLatin1String("SELECT 1")) {
                // In the second pass the call stands inside a transaction with its constraints set
                // to immediate, to show that moving the moment of those checks gets no bill
                // through.
                ASSERT_EQ(refusalOf(t.server(), "BEGIN; SET CONSTRAINTS ALL IMMEDIATE"), "");
            }
            const QString refusal = call(t.server(), "StoreBill", c.document);
            EXPECT_TRUE(refusal.contains(c.refusal)) << c.what << ": " << refusal.toStdString();
            // The message must be the book's sentence for the cashier, with the server's leading
            // ERROR taken off.
            EXPECT_FALSE(refusal.startsWith("ERROR")) << refusal.toStdString();
            // A failed statement leaves an open transaction unusable until it is rolled back, so
            // the next case needs this. In the first pass there is none open and PostgreSQL only
            // warns.
            refusalOf(t.server(), "ROLLBACK");
        }
    }
    // The number of bills, the card's balance and the promotion's sold quantity are all as before,
    // so no refused bill left a part of itself behind.
    EXPECT_EQ(t.officeNumber("SELECT COUNT(*) FROM QTSaleOrder"), bills);
    EXPECT_EQ(t.officeNumber("SELECT Amount FROM QTCards WHERE CardsCode = '80000002'"), 500);
    EXPECT_EQ(t.officeNumber("SELECT COALESCE(FinishSaleQty, 0) FROM JBGoods WHERE GoodsNo = 'G0004'"), 7);

    // The unchanged documents are sound and stored once.
    for (const QJsonObject& sound : {cashBill, cardBill, returnBill, returnToCard})
        EXPECT_EQ(call(t.server(), "StoreBill", sound), "");
    // Back at 500 because the two card documents cancel out: one takes 10 from the card and the
    // return puts 10 back.
    EXPECT_EQ(t.officeNumber("SELECT Amount FROM QTCards WHERE CardsCode = '80000002'"), 500);
    EXPECT_EQ(t.officeNumber("SELECT COUNT(*) FROM QTSaleOrder"), bills + 4);
    // A bill's number can be stored once. Sending the same document again is refused and not taken
    // for a new sale.
    EXPECT_TRUE(call(t.server(), "StoreBill", cashBill).contains("is stored already"));
}

// The book's own rules for a card: totals and points follow the bill, whatever the till adds.
TEST(TillBill, StoreBillBooksTheCardAndThePromotionByTheBooksRules) {
    REQUIRE_PG();
    TillBillFixture t;
    const double points = t.officeNumber("SELECT PointTotal FROM QTCards WHERE CardsCode = '80000002'");
    const double total = t.officeNumber("SELECT TotalSaleAmount FROM QTCards WHERE CardsCode = '80000002'");
    QJsonObject bill = changed(t.document(40, 30, 10, "80000002"), [](auto& b, auto& l) {
        b["perjfamount"] = 4;
        // 40 is the amount of the bill's only line, sold at a promotion price. A figure that the
        // lines do not make, such as the 3 in the test above, is refused.
        b["nopointamount"] = 40;
        setLine(l, "goodsno", "G0003"); // a promotion of days: nothing of it moves
        setLine(l, "priceflag", 1);
        b["pointtotal"] = 1e6; // not a column of a bill: no effect
    });
    EXPECT_EQ(call(t.server(), "StoreBill", bill), "");
    // (40 - 40) / 4 gives no points, while the sales total grows by the whole 40 and not just by
    // the 10 paid from the card.
    EXPECT_EQ(t.officeNumber("SELECT PointTotal FROM QTCards WHERE CardsCode = '80000002'"), points);
    EXPECT_EQ(t.officeNumber("SELECT TotalSaleAmount FROM QTCards WHERE CardsCode = '80000002'"), total + 40);
    EXPECT_EQ(t.officeNumber("SELECT Amount FROM QTCards WHERE CardsCode = '80000002'"), 490);
    // The same sale with nothing exempt from points: 40 / 4 gives the 10 points expected below.
    bill = changed(t.document(40, 30, 10, "80000002"), [](auto& b, auto&) { b["perjfamount"] = 4; });
    EXPECT_EQ(call(t.server(), "StoreBill", bill), "");
    EXPECT_EQ(t.officeNumber("SELECT PointTotal FROM QTCards WHERE CardsCode = '80000002'"), points + 10);

    // The last three units of a quantity promotion: sold, the promotion ends; a return of one
    // would give it back while it runs.
    bill = changed(t.document(10, 10), [](auto&, auto& l) {
        setLine(l, "goodsno", "G0004");
        setLine(l, "priceflag", 1);
        setLine(l, "quantity", 3);
    });
    // Read before the sale and required to be above 0; otherwise the 0 after it would prove
    // nothing.
    const double granted = t.officeNumber("SELECT SalesQty FROM JBGoods WHERE GoodsNo = 'G0004'");
    ASSERT_GT(granted, 0);
    EXPECT_EQ(call(t.server(), "StoreBill", bill), "");
    EXPECT_EQ(t.officeNumber("SELECT SalesType FROM JBGoods WHERE GoodsNo = 'G0004'"), 0);
    EXPECT_EQ(t.officeNumber("SELECT SalesQty FROM JBGoods WHERE GoodsNo = 'G0004'"), 0);
}

// What a till cannot do beside the functions: write the documents or counters itself, read
// another shop's documents.
TEST(TillBill, ATillWritesNoDocumentItselfAndReadsItsOwnShopsOnly) {
    REQUIRE_PG();
    TillBillFixture t;
    const QJsonObject mine = t.document(10, 10);
    ASSERT_EQ(call(t.server(), "StoreBill", mine), "");
    const QString orderNo = mine["bill"].toObject()["orderno"].toString();
    // Head office stores a bill and a shift record of shop S002.
    ExecOrThrow(t.office->db(),
                "INSERT INTO QTSaleOrder(OrderNo, ShopNo, RealAmount) VALUES('XSB0022027', 'S002', 5)");
    ExecOrThrow(t.office->db(),
                "INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo, Amount) VALUES('XSB0022027', 1, 5)");
    ExecOrThrow(t.office->db(), "INSERT INTO QTOnOverOrder(OrderNo, ShopNo) VALUES('JBB0022027', 'S002')");
    for (const char* sql :
         {"INSERT INTO QTSaleOrder(OrderNo, ShopNo) VALUES('XSFAKE', 'S001')",
          "INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo, Amount) VALUES('XSB0022027', 2, -5)",
          "INSERT INTO QTOnOverOrder(OrderNo, ShopNo) VALUES('JBFAKE', 'S001')",
          "UPDATE JBGoods SET FinishSaleQty = 0 WHERE GoodsNo = 'G0004'",
          "UPDATE QTCards SET TotalSaleAmount = 1e6 WHERE CardsCode = '80000002'",
          "UPDATE QTCards SET TotalSaleCount = 1000 WHERE CardsCode = '80000002'",
          "UPDATE QTVoucher SET IsBack = 0 WHERE VoucherCode = 'VC100002'",
          "DELETE FROM QTSaleOrderDetail"}) {
        // The words come from missing privileges on the table or column, so the statement is
        // turned away before any row is looked at. A row filter would answer differently.
        EXPECT_TRUE(refusalOf(t.server(), sql).contains("permission denied")) << sql;
    }
    // Counts as the till sees them, through its own login. Rows hidden from it are left out
    // without an error, which is why the checks compare with 0.
    const auto count = [&](const QString& sql) {
        return RecordSet::Open(t.server(), sql).value(0, 0).toInt();
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM QTSaleOrder WHERE ShopNo = 'S002'"), 0);
    // This line was stored with its bill's number and no shop, and is hidden from the till all the
    // same.
    EXPECT_EQ(count("SELECT COUNT(*) FROM QTSaleOrderDetail WHERE OrderNo = 'XSB0022027'"), 0);
    // The till's running shift is not on the server yet, so the record of S002 is the only row
    // there is, and the till must not see it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM QTOnOverOrder"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo = '" + orderNo + "'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QTSaleOrderDetail WHERE OrderNo = '" + orderNo + "'"), 1);
    // Head office reads all.
    EXPECT_EQ(t.officeNumber("SELECT COUNT(*) FROM QTSaleOrder WHERE ShopNo = 'S002'"), 1);
}

TEST(TillBill, StoreShiftRecordRefusesEveryBrokenRule) {
    REQUIRE_PG();
    TillBillFixture t;
    RecordSet shift;
    QStringList figures;
    ASSERT_NO_THROW(HandOverShift(*t.ctx, shift, figures));
    // The handed-over shift is read from the till's local database; the server has no shift record
    // until StoreShiftRecord is called.
    const RecordSet row =
        RecordSet::Open(t.ctx->dm.conClient(), "SELECT * FROM QTOnOverOrder WHERE OverFlag = 1");
    ASSERT_EQ(row.rowCount(), 1);
    const QJsonObject sound = QJsonDocument::fromJson(ShiftDocument(row)).object();
    // Makes a copy of the sound record with one field replaced, so each case differs from a
    // storable record in that field alone.
    const auto with = [&](const char* field, const QJsonValue& value) {
        QJsonObject s = sound["shift"].toObject();
        s[QLatin1String(field)] = value;
        return QJsonObject{{"shift", s}};
    };
    const QList<std::tuple<const char*, QJsonObject, QString>> cases{
        {"another shop", with("shopno", "S002"), "this pos machine is of shop [S001]"},
        {"another till's number", with("orderno", "JBOTHER0012027010400001"), "shift numbers"},
        {"a cashier of another shop", with("cashierno", "1111000003"), "is not of shop [S001]"},
        {"a sub-cent figure", with("saleamount", 10.004), "not in whole cents"},
        {"a figure past the limit", with("cashamount", 1e12), "past the limit"},
        {"an open shift", with("overflag", 0), "not handed over"},
        {"a long number", with("orderno", QString(65, '1')), "longer than 64"},
    };
    for (const auto& [what, document, refusal] : cases) {
        const QString got = call(t.server(), "StoreShiftRecord", document);
        EXPECT_TRUE(got.contains(refusal)) << what << ": " << got.toStdString();
    }
    // Checked before the sound record goes in, so the count is that of the refused ones. Storing
    // the sound one then shows that the cases failed by their change only.
    EXPECT_EQ(t.officeNumber("SELECT COUNT(*) FROM QTOnOverOrder"), 0);
    EXPECT_EQ(call(t.server(), "StoreShiftRecord", sound), "");
    EXPECT_TRUE(call(t.server(), "StoreShiftRecord", sound).contains("stored already"));
}

// A card row held by a stalled session: a sale on that card is refused within the book's lock
// limit, whatever the till set for its session; a sale on another card goes on meanwhile.
TEST(TillBill, ACardHeldByAStalledSessionHoldsUpThatCardOnly) {
    REQUIRE_PG();
    TillBillFixture t;
    const QJsonObject held = t.document(10, 0, 10, "80000002");
    const QJsonObject other = t.document(10, 0, 10, "80000003");
    ExecOrThrow(t.office->db(), "BEGIN");
    // FOR UPDATE locks the card's row until this session's transaction ends, which is the ROLLBACK
    // further down.
    ExecOrThrow(t.office->db(), "SELECT * FROM QTCards WHERE CardsCode = '80000002' FOR UPDATE");
    // With a lock_timeout of 0 a session waits without end, so a refusal that comes in time has to
    // stem from a limit set inside the function.
    ASSERT_EQ(refusalOf(t.server(), "SET lock_timeout = 0"), "");
    ASSERT_EQ(refusalOf(t.server(), "SET statement_timeout = 0"), "");
    QElapsedTimer clock;
    clock.start();
    const QString refusal = call(t.server(), "StoreBill", held);
    const qint64 heldMs = clock.elapsed();
    EXPECT_TRUE(refusal.contains("The member card [80000002] is held by another pos machine"))
        << refusal.toStdString();
    // The lower bound shows that the call did wait for the card, the upper one that it gave up by
    // itself. The sale on the other card must take less time than that wait.
    EXPECT_LT(heldMs, 6000);
    EXPECT_GE(heldMs, 2500);
    clock.restart();
    EXPECT_EQ(call(t.server(), "StoreBill", other), "");
    EXPECT_LT(clock.elapsed(), 2000);
    ExecOrThrow(t.office->db(), "ROLLBACK");
    // With the lock gone the very same document is stored, so the refused attempt had not used up
    // its number.
    EXPECT_EQ(call(t.server(), "StoreBill", held), "");
}

// A bill taken off-net is the shop's money already: the upload stores it with a spent voucher, a
// balance it overdraws or an oversold promotion, and says so; its sums and numbers are checked
// as the sale screen's are.
TEST(TillBill, TheUploadStoresWhatTheSaleScreenIsRefusedAndNamesIt) {
    REQUIRE_PG();
    TillBillFixture t;
    // Three conflicts in one bill whose payments still add up: -5 cash, 600 from a card holding
    // 500, and 5 from a spent voucher make 600. Five pieces of a promotion with three left are the
    // third.
    QJsonObject bill = changed(t.document(600, 0, 600, "80000002"), [](auto& b, auto& l) {
        b["cashamount"] = -5;
        b["cardno1"] = "VC100002";
        b["card1amount"] = 5;
        setLine(l, "goodsno", "G0004");
        setLine(l, "priceflag", 1);
        setLine(l, "quantity", 5);
    });
    // The flag stands beside the bill and its lines at the top of the document, out of reach of
    // changed, so it is set afterwards.
    bill["upload"] = true;
    // Asked directly and not through call, because the answer's Conflicts column is needed and
    // call drops what the function returns.
    const RecordSet answer =
        RecordSet::Open(t.server(), "SELECT Conflicts FROM StoreBill(?::jsonb)",
                        {QString::fromUtf8(QJsonDocument(bill).toJson(QJsonDocument::Compact))});
    EXPECT_EQ(answer.value(0, 0).toString().split('\n'),
              (QStringList{"The balance of the member card [80000002] is below 0 now.",
                           "The voucher [VC100002] has been used!",
                           "The promotion of the goods [G0004] is sold beyond its quantity."}));
    // 500 - 600: the card goes below 0 and is not stopped at it.
    EXPECT_EQ(t.officeNumber("SELECT Amount FROM QTCards WHERE CardsCode = '80000002'"), -100);
    EXPECT_EQ(t.officeNumber("SELECT SalesType FROM JBGoods WHERE GoodsNo = 'G0004'"), 0);
    // An upload is no way around the other rules.
    bill = changed(t.document(10, 10), [](auto& b, auto&) { b["cashamount"] = 9; });
    bill["upload"] = true;
    EXPECT_TRUE(call(t.server(), "StoreBill", bill).contains("payments of the bill"));
    bill = changed(t.document(10, 10), [](auto& b, auto&) { b["shopno"] = "S002"; });
    bill["upload"] = true;
    EXPECT_TRUE(call(t.server(), "StoreBill", bill).contains("is of shop [S002]"));
}
