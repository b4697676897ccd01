/*
 * Runs the till's server connection against a live PostgreSQL cluster: finding the account book
 * marked for the tills, switching between off-net and linked-net, probing, time limits and lost
 * connections. Most tests build a ServerFixture, register a book, connect, and then compare the
 * context's Mode, its conServer and the message boxes the prompter recorded. The cluster is shared
 * between tests, so the fixture clears the registered books first and a test creates its own book
 * only after that. The later tests set a short command limit and tell apart a server that is
 * silent, one that is slow and one that keeps sending.
 */
#include "config/Failure.h"
#include "config/IniFile.h"
#include "config/PasswordScrambler.h"
#include "data/RecordSet.h"
#include "data/ServerAddress.h"
#include "data/ServerWatch.h"
#include "data/Sql.h"
#include "support/Fixtures.h"
#include "support/StoppedServer.h"
#include "terminal/Connections.h"
#include "terminal/RecordHelpers.h"

#include <QElapsedTimer>
#include <QTcpServer>

namespace {

struct ServerFixture : TerminalFixture {
    // Clears the registered books on construction, so a book created before the fixture would no
    // longer be found by the till.
    ServerFixture() : TerminalFixture(false, true) { PgCluster::ClearAccountInfo(); }
    bool connect(const QString& password = PgCluster::Info().password) {
        return ConnectServer(*ctx, PgCluster::ServerName(), PgCluster::Info().user, password);
    }
    // SwitchWorkMode takes server and login from these keys, so they must be written before a
    // switch to linked-net. The password is stored scrambled, not as plain text.
    void writeConnectSet(const QString& server) {
        WriteIniValue(ctx->IniFilePath, "ConnectSet", "ServerName", server);
        WriteIniValue(ctx->IniFilePath, "ConnectSet", "DBAName", PgCluster::Info().user);
        WriteIniValue(ctx->IniFilePath, "ConnectSet", "DBAPSW", ScramblePassword(PgCluster::Info().password));
    }
};

} // namespace

TEST(ServerConnection, ConnectsToTheTillsAccountBookAndMarksDemoBooks) {
    REQUIRE_PG();
    struct Case {
        QString stem;
        bool demo;
    };
    // The demo mark depends on the start of the name and on its case: Demo2013 counts, while
    // demo2013 and MyDemo do not.
    for (const Case& c :
         QList<Case>{{"Demo2013", true}, {"demo2013", false}, {"MyDemo", false}, {"Shop", false}}) {
        ServerFixture t;
        const QString book = PgCluster::CreateBook(c.stem, true);
        ASSERT_TRUE(t.connect()) << c.stem.toStdString();
        EXPECT_EQ(t.ctx->Mode, WorkMode::LinkedNet);
        EXPECT_EQ(t.ctx->DemoData, c.demo) << c.stem.toStdString();
        EXPECT_EQ(t.ctx->dm.conServer().databaseName(), book);
        EXPECT_TRUE(IsServerAlive(t.ctx->dm.conServer()));
        EXPECT_TRUE(t.prompter.busyTexts.contains("Connecting with the server ,please wait..........."));
        // Lets go of the till's connection before its database is dropped; dropping first would
        // cut a session still in use, which IsServerAliveNoticesALostConnection does on purpose.
        t.ctx.reset();
        PgCluster::DropDatabase(book);
    }
}

TEST(ServerConnection, NoTillsAccountBookGivesBothErrorBoxes) {
    REQUIRE_PG();
    ServerFixture t;
    // The false leaves the book unmarked for the tills, so the login succeeds but no book
    // qualifies.
    const QString book = PgCluster::CreateBook("Back", false);
    EXPECT_FALSE(t.connect());
    EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
    // Comparing the whole list also fixes the order, the particular cause before the general
    // message, and rules out a third box.
    EXPECT_EQ(t.prompter.texts(),
              (QStringList{"The POS account book is not found! Set it in the server please!",
                           "Can not get the data of account book!"}));
    for (const Message& m : t.prompter.shown) {
        EXPECT_EQ(m.caption, "Error");
        EXPECT_EQ(m.icon, MessageIcon::Error);
    }
    t.ctx.reset();
    PgCluster::DropDatabase(book);
}

