/*
 * Drives the main menu, the login page, the till lock and the password change with simulated keys,
 * then checks messages, database rows and the settings file. The prompter of a fixture records
 * each message box in shown and takes its replies from answers. ModalScript handlers operate
 * dialogs that block the test while open, and several handlers for one dialog name are used up in
 * turn. Replies and handlers must therefore be in place before the key press that needs them.
 * Tests that begin with REQUIRE_PG work on a PostgreSQL book of their own and drop it at the end.
 */
#include "app/Cashiers.h"
#include "app/uConnectToServer.h"
#include "app/uMain.h"
#include "bill/SaveBill.h"
#include "config/IniFile.h"
#include "config/PasswordScrambler.h"
#include "data/PasswordHash.h"
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "sale/SaleFixture.h"
#include "shift/Shift.h"
#include "support/Fixtures.h"
#include "support/MenuFixture.h"
#include "support/ModalScript.h"
#include "terminal/Connections.h"
#include "terminal/Rights.h"
#include "ui/uLockScreen.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace {

using S = ModalScript;

// An off-net terminal of the demonstration shop with its menu open, cashier 001 logged in.

} // namespace

TEST(MainMenu, ButtonsCarryCaptionsAsToolTips) {
    MenuFixture t;
    EXPECT_EQ(t.menu->windowTitle(), "Tavix  Business Pos System");
    const QList<QPushButton*> buttons = t.menu->findChildren<QPushButton*>();
    // findChildren searches all descendants, so a button added anywhere in the menu changes this
    // count.
    EXPECT_EQ(buttons.size(), 12);
    for (QPushButton* b : buttons)
        EXPECT_EQ(b->toolTip(), b->text());
    EXPECT_EQ(t.menu->spbtQTSale->text(), "Sales (F6)");
    EXPECT_EQ(t.menu->sptCKList->text(), "Current stock(Ctrl+K)");
}

TEST(MainMenu, FunctionKeysWorkWithAnyModifierCtrlKOnlyWithCtrl) {
    MenuFixture t;
    t.press(Qt::Key_F6, Qt::ShiftModifier); // no shift taken over
    t.press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    t.press(Qt::Key_K, Qt::ControlModifier);
    t.press(Qt::Key_F4, Qt::AltModifier);
    // Four presses leave three messages, one about the shift and two about the work mode, so one
    // press has to pass without a message.
    EXPECT_EQ(t.prompter.texts(),
              (QStringList{"You didn't take over the shift ,unable to sell",
                           "This function will take affect only under the [linked-net sale] mode!",
                           "This function will take affect only under the [linked-net sale] mode!"}));
    ModalScript script;
    // Each handler closes its dialog; without that the key press below would not return.
    script.on("TfrmQrySPGoods", [](QWidget* d) { static_cast<QDialog*>(d)->reject(); })
        .on("TfrmGetBoxMoney", [](QWidget* d) { S::click(d, "suibtCancel"); });
    t.press(Qt::Key_F12, Qt::ShiftModifier);  // the promotion goods, whatever the modifier
    t.press(Qt::Key_F2, Qt::ControlModifier); // the take-over likewise
    EXPECT_TRUE(script.finished());
    // The count is still 3: both dialogs opened without a further message box.
    EXPECT_EQ(t.prompter.shown.size(), 3);
}

TEST(MainMenu, CloseAsksAndNoKeepsTheMenu) {
    MenuFixture t;
    // The flag selects the question. With 0 the prompt warns that the shift was not handed over;
    // with 1, further down, it is the plain question.
    t.ctx->Shift.OverFlag = 0;
    t.prompter.answers = {Answer::No};
    t.press(Qt::Key_F9);
    EXPECT_TRUE(t.menu->isVisible());
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_EQ(t.prompter.shown[0].text,
              "You did not do[Hand over the shift],exiting the system may cause financial "
              "result problems \r\n  Are you sure to exit system?");
    EXPECT_EQ(t.prompter.shown[0].caption, "");
    t.ctx->Shift.OverFlag = 1;
    t.prompter.answers = {Answer::Yes};
    // Escape is tried here where F9 was used above; both have to ask before the menu closes.
    t.press(Qt::Key_Escape);
    EXPECT_FALSE(t.menu->isVisible());
    // shown keeps growing over both presses, so the second question is read from its end.
    EXPECT_EQ(t.prompter.shown.last().text, "Are you sure to  exit system?");
}

