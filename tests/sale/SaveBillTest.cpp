#include "sale/SaveBill.h"
#include "SaleFixture.h"
#include "shift/Shift.h"
#include "terminal/Connections.h"

namespace {

// A bill of the demonstration terminal with an open shift, saved through the real path.
struct SaveFixture : SaleFixture {
    QString book; // the account book in linked-net mode
    explicit SaveFixture(bool linked = false) {
        ctx->ShopOpts.PerJFAmount = 1;
        if (linked) {
            PgCluster::ClearAccountInfo();
            book = PgCluster::CreateBook("Save", true, true);
            if (!ConnectServer(*ctx, PgCluster::ServerName(), PgCluster::Info().user,
                               PgCluster::Info().password))
                throw std::runtime_error("no server");
            ctx->Mode = WorkMode::LinkedNet;
        }
        if (!TakeOverShift(*ctx, 500))
            throw std::runtime_error("no shift");
        OpenSaleBill(*ctx, bill);
        newBill();
    }
    ~SaveFixture() {
        if (!book.isEmpty()) {
            ctx.reset();
            PgCluster::DropDatabase(book);
        }
    }
    void newBill() {
        ClearBillLines(bill);
        if (!SetdtsMainValue(*ctx, bill))
            throw std::runtime_error("no bill number");
        serialNo = 1;
    }
    // One line at a typed price; the header's payment columns as given.
    void ring(double amount, double cash, double card = 0, const QString& cardCode = "", int cardKind = 0,
              const QString& voucher = "", double voucherAmount = 0) {
        scan("6901234567892", amount < 0 ? -1 : 1, std::abs(amount));
        CalcBillTotals(*ctx, bill);
        ctx->CurrentCard.CardCode = cardCode;
        ctx->CurrentCard.CardKind = cardKind;
        bill.dtsMain.setValue(0, "CardCode", cardCode);
        bill.dtsMain.setValue(0, "CashAmount", cash);
        bill.dtsMain.setValue(0, "CardAmount", card);
        bill.dtsMain.setValue(0, "CardNo1", voucher);
        bill.dtsMain.setValue(0, "Card1Amount", voucherAmount);
    }
    bool save() { return SavePosBill(*ctx, bill.dtsMain, bill.dtsDetail, true); }
    RecordSet row(const QString& sql, std::initializer_list<QVariant> values = {}) const {
        return RecordSet::Open(ctx->workConnection(), sql, values);
    }
    RecordSet card(const QString& code) const {
        return row("SELECT * FROM QTCards WHERE CardsCode = ?", {code});
    }
    RecordSet shift() const {
        return RecordSet::Open(ctx->dm.conClient(), "SELECT * FROM QTOnOverOrder WHERE OrderNo = ?",
                               {ctx->Shift.OnOverOrderNo});
    }
    int bills() const { return row("SELECT COUNT(*) FROM QTSaleOrder").value(0, 0).toInt(); }
};

} // namespace

