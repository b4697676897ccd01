/*
 * Checks the small helpers around the terminal's tables: bill numbers, running numbers, look-ups
 * by key, message boxes and the shop check. The bill number tests set the SaleOrder row of QTBill
 * with setCounter(), call NextBillNo and read back what it stored with storedLine(). The other
 * tests work on the fixture's local database, and the shop check also connects to a book on the
 * test cluster to compare both sides.
 */
#include "terminal/RecordHelpers.h"
#include "config/IniFile.h"
#include "data/Sql.h"
#include "support/Fixtures.h"
#include "terminal/Connections.h"

#include <QSqlQuery>
#include <chrono>
#include <future>
#include <thread>

namespace {

// The prefix and the day are QVariant so that a test can store NULL in either column.
void setCounter(TerminalFixture& t, const QVariant& preNo, const QVariant& billDate, qint64 billLine) {
    ExecOrThrow(t.ctx->dm.conClient(),
                "UPDATE QTBill SET PreNo = ?, BillDate = ?, BillLine = ? WHERE BillName = 'SaleOrder'",
                {preNo, billDate, billLine});
}

// Reads the table directly; the value is the number the next bill will get, not the last one given
// out.
qint64 storedLine(TerminalFixture& t) {
    QSqlQuery q =
        ExecOrThrow(t.ctx->dm.conClient(), "SELECT BillLine FROM QTBill WHERE BillName = 'SaleOrder'");
    q.next();
    return q.value(0).toLongLong();
}

} // namespace

TEST(NextBillNo, NumbersFollowTheCounterOfTheDay) {
    TerminalFixture t;
    t.ctx->TerminalShop.ShopCode = "012";
    const QString today = QDate::currentDate().toString("yyyyMMdd");
    const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(0, 0));
    const QDateTime tomorrow(QDate::currentDate().addDays(1), QTime(0, 0));
    // line is the counter before the call and nextLine the one expected in the table after it.
    struct Case {
        QVariant preNo, billDate;
        qint64 line;
        QString expected;
        qint64 nextLine;
    };
    // A number is the prefix, the shop code, the day and the counter padded to five digits. With
    // today stored and the counter at 37, the bill ends in 00037 and 38 is stored. With yesterday
    // stored, the 57 is dropped, the bill ends in 00001 and 2 is stored. A stored day later than
    // the clock is kept, as going back to today could repeat numbers already used.
    const QList<Case> cases{
        {"XS", yesterday, 57, "XS012" + today + "00001", 2}, // first bill of a new day
        {"XS", QVariant(), 9, "XS012" + today + "00001", 2}, // no day stored yet
        {"XS", QDateTime::currentDateTime(), 37, "XS012" + today + "00037", 38},
        {"XS", QDateTime::currentDateTime(), 123456, "XS012" + today + "123456", 123457}, // no truncation
        {"", QDateTime::currentDateTime(), 5, "012" + today + "00005", 6},                // empty prefix
        {QVariant(), QDateTime::currentDateTime(), 5, "012" + today + "00005", 6},        // null prefix
        {"XS", tomorrow, 3, "XS012" + tomorrow.toString("yyyyMMdd") + "00003", 4},        // clock went back
    };
    for (const Case& c : cases) {
        setCounter(t, c.preNo, c.billDate, c.line);
        EXPECT_EQ(NextBillNo(*t.ctx, "SaleOrder"), c.expected);
        EXPECT_EQ(storedLine(t), c.nextLine);
    }
    // Carries on from the last case, which left the counter at 4 under tomorrow's date.
    EXPECT_EQ(NextBillNo(*t.ctx, "SaleOrder").right(5), "00004");
    EXPECT_EQ(NextBillNo(*t.ctx, "NoSuchKind"), "");
}

TEST(NextBillNo, ASecondProgramOnTheSameFolderNeverGetsTheSameNumber) {
    TerminalFixture t;
    setCounter(t, "XS", QDateTime::currentDateTime(), 40);
    // The other program holds the counter: it has read 40 and writes 41 half a second later.
    std::promise<void> holding;
    // A Qt database connection may be used only in the thread that made it, so the thread opens
    // its own. The path is copied in before the thread starts, so the fixture is not called from
    // there.
    std::thread other([&, path = t.dbPath()] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other-program");
            db.setDatabaseName(path);
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=3000");
            db.open();
            // Takes the write lock before reading. With a plain BEGIN another writer could get in
            // between the read and the update.
            ExecOrThrow(db, "BEGIN IMMEDIATE");
            QSqlQuery read = ExecOrThrow(db, "SELECT BillLine FROM QTBill WHERE BillName = 'SaleOrder'");
            read.next();
            const qint64 line = read.value(0).toLongLong();
            read.finish();
            // Signals only once the lock is held and 40 has been read; otherwise NextBillNo below
            // could come first and the test would prove nothing.
            holding.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ExecOrThrow(db, "UPDATE QTBill SET BillLine = ? WHERE BillName = 'SaleOrder'", {line + 1});
            ExecOrThrow(db, "COMMIT");
            db.close();
        }
        // The inner block has destroyed the connection object and its query by now, which must
        // happen before the connection is removed.
        QSqlDatabase::removeDatabase("other-program");
    });
    holding.get_future().wait();
    const QString mine = NextBillNo(*t.ctx, "SaleOrder"); // waits for the other program's commit
    other.join();
    // The other program used 40 and stored 41, so this bill gets 41 and leaves 42. A counter read
    // before the commit would have given 00040.
    EXPECT_TRUE(mine.endsWith("00041")) << mine.toStdString();
    EXPECT_EQ(storedLine(t), 42);
}