TEST(MainMenu, SwitchWorkModeAsksFirst) {
    MenuFixture t;
    t.prompter.answers = {Answer::No};
    t.press(Qt::Key_F5);
    // A single text in the list shows that No ends the switch before a connection is tried, since
    // a failed one would add its own message.
    EXPECT_EQ(t.prompter.texts(), QStringList{"Do you want switch to the [linked-net sale] mode?"});
    // The setting points at a port on this machine where no database server is expected, so the
    // attempt fails and the mode has to stay off-net.
    WriteIniValue(t.ctx->IniFilePath, "ConnectSet", "ServerName", "127.0.0.1:1");
    t.prompter.answers = {Answer::Yes};
    t.press(Qt::Key_F5);
    EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
    EXPECT_EQ(t.prompter.shown.last().text,
              " switching to [linked-net sale] has failed,Reason: can not connect with the server!.");
}

TEST(MainMenu, SwitchingToLinkedNetSendsTheBillsKeptLocallyFirst) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("MenuSwitch", true, true);
    {
        // The inner block destroys the fixture, and its server connection with it, before the book
        // is dropped. PostgreSQL by default refuses to drop a database that is still in use.
        MenuFixture t;
        const ServerConnInfo info = PgCluster::Info();
        WriteIniValue(t.ctx->IniFilePath, "ConnectSet", "ServerName", info.serverName());
        WriteIniValue(t.ctx->IniFilePath, "ConnectSet", "DBAName", info.user);
        WriteIniValue(t.ctx->IniFilePath, "ConnectSet", "DBAPSW", ScramblePassword(info.password));
        // The shift comes first because the menu refuses sales without one, and the bill should be
        // an ordinary one.
        ASSERT_TRUE(TakeOverShift(*t.ctx, 100));
        SaleBill bill;
        OpenSaleBill(*t.ctx, bill);
        ASSERT_TRUE(SetdtsMainValue(*t.ctx, bill));
        ScriptedChooser chooser;
        int serialNo = 1;
        ScanGoods(*t.ctx, "6901234567892", serialNo, bill, 100, 0, 1, chooser);
        CalcBillTotals(*t.ctx, bill);
        // The payment is written straight into the bill's main record, which avoids driving a
        // payment screen. Saving happens while the terminal is still off-net, so the bill lands in
        // the local database.
        bill.dtsMain.setValue(0, "CashAmount", 2);
        ASSERT_TRUE(SavePosBill(*t.ctx, bill.dtsMain, bill.dtsDetail, true));
        const QString orderNo = bill.dtsMain.value(0, "OrderNo").toString();
        // The same count runs against either database, which makes the two checks after the switch
        // comparable.
        const auto count = [&](const QSqlDatabase& db) {
            return RecordSet::Open(db, "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo = ?", {orderNo})
                .value(0, 0)
                .toInt();
        };
        t.prompter.answers = {Answer::Yes};
        t.press(Qt::Key_F5);
        // An assertion, because the queries below need the server connection that a failed switch
        // would not leave behind. The prompter texts are printed to show the reason.
        ASSERT_EQ(t.ctx->Mode, WorkMode::LinkedNet) << t.prompter.texts().join("|").toStdString();
        EXPECT_EQ(count(t.ctx->dm.conServer()), 1);
        // Zero local rows next to one on the server show that the bill was moved and not just
        // copied.
        EXPECT_EQ(count(t.ctx->dm.conClient()), 0);
        t.menu.reset();
    }
    PgCluster::DropDatabase(book);
}

