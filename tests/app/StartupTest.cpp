/*
 * Runs the terminal's start-up for real, against a PostgreSQL cluster and a terminal folder on
 * disk, and checks what it leaves on the screen, in the settings file and in the databases.
 * Dialogs are modal, so a test queues its handlers in a ModalScript before the call that opens
 * them, and puts replies to yes/no boxes in the prompter's answers; the boxes shown are then read
 * back from the prompter. Tests that need an account book create it, keep the terminals and
 * connections on it in an inner block or fixture, and drop it once those are gone.
 */
#include "app/Startup.h"
#include "app/BillPrefix.h"
#include "app/Cashiers.h"
#include "app/uConnectToServer.h"
#include "app/uMain.h"
#include "app/uSelectShop.h"
#include "bill/SaveBill.h"
#include "cards/Cards.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "config/PasswordScrambler.h"
#include "data/PasswordHash.h"
#include "data/RecordSet.h"
#include "data/ServerAddress.h"
#include "data/ServerTls.h"
#include "data/Sql.h"
#include "sale/SaleFixture.h"
#include "shift/Shift.h"
#include "support/Fixtures.h"
#include "support/MenuFixture.h"
#include "support/ModalScript.h"
#include "sync/Download.h"
#include "terminal/Connections.h"
#include "terminal/RecordHelpers.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLockFile>
#include <QProcess>
#include <QThread>
#include <QTimeZone>
#include <future>
#include <optional>
#include <thread>

namespace {

using S = ModalScript;

// Only queues the handler; it runs when the dialog opens, after this function has returned. The
// code and password are therefore captured by value.
void login(ModalScript& script, const QString& code, const QString& password) {
    script.on("TfrmConnectToServer", [=](QWidget* d) {
        S::type(d, "suiEdiCode", code);
        S::type(d, "suidbPassWord", password);
        S::key(d, Qt::Key_Return); // Enter in the password field logs in
    });
}

// Stores the cluster's login as a terminal that has connected before would hold it, so a start can
// reach the server without the connection page. The password goes in scrambled, the same form the
// first-run test expects the page to write.
void writeConnectSet(TerminalContext& ctx) {
    const ServerConnInfo info = PgCluster::Info();
    WriteIniValue(ctx.IniFilePath, "ConnectSet", "ServerName", info.serverName());
    WriteIniValue(ctx.IniFilePath, "ConnectSet", "DBAName", info.user);
    WriteIniValue(ctx.IniFilePath, "ConnectSet", "DBAPSW", ScramblePassword(info.password));
}

// The returned handle shares the connection held by c, so c has to outlive every use of it. After
// one call here, later statements can use c.db() directly.
QSqlDatabase openBook(TemporaryServerConnection& c) {
    c.open();
    return c.db();
}

// Names the database explicitly, so a test can look at a book beside the terminal's own
// connection, or reach the "postgres" database to change a book's settings.
ServerLogin bookLogin(const QString& book) {
    const ServerConnInfo info = PgCluster::Info();
    return ServerLogin{info.serverName(), info.user, info.password, book, 10, 0};
}

} // namespace

// The whole path of a new terminal: work mode, connection page, shop choice, login, then the
// download. TfrmConnectToServer comes up twice, first to enter the server and then to log in, so
// it has two handlers in the script.
TEST(Startup, FirstRunConnectsChoosesTheShopAndLogsIn) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Shop", true, true);
    {
        TerminalFixture t(false, false);
        const ServerConnInfo info = PgCluster::Info();
        t.prompter.answers = {Answer::Yes}; // the shop confirmation
        ModalScript script;
        // F4 picks the linked-net mode here; in the tests below F5 picks off-net and Escape leaves
        // the question unanswered.
        script.on("TfrmLoginOptions", [](QWidget* d) { S::key(d, Qt::Key_F4); })
            .on("TfrmConnectToServer",
                [&](QWidget* d) {
                    // With nothing stored yet the page proposes "." and "sa"; both are overwritten
                    // with the cluster's values.
                    EXPECT_EQ(S::child<QLineEdit>(d, "suiSerName")->text(), ".");
                    EXPECT_EQ(S::child<QLineEdit>(d, "suiSaName")->text(), "sa");
                    S::type(d, "suiSerName", info.serverName());
                    S::type(d, "suiSaName", info.user);
                    S::type(d, "suiSAPasssword", info.password);
                    S::click(d, "suibtSave");
                })
            .on("TfrmSelectShop", [](QWidget* d) { S::click(d, "suibtOk"); });
        // Queued after the shop choice because the login page follows it.
        login(script, "001", "123");

        TfrmMain menu(*t.ctx);
        // All the dialogs above run inside this call. If it fails, the texts of the boxes shown
        // are printed, which usually name the step that stopped it.
        ASSERT_TRUE(menu.IniMain()) << t.prompter.texts().join("|").toStdString();
        EXPECT_TRUE(script.finished());
        EXPECT_TRUE(script.unexpected.isEmpty());
        EXPECT_EQ(t.ctx->Mode, WorkMode::LinkedNet);
        EXPECT_EQ(t.ctx->LoginCashier.CashierCode, "001");
        EXPECT_EQ(t.ctx->LoginCashier.CashierName, "Solvad");
        EXPECT_EQ(t.ctx->TerminalShop.ShopName, "Riverside Shop");
        EXPECT_EQ(t.ctx->TerminalShop.StoreName, "Riverside Warehouse");
        EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "ShopNo"), "S001");
        EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "ConnectSet", "DBAPSW"), ScramblePassword(info.password));
        // Without this check a ScramblePassword that returned its input unchanged would pass the
        // line above.
        EXPECT_NE(ReadIniValue(t.ctx->IniFilePath, "ConnectSet", "DBAPSW"), info.password);
        EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "Options", "Voucher"), "1"); // shop options copied in
        EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "Options", "Header"), "Riverside Shop");
        EXPECT_TRUE(
            t.prompter.shown.first().text.startsWith("You are choosing the shop[Riverside Shop], it's "
                                                     "warehouse is[Riverside Warehouse]"));
        TemporaryServerConnection server(bookLogin(book));
        // openBook makes the connection here; the comparisons below go on using it through
        // server.db().
        EXPECT_EQ(RecordSet::Open(openBook(server), "SELECT IsRegist FROM QTShop WHERE ShopNo = 'S001'")
                      .value(0, 0)
                      .toInt(),
                  1);
        // The incremental download after the login filled the terminal's copy.
        EXPECT_TRUE(t.prompter.busyTexts.contains(DownloadStartText));
        // The row counts are compared with the server's own instead of fixed numbers, so the check
        // holds when the sample data grows.
        for (const char* table : {"JBGoods", "QTCashierRight", "QTCards"})
            EXPECT_EQ(RecordSet::Open(t.ctx->dm.conClient(), QString("SELECT COUNT(*) FROM %1").arg(table))
                          .value(0, 0)
                          .toInt(),
                      RecordSet::Open(server.db(), QString("SELECT COUNT(*) FROM %1").arg(table))
                          .value(0, 0)
                          .toInt())
                << table;
        // The mark kept for JBGoods equals the highest DownlogNo on the server, so the download
        // went through to the last logged row.
        EXPECT_EQ(
            ReadDownMark(t.ctx->dm.conClient(), "JBGoods"),
            RecordSet::Open(server.db(), "SELECT MAX(DownlogNo) FROM JBGoods").value(0, 0).toLongLong());
    }
    // The inner block has closed the terminal and the extra connection by now. PostgreSQL does not
    // by default drop a database that still has sessions on it.
    PgCluster::DropDatabase(book);
}