TEST(ServerConnection, RegisteredBookThatCannotBeOpenedGivesBothErrorBoxes) {
    REQUIRE_PG();
    ServerFixture t;
    {
        const ServerConnInfo info = PgCluster::Info();
        // The row goes straight into AccountInfo in msdb, because CreateBook would also make the
        // database. The block ends this connection before the till connects.
        TemporaryServerConnection msdb(
            ServerLogin{info.serverName(), info.user, info.password, "msdb", 10, 0});
        ASSERT_TRUE(msdb.open());
        // The doubled quote is SQL escaping, so the stored name holds a single quote followed by
        // more SQL text. The till has to take all of it as one database name, and the only result
        // is that the book does not open.
        ExecOrThrow(msdb.db(),
                    "INSERT INTO AccountInfo VALUES('X', 'no such book''; DROP TABLE AccountInfo; --', 1)");
    }
    EXPECT_FALSE(t.connect());
    EXPECT_EQ(t.prompter.texts(), (QStringList{"Can not connect with the POS account book!",
                                               "Can not get the data of account book!"}));
    EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
}

TEST(ServerConnection, WrongLoginFailsSilently) {
    REQUIRE_PG();
    ServerFixture t;
    // A refused login ends the attempt before any book is looked up, so neither of the two book
    // messages appears. Telling the user is left to the caller, as SwitchWorkMode does with its
    // hint.
    EXPECT_FALSE(t.connect("wrong password"));
    EXPECT_TRUE(t.prompter.shown.isEmpty());
    EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
}

TEST(ServerConnection, SwitchWorkModeBothWays) {
    REQUIRE_PG();
    ServerFixture t;
    const QString book = PgCluster::CreateBook("Switch", true);
    t.writeConnectSet(PgCluster::ServerName());

    // The call takes no target: it flips whatever mode the context is in, and the fixture starts
    // off-net.
    ASSERT_TRUE(SwitchWorkMode(*t.ctx));
    EXPECT_EQ(t.ctx->Mode, WorkMode::LinkedNet);

    // To off-net never touches the server; back again reconnects from the configuration.
    ASSERT_TRUE(SwitchWorkMode(*t.ctx));
    EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
    // Going off-net only changes the mode; the connection to the book stays open.
    EXPECT_TRUE(t.ctx->dm.conServer().isOpen());

    // conServer is still open on the good server here, so the failure below shows that the switch
    // goes by the configuration and does not settle for the old connection.
    t.writeConnectSet("127.0.0.1:1"); // nothing listens there
    EXPECT_FALSE(SwitchWorkMode(*t.ctx));
    EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
    // Must stop the test when the list is empty, since last() needs at least one element.
    ASSERT_FALSE(t.prompter.shown.isEmpty());
    EXPECT_EQ(t.prompter.shown.last().text,
              " switching to [linked-net sale] has failed,Reason: can not connect with the server!.");
    EXPECT_EQ(t.prompter.shown.last().caption, "Hint");
    t.ctx.reset();
    PgCluster::DropDatabase(book);
}

TEST(ServerConnection, EmptyServerNameTriesThisMachine) {
    REQUIRE_PG();
    ServerFixture t;
    t.writeConnectSet("");
    EXPECT_FALSE(SwitchWorkMode(*t.ctx)); // the cluster listens on another port
    // The host name of the failed attempt stays on conServer, which shows what the empty name was
    // turned into.
    EXPECT_EQ(t.ctx->dm.conServer().hostName(), "localhost");
}