TEST(MainMenu, DataResetWarnsAboutBillsNotUploaded) {
    MenuFixture t;
    const QSqlDatabase local = t.ctx->dm.conClient();
    // One bill and two shift records are seeded, yet the warning below speaks of 1 shift record,
    // so just one of the two OverFlag values counts.
    ExecOrThrow(local, "INSERT INTO QTSaleOrder(OrderNo, Amount) VALUES('XS1', 5)");
    ExecOrThrow(local, "INSERT INTO QTOnOverOrder(OrderNo, OverFlag) VALUES('JB1', 1)");
    ExecOrThrow(local, "INSERT INTO QTOnOverOrder(OrderNo, OverFlag) VALUES('JB2', 0)");

    // Yes to the reset, then No to the warning about unsent records: the menu and the data must
    // both survive.
    t.prompter.answers = {Answer::Yes, Answer::No};
    t.press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_EQ(t.prompter.shown.size(), 2);
    EXPECT_EQ(t.prompter.shown[0].text, "Are yoy sure to clear the data?");
    EXPECT_TRUE(t.prompter.shown[1].text.contains("1 bill(s) and 1 shift record(s)"));
    EXPECT_TRUE(t.menu->isVisible());
    EXPECT_EQ(RecordSet::Open(local, "SELECT * FROM QTSaleOrder").rowCount(), 1);

    t.press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier); // not the exact chord: nothing
    // The count stays at 2 from the first attempt, so the chord without Shift did not even ask.
    EXPECT_EQ(t.prompter.shown.size(), 2);

    // The same two questions come again, as the refused reset left the seeded rows in place.
    t.prompter.answers = {Answer::Yes, Answer::Yes};
    t.press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_FALSE(t.menu->isVisible()); // the program ends after the reset
    for (const char* table : {"QTSaleOrder", "QTOnOverOrder", "JBGoods", "QTCashier", "QTShop"})
        EXPECT_TRUE(RecordSet::Open(local, QStringLiteral("SELECT * FROM %1").arg(table)).isEmpty()) << table;
    // The reset is selective: this table keeps its two rows while those in the loop above are
    // emptied.
    EXPECT_EQ(RecordSet::Open(local, "SELECT * FROM QTBill").rowCount(), 2);
    // MAX over an empty table is NULL, which toInt turns into 0 as well, so an emptied log passes
    // just like one set back to zero.
    EXPECT_EQ(RecordSet::Open(local, "SELECT MAX(DownLogNo) FROM DownLog").value(0, 0).toInt(), 0);
    // The settings file is part of the reset: the shop number is blanked and the next two keys
    // have fixed values, while the receipt header further down is kept.
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "ShopNo"), "");
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OverFlag"), "1");
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "HardWareSet", "HaveScreen"), "N");
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "Options", "Header"), "Riverside Shop"); // options stay
}

TEST(MainMenu, DataResetOfACleanTerminalAsksOnce) {
    MenuFixture t;
    // No bills or shift records are seeded here, so one reply is enough; a second question would
    // lengthen the list of texts and fail the comparison.
    t.prompter.answers = {Answer::Yes};
    t.press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(t.prompter.texts(), QStringList{"Are yoy sure to clear the data?"});
    EXPECT_FALSE(t.menu->isVisible());
    EXPECT_TRUE(RecordSet::Open(t.ctx->dm.conClient(), "SELECT * FROM JBGoods").isEmpty());
}

TEST(Login, CashierOfAnotherShopIsRefused) {
    TerminalFixture t(true);
    t.ctx->TerminalShop.ShopNo = "S001";
    EXPECT_FALSE(CheckCashier(*t.ctx, "003", "789")); // Orrin belongs to S002
    EXPECT_FALSE(CheckCashier(*t.ctx, "001", "1234"));
    // The quotes belong to the code that is looked up, so no cashier matches.
    EXPECT_FALSE(CheckCashier(*t.ctx, "001' OR '1'='1", "123"));
    CashierInfo who;
    EXPECT_TRUE(CheckCashier(*t.ctx, "001", "123", &who));
    // The code typed at login and the cashier number are different values: code 001 belongs to
    // number 1111000001.
    EXPECT_EQ(who.CashierNo, "1111000001");

    ModalScript script;
    script
        .on("TfrmConnectToServer",
            [](QWidget* d) {
                S::type(d, "suiEdiCode", "003");
                S::type(d, "suidbPassWord", "789");
                S::click(d, "suibtLogin");
                // After a refusal the page stays open with the focus back in the code field, ready
                // for another try.
                EXPECT_EQ(d->focusWidget(), S::child<QWidget>(d, "suiEdiCode"));
            })
        .on("TfrmConnectToServer", [](QWidget* d) { S::key(d, Qt::Key_Escape); });
    // The page is built and run directly, without the menu, and exec returns when the second
    // handler sends Escape.
    TfrmConnectToServer page(*t.ctx, TfrmConnectToServer::LoginPage);
    page.exec();
    EXPECT_FALSE(page.blnIsLogin);
    EXPECT_EQ(t.prompter.texts(),
              QStringList{"The Carshier code or Cashier password imported  is wrong,or the cashier "
                          "is not in this shop!"});
}