TEST(NextNumber, RunsFromTheLargestValue) {
    TerminalFixture t;
    // An empty table starts at the padded "0001". Later numbers are the largest value plus one
    // without padding: "0001" leads to "2" and "17" to "18".
    EXPECT_EQ(NextNumber(*t.ctx, "QTAddCardAmount", "AddCardNo", 6), "0001");
    ExecOrThrow(t.ctx->dm.conClient(), "INSERT INTO QTAddCardAmount(AddCardNo) VALUES('0001')");
    EXPECT_EQ(NextNumber(*t.ctx, "QTAddCardAmount", "AddCardNo", 6), "2");
    ExecOrThrow(t.ctx->dm.conClient(), "INSERT INTO QTAddCardAmount(AddCardNo) VALUES('17')");
    EXPECT_EQ(NextNumber(*t.ctx, "QTAddCardAmount", "AddCardNo", 6), "18");

    // A width of 7 is over the limit of 6: the result is empty and one error box appears.
    EXPECT_EQ(NextNumber(*t.ctx, "QTAddCardAmount", "AddCardNo", 7), "");
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_EQ(t.prompter.shown[0].text, "表序号超过6位");
    EXPECT_EQ(t.prompter.shown[0].caption, "Error!");
}

TEST(RecordHelpers, LookupExistsDeleteAndMax) {
    TerminalFixture t(true);
    TerminalContext& ctx = *t.ctx;
    EXPECT_EQ(LookupValue(ctx, "QTCashier", "CashierNo", "1111000001", "CashierName", Side::Local), "Solvad");
    // The quote has to reach the query as part of the value. Pasted into the SQL text, this key
    // would match every cashier and return a name.
    EXPECT_EQ(LookupValue(ctx, "QTCashier", "CashierNo", "nobody' OR '1'='1", "CashierName", Side::Local),
              "");
    EXPECT_TRUE(RowExists(ctx, "QTCards", "CardsCode", "80000001", Side::Local));
    // The percent sign is compared as a plain character and not as a pattern, although the table
    // has rows.
    EXPECT_FALSE(RowExists(ctx, "QTCards", "CardsCode", "%", Side::Local));
    DeleteByKey(ctx, "QTCards", "CardsCode", "80000001", Side::Local);
    EXPECT_FALSE(RowExists(ctx, "QTCards", "CardsCode", "80000001", Side::Local));
    EXPECT_TRUE(RowExists(ctx, "QTCards", "CardsCode", "80000002", Side::Local));
    EXPECT_EQ(MaxColumnValue(ctx, "QTCards", "DownLogNo"), 6);
    ExecOrThrow(ctx.dm.conClient(), "DELETE FROM QTCards");
    // MAX over no rows is NULL in SQL; the helper turns that into 0.
    EXPECT_EQ(MaxColumnValue(ctx, "QTCards", "DownLogNo"), 0);
}

TEST(RecordHelpers, MessageBoxesCarryTheirCaptions) {
    TerminalFixture t;
    ShowHint(*t.ctx, "a hint");
    ShowError(*t.ctx, "an error");
    ASSERT_EQ(t.prompter.shown.size(), 2);
    EXPECT_EQ(t.prompter.shown[0].caption, "Hint!");
    EXPECT_EQ(t.prompter.shown[1].caption, "Error!");
    // ShowError differs from the Information icon of a hint by its caption alone, while a failed
    // connection uses the Error icon.
    EXPECT_EQ(t.prompter.shown[1].icon, MessageIcon::Information);
}

TEST(CheckShop, OffNetTrustsTheFileLinkedNetAsksTheServer) {
    REQUIRE_PG();
    TerminalFixture t(true);
    EXPECT_TRUE(CheckShop(*t.ctx)); // the demo terminal is registered to S001
    WriteIniValue(t.ctx->IniFilePath, "SysSet", "StoreNo", "");
    // Off-net an empty StoreNo is enough to refuse; it is put back next because the linked-net
    // checks need it.
    EXPECT_FALSE(CheckShop(*t.ctx));
    WriteIniValue(t.ctx->IniFilePath, "SysSet", "StoreNo", "ST01");

    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Check", true, true);
    ASSERT_TRUE(
        ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user, PgCluster::Info().password));
    EXPECT_TRUE(CheckShop(*t.ctx));
    EXPECT_EQ(CurrentTime(*t.ctx).date(), QDate::currentDate());

    // A shop deleted on the server: refused linked-net, still accepted off-net.
    ExecOrThrow(t.ctx->dm.conServer(), "DELETE FROM QTShop WHERE ShopNo = 'S001'");
    EXPECT_FALSE(CheckShop(*t.ctx));
    // The mode is set by hand and the server connection stays open, so what changes is which side
    // CheckShop asks. The local copy still has S001.
    t.ctx->Mode = WorkMode::OffNet;
    EXPECT_TRUE(CheckShop(*t.ctx));

    // The on-server flag picks the connection whatever the work mode.
    EXPECT_FALSE(RowExists(*t.ctx, "QTShop", "ShopNo", "S001", Side::Server));
    EXPECT_TRUE(RowExists(*t.ctx, "QTShop", "ShopNo", "S001", Side::Local));
    EXPECT_EQ(LookupValue(*t.ctx, "QTShop", "ShopNo", "S002", "ShopName", Side::Server), "Hillside Shop");
    // Closes the server connection before its database is dropped.
    t.ctx.reset();
    PgCluster::DropDatabase(book);
}