// Choosing a shop needs the server, so an off-net start without one ends with a single error box
// and no login page. No cluster is required for this.
TEST(Startup, OffNetWithoutShopEnds) {
    TerminalFixture t(false, false);
    ModalScript script;
    script.on("TfrmLoginOptions", [](QWidget* d) { S::key(d, Qt::Key_F5); });
    TfrmMain menu(*t.ctx);
    EXPECT_FALSE(menu.IniMain());
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_EQ(t.prompter.shown[0].text,
              "Can not connect with the server,unable to choose the shop! \r Please choose "
              "the Linked-Net Sale mode to choose shop.");
    EXPECT_EQ(t.prompter.shown[0].icon, MessageIcon::Error);
}

// The hint to start linked-net the first time shows while the terminal has no shop, when an off-net
// start cannot go on; a terminal with its shop (the demonstration folder too) starts off-net, and
// the screen then says nothing else, as the README says.
TEST(Startup, TheLinkedNetHintShowsOnlyWhileTheTerminalHasNoShop) {
    for (const bool withShop : {false, true}) {
        SCOPED_TRACE(withShop ? "with a shop" : "without a shop");
        TerminalFixture t(withShop, false);
        // Stays empty until the handler runs, which tells a dialog that never opened apart from a
        // hint that was hidden.
        std::optional<bool> hintShown;
        ModalScript script;
        script.on("TfrmLoginOptions", [&](QWidget* d) {
            auto* hint = S::child<QLabel>(d, "lblHint");
            // Visibility has to be read while the dialog is up; after it closes its labels count
            // as not visible either.
            hintShown = hint->isVisible();
            // The text is the same in both runs, since the label is hidden and not emptied. The
            // escapes are the full-width brackets and colon.
            EXPECT_EQ(hint->text(),
                      "\uFF08Hint\uFF1Amust be Linked-Net for the first time to use the system\uFF09");
            // Leaves the question unanswered, which ends the start in both runs, with or without a
            // shop.
            S::key(d, Qt::Key_Escape);
        });
        TfrmMain menu(*t.ctx);
        EXPECT_FALSE(menu.IniMain());
        ASSERT_TRUE(hintShown.has_value());
        EXPECT_EQ(*hintShown, !withShop);
    }
}

// Even a terminal that has its shop ends here, and without any box: closing the question is a
// choice, not an error.
TEST(Startup, NoAnswerToTheWorkModeQuestionEnds) {
    TerminalFixture t(true, false);
    ModalScript script;
    script.on("TfrmLoginOptions", [](QWidget* d) { S::key(d, Qt::Key_Escape); });
    TfrmMain menu(*t.ctx);
    EXPECT_FALSE(menu.IniMain());
    EXPECT_TRUE(t.prompter.shown.isEmpty());
}

// The dates are compared as the same instant on both clocks: a server clock on another day warns,
// a server in a zone where it is another day already does not.
TEST(Startup, DemoAccountBookSkipsTheLoginAndWarnsAboutTheDate) {
    REQUIRE_PG();
    const QString dateWarning =
        "This pos machine's date  is not consistent with the server  date,Please correct it!";
    const QString demoHint =
        "What you are using now is Demo Data, pls enter proscemiun   main  interface and,\r\n"
        "press Ctrl+Alt+Shift+C to delete data when you want to use it formally.";
    struct Case {
        const char* name;
        bool clockAhead; // the server's clock runs two days ahead, else only its zone differs
        // The boxes expected, in order. The demo hint comes in both cases and the date warning
        // only before it.
        QStringList texts;
    };
    for (const Case& c : {Case{"clock two days ahead", true, {dateWarning, demoHint}},
                          Case{"zone on another day", false, {demoHint}}}) {
        SCOPED_TRACE(c.name);
        PgCluster::ClearAccountInfo();
        const QString book = PgCluster::CreateBook("Demo", true, true);
        {
            // ALTER DATABASE ... SET acts on sessions opened afterwards, so the book is prepared
            // in a block of its own before the terminal connects. The statement is sent from the
            // "postgres" database.
            TemporaryServerConnection admin(bookLogin("postgres"));
            if (c.clockAhead) {
                // A now() of the book's own, found before the system's.
                TemporaryServerConnection bookAdmin(bookLogin(book));
                // The body names pg_catalog.now() in full; a plain now() could find this very
                // function again once the search path below is in force.
                ExecOrThrow(openBook(bookAdmin),
                            "CREATE FUNCTION public.now() RETURNS timestamptz LANGUAGE sql "
                            "AS 'SELECT pg_catalog.now() + interval ''2 days'''");
                // PostgreSQL searches pg_catalog first unless the path names it. Listing it after
                // public lets the book's own now() win for unqualified calls.
                ExecOrThrow(
                    openBook(admin),
                    QStringLiteral("ALTER DATABASE \"%1\" SET search_path = public, pg_catalog").arg(book));
            } else {
                // The signs in these names are reversed: Etc/GMT+12 is twelve hours behind UTC and
                // Etc/GMT-14 fourteen ahead. At 11:00 UTC on the 5th they show 23:00 on the 4th
                // and 01:00 on the 6th. Being 26 hours apart they never share a date, so at least
                // one of them differs from the local date at any hour.
                for (const char* zone : {"Etc/GMT+12", "Etc/GMT-14"}) {
                    if (QDateTime::currentDateTime().toTimeZone(QTimeZone(zone)).date() !=
                        QDate::currentDate()) {
                        ExecOrThrow(
                            openBook(admin),
                            QStringLiteral("ALTER DATABASE \"%1\" SET timezone = '%2'").arg(book, zone));
                        // One zone is enough, and a second ALTER would replace the first.
                        break;
                    }
                }
            }
        }
        {
            TerminalFixture t(false, false);
            // The server and the shop are written in advance, so neither the connection page nor
            // the shop choice is needed; the script below handles only the work mode.
            writeConnectSet(*t.ctx);
            WriteIniValue(t.ctx->IniFilePath, "SysSet", "ShopNo", "S001");
            WriteIniValue(t.ctx->IniFilePath, "SysSet", "StoreNo", "ST01");
            ModalScript script;
            script.on("TfrmLoginOptions", [](QWidget* d) { S::click(d, "suibtLinked"); });
            TfrmMain menu(*t.ctx);
            ASSERT_TRUE(menu.IniMain()) << t.prompter.texts().join("|").toStdString();
            // A login page would be listed here, as no handler was queued for it. The
            // demonstration book logs cashier 001 in by itself.
            EXPECT_TRUE(script.unexpected.isEmpty());
            EXPECT_TRUE(t.ctx->DemoData);
            EXPECT_EQ(t.ctx->LoginCashier.CashierNo, "1111000001");
            EXPECT_EQ(t.ctx->LoginCashier.CashierCode, "001");
            // The whole list is compared, so a date warning in the zone case would fail as an
            // extra entry.
            EXPECT_EQ(t.prompter.texts(), c.texts);
            EXPECT_EQ(t.prompter.shown.last().caption, "Hint!");
        }
        PgCluster::DropDatabase(book);
    }
}