TEST(Login, ACashierWhosePasswordIsNoHashIsToldToHaveItSetAgain) {
    const QString wrong = "The Carshier code or Cashier password imported  is wrong,or the cashier is not in "
                          "this shop!";
    const QString setAgain = "The password of the cashier [001] must be set again at head office.";
    struct Case {
        const char* name;
        QVariant stored;
        QString typed, hint;
    };
    // What is stored decides the message, not what is typed. A value that is no hash leads to the
    // advice to set it again, even when the typed text equals it; a real hash with a wrong
    // password gets the ordinary refusal.
    const QList<Case> cases{
        {"as typed", "123", "123", setAgain},
        {"as typed, typed otherwise", "123", "999", setAgain},
        {"empty", "", "", setAgain},
        {"null", QVariant(QMetaType(QMetaType::QString)), "", setAgain},
        {"a hash, wrong password", HashPassword("123"), "999", wrong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new terminal for each case, because the update below changes the stored password.
        TerminalFixture t(true);
        t.ctx->TerminalShop.ShopNo = "S001";
        ExecOrThrow(t.ctx->dm.conClient(), "UPDATE QTCashier SET Password = ? WHERE CashierCode = '001'",
                    {c.stored});
        // Checked directly as well as through the page: a stored plain text must not open the
        // till, even when typed exactly.
        EXPECT_FALSE(CheckCashier(*t.ctx, "001", c.typed));
        ModalScript script;
        script
            .on("TfrmConnectToServer",
                [&](QWidget* d) {
                    S::type(d, "suiEdiCode", "001");
                    S::type(d, "suidbPassWord", c.typed);
                    S::click(d, "suibtLogin");
                })
            .on("TfrmConnectToServer", [](QWidget* d) { S::key(d, Qt::Key_Escape); });
        TfrmConnectToServer page(*t.ctx, TfrmConnectToServer::LoginPage);
        page.exec();
        EXPECT_FALSE(page.blnIsLogin);
        EXPECT_EQ(t.prompter.texts(), QStringList{c.hint});
        // Another cashier of the shop is not named.
        EXPECT_EQ(CashierPasswordUnusable(*t.ctx, "002"), "");
        // An empty result means there is nothing to tell, so the login falls back to the ordinary
        // refusal and does not reveal that this code exists elsewhere.
        EXPECT_EQ(CashierPasswordUnusable(*t.ctx, "003"), ""); // of another shop
    }
}

TEST(Login, ADatabaseErrorIsShownInTheErrorBoxWithItsReason) {
    // Renaming a table makes later queries on it fail while the connection keeps working. That
    // produces a real database error in the middle of an ordinary action.
    MenuFixture t;
    // The login page.
    ExecOrThrow(t.ctx->dm.conClient(), "ALTER TABLE QTCashier RENAME TO QTCashierGone");
    ModalScript script;
    script
        .on("TfrmConnectToServer",
            [](QWidget* d) {
                S::type(d, "suiEdiCode", "001");
                S::type(d, "suidbPassWord", "123");
                S::click(d, "suibtLogin");
                // The error must not close the page, and the Escape handler below needs it open.
                EXPECT_TRUE(d->isVisible());
            })
        .on("TfrmConnectToServer", [](QWidget* d) { S::key(d, Qt::Key_Escape); });
    TfrmConnectToServer page(*t.ctx, TfrmConnectToServer::LoginPage);
    page.exec();
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_EQ(t.prompter.shown[0].caption, "Error!");
    EXPECT_TRUE(t.prompter.shown[0].text.startsWith("Checking the cashier has failed! Reason: "))
        << t.prompter.shown[0].text.toStdString();
    // The missing table's name comes from the database's own error text, which shows that the
    // reason is passed on.
    EXPECT_TRUE(t.prompter.shown[0].text.contains("QTCashier")) << t.prompter.shown[0].text.toStdString();

    // The main menu's right check.
    t.prompter.shown.clear();
    // The cashier table is still renamed at this point, but the message expected below is the one
    // for rights, which F2 checks first.
    ExecOrThrow(t.ctx->dm.conClient(), "ALTER TABLE QTCashierRight RENAME TO QTCashierRightGone");
    t.press(Qt::Key_F2);
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_EQ(t.prompter.shown[0].caption, "Error!");
    EXPECT_TRUE(t.prompter.shown[0].text.startsWith(RightsFailed)) << t.prompter.shown[0].text.toStdString();
}

TEST(Login, RightsAreReadAfreshAtEveryCheck) {
    TerminalFixture t(true);
    EXPECT_TRUE(HasRight(*t.ctx, "1111000001", 17));
    // This refusal has to come before the insert: had the rights been kept in memory after it, the
    // last check would still say no.
    EXPECT_FALSE(HasRight(*t.ctx, "1111000002", 5));
    ExecOrThrow(t.ctx->dm.conClient(), "INSERT INTO QTCashierRight(CashierNo, RightID) VALUES('1111000002', 5)");
    EXPECT_TRUE(HasRight(*t.ctx, "1111000002", 5));
}

TEST(Lock, ThreeWrongUnlocksThenTheRightOne) {
    TerminalFixture t(true);
    ModalScript script;
    // Four Returns are sent to this dialog but it adds only two messages: the one after the first
    // password passes silently, and the last one accepts the matching pair.
    script.on("TfrmLockScreen", [](QWidget* d) {
        S::key(d, Qt::Key_Return); // empty password refused
        S::type(d, "suiEdtPassword", "k3y");
        S::key(d, Qt::Key_Return);
        S::type(d, "suiEdtPasswordCfg", "other");
        S::key(d, Qt::Key_Return); // confirmation differs
        S::type(d, "suiEdtPasswordCfg", "k3y");
        S::key(d, Qt::Key_Return);
    });
    // One handler for each wrong attempt; the right password follows in a fourth.
    for (int i = 0; i < 3; ++i)
        script.on("TfrmOpenLock", [](QWidget* d) {
            S::key(d, Qt::Key_Escape); // does nothing
            S::type(d, "suiEdtPawssord", "wrong");
            S::key(d, Qt::Key_Return);
        });
    script.on("TfrmOpenLock", [](QWidget* d) {
        S::type(d, "suiEdtPawssord", "k3y");
        S::key(d, Qt::Key_Return);
    });
    // The call returns once the whole exchange is over, so the checks below see the final state.
    LockTill(*t.ctx, nullptr);
    EXPECT_TRUE(script.finished());
    // The lock password is cleared on unlocking, which leaves no old password behind for the next
    // lock.
    EXPECT_TRUE(t.ctx->LockPassword.isEmpty());
    EXPECT_EQ(t.prompter.texts(),
              (QStringList{"The password can not be empty!",
                           "The password is not consistent with the affirmed password!",
                           "The password you input is wrong!", "The password you input is wrong!",
                           "The password you input is wrong!"}));
}

TEST(Lock, EscInTheLockDialogLeavesTheTillOpen) {
    TerminalFixture t(true);
    ModalScript script;
    script.on("TfrmLockScreen", [](QWidget* d) {
        // A password is typed but not confirmed, so Escape has something to discard.
        S::type(d, "suiEdtPassword", "k3y");
        S::key(d, Qt::Key_Escape);
    });
    LockTill(*t.ctx, nullptr);
    EXPECT_TRUE(script.finished());
    // A dialog without a handler is listed in unexpected, so an unlock dialog would show up here.
    EXPECT_TRUE(script.unexpected.isEmpty()); // no unlock dialog
    EXPECT_TRUE(t.ctx->LockPassword.isEmpty());
}

TEST(ChangePassword, ServerThenLocalCopyAsHashes) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Pwd", true, true);
    {
        TerminalFixture t(true);
        ASSERT_TRUE(ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user,
                                  PgCluster::Info().password));
        // The refusal has to come before the password dialog, for which no handler is registered
        // yet.
        t.ctx->LoginCashier = {"1111000002", "002", "Brenna"}; // without right 5
        ModalScript script;
        {
            // The extra block destroys this menu before a second one is opened for the other
            // cashier.
            TfrmMain menu(*t.ctx);
            menu.show();
            QTest::keyClick(&menu, Qt::Key_F4);
            EXPECT_EQ(t.prompter.texts(), QStringList{"You are not authorized to use this operation!"});
        }
        t.prompter.shown.clear();
        t.ctx->LoginCashier = {"1111000001", "001", "Solvad"};
        // Three saves in one dialog: a wrong old password, then a confirmation that differs from
        // the new password just in the case of one letter, then a matching pair. The third adds no
        // message.
        script.on("TfrmChangePasswor", [](QWidget* d) {
            S::type(d, "suiEdtOldPSW", "999");
            S::click(d, "suibtSave");
            S::type(d, "suiEdtOldPSW", "123");
            S::type(d, "suiEdtNewPSw", "n3w");
            S::type(d, "suiNewPWSCfg", "n3W");
            S::click(d, "suibtSave");
            S::type(d, "suiNewPWSCfg", "n3w");
            S::click(d, "suibtSave");
        });
        TfrmMain menu(*t.ctx);
        menu.show();
        QTest::keyClick(&menu, Qt::Key_F4);
        EXPECT_TRUE(script.finished());
        EXPECT_EQ(t.prompter.texts(),
                  (QStringList{"The old password you input is wrong!",
                               "The new password and the confirm password are different!"}));
        // The cashier number selects the same person in both databases. The stored text is a hash,
        // so VerifyPassword compares it with the typed password.
        const QString query = "SELECT Password FROM QTCashier WHERE CashierNo = '1111000001'";
        EXPECT_TRUE(
            VerifyPassword(RecordSet::Open(t.ctx->dm.conServer(), query).value(0, 0).toString(), "n3w"));
        // The local copy matters because an off-net login is checked against it.
        EXPECT_TRUE(
            VerifyPassword(RecordSet::Open(t.ctx->dm.conClient(), query).value(0, 0).toString(), "n3w"));
    }
    PgCluster::DropDatabase(book);
}

