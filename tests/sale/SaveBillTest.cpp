#include "bill/SaveBill.h"
#include "SaleFixture.h"
#include "config/Failure.h"
#include "data/ServerAddress.h"
#include "shift/Shift.h"
#include "sync/Upload.h"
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
        SetTenders(*ctx, bill, {cash, card, cardCode, cardKind, voucher, voucherAmount});
    }
    // Makes `part` of the one line's amount a promotion line of its own, as the amount that earns
    // no points has to be.
    void promotionPart(double part) {
        RecordSet& lines = bill.dtsDetail;
        const double amount = lines.value(0, "Amount").toDouble();
        lines.setValue(0, "Amount", amount - part);
        const int row = lines.appendRow();
        for (const char* field : {"OrderNo", "Quantity", "Price", "Discount"})
            lines.setValue(row, QLatin1String(field), lines.value(0, QLatin1String(field)));
        lines.setValue(row, "GoodsNo", "G0003"); // green tea, on a promotion of days
        lines.setValue(row, "SerialNo", 2);
        lines.setValue(row, "Amount", part);
        lines.setValue(row, "PriceFlag", 1);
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
    // The local shift row refuses every update while on, as a failing disk would.
    void shiftRowUnwritable(bool on) {
        const QSqlDatabase local = ctx->dm.conClient();
        ExecOrThrow(local, "DROP TRIGGER IF EXISTS ShiftRowUnwritable");
        if (on)
            ExecOrThrow(local, "CREATE TRIGGER ShiftRowUnwritable BEFORE UPDATE ON QTOnOverOrder "
                               "BEGIN SELECT RAISE(ABORT, 'the shift row is unwritable'); END");
    }
    int notes(bool counted) const {
        return RecordSet::Open(ctx->dm.conClient(), "SELECT COUNT(*) FROM QTShiftBill WHERE Counted = ?",
                               {counted ? 1 : 0})
            .value(0, 0)
            .toInt();
    }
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
            // 8.735 to the cent, halves away from zero, as the book rounds the decimal figures
            {"87.35 at 10 per point: points in cents", 87.35, 87.35, 0, "80000001", 1, 0, 10, 87.35, 8.74, 0},
            {"87.35 with 0 per point counts 1", 87.35, 87.35, 0, "80000001", 1, 0, 0, 87.35, 87.35, 0},
            {"return of 50 takes 50 points", -50, -50, 0, "80000001", 1, 0, 1, -50, -50, 0},
        };
        for (const Case& c : cases) {
            const RecordSet before = t.card(c.cardCode);
            t.ctx->ShopOpts.PerJFAmount = c.perPoint;
            t.ctx->CurrentCard.PointTotal = before.value(0, "PointTotal").toDouble();
            t.ring(c.amount, c.cash, c.card, c.cardCode, c.kind);
            if (c.noPoints != 0)
                t.promotionPart(c.noPoints);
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

TEST(SavePosBill, ALinkedNetCardBillMovesTheTillsCopyOfTheCardAsTheServers) {
    REQUIRE_PG();
    SaveFixture t(true);
    const QStringList columns{"TotalSaleAmount", "TotalSaleCount", "PointTotal", "Amount"};
    const auto figures = [&](const QSqlDatabase& db, const QString& code) {
        const RecordSet card = RecordSet::Open(
            db, "SELECT TotalSaleAmount, TotalSaleCount, PointTotal, Amount FROM QTCards WHERE CardsCode = ?",
            {code});
        QList<double> out;
        for (int c = 0; c < 4; ++c)
            out << card.value(0, c).toDouble();
        return out;
    };
    const QSqlDatabase server = t.ctx->dm.conServer(), local = t.ctx->dm.conClient();
    struct Case {
        const char* code;
        int kind;
        double amount, card;
        QList<double> delta; // sale amount, bills, points, balance
    };
    for (const Case& c :
         {Case{"80000002", 2, 480, 480, {480, 1, 480, -480}}, Case{"80000001", 1, 50, 0, {50, 1, 50, 0}}}) {
        SCOPED_TRACE(c.code);
        const QList<double> serverBefore = figures(server, c.code), localBefore = figures(local, c.code);
        t.ring(c.amount, c.amount - c.card, c.card, c.code, c.kind);
        ASSERT_TRUE(t.save()) << t.prompter.texts().join("|").toStdString();
        const QList<double> serverAfter = figures(server, c.code), localAfter = figures(local, c.code);
        for (int i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(serverAfter[i] - serverBefore[i], c.delta[i]) << columns[i].toStdString();
            EXPECT_DOUBLE_EQ(localAfter[i] - localBefore[i], c.delta[i]) << columns[i].toStdString();
        }
        t.newBill();
    }
    // Off-net after a switch the card has what the server left it, not the balance before the bill.
    const double left = figures(local, "80000002")[3];
    ASSERT_TRUE(SwitchWorkMode(*t.ctx));
    ASSERT_EQ(t.ctx->Mode, WorkMode::OffNet);
    t.newBill();
    t.ring(left + 1, 0, left + 1, "80000002", 2);
    t.prompter.shown.clear();
    EXPECT_FALSE(t.save());
    EXPECT_TRUE(
        t.prompter.texts().join("|").contains("The balance of the member card [80000002] is not enough!"))
        << t.prompter.texts().join("|").toStdString();
    t.newBill();
    t.ring(left, 0, left, "80000002", 2);
    ASSERT_TRUE(t.save());
    EXPECT_DOUBLE_EQ(figures(local, "80000002")[3], 0);
    // Its upload books it on the server once and leaves the till's copy where the bill put it.
    t.ctx->Mode = WorkMode::LinkedNet;
    const UploadResult sent = UploadLocalData(*t.ctx);
    EXPECT_EQ(sent.billsSent, 1);
    EXPECT_DOUBLE_EQ(figures(server, "80000002")[3], 0);
    EXPECT_DOUBLE_EQ(figures(local, "80000002")[3], 0);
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

// A linked-net bill is stored when the book's statement ends, not when its function's row
// arrives: a commit that fails after the row (as when the primary goes before its standby holds
// the bill; here a check deferred to the commit) fails the save and stores nothing.
TEST(SavePosBill, ALinkedNetBillIsStoredOnlyOnceTheBookHasCommittedIt) {
    REQUIRE_PG();
    SaveFixture t(true);
    const QSqlDatabase server = t.ctx->dm.conServer();
    ExecOrThrow(server, "CREATE FUNCTION RefusedAtCommit() RETURNS trigger LANGUAGE plpgsql AS "
                        "$$ BEGIN RAISE EXCEPTION 'refused at the commit'; END $$");
    ExecOrThrow(server, "CREATE CONSTRAINT TRIGGER RefusedAtCommit AFTER INSERT ON QTSaleOrder "
                        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION RefusedAtCommit()");
    const int billsBefore = t.bills();
    t.ring(5, 5);
    t.prompter.shown.clear();
    EXPECT_FALSE(t.save());
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_TRUE(t.prompter.shown[0].text.endsWith("refused at the commit"))
        << t.prompter.shown[0].text.toStdString();
    EXPECT_EQ(t.bills(), billsBefore);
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
    t.shiftRowUnwritable(true); // the local row cannot be updated after the server's commit
    t.ring(10, 10);
    t.prompter.shown.clear();
    EXPECT_TRUE(t.save()); // stored on the server: a retry would store it twice
    EXPECT_EQ(t.bills(), 1);
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_TRUE(
        t.prompter.shown[0].text.startsWith("The bill was saved, but adding it to the shift has failed!"));
    EXPECT_EQ(t.prompter.shown[0].text,
              "The bill was saved, but adding it to the shift has failed! It will be "
              "added at the hand-over. Reason: the shift row is unwritable");
    EXPECT_EQ(t.prompter.shown[0].icon, MessageIcon::Error);
}

// Linked-net the shift row is in the local file, not in the server's transaction: whatever fails
// between the two, the hand-over's figures are the sums of the shift's bills on the server.
TEST(SavePosBill, LinkedNetHandOverCountsEveryBillOfTheShift) {
    REQUIRE_PG();
    SaveFixture t(true);
    const QString shiftNo = t.ctx->Shift.OnOverOrderNo;
    struct Bill {
        double amount, cash, bankCard;
        bool shiftFails;
    };
    const QList<Bill> bills{
        {10, 10, 0, false}, {20.5, 15.5, 5, true}, {7.25, 7.25, 0, false}, {-3.3, -3.3, 0, true}};
    double cashCounted = 0;
    for (const Bill& b : bills) {
        t.ring(b.amount, b.cash);
        t.bill.dtsMain.setValue(0, "BankCardAmount", b.bankCard);
        t.shiftRowUnwritable(b.shiftFails);
        t.prompter.shown.clear();
        ASSERT_TRUE(t.save());
        EXPECT_EQ(t.prompter.shown.size(), b.shiftFails ? 1 : 0);
        t.shiftRowUnwritable(false);
        if (!b.shiftFails)
            cashCounted += b.cash;
        t.newBill();
    }
    // The failures left the shift row short of two bills, which are noted as not counted yet.
    EXPECT_DOUBLE_EQ(t.shift().value(0, "CashAmount").toDouble(), cashCounted);
    EXPECT_EQ(t.notes(false), 2);

    RecordSet closed;
    QStringList figures;
    HandOverShift(*t.ctx, closed, figures);
    const RecordSet sums = RecordSet::Open(
        t.ctx->dm.conServer(),
        "SELECT SUM(CashAmount), SUM(BankCardAmount), SUM(CashAmount + BankCardAmount), COUNT(*) "
        "FROM QTSaleOrder WHERE OnOverOrderNo = ?",
        {shiftNo});
    ASSERT_EQ(sums.value(0, 3).toInt(), 4);
    EXPECT_EQ(figures[5], ShiftFigure(sums.value(0, 0)));                  // cash
    EXPECT_EQ(figures[7], ShiftFigure(sums.value(0, 1)));                  // bank card
    EXPECT_EQ(figures[1], ShiftFigure(sums.value(0, 2)));                  // sales
    EXPECT_EQ(figures[3], ShiftFigure(500 + sums.value(0, 0).toDouble())); // the drawer
    EXPECT_EQ(figures[5], QString("29.45"));
    EXPECT_EQ(figures[1], QString("34.45"));
    EXPECT_EQ(t.notes(false) + t.notes(true), 0); // the closed shift's notes are done with
}

// A note whose bill the server never stored (the program died before the server's commit, or the
// server refused the bill) is dropped: it counts nothing.
TEST(SavePosBill, LinkedNetNotesOfBillsNeverStoredCountNothing) {
    REQUIRE_PG();
    SaveFixture t(true);
    const QString shiftNo = t.ctx->Shift.OnOverOrderNo;
    t.ring(12, 12);
    ASSERT_TRUE(t.save());
    t.newBill();
    t.ring(60, 10, 0, "", 0, "VC100002", 50); // a used voucher: the server refuses the bill
    EXPECT_FALSE(t.save());
    EXPECT_EQ(t.notes(false), 0); // the server was asked at once
    ExecOrThrow(t.ctx->dm.conClient(),
                "INSERT INTO QTShiftBill(OrderNo, ShiftNo, Counted) VALUES('XS-lost', ?, 0)", {shiftNo});

    RecordSet closed;
    QStringList figures;
    HandOverShift(*t.ctx, closed, figures);
    EXPECT_EQ(figures[1], QString("12"));
    EXPECT_EQ(figures[5], QString("12"));
    EXPECT_EQ(t.notes(false) + t.notes(true), 0);
}

// Without the server a noted bill cannot be settled: the hand-over waits and changes nothing.
TEST(SavePosBill, HandOverWaitsForTheServerToSettleItsBills) {
    REQUIRE_PG();
    SaveFixture t(true);
    const QString shiftNo = t.ctx->Shift.OnOverOrderNo;
    t.ring(20, 20);
    t.shiftRowUnwritable(true);
    ASSERT_TRUE(t.save());
    t.shiftRowUnwritable(false);
    t.ctx->ResetStatements();      // as every closing of a connection does
    t.ctx->dm.conServer().close(); // the network is gone
    t.ctx->Mode = WorkMode::OffNet;
    RecordSet closed;
    QStringList figures;
    try {
        HandOverShift(*t.ctx, closed, figures);
        ADD_FAILURE() << "handed over";
    } catch (const Failure& e) {
        EXPECT_EQ(e.message(),
                  "The shift [" + shiftNo +
                      "] cannot be handed over yet: 1 bill(s) saved in linked-net mode wait for the "
                      "server's confirmation. Hand over again when the server answers. Reason: "
                      "There is no connection with the server.");
    }
    EXPECT_EQ(t.shift().value(0, "OverFlag").toInt(), 0);
    EXPECT_EQ(t.ctx->Shift.OverFlag, 0);
    EXPECT_TRUE(figures.isEmpty());

    ASSERT_TRUE(ReopenServerConnection(*t.ctx, 10));
    HandOverShift(*t.ctx, closed, figures);
    EXPECT_EQ(figures[5], QString("20"));
}

// A bill whose linked-net save was not confirmed and that is then saved off-net is counted once:
// off-net, in the local transaction that stores it.
TEST(SavePosBill, BillSavedAgainOffNetIsCountedOnce) {
    REQUIRE_PG();
    SaveFixture t(true);
    t.ring(15, 15);
    t.shiftRowUnwritable(true);
    ASSERT_TRUE(t.save()); // on the server, its count still owed
    t.shiftRowUnwritable(false);
    t.ctx->Mode = WorkMode::OffNet;
    ASSERT_TRUE(t.save());
    EXPECT_EQ(t.notes(false), 0);
    RecordSet closed;
    QStringList figures;
    HandOverShift(*t.ctx, closed, figures);
    EXPECT_EQ(figures[5], QString("15"));
}

// A bill number counted in the shift is refused before the server is asked.
TEST(SavePosBill, LinkedNetClosedShiftOrCountedBillIsRefusedBeforeTheServer) {
    REQUIRE_PG();
    SaveFixture t(true);
    t.ring(10, 10);
    ASSERT_TRUE(t.save());
    t.prompter.shown.clear();
    EXPECT_FALSE(t.save()); // the same bill once more
    EXPECT_EQ(t.prompter.texts(), QStringList{" Saving pos bill has failed! Reason: The bill [" +
                                              t.bill.dtsMain.value(0, "OrderNo").toString() +
                                              "] is counted in the shift already!"});
    EXPECT_DOUBLE_EQ(t.shift().value(0, "CashAmount").toDouble(), 10);

    t.newBill();
    ExecOrThrow(t.ctx->dm.conClient(), "UPDATE QTOnOverOrder SET OverFlag = 1"); // closed behind its back
    t.ring(10, 10);
    t.prompter.shown.clear();
    EXPECT_FALSE(t.save());
    EXPECT_EQ(t.bills(), 1);
    EXPECT_EQ(t.prompter.texts(), QStringList{" Saving pos bill has failed! Reason: The shift [" +
                                              t.ctx->Shift.OnOverOrderNo + "] is not open!"});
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

// A transaction holding stamped rows (a card, a goods, a voucher) open holds up no other till's
// save that does not touch those rows: change numbers take no lock that every writer takes.
TEST(SavePosBill, AnOpenTransactionOnOtherRowsHoldsNoSaveUp) {
    REQUIRE_PG();
    SaveFixture t(true);
    const ServerConnInfo info = PgCluster::Info();
    TemporaryServerConnection holder(ServerLogin{info.serverName(), info.user, info.password, t.book, 10, 0});
    ASSERT_TRUE(holder.open());
    QSqlDatabase held = holder.db();
    ASSERT_TRUE(held.transaction());
    ExecOrThrow(held, "UPDATE QTCards SET HolderNAme = HolderNAme WHERE CardsCode = '80000003'");
    ExecOrThrow(held, "UPDATE JBGoods SET GoodsName = GoodsName WHERE GoodsNo = 'G0001'");
    ExecOrThrow(held, "UPDATE QTVoucher SET Amount = Amount WHERE VoucherCode = 'VC100003'");
    // Waiting for the holder would fail the save rather than hang the test.
    ExecOrThrow(t.ctx->dm.conServer(), "SET lock_timeout = '2s'");
    t.scan("6901234567922"); // on a promotion limited in quantity: its sold quantity is booked
    t.ring(40, 15, 5, "80000002", 0, "VC100001", 20);
    t.bill.dtsMain.setValue(0, "CashAmount", t.bill.dtsMain.value(0, "RealAmount").toDouble() - 25);
    EXPECT_TRUE(t.save()) << t.prompter.texts().join('\n').toStdString();
    held.rollback();
}