// With No the start ends, with Yes it goes on to the login and succeeds. The mode is already
// off-net in both cases, so it does not tell whether the start went on.
TEST(Startup, UnreachableServerOffersOffNet) {
    for (Answer answer : {Answer::No, Answer::Yes}) {
        TerminalFixture t(true, false);
        // Nothing is expected to listen on port 1 of the local machine, so the attempt fails
        // without needing a network or a cluster.
        WriteIniValue(t.ctx->IniFilePath, "ConnectSet", "ServerName", "127.0.0.1:1");
        WriteIniValue(t.ctx->IniFilePath, "ConnectSet", "DBAName", "sa");
        t.prompter.answers = {answer};
        ModalScript script;
        script.on("TfrmLoginOptions", [](QWidget* d) { S::key(d, Qt::Key_F4); });
        // Queued only for Yes: after No no login page opens, and a handler for it would be left
        // waiting.
        if (answer == Answer::Yes)
            login(script, "001", "123");
        TfrmMain menu(*t.ctx);
        EXPECT_EQ(menu.IniMain(), answer == Answer::Yes);
        EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
        ASSERT_FALSE(t.prompter.shown.isEmpty());
        EXPECT_TRUE(t.prompter.shown[0].text.startsWith(
            "Can not connect with the server! You can use the [off-net sale]"));
    }
}

TEST(Startup, ConnectionPageTrimsOnTryButStoresAsTyped) {
    REQUIRE_PG();
    TerminalFixture t(false, false);
    const ServerConnInfo info = PgCluster::Info();
    ModalScript script;
    // One visit to the page tries three sets of values: the right ones with spaces round the
    // server name, a wrong password, and a last set that Cancel discards. Only the first two
    // attempts raise a box.
    script.on("TfrmConnectToServer", [&](QWidget* d) {
        S::type(d, "suiSerName", "  " + info.serverName() + "  ");
        S::type(d, "suiSaName", info.user);
        S::type(d, "suiSAPasssword", info.password);
        S::click(d, "suibtCheckSave");
        S::type(d, "suiSAPasssword", "wrong");
        S::click(d, "suibtSave");
        EXPECT_TRUE(d->isVisible()); // a failed OK stores nothing and stays
        // These values are typed after the refusal and dropped by Cancel without another try, so
        // they must appear neither in the boxes nor in the file.
        S::type(d, "suiSerName", info.serverName());
        S::type(d, "suiSAPasssword", info.password + "#");
        S::click(d, "suibtCancel");
    });
    // The page is opened on its own, without TfrmMain, so nothing before or after it adds a box.
    TfrmConnectToServer page(*t.ctx, TfrmConnectToServer::ConnectionPage);
    page.exec();
    // Stays false although the check connected once; no OK went through.
    EXPECT_FALSE(page.blnIsConnected);
    EXPECT_EQ(
        t.prompter.texts(),
        (QStringList{"Connect success, You can carry out next step!",
                     "Cannot connect with the appointed server ! Please ensure that the info is right."}));
    EXPECT_EQ(t.prompter.shown[1].caption, "Error!");
    // A key that was not written reads as an empty string, so this shows that neither the check
    // nor the refused OK stored the server.
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "ConnectSet", "ServerName"), "");
}

namespace {

// Points the terminal at the cluster with TLS, its Program.ini trusting the unrelated CA.
void trustTheWrongCa(TerminalContext& ctx) {
    const ServerConnInfo info = PgSslCluster::Info();
    WriteIniValue(ctx.IniFilePath, "ConnectSet", "ServerName", info.serverName());
    WriteIniValue(ctx.IniFilePath, "ConnectSet", "DBAName", info.user);
    WriteIniValue(ctx.IniFilePath, "ConnectSet", "DBAPSW", ScramblePassword(info.password));
    const QString settings = ctx.SysFilePath("Program.ini");
    // verify-full makes the client check the certificate's chain against the given root and also
    // the host name, so an unrelated root refuses the connection.
    WriteIniValue(settings, "Program", "ServerSslMode", "verify-full");
    WriteIniValue(settings, "Program", "ServerSslRootCert", PgSslCluster::WrongCaPath());
    // SetHome runs again on the same folder once Program.ini has been written; the TLS settings
    // are afterwards read from ctx.Settings.
    ctx.SetHome(ctx.HomeDir);
}

// The fixed start of the explanation. The path of the root certificate and a closing bracket come
// next.
const QString unverified =
    QStringLiteral("The server's certificate could not be verified: check ServerSslRootCert (");

} // namespace

// A certificate failure gives two boxes: first the reason, then the same off-net question as for a
// server that cannot be reached. The answer No ends the start.
TEST(Startup, LinkedNetStartSaysWhenTheCertificateFailedThenOffersOffNet) {
    REQUIRE_PGSSL();
    TerminalFixture t(true, false);
    trustTheWrongCa(*t.ctx);
    t.prompter.answers = {Answer::No};
    ModalScript script;
    script.on("TfrmLoginOptions", [](QWidget* d) { S::key(d, Qt::Key_F4); });
    TfrmMain menu(*t.ctx);
    EXPECT_FALSE(menu.IniMain());
    EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
    ASSERT_EQ(t.prompter.shown.size(), 2) << t.prompter.texts().join("|").toStdString();
    EXPECT_EQ(t.prompter.shown[0].text,
              TlsFailureExplanation(t.ctx->ServerOpenError, ServerTls::Of(t.ctx->Settings),
                                    t.ctx->SysFilePath("Program.ini")));
    // The comparison above uses the product's own function for the expected text, so it would also
    // hold if that text were wrong. These fixed pieces pin down the path and the reason.
    EXPECT_TRUE(t.prompter.shown[0].text.startsWith(unverified + PgSslCluster::WrongCaPath() + ")"));
    EXPECT_TRUE(t.prompter.shown[0].text.contains("certificate verify failed"));
    EXPECT_EQ(t.prompter.shown[0].caption, "Error");
    EXPECT_TRUE(t.prompter.shown[1].text.startsWith(
        "Can not connect with the server! You can use the [off-net sale]"));
    EXPECT_TRUE(t.prompter.shown[1].yesNo);
}