TEST(ChangePassword, APasswordThatIsNoHashOrADatabaseErrorIsSaidAsSuch) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("PwdPlain", true, true);
    {
        TerminalFixture t(true);
        ASSERT_TRUE(ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user,
                                  PgCluster::Info().password));
        t.ctx->LoginCashier = {"1111000001", "001", "Solvad"};
        const QSqlDatabase server = t.ctx->dm.conServer();
        // Runs one complete attempt with a script and a menu of its own, so it can be repeated as
        // the server's state changes. Cancel is clicked if the save left the dialog open, since F4
        // would otherwise not return. Whether the script finished is not checked, because a failed
        // rights check stops F4 before the dialog appears.
        const auto change = [&] {
            ModalScript script;
            script.on("TfrmChangePasswor", [](QWidget* d) {
                S::type(d, "suiEdtOldPSW", "123");
                S::type(d, "suiEdtNewPSw", "n3w");
                S::type(d, "suiNewPWSCfg", "n3w");
                S::click(d, "suibtSave");
                if (d->isVisible())
                    S::click(d, "suibtCancel");
            });
            TfrmMain menu(*t.ctx);
            menu.show();
            QTest::keyClick(&menu, Qt::Key_F4);
        };
        // Stored as typed by an older back office: the cashier is told what to do.
        ExecOrThrow(server, "UPDATE QTCashier SET Password = '123' WHERE CashierNo = '1111000001'");
        change();
        EXPECT_EQ(t.prompter.texts(),
                  QStringList{"The password of the cashier [001] must be set again at head office."});

        // The right cannot be read: that is said, not a refusal.
        t.prompter.shown.clear();
        ExecOrThrow(server, "ALTER TABLE QTCashierRight RENAME TO QTCashierRightGone");
        change();
        // Exactly one message: the stored password is still plain text here, so had the dialog
        // opened, a second one would have followed.
        ASSERT_EQ(t.prompter.shown.size(), 1) << t.prompter.texts().join("|").toStdString();
        EXPECT_EQ(t.prompter.shown[0].caption, "Error!");
        EXPECT_TRUE(t.prompter.shown[0].text.startsWith(RightsFailed))
            << t.prompter.shown[0].text.toStdString();
        // The table gets its name back so that the last case passes the rights check and reaches
        // the save.
        ExecOrThrow(server, "ALTER TABLE QTCashierRightGone RENAME TO QTCashierRight");

        // The change cannot be stored.
        t.prompter.shown.clear();
        // A real hash is needed for the old password to be accepted. It is stored before the
        // trigger exists, which would refuse this update too.
        ExecOrThrow(server, "UPDATE QTCashier SET Password = ? WHERE CashierNo = '1111000001'",
                    {HashPassword("123")});
        ExecOrThrow(server, "CREATE FUNCTION refuse_change() RETURNS trigger LANGUAGE plpgsql AS "
                            "$$BEGIN RAISE EXCEPTION 'refused for the test'; END$$");
        // The trigger stops updates and leaves reading alone, so the rights and the old password
        // can still be checked and the failure falls on the storing itself.
        ExecOrThrow(server, "CREATE TRIGGER refuse_change BEFORE UPDATE ON QTCashier FOR EACH ROW "
                            "EXECUTE FUNCTION refuse_change()");
        change();
        ASSERT_EQ(t.prompter.shown.size(), 1) << t.prompter.texts().join("|").toStdString();
        EXPECT_EQ(t.prompter.shown[0].caption, "Error!");
        EXPECT_TRUE(t.prompter.shown[0].text.startsWith("Changing password has failed ! Reason: "));
        EXPECT_TRUE(t.prompter.shown[0].text.contains("refused for the test"));
    }
    PgCluster::DropDatabase(book);
}