TEST(SavePosBill, CardAndVoucherEffectsOnBothEngines) {
    for (const bool linked : {false, true}) {
        if (linked && !PgCluster::Available())
            continue;
        SaveFixture t(linked);
        struct Case {
            const char* what;
            double amount, cash, card;
            const char* cardCode;
            int kind;
            double noPoints, perPoint;
            double saleDelta, pointsDelta, balanceDelta;
        };
        const QList<Case> cases{
            {"stored-value card 50, 30 from the card", 50, 20, 30, "80000002", 2, 0, 1, 50, 50, -30},
            {"ordinary card: balance untouched", 50, 50, 0, "80000001", 1, 0, 1, 50, 50, 0},
            {"return of 20 at 2 per point", -20, -20, 0, "80000001", 1, 0, 2, -20, -10, 0},
            {"10 of promotion lines earn nothing", 50, 50, 0, "80000001", 1, 10, 1, 50, 40, 0},
            {"only promotion lines: no points", 50, 50, 0, "80000001", 1, 50, 1, 50, 0, 0},
            {"87.35 at 10 per point: points in cents", 87.35, 87.35, 0, "80000001", 1, 0, 10, 87.35, 8.73, 0},
            {"87.35 with 0 per point counts 1", 87.35, 87.35, 0, "80000001", 1, 0, 0, 87.35, 87.35, 0},
            {"return of 50 takes 50 points", -50, -50, 0, "80000001", 1, 0, 1, -50, -50, 0},
        };
        for (const Case& c : cases) {
            const RecordSet before = t.card(c.cardCode);
            t.ctx->ShopOpts.PerJFAmount = c.perPoint;
            t.ctx->CurrentCard.PointTotal = before.value(0, "PointTotal").toDouble();
            t.ring(c.amount, c.cash, c.card, c.cardCode, c.kind);
            t.ctx->NoPointAmount = c.noPoints;
            ASSERT_TRUE(t.save()) << c.what << t.prompter.texts().join("|").toStdString();
            const RecordSet after = t.card(c.cardCode);
            EXPECT_DOUBLE_EQ(after.value(0, "TotalSaleAmount").toDouble() -
                                 before.value(0, "TotalSaleAmount").toDouble(),
                             c.saleDelta)
                << c.what;
            EXPECT_EQ(after.value(0, "TotalSaleCount").toInt() - before.value(0, "TotalSaleCount").toInt(),
                      1);
            EXPECT_NEAR(after.value(0, "PointTotal").toDouble() - before.value(0, "PointTotal").toDouble(),
                        c.pointsDelta, 1e-9)
                << c.what;
            EXPECT_DOUBLE_EQ(after.value(0, "Amount").toDouble() - before.value(0, "Amount").toDouble(),
                             c.balanceDelta)
                << c.what;
            EXPECT_DOUBLE_EQ(t.ctx->CurrentCard.PointTotal, after.value(0, "PointTotal").toDouble())
                << c.what;
            // The bill keeps what it was booked with.
            const RecordSet stored =
                t.row("SELECT CardKind, NoPointAmount, PerJFAmount FROM QTSaleOrder WHERE OrderNo = ?",
                      {t.bill.dtsMain.value(0, "OrderNo")});
            EXPECT_EQ(stored.value(0, 0).toInt(), c.kind);
            EXPECT_DOUBLE_EQ(stored.value(0, 1).toDouble(), c.noPoints);
            EXPECT_DOUBLE_EQ(stored.value(0, 2).toDouble(), c.perPoint);
            t.newBill();
        }

        // A voucher as part payment is used up in the database of the work mode.
        t.ring(30, 10, 0, "", 0, "VC100001", 20);
        ASSERT_TRUE(t.save());
        EXPECT_EQ(t.row("SELECT IsBack FROM QTVoucher WHERE VoucherCode = 'VC100001'").value(0, 0).toInt(),
                  1);
        EXPECT_EQ(t.bills(), 9);
    }
}

// A card spent to its last cent holds 0, not a binary residue that reads as a debt.
TEST(SavePosBill, BalancesAndPointsAreKeptInCents) {
    for (const bool linked : {false, true}) {
        if (linked && !PgCluster::Available())
            continue;
        SCOPED_TRACE(linked ? "linked-net" : "off-net");
        SaveFixture t(linked);
        ExecOrThrow(
            t.ctx->workConnection(),
            "UPDATE QTCards SET Amount = 100, PointTotal = 0, TotalSaleAmount = 0 WHERE CardsCode = ?",
            {"80000003"});
        for (const double part : {69.90, 30.10}) {
            t.ring(part, 0, part, "80000003", 2);
            ASSERT_TRUE(t.save()) << t.prompter.texts().join("|").toStdString();
            t.newBill();
        }
        t.ctx->ShopOpts.PerJFAmount = 3;
        t.ring(10, 10, 0, "80000003", 2);
        ASSERT_TRUE(t.save());
        const RecordSet card = t.card("80000003");
        EXPECT_EQ(card.value(0, "Amount").toDouble(), 0.0);
        EXPECT_EQ(card.value(0, "TotalSaleAmount").toDouble(), 110.0);
        EXPECT_EQ(card.value(0, "PointTotal").toDouble(), 103.33);
    }
}