TEST(Startup, ConnectionPageSaysWhenTheCertificateFailed) {
    REQUIRE_PGSSL();
    TerminalFixture t(false, false);
    trustTheWrongCa(*t.ctx);
    const ServerConnInfo info = PgSslCluster::Info();
    // Clears the name written by trustTheWrongCa. The last check of this test can then read an
    // empty value as proof that the page stored nothing.
    WriteIniValue(t.ctx->IniFilePath, "ConnectSet", "ServerName", "");
    ModalScript script;
    script.on("TfrmConnectToServer", [&](QWidget* d) {
        S::type(d, "suiSerName", info.serverName());
        S::type(d, "suiSaName", info.user);
        S::type(d, "suiSAPasssword", info.password);
        S::click(d, "suibtCheckSave");
        S::click(d, "suibtSave");
        EXPECT_TRUE(d->isVisible()); // refused: nothing stored, the page stays
        S::click(d, "suibtCancel");
    });
    TfrmConnectToServer page(*t.ctx, TfrmConnectToServer::ConnectionPage);
    page.exec();
    EXPECT_FALSE(page.blnIsConnected);
    const QString cannot =
        QStringLiteral("Cannot connect with the appointed server ! Please ensure that the info is right.");
    const QStringList texts = t.prompter.texts();
    ASSERT_EQ(texts.size(), 4) << texts.join("|").toStdString();
    // The boxes come in pairs: 0 and 1 from the check button, 2 and 3 from OK. The first of each
    // pair is the general refusal with caption "Error!", the second the certificate explanation
    // with caption "Error".
    for (int i : {0, 2}) {
        EXPECT_EQ(texts[i], cannot);
        EXPECT_EQ(t.prompter.shown[i].caption, "Error!");
        EXPECT_TRUE(texts[i + 1].startsWith(unverified)) << texts[i + 1].toStdString();
        EXPECT_EQ(t.prompter.shown[i + 1].caption, "Error");
    }
    EXPECT_TRUE(texts[1].contains("certificate verify failed")) << texts[1].toStdString();
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "ConnectSet", "ServerName"), "");
}

TEST(Startup, ShopTakenByAnotherTerminalMeanwhileIsRefused) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Race", true, true);
    {
        TerminalFixture t; // registration runs with the local database open
        // The dialog lists the shops from the server, so the connection has to be there before it
        // is built.
        ASSERT_TRUE(ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user,
                                  PgCluster::Info().password));
        // One reply for each press of Ok: the first is declined, the second is confirmed but the
        // shop has gone, the third takes S002.
        t.prompter.answers = {Answer::No, Answer::Yes, Answer::Yes};
        ModalScript script;
        script.on("TfrmSelectShop", [&](QWidget* d) {
            auto* shops = S::child<QComboBox>(d, "suiCmbShop");
            // Both shops of the book, S001 and S002, are free at first.
            EXPECT_EQ(shops->count(), 2);
            S::click(d, "suibtOk"); // answered No: stays with the same selection
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(shops->currentData().toString(), "S001");
            // Another terminal registers S001 before this one confirms.
            ExecOrThrow(t.ctx->dm.conServer(), "UPDATE QTShop SET IsRegist = 1 WHERE ShopNo = 'S001'");
            S::click(d, "suibtOk");
            EXPECT_EQ(shops->count(), 1); // the list was refreshed
            EXPECT_EQ(shops->currentData().toString(), "S002");
            S::click(d, "suibtOk");
        });
        TfrmSelectShop dialog(*t.ctx);
        dialog.exec();
        EXPECT_TRUE(dialog.blnSelect);
        EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "ShopNo"), "S002");
        // The warehouse has to change together with the shop; ST01 here would be left from the
        // refused choice.
        EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "StoreNo"), "ST02");
        // In order: the question for S001, the question again, the refusal, the question for S002.
        // The refusal is therefore at index 2.
        ASSERT_EQ(t.prompter.shown.size(), 4);
        EXPECT_TRUE(t.prompter.shown[2].text.contains("has just been chosen by another pos machine"));
    }
    PgCluster::DropDatabase(book);
}

TEST(Startup, FailuresOfTheConnectionPageAndTheShopChoiceShowTheErrorBoxWithTheReason) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("ShopFail", true, true);
    {
        TerminalFixture t;
        // Checks that exactly one box came up and that a reason follows its fixed start, then
        // empties the list so the next step counts from zero. A failed ASSERT leaves only this
        // lambda, not the test.
        const auto onlyBox = [&](const QString& start) {
            ASSERT_EQ(t.prompter.shown.size(), 1) << t.prompter.texts().join("|").toStdString();
            EXPECT_EQ(t.prompter.shown[0].caption, "Error!");
            EXPECT_TRUE(t.prompter.shown[0].text.startsWith(start)) << t.prompter.shown[0].text.toStdString();
            EXPECT_GT(t.prompter.shown[0].text.size(), start.size()); // the reason follows
            t.prompter.shown.clear();
        };
        // The connection page: the server answers, the settings file cannot be written.
        const ServerConnInfo info = PgCluster::Info();
        const QString realIni = t.ctx->IniFilePath;
        // A folder stands where the settings file should be, so writing fails even for a user whom
        // file permissions would not stop.
        t.ctx->IniFilePath = t.dir.filePath("a-folder");
        ASSERT_TRUE(QDir().mkpath(t.ctx->IniFilePath));
        ModalScript script;
        script.on("TfrmConnectToServer", [&](QWidget* d) {
            S::type(d, "suiSerName", info.serverName());
            S::type(d, "suiSaName", info.user);
            S::type(d, "suiSAPasssword", info.password);
            S::click(d, "suibtSave");
            // The server answered but nothing could be saved, so OK must not close the page.
            EXPECT_TRUE(d->isVisible());
            S::click(d, "suibtCancel");
        });
        TfrmConnectToServer page(*t.ctx, TfrmConnectToServer::ConnectionPage);
        page.exec();
        EXPECT_FALSE(page.blnIsConnected);
        onlyBox("Saving the server settings has failed! Reason: ");

        // The shop choice: the confirmed shop cannot be registered, then the list cannot be read.
        ASSERT_TRUE(ConnectServer(*t.ctx, PgCluster::ServerName(), info.user, info.password));
        // The settings path still points at the folder, so the confirmed shop fails while its
        // number is being written and the dialog stays open.
        t.prompter.answers = {Answer::Yes};
        script.on("TfrmSelectShop", [&](QWidget* d) {
            S::click(d, "suibtOk");
            EXPECT_TRUE(d->isVisible());
            S::click(d, "suibtCancel");
        });
        TfrmSelectShop choice(*t.ctx);
        choice.exec();
        EXPECT_FALSE(choice.blnSelect);
        ASSERT_EQ(t.prompter.shown.size(), 2) << t.prompter.texts().join("|").toStdString();
        // The confirmation question is recorded as well; without it exactly one box is left for
        // onlyBox.
        t.prompter.shown.removeFirst(); // the question
        onlyBox("Choosing the shop has failed! Reason: ");

        // With the real path back, the renamed table is the only thing left that can fail.
        t.ctx->IniFilePath = realIni;
        ExecOrThrow(t.ctx->dm.conServer(), "ALTER TABLE QTShop RENAME TO QTShopGone");
        // Reading the shops fails without any press of Ok, so the handler just closes the dialog.
        script.on("TfrmSelectShop", [&](QWidget* d) { S::click(d, "suibtCancel"); });
        TfrmSelectShop unreadable(*t.ctx);
        unreadable.exec();
        onlyBox("Reading the shops has failed! Reason: ");
        // One script serves all three dialogs; this shows that each of them opened and used its
        // handler.
        EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    }
    PgCluster::DropDatabase(book);
}