TEST(MainMenu, FailedDataResetChangesNothingAndEnds) {
    MenuFixture t;
    // The real path is kept because the context is about to point elsewhere, and the settings are
    // read through it at the end.
    const QString iniFile = t.ctx->IniFilePath;
    t.ctx->IniFilePath = t.dir.filePath("SysFile"); // a folder: the settings cannot be written
    t.prompter.answers = {Answer::Yes};
    t.press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // The question comes first and the failure second.
    ASSERT_EQ(t.prompter.shown.size(), 2);
    EXPECT_TRUE(t.prompter.shown[1].text.startsWith("Clearing the data failed,Reason: "));
    EXPECT_EQ(t.prompter.shown[1].caption, "");
    EXPECT_FALSE(t.menu->isVisible()); // the program ends either way
    // The goods are all still there, so a reset that cannot write its settings leaves no
    // half-cleared database behind.
    EXPECT_EQ(RecordSet::Open(t.ctx->dm.conClient(), "SELECT * FROM JBGoods").rowCount(), 15);
    EXPECT_EQ(ReadIniValue(iniFile, "SysSet", "ShopNo"), "S001");
}

TEST(MainMenu, DataResetWhoseCommitFailsLeavesTheSettingsFileAsItWas) {
    MenuFixture t;
    // A deferred reference to the shop makes the reset's commit fail after all its statements ran.
    const QSqlDatabase local = t.ctx->dm.conClient();
    // SQLite enforces foreign keys per connection and normally has them switched off; without this
    // line the reference below would hold nothing back.
    ExecOrThrow(local, "PRAGMA foreign_keys=ON");
    // A deferred constraint is checked at the commit, so deleting the shop succeeds at first and
    // the transaction fails at its end.
    ExecOrThrow(local, "CREATE TABLE ShopReference(ShopNo TEXT REFERENCES QTShop(ShopNo) "
                       "DEFERRABLE INITIALLY DEFERRED)");
    ExecOrThrow(local, "INSERT INTO ShopReference VALUES('S001')");
    // Whole file contents are compared, which also catches a rewritten file whose values are the
    // same but whose layout has changed.
    auto bytes = [&] {
        QFile f(t.ctx->IniFilePath);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QByteArray before = bytes();
    t.prompter.answers = {Answer::Yes};
    t.press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_EQ(t.prompter.shown.size(), 2) << t.prompter.texts().join("|").toStdString();
    EXPECT_TRUE(t.prompter.shown[1].text.startsWith("Clearing the data failed,Reason: "));
    EXPECT_EQ(bytes(), before);
    // No working copy may stay beside the settings file after the failure.
    EXPECT_FALSE(QFile::exists(t.ctx->IniFilePath + ".reset"));
    EXPECT_EQ(RecordSet::Open(local, "SELECT * FROM JBGoods").rowCount(), 15);
    ExecOrThrow(local, "PRAGMA foreign_keys=OFF");
}

TEST(MainMenu, F6OpensTheSaleScreenDuringAShift) {
    MenuFixture t;
    // Without a shift, F6 would answer with the refusal that the function key test expects.
    ASSERT_TRUE(TakeOverShift(*t.ctx, 100));
    ModalScript script;
    script.on("TfrmQTSale", [&](QWidget* d) {
        EXPECT_EQ(S::child<QLabel>(d, "lblCarshier")->text(), t.ctx->LoginCashier.CashierName);
        // The reply is set inside the handler because the closing question appears while the key
        // press that opened the screen is still waiting.
        t.prompter.answers = {Answer::Yes};
        S::key(d, Qt::Key_Escape);
    });
    t.press(Qt::Key_F6);
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    // The one text is the closing question, so opening the screen raised no message of its own.
    EXPECT_EQ(t.prompter.texts(), QStringList{" Are you sure to exit the Front sales system?"});
}