TEST(ServerConnection, TestConnectionProbesWithoutTouchingConServer) {
    REQUIRE_PG();
    ServerFixture t;
    const ServerConnInfo info = PgCluster::Info();
    // The last argument is the database, and an empty one is accepted. The two refusals below
    // change one thing each, the password and then the database, so neither can hide behind the
    // other.
    EXPECT_TRUE(TestServerConnection(*t.ctx, info.serverName(), info.user, info.password, ""));
    EXPECT_TRUE(TestServerConnection(*t.ctx, info.serverName(), info.user, info.password, "msdb"));
    EXPECT_FALSE(TestServerConnection(*t.ctx, info.serverName(), info.user, "nope", ""));
    EXPECT_FALSE(TestServerConnection(*t.ctx, info.serverName(), info.user, info.password, "no_such_db"));
    EXPECT_FALSE(t.ctx->dm.conServer().isOpen());
}

TEST(ServerConnection, UnansweringServerTimesOut) {
    QTcpServer silent; // accepts the connection and never speaks
    // Port 0 lets the system pick a free port, which serverPort() reports below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // The plain TerminalFixture is enough: this test needs no cluster, and ServerFixture would
    // contact it on construction.
    TerminalFixture t;
    t.ctx->Settings.ServerConnectTimeout = 2;
    t.ctx->Settings.TestConnectTimeout = 2;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(ConnectServer(*t.ctx, QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), "sa", "x"));
    EXPECT_FALSE(
        TestServerConnection(*t.ctx, QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), "sa", "x", ""));
    // The bound is in milliseconds and covers both attempts. It is far above the two short limits,
    // so a slow machine still passes, while falling back to a much longer wait does not.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
}

TEST(ServerConnection, IsServerAliveNoticesALostConnection) {
    REQUIRE_PG();
    ServerFixture t;
    const QString book = PgCluster::CreateBook("Alive", true);
    ASSERT_TRUE(t.connect());
    EXPECT_TRUE(IsServerAlive(t.ctx->dm.conServer()));
    PgCluster::DropDatabase(book); // forces the session closed
    // Nothing on the till's side closed the connection, so the loss only shows when the server is
    // asked.
    EXPECT_FALSE(IsServerAlive(t.ctx->dm.conServer()));
}

// A book with a standby lists both servers: the till's connections reach the one that takes
// writes whichever comes first, and a download server list prefers the standby.
TEST(ServerConnection, AListOfServersReachesTheOneThatTakesWrites) {
    REQUIRE_PG();
    const ServerConnInfo info = PgCluster::Info();
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port has to be read before close(), after which serverPort() returns 0.
    const QString nobody = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close(); // nothing answers there now
    const bool standby = qEnvironmentVariableIsSet("TAVIX_TEST_PGSTANDBY_PORT");
    // Without the variable this is an address with no port, so it is used only where standby is
    // true.
    const QString standbyName = "127.0.0.1:" + qEnvironmentVariable("TAVIX_TEST_PGSTANDBY_PORT");
    auto inRecovery = [](const QSqlDatabase& db) {
        return RecordSet::Open(db, "SELECT pg_is_in_recovery()").value(0, 0).toBool();
    };
    // The server that takes writes comes last in each list, so reaching it cannot be the result of
    // simply taking the first entry.
    QStringList lists{nobody + "," + info.serverName()};
    if (standby)
        lists << standbyName + "," + info.serverName();
    for (const QString& list : lists) {
        TemporaryServerConnection till(ServerLogin{list, info.user, info.password, "postgres", 10, 0});
        ASSERT_TRUE(till.open()) << list.toStdString() << ": " << till.errorText().toStdString();
        EXPECT_FALSE(inRecovery(till.db())) << list.toStdString();
    }
    if (!standby)
        return;
    TemporaryServerConnection book(
        ServerLogin{info.serverName(), info.user, info.password, "postgres", 10, 0});
    ASSERT_TRUE(book.open());
    // Here the order is reversed: the writable server comes first, so ending on the standby shows
    // a preference and not the order of the list.
    TemporaryServerConnection download(book.db(), info.serverName() + "," + standbyName);
    ASSERT_TRUE(download.open()) << download.errorText().toStdString();
    EXPECT_TRUE(inRecovery(download.db()));
}