// RegisterShop changes two places, the terminal's file and the shop's flag on the server. Three
// attempts with the same choice check that a failure on either side leaves both as they were.
TEST(Startup, ShopIsTakenOnTheServerOnlyWhenTheTerminalsFileWasWritten) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Register", true, true);
    {
        TerminalFixture t; // registration runs with the local database open
        ASSERT_TRUE(ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user,
                                  PgCluster::Info().password));
        // Asks the server anew at each call, so it shows the flag as it stands after each attempt.
        auto registered = [&] {
            return RecordSet::Open(t.ctx->dm.conServer(), "SELECT IsRegist FROM QTShop WHERE ShopNo = 'S001'")
                .value(0, 0)
                .toInt();
        };
        const ShopChoice shop = ReadShopChoice(*t.ctx, "S001");

        // A file that cannot be written: the shop stays free.
        const QString realIni = t.ctx->IniFilePath;
        t.ctx->IniFilePath = t.dir.filePath("a-folder");
        ASSERT_TRUE(QDir().mkpath(t.ctx->IniFilePath));
        // An unwritable file is an exception, while a shop taken by another terminal is a plain
        // false below. Callers have to handle both.
        EXPECT_THROW(RegisterShop(*t.ctx, shop), Failure);
        EXPECT_EQ(registered(), 0);

        // The server refuses (another terminal took it): the file goes back to what it held.
        t.ctx->IniFilePath = realIni;
        // A recognisable earlier value, to tell a file put back from one merely emptied.
        WriteIniValue(realIni, "SysSet", "ShopNo", "S-old");
        ExecOrThrow(t.ctx->dm.conServer(), "UPDATE QTShop SET IsRegist = 1 WHERE ShopNo = 'S001'");
        EXPECT_FALSE(RegisterShop(*t.ctx, shop));
        EXPECT_EQ(ReadIniValue(realIni, "SysSet", "ShopNo"), "S-old");
        // There was no StoreNo before the attempt, so putting the file back leaves it empty here
        // while ShopNo returns to S-old.
        EXPECT_EQ(ReadIniValue(realIni, "SysSet", "StoreNo"), "");

        ExecOrThrow(t.ctx->dm.conServer(), "UPDATE QTShop SET IsRegist = 0 WHERE ShopNo = 'S001'");
        EXPECT_TRUE(RegisterShop(*t.ctx, shop));
        EXPECT_EQ(registered(), 1);
        EXPECT_EQ(ReadIniValue(realIni, "SysSet", "ShopNo"), "S001");
    }
    PgCluster::DropDatabase(book);
}

TEST(Startup, EmptyServerOptionsMeanWhatEmptyKeysMean) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Options", true, true);
    {
        TerminalFixture t(false, false);
        ASSERT_TRUE(ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user,
                                  PgCluster::Info().password));
        // Set by hand, because no start runs here to choose the mode.
        t.ctx->Mode = WorkMode::LinkedNet;
        ExecOrThrow(t.ctx->dm.conServer(), "UPDATE QTSysSet SET AmountPoint = NULL, PerJFAmount = NULL");
        InitShopSysSet(*t.ctx);
        // A NULL column falls back to the default, 3 and 1 here, while the settings file gets an
        // empty value and not the default itself.
        EXPECT_EQ(t.ctx->ShopOpts.AmountPoint, 3);
        EXPECT_EQ(t.ctx->ShopOpts.PerJFAmount, 1);
        EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "Options", "AmountPoint"), "");

        ExecOrThrow(
            t.ctx->dm.conServer(),
            "UPDATE QTSysSet SET AmountPoint = 2, PerJFAmount = 2.5, SPNotDiscount = '0', Voucher = '01'");
        // Remembered before the call: SPNotDiscount reaches the file at once, but the flag in
        // memory must keep this value until the next start.
        const bool promoEarned = t.ctx->ShopOpts.PromoLinesEarnPoints;
        InitShopSysSet(*t.ctx);
        EXPECT_EQ(t.ctx->ShopOpts.AmountPoint, 2);
        EXPECT_EQ(t.ctx->ShopOpts.PerJFAmount, 2.5);
        EXPECT_TRUE(t.ctx->ShopOpts.VoucherAllowed); // the column as an integer is 1
        // The points flags follow the server from the next start on.
        EXPECT_EQ(t.ctx->ShopOpts.PromoLinesEarnPoints, promoEarned);
        EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "Options", "SPNotDiscount"), "0");

        ExecOrThrow(t.ctx->dm.conServer(), "DELETE FROM QTSysSet"); // no row at all: as empty values
        InitShopSysSet(*t.ctx);
        // The options held 2 and 2.5 before this call, so 3 and 1 show that a missing row resets
        // them and does not leave the old values.
        EXPECT_EQ(t.ctx->ShopOpts.AmountPoint, 3);
        EXPECT_EQ(t.ctx->ShopOpts.PerJFAmount, 1);
    }
    PgCluster::DropDatabase(book);
}

TEST(Startup, NoFreeShopAsksToChoose) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Full", true, true);
    {
        TerminalFixture t(false, false);
        ASSERT_TRUE(ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user,
                                  PgCluster::Info().password));
        // With every shop registered the list is empty. Enter then asks for a choice and leaves
        // the dialog open, which is why the handler still has to press Cancel.
        ExecOrThrow(t.ctx->dm.conServer(), "UPDATE QTShop SET IsRegist = 1");
        ModalScript script;
        script.on("TfrmSelectShop", [](QWidget* d) {
            S::key(d, Qt::Key_Return); // Enter in the list is Ok
            S::click(d, "suibtCancel");
        });
        TfrmSelectShop dialog(*t.ctx);
        dialog.exec();
        EXPECT_FALSE(dialog.blnSelect);
        EXPECT_EQ(t.prompter.texts(), QStringList{"Please choose shop!"});
    }
    PgCluster::DropDatabase(book);
}

TEST(Startup, APrefixHeldByAnotherTerminalOfTheShopIsRefused) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Prefix", true, true);
    {
        // Two fixtures in one process stand for two terminals, each with its own folder and local
        // database, on the same server book.
        TerminalFixture first, second;
        for (TerminalFixture* t : {&first, &second}) {
            ASSERT_TRUE(ConnectServer(*t->ctx, PgCluster::ServerName(), PgCluster::Info().user,
                                      PgCluster::Info().password));
            ExecOrThrow(t->ctx->dm.conClient(),
                        "UPDATE QTBill SET PreNo = 'XSSAME' WHERE BillName = 'SaleOrder'");
        }
        // The first terminal holds the prefix in S001 (its start or registration took it).
        ClaimBillPrefix(*first.ctx, "S001");
        EXPECT_NO_THROW(ClaimBillPrefix(*first.ctx, "S001")); // its own: taken again at every start

        // The second cannot register the shop with it: the shop and its file stay as they were.
        const ShopChoice shop = ReadShopChoice(*second.ctx, "S001");
        // Written out instead of EXPECT_THROW because the message is checked too.
        try {
            RegisterShop(*second.ctx, shop);
            ADD_FAILURE() << "registered with a prefix of another terminal";
        } catch (const Failure& e) {
            EXPECT_TRUE(
                e.message().startsWith("The bill number prefix [XSSAME] is used by another pos machine"))
                << e.message().toStdString();
        }
        // The prefix is refused as part of the registration, so the shop must not stay marked as
        // taken by a terminal that could not use it.
        EXPECT_EQ(
            RecordSet::Open(second.ctx->dm.conServer(), "SELECT IsRegist FROM QTShop WHERE ShopNo = 'S001'")
                .value(0, 0)
                .toInt(),
            0);
        EXPECT_EQ(ReadIniValue(second.ctx->IniFilePath, "SysSet", "ShopNo"), "");
        // In another shop the prefix is free; with its own prefix the second terminal registers.
        EXPECT_NO_THROW(ClaimBillPrefix(*second.ctx, "S002"));
        ExecOrThrow(second.ctx->dm.conClient(),
                    "UPDATE QTBill SET PreNo = 'XSOWN' WHERE BillName = 'SaleOrder'");
        // The same ShopChoice works after the refusal; only the local prefix had to change.
        EXPECT_TRUE(RegisterShop(*second.ctx, shop));
    }
    PgCluster::DropDatabase(book);
}