TEST(SavePosBill, RefusedSavesLeaveNothing) {
    for (const bool linked : {false, true}) {
        if (linked && !PgCluster::Available())
            continue;
        SaveFixture t(linked);
        struct Case {
            const char* what;
            double amount, cash, card;
            const char *cardCode, *voucher;
            bool duplicate;
            const char* reason;
        };
        const QList<Case> cases{
            {"used voucher", 60, 10, 0, "", "VC100002", false, "The voucher [VC100002] has been used!"},
            {"unknown voucher", 60, 10, 0, "", "VC999999", false, "The voucher [VC999999] does not exist!"},
            {"short balance", 600, 0, 600, "80000002", "", false,
             "The balance of the member card [80000002] is not enough!"},
            {"duplicate bill number", 60, 30, 30, "80000002", "VC100001", true, ""},
        };
        for (const Case& c : cases) {
            const RecordSet cardBefore = t.card("80000002");
            const RecordSet shiftBefore = t.shift();
            if (c.duplicate) { // the number is taken by a bill stored before
                t.ring(5, 5);
                ASSERT_TRUE(t.save());
                ClearBillLines(t.bill);
            }
            const int billsBefore = t.bills();
            t.ring(c.amount, c.cash, c.card, c.cardCode, QString(c.cardCode).isEmpty() ? 0 : 2, c.voucher,
                   QString(c.voucher).isEmpty() ? 0 : 50);
            t.prompter.shown.clear();
            t.ctx->CurrentCard.PointTotal = 7;
            EXPECT_FALSE(t.save()) << c.what;
            EXPECT_EQ(t.ctx->CurrentCard.PointTotal, 7) << c.what; // nothing was booked
            ASSERT_EQ(t.prompter.shown.size(), 1) << c.what;
            EXPECT_TRUE(t.prompter.shown[0].text.startsWith(linked ? " Saving pos bill has failed! Reason: "
                                                                   : "Saving pos bill has failed! Reason:"));
            EXPECT_TRUE(t.prompter.shown[0].text.endsWith(c.reason))
                << t.prompter.shown[0].text.toStdString();
            EXPECT_EQ(t.prompter.shown[0].icon, MessageIcon::Error);
            EXPECT_EQ(t.bills(), billsBefore) << c.what;
            EXPECT_DOUBLE_EQ(t.card("80000002").value(0, "Amount").toDouble(),
                             cardBefore.value(0, "Amount").toDouble());
            EXPECT_EQ(
                t.row("SELECT IsBack FROM QTVoucher WHERE VoucherCode = 'VC100001'").value(0, 0).toInt(), 0);
            if (!c.duplicate) {
                EXPECT_EQ(t.shift().value(0, "SaleAmount"), shiftBefore.value(0, "SaleAmount")) << c.what;
            }
            t.newBill();
        }
    }
}

TEST(SavePosBill, TheUploadBooksConflictsInsteadOfRefusingThem) {
    SaveFixture t;
    t.ring(600, 0, 600, "80000002", 2, "VC100002", 50);
    t.ctx->NoPointAmount = 100;
    RecordSet header = t.bill.dtsMain;
    header.setValue(0, "CardKind", 2);
    header.setValue(0, "NoPointAmount", 100.0);
    header.setValue(0, "PerJFAmount", 5.0); // the rate when the bill was rung up; today's is 1
    // What is on the screen now must not count: another card kind and no-points amount.
    t.ctx->CurrentCard.CardKind = 1;
    t.ctx->NoPointAmount = 0;
    QStringList conflicts;
    t.ctx->CurrentCard.PointTotal = 7;
    ASSERT_TRUE(SavePosBill(*t.ctx, header, t.bill.dtsDetail, false, &conflicts));
    EXPECT_EQ(t.ctx->CurrentCard.PointTotal, 7); // the bill on the screen is not the uploaded one
    EXPECT_EQ(conflicts, (QStringList{"The balance of the member card [80000002] is below 0 now.",
                                      "The voucher [VC100002] has been used!"}));
    const RecordSet card = t.card("80000002");
    EXPECT_DOUBLE_EQ(card.value(0, "Amount").toDouble(), 500 - 600);
    EXPECT_DOUBLE_EQ(card.value(0, "PointTotal").toDouble(), 40 + 500 / 5);
    EXPECT_TRUE(t.shift().value(0, "SaleAmount").toDouble() == 0); // the upload adds nothing to a shift
}