// A server whose processes are stopped keeps the TCP connection up and never answers; the till
// gives the request and the connection up after its own limit and opens a new one.
TEST(ServerConnection, AStoppedServerIsGivenUpAfterTheTillsLimit) {
    REQUIRE_PG();
    ServerFixture t;
    PgCluster::CreateBook("Stopped", true);
    t.ctx->Settings.ServerCommandTimeout = 1;
    ASSERT_TRUE(t.connect());
    // QSqlDatabase copies share one connection, so this handle also sees the connection after it
    // has been reopened below.
    const QSqlDatabase server = t.ctx->dm.conServer();
    EXPECT_FALSE(ServerConnectionLost(server));
    {
        // Stops just the backend that serves this connection. The inner block limits how long it
        // is held, so it is over before the reopening.
        StoppedServer stopped({BackendOf(server)});
        EXPECT_THROW(ExecOrThrow(server, "SELECT 1"), Failure);
        // Had the safety resume fired, the backend could have answered or failed by itself, and
        // the exception would say nothing about the till's limit.
        EXPECT_FALSE(stopped.resumedBySafety());
        EXPECT_TRUE(ServerConnectionLost(server));
        EXPECT_FALSE(IsServerAlive(server));
    }
    ASSERT_TRUE(ReopenServerConnection(*t.ctx, 5));
    EXPECT_FALSE(ServerConnectionLost(server));
    EXPECT_EQ(ExecOrThrow(server, "SELECT 1").next(), true);
}

// A server that still works but takes longer than the limit gets the cancel and answers it: the
// request fails and the connection stays.
TEST(ServerConnection, ASlowRequestIsCancelledAndTheConnectionStays) {
    REQUIRE_PG();
    ServerFixture t;
    PgCluster::CreateBook("Slow", true);
    t.ctx->Settings.ServerCommandTimeout = 1;
    ASSERT_TRUE(t.connect());
    const QSqlDatabase server = t.ctx->dm.conServer();
    ExecOrThrow(server, "SET statement_timeout = 0"); // the server's own limit would answer first
    try {
        // Sleeps far beyond the limit of 1, so the request can only end early by being cancelled.
        ExecOrThrow(server, "SELECT pg_sleep(60)");
        ADD_FAILURE() << "the request was not cancelled";
    } catch (const Failure& e) {
        // The wording comes from the server's reply to the cancel, which shows that it answered
        // and was not just given up.
        EXPECT_TRUE(e.message().contains("cancel")) << e.message().toStdString();
    }
    EXPECT_FALSE(ServerConnectionLost(server));
    EXPECT_TRUE(IsServerAlive(server));
}

// An answer that keeps coming (a long read's rows) is never cut, however long it takes in all.
TEST(ServerConnection, AnAnswerThatKeepsComingIsNotCut) {
    REQUIRE_PG();
    ServerFixture t;
    PgCluster::CreateBook("Streaming", true);
    t.ctx->Settings.ServerCommandTimeout = 1;
    ASSERT_TRUE(t.connect());
    const QSqlDatabase server = t.ctx->dm.conServer();
    ExecOrThrow(server, "SET statement_timeout = 0");
    // About ten seconds of rows, a few every 100 ms: longer than the limit and its grace together.
    const RecordSet rows =
        RecordSet::Open(server, "SELECT repeat('x', 1000), pg_sleep(0.01) FROM generate_series(1, 1000)");
    // The full count shows that the answer was read to its end and not cut short without an error.
    EXPECT_EQ(rows.rowCount(), 1000);
    EXPECT_FALSE(ServerConnectionLost(server));
}