namespace {

// A lock file as a program left it that died while holding it: Qt's own contents, with the
// number of a process that has ended.
void leaveDeadProgramsLock(const QString& path) {
    QByteArray contents;
    {
        // A real lock is taken to get the contents in Qt's own format, and read while it is held,
        // since releasing it at the end of the block removes the file. The file is then written
        // again by hand.
        QLockFile real(path);
        ASSERT_TRUE(real.tryLock(0));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents = file.readAll();
    }
    QProcess gone;
    // "true" exits at once. Its number is read before waitForFinished, as QProcess reports 0 once
    // the process has ended, and the wait makes sure that it is really gone.
    gone.start("true", {});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    QList<QByteArray> lines = contents.split('\n');
    // Qt keeps the process number in the first line. The other lines stay, so the lock still looks
    // as if made by this application on this machine.
    lines[0] = QByteArray::number(pid);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines.join('\n'));
}

// Another program on a folder that exists already, without the setup of a TerminalFixture. The
// context points at the prompter, which is declared first so that it is destroyed last.
struct SecondProgram {
    ScriptedPrompter prompter;
    TerminalContext ctx;
    explicit SecondProgram(const QString& home) {
        ctx.prompter = &prompter;
        ctx.SetHome(home);
    }
};

} // namespace

TEST(TerminalLock, OneProgramPerTerminalFolder) {
    TerminalFixture t(true, false);
    const QString path = t.ctx->SysFilePath("Tavix.lock");
    // The lock lasts as long as the returned object, so the test keeps it to play the running
    // program.
    std::unique_ptr<QLockFile> first = LockTerminalFolder(*t.ctx);
    ASSERT_TRUE(first);
    EXPECT_TRUE(t.prompter.shown.isEmpty());
    EXPECT_TRUE(QFile::exists(path));

    SecondProgram second(t.dir.path());
    EXPECT_EQ(LockTerminalFolder(second.ctx), nullptr);
    ASSERT_EQ(second.prompter.shown.size(), 1);
    const Message& refusal = second.prompter.shown[0];
    // Both programs live in this test process, so the holder named in the message is the test's
    // own process number.
    EXPECT_TRUE(refusal.text.startsWith(
        QString("Another program (process %1 on ").arg(QCoreApplication::applicationPid())))
        << refusal.text.toStdString();
    EXPECT_TRUE(refusal.text.endsWith(
        QString(") is working on this pos machine's folder %1! Only one program may run on it at a time.")
            .arg(QDir::toNativeSeparators(t.dir.path()))))
        << refusal.text.toStdString();
    EXPECT_EQ(refusal.icon, MessageIcon::Error);

    // However long the first program has run.
    {
        // QLockFile can treat a lock as stale by the age of its file, after 30 seconds by default.
        // Setting the file two days back shows that age alone does not free the folder while its
        // holder runs.
        QFile lock(path);
        ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            lock.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(LockTerminalFolder(second.ctx), nullptr);

    first.reset(); // the first program ends
    EXPECT_FALSE(QFile::exists(path));
    // The result is a temporary, so this lock is released again at the end of the statement.
    EXPECT_NE(LockTerminalFolder(second.ctx), nullptr);
}

TEST(TerminalLock, LockOfAProgramThatDiedIsTakenOver) {
    TerminalFixture t(true, false);
    const QString path = t.ctx->SysFilePath("Tavix.lock");
    leaveDeadProgramsLock(path);
    ASSERT_TRUE(QFile::exists(path));
    std::unique_ptr<QLockFile> lock = LockTerminalFolder(*t.ctx);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(t.prompter.shown.isEmpty());
    qint64 pid = 0;
    QString host, program;
    // Reads the holder back from the file: the dead program's number must have been replaced by
    // this process's own.
    ASSERT_TRUE(lock->getLockInfo(&pid, &host, &program));
    EXPECT_EQ(pid, QCoreApplication::applicationPid());
}

// The home folder does not exist, so neither does its SysFile folder and no lock file can be made.
// This must be told apart from a lock held by someone else, hence the different message.
TEST(TerminalLock, FolderWithoutSysFileCannotBeLocked) {
    QTemporaryDir empty;
    SecondProgram program(empty.filePath("gone"));
    EXPECT_EQ(LockTerminalFolder(program.ctx), nullptr);
    EXPECT_EQ(program.prompter.texts(),
              QStringList{QString("The lock file %1 cannot be made! The program ends.")
                              .arg(QDir::toNativeSeparators(empty.filePath("gone/SysFile/Tavix.lock")))});
}

// The start-up takes the lock before it asks anything; the menu holds it until it is gone.
TEST(TerminalLock, SecondProgramEndsAtTheStart) {
    // The fixture already has a menu running on the folder, so the lock is held before the second
    // program starts.
    MenuFixture t;
    SecondProgram second(t.dir.path());
    // Has no handlers, so a dialog opened by the second program would be listed as unexpected.
    ModalScript none; // not even the work mode is asked
    {
        TfrmMain menu(second.ctx);
        EXPECT_FALSE(menu.IniMain());
    }
    EXPECT_TRUE(none.unexpected.isEmpty()) << none.unexpected.join(",").toStdString();
    ASSERT_EQ(second.prompter.shown.size(), 1);
    EXPECT_TRUE(second.prompter.shown[0].text.startsWith("Another program (process "));

    // The menu goes first because it holds the lock. A new context on the same folder then starts
    // as a program launched again would, and succeeds only if the lock was let go.
    t.menu.reset(); // the first program ends: the folder is free again
    t.ctx = std::make_unique<TerminalContext>();
    t.ctx->prompter = &t.prompter;
    t.ctx->SetHome(t.dir.path());
    EXPECT_NO_THROW(t.start());
}

// At a linked-net start the bills kept here go up before the download: a card they debited comes
// down with the debit, also when head office changed the card meanwhile.
TEST(Startup, ALinkedNetStartUploadsBeforeItDownloads) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Demo", true, true);
    {
        TerminalFixture t(true);
        writeConnectSet(*t.ctx);
        // Shop, cashier and shift are set up by hand, so a bill can be saved before any start
        // runs.
        InitShopInfo(*t.ctx);
        t.ctx->LoginCashier = {"1111000001", "001", "Solvad"};
        ASSERT_TRUE(TakeOverShift(*t.ctx, 100));
        // Rung up off-net: 30 of water, 10 of it on the stored-value card 80000003.
        SaleBill bill;
        OpenSaleBill(*t.ctx, bill);
        ASSERT_TRUE(SetdtsMainValue(*t.ctx, bill));
        RecordSet card;
        // The card is found and made current before the goods are scanned and the totals
        // calculated, so the bill is worked out as a card sale.
        FindCard(*t.ctx, "80000003", card);
        MakeCardCurrent(*t.ctx, card);
        bill.dtsMain.setValue(0, "CardCode", "80000003");
        ScriptedChooser chooser;
        int serialNo = 1;
        ScanGoods(*t.ctx, "6901234567892", serialNo, bill, 100, 30, 1, chooser);
        CalcBillTotals(*t.ctx, bill);
        // 10 from the card and 20 in cash make up the 30 of the bill.
        bill.dtsMain.setValue(0, "CardAmount", 10);
        bill.dtsMain.setValue(0, "CashAmount", 20);
        ASSERT_TRUE(SavePosBill(*t.ctx, bill.dtsMain, bill.dtsDetail, true));
        const QString orderNo = bill.dtsMain.value(0, "OrderNo").toString();
        t.ctx->ResetBillState();

        TemporaryServerConnection server(bookLogin(book));
        const auto cardOn = [](const QSqlDatabase& db, const char* column) {
            return RecordSet::Open(db,
                                   QString("SELECT %1 FROM QTCards WHERE CardsCode = '80000003'").arg(column))
                .value(0, 0);
        };
        const double balance = cardOn(openBook(server), "Amount").toDouble();
        // Only the terminal knows of the debit so far: its copy is 10 lower than the server's. The
        // checks after the start are measured against this balance.
        ASSERT_DOUBLE_EQ(cardOn(t.ctx->dm.conClient(), "Amount").toDouble(), balance - 10);
        // Changes the same card on the server, so the download has a reason to bring the row down.
        // If it ran before the upload, the row would carry the full balance and wipe out the 10
        // debited here.
        ExecOrThrow(server.db(), "UPDATE QTCards SET HolderNAme = 'Cai Wen-Li' WHERE CardsCode = '80000003'");

        ModalScript script;
        script.on("TfrmLoginOptions", [](QWidget* d) { S::click(d, "suibtLinked"); });
        TfrmMain menu(*t.ctx);
        ASSERT_TRUE(menu.IniMain()) << t.prompter.texts().join("|").toStdString();
        const qsizetype upload = t.prompter.busyTexts.indexOf(
            "Up-sending local data to server, Please wait... \r\n Total: (1)Pos Bill,(0)Shift msg");
        const qsizetype download = t.prompter.busyTexts.indexOf(DownloadStartText);
        // indexOf gives -1 for a text that never came. Without this check a missing upload would
        // still count as earlier than the download.
        ASSERT_GE(upload, 0) << t.prompter.busyTexts.join("|").toStdString();
        EXPECT_GT(download, upload);
        EXPECT_EQ(
            RecordSet::Open(server.db(), "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo = ?", {orderNo})
                .value(0, 0),
            1);
        // The bill has moved: it is on the server exactly once and no longer kept here, so the
        // next start cannot send it again.
        EXPECT_EQ(
            RecordSet::Open(t.ctx->dm.conClient(), "SELECT COUNT(*) FROM QTSaleOrder").value(0, 0).toInt(),
            0);
        EXPECT_DOUBLE_EQ(cardOn(server.db(), "Amount").toDouble(), balance - 10);
        EXPECT_DOUBLE_EQ(cardOn(t.ctx->dm.conClient(), "Amount").toDouble(), balance - 10);
        // The new name proves that the row really came down, so the balance above is the server's
        // figure and not just the old local one.
        EXPECT_EQ(cardOn(t.ctx->dm.conClient(), "HolderNAme").toString(), "Cai Wen-Li");
    }
    PgCluster::DropDatabase(book);
}