TEST(SavePosBill, NoOpenShiftFailsTheOffNetSave) {
    SaveFixture t;
    ExecOrThrow(t.ctx->dm.conClient(), "UPDATE QTOnOverOrder SET OverFlag = 1");
    t.ring(10, 10);
    EXPECT_FALSE(t.save());
    EXPECT_EQ(t.bills(), 0);
    EXPECT_TRUE(t.prompter.texts().last().endsWith("is not open!"));
}

TEST(SavePosBill, LinkedNetBillStaysSavedWhenTheShiftCannotBeUpdated) {
    REQUIRE_PG();
    SaveFixture t(true);
    ExecOrThrow(t.ctx->dm.conClient(), "UPDATE QTOnOverOrder SET OverFlag = 1"); // the local row is closed
    t.ring(10, 10);
    t.prompter.shown.clear();
    EXPECT_TRUE(t.save()); // stored on the server: a retry would store it twice
    EXPECT_EQ(t.bills(), 1);
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_TRUE(
        t.prompter.shown[0].text.startsWith("The bill was saved, but adding it to the shift has failed!"));
    EXPECT_EQ(t.prompter.shown[0].icon, MessageIcon::Error);
}

TEST(SavePosBill, EmptyCountersOfTheOneCardCountAsZeroAndRefundsNeedNoBalance) {
    SaveFixture t;
    const QSqlDatabase local = t.ctx->dm.conClient();
    ExecOrThrow(local, "UPDATE QTCards SET TotalSaleAmount = NULL, TotalSaleCount = NULL, PointTotal = NULL, "
                       "Amount = NULL WHERE CardsCode IN ('80000002', '80000003')");
    t.ring(-30, 0, -30, "80000002", 2); // a return paid back onto the card: the balance is empty
    ASSERT_TRUE(t.save()) << t.prompter.texts().join("|").toStdString();
    const RecordSet card = t.card("80000002");
    EXPECT_DOUBLE_EQ(card.value(0, "Amount").toDouble(), 30);
    EXPECT_DOUBLE_EQ(card.value(0, "TotalSaleAmount").toDouble(), -30);
    EXPECT_EQ(card.value(0, "TotalSaleCount").toInt(), 1);
    EXPECT_DOUBLE_EQ(card.value(0, "PointTotal").toDouble(), -30);
    const RecordSet other = t.card("80000003"); // no other card is touched
    for (const char* column : {"TotalSaleAmount", "TotalSaleCount", "PointTotal", "Amount"})
        EXPECT_TRUE(other.value(0, column).isNull()) << column;

    // Off-net, a used voucher takes the highest card change number + 1.
    ExecOrThrow(local, "UPDATE QTCards SET DownLogNo = 41 WHERE CardsCode = '80000001'");
    t.newBill();
    t.ring(30, 10, 0, "", 0, "VC100001", 20);
    ASSERT_TRUE(t.save());
    const qint64 highest = t.row("SELECT MAX(DownLogNo) FROM QTCards").value(0, 0).toLongLong();
    EXPECT_EQ(
        t.row("SELECT DownLogNo FROM QTVoucher WHERE VoucherCode = 'VC100001'").value(0, 0).toLongLong(),
        highest + 1);
}