// A till's numbers are its stem (prefix and shop code) and digits: another stem clashes when it is
// the same or goes on from it in digits only.
TEST(BillPrefix, StemsClashWhenOneGoesOnFromTheOtherInDigitsOnly) {
    REQUIRE_PG();
    const QString book = PgCluster::CreateBook("Stems", false);
    const ServerConnInfo info = PgCluster::Info();
    // StemsClash is a function in the book's database, so a plain connection is enough and no
    // terminal is set up.
    TemporaryServerConnection server(ServerLogin{info.serverName(), info.user, info.password, book, 10, 0});
    ASSERT_TRUE(server.open());
    struct Case {
        const char *stem, *other;
        bool clash;
    };
    // XS3120 is XS312 and one more digit, so the two clash whichever is given first, and an empty
    // stem clashes with 012 for the same reason. XS312A goes on with a letter, where numbers drawn
    // from XS312 have digits. XS31012 and XS312 part at the fifth character, 0 against 2.
    for (const Case& c :
         {Case{"XS312", "XS312", true}, // prefix XS3 in shop 12, prefix XS31 in shop 2
          Case{"XS312", "XS3120", true}, Case{"XS3120", "XS312", true}, Case{"XS31", "XS31012", true},
          Case{"", "012", true}, Case{"XS312", "XS313", false}, Case{"XS312", "XS312A", false},
          Case{"XS3A12", "XS312", false}, Case{"XS31012", "XS312", false}, Case{"XSAB", "JBAB", false}})
        EXPECT_EQ(RecordSet::Open(server.db(), "SELECT StemsClash(?, ?)", {QString(c.stem), QString(c.other)})
                      .value(0, 0)
                      .toBool(),
                  c.clash)
            << c.stem << " " << c.other;
    PgCluster::DropDatabase(book);
}

namespace {

// An account book with shops whose codes make clashing stems, and two terminals on it.
struct ChainPrefixes {
    QString book;
    std::unique_ptr<TerminalFixture> first, second;
    ChainPrefixes() {
        PgCluster::ClearAccountInfo();
        book = PgCluster::CreateBook("Prefix", true, true);
        first = std::make_unique<TerminalFixture>();
        second = std::make_unique<TerminalFixture>();
        // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor,
        // so a failed connection throws and ends the test.
        for (TerminalFixture* t : {first.get(), second.get()})
            if (!ConnectServer(*t->ctx, PgCluster::ServerName(), PgCluster::Info().user,
                               PgCluster::Info().password))
                throw std::runtime_error("no server");
        // The codes are picked for their stems: XS3 with 12 gives XS312, as does XS31 with 2; XS31
        // with 20 gives XS3120, and XS3 with 1 gives XS31.
        ExecOrThrow(
            first->ctx->dm.conServer(),
            "INSERT INTO QTShop(ShopNo, ShopCode, ShopName, StoreNo) VALUES ('S12', '12', 'Twelve', "
            "'ST01'), ('S2', '2', 'Two', 'ST01'), ('S20', '20', 'Twenty', 'ST01'), ('S1', '1', 'One', "
            "'ST01')");
        setPrefix(*first, "XS3");
    }
    // The terminals are destroyed by hand because members would otherwise go only after this body,
    // leaving their connections open while the book is dropped.
    ~ChainPrefixes() {
        first.reset();
        second.reset();
        PgCluster::DropDatabase(book);
    }
    static void setPrefix(TerminalFixture& t, const QString& preNo) {
        ExecOrThrow(t.ctx->dm.conClient(), "UPDATE QTBill SET PreNo = ? WHERE BillName = 'SaleOrder'",
                    {preNo});
    }
    // Counts over all shops, so a claim left under any shop number shows up.
    int claims(const QString& terminalId) const {
        return RecordSet::Open(first->ctx->dm.conServer(),
                               "SELECT COUNT(*) FROM QTTerminalPrefix WHERE TerminalId = ?", {terminalId})
            .value(0, 0)
            .toInt();
    }
};

} // namespace

// Shop "12" with prefix XS3 and shop "2" with prefix XS31 draw the same numbers: once one holds its
// prefix, the other cannot claim, nor can any stem that goes on from another in digits.
TEST(Startup, PrefixesAreClaimedChainWideSoNoTwoTillsDrawTheSameNumber) {
    REQUIRE_PG();
    ChainPrefixes c;
    TerminalContext& first = *c.first->ctx;
    TerminalContext& second = *c.second->ctx;
    // The clash itself: on the same day both draw the same number.
    ChainPrefixes::setPrefix(*c.second, "XS31");
    // The shop codes are set directly, as no start has loaded a shop into these contexts.
    first.TerminalShop.ShopCode = "12";
    second.TerminalShop.ShopCode = "2";
    // Everything below rests on this: if the two numbers differed, there would be no clash to
    // prevent.
    ASSERT_EQ(NextBillNo(first, "SaleOrder"), NextBillNo(second, "SaleOrder"));

    ClaimBillPrefix(first, "S12");
    struct Case {
        const char *preNo, *shopNo;
        bool refused;
    };
    for (const Case& k : {Case{"XS31", "S2", true},    // XS312: the same stem
                          Case{"XS31", "S20", true},   // XS3120 goes on from XS312 in digits
                          Case{"XS3", "S1", true},     // XS31: XS312 goes on from it in digits
                          Case{"XS3A", "S12", false},  // XS3A12 parts from XS312 at the A
                          Case{"XS31", "S001", false}, // XS31012 parts from XS312 at the 0
                          Case{"XS3", "S002", false}}) {
        SCOPED_TRACE(std::string(k.preNo) + " in " + k.shopNo);
        ChainPrefixes::setPrefix(*c.second, k.preNo);
        if (k.refused) {
            try {
                ClaimBillPrefix(second, k.shopNo);
                ADD_FAILURE() << "claimed";
            } catch (const Failure& e) {
                EXPECT_EQ(e.message(),
                          QString("The bill number prefix [%1] of shop [%2] can draw the same numbers "
                                  "as the prefix [XS3] of shop [S12] of another pos machine! Give this "
                                  "pos machine its own prefix (tavixpos-admin init-local --prefix).")
                              .arg(k.preNo, k.shopNo));
            }
            // A refused claim must leave no row behind, or it would block other terminals.
            EXPECT_EQ(c.claims(TerminalId(second)), 0);
        } else {
            EXPECT_NO_THROW(ClaimBillPrefix(second, k.shopNo));
            EXPECT_EQ(c.claims(TerminalId(second)), 1);
            // Removes the claims of both terminals, then takes the first one's again, so each case
            // starts with XS3 in S12 as the only claim.
            ExecOrThrow(second.dm.conServer(), "DELETE FROM QTTerminalPrefix");
            ClaimBillPrefix(first, "S12");
        }
    }

    // Claims made before stay valid for their terminals, clashing or not; a new one is still refused.
    ExecOrThrow(second.dm.conServer(),
                "INSERT INTO QTTerminalPrefix(ShopNo, PreNo, TerminalId) VALUES('S2', 'XS31', ?)",
                {TerminalId(second)});
    // The row above was inserted directly, since ClaimBillPrefix would have refused it. Both
    // terminals must still be able to renew what they hold.
    EXPECT_NO_THROW(ClaimBillPrefix(first, "S12"));
    ChainPrefixes::setPrefix(*c.second, "XS31");
    EXPECT_NO_THROW(ClaimBillPrefix(second, "S2"));
    // XS3 in shop 1 gives the stem XS31, and the second terminal's XS312 goes on from it in
    // digits. It is a new claim, so it is refused.
    EXPECT_THROW(ClaimBillPrefix(first, "S1"), Failure);
}

// Two tills claiming clashing prefixes at once: the other till holds the claims table with its new
// claim not yet committed; this till's claim waits for it and is then refused.
TEST(Startup, ClashingClaimsAtOnceCannotBothBeTaken) {
    REQUIRE_PG();
    ChainPrefixes c;
    const QString book = c.book;
    // Tells the main thread that the lock is held and the row inserted. Without it this till might
    // claim first and nothing would have to wait.
    std::promise<void> holding;
    // A plain bool is enough: only the other thread touches it until join, and the main thread
    // reads it after that.
    bool sawWaiter = false;
    std::thread other([&] {
        // The connections are made in the thread that uses them, as Qt requires. The watcher is a
        // second one outside the transaction, because PostgreSQL may keep its activity view
        // unchanged within a transaction and the waiter would not be seen to arrive.
        TemporaryServerConnection claim(bookLogin(book)), watcher(bookLogin(book));
        QSqlDatabase db = openBook(claim);
        openBook(watcher);
        BeginOrThrow(db);
        // EXCLUSIVE mode lets others read the table but not write or lock it for writing, so a
        // claim made meanwhile has to wait for the commit.
        ExecOrThrow(db, "LOCK TABLE QTTerminalPrefix IN EXCLUSIVE MODE");
        ExecOrThrow(db,
                    "INSERT INTO QTTerminalPrefix(ShopNo, PreNo, TerminalId) VALUES('S2', 'XS31', 'other')");
        holding.set_value();
        // Waits until one session of this book is blocked on a lock, polling every 10 ms. After
        // 500 rounds, at least 5 seconds, it gives up, so the commit below still comes and the
        // main thread is not left hanging.
        for (int i = 0; i < 500 && !sawWaiter; ++i) {
            sawWaiter = RecordSet::Open(watcher.db(),
                                        "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = ? AND "
                                        "wait_event_type = 'Lock'",
                                        {book})
                            .value(0, 0)
                            .toInt() == 1;
            QThread::msleep(10);
        }
        CommitOrThrow(db);
    });
    holding.get_future().wait();
    try {
        // Blocks until the other thread commits and then has to see its new row: XS31 in shop 2
        // and XS3 in shop 12 both give XS312.
        ClaimBillPrefix(*c.first->ctx, "S12");
        ADD_FAILURE() << "both claims taken";
    } catch (const Failure& e) {
        EXPECT_TRUE(
            e.message().startsWith("The bill number prefix [XS3] of shop [S12] can draw the same numbers "
                                   "as the prefix [XS31] of shop [S2]"))
            << e.message().toStdString();
    }
    // Comes before sawWaiter is read and before the fixture drops the book, which the thread's
    // connections are using.
    other.join();
    // Proves that the two claims really overlapped. A refusal alone could also come from a claim
    // made after the commit.
    EXPECT_TRUE(sawWaiter);
    EXPECT_EQ(c.claims(TerminalId(*c.first->ctx)), 0);
}
