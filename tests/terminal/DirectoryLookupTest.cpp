/*
 * Checks how a server name typed at the till is turned into a real server, account book and login
 * by way of a directory file fetched over HTTP and the JBUser table in the database that file
 * names. The fixture builds that whole chain on a test cluster, and the tests then enter it either
 * at the bare look-up or through the till's connection calls. Both directories serve the same
 * file, so request counts show which one was asked. The last tests need no database: they take the
 * parsing of the file and the size cap of its fetch on their own.
 */
#include "data/DirectoryLookup.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/ServerAddress.h"
#include "data/ServerTls.h"
#include "data/Sql.h"
#include "support/FailoverPair.h"
#include "support/Fixtures.h"
#include "support/LocalHttpServer.h"
#include "terminal/Connections.h"
#include "terminal/ServerDirectory.h"

namespace {

// The same user and password are written into the directory file, so a hosted name ends up logging
// in with this account.
ServerLogin clusterLogin(const QString& database, const ServerConnInfo& on = PgCluster::Info()) {
    return ServerLogin{on.serverName(), on.user, on.password, database, 10, 0};
}

// Two directories served from loopback, one directory database and one hosted account book, on the
// test cluster or another; the directory files name its server, or the servers given.
struct DirectoryFixture : TerminalFixture {
    LocalHttpServer directoryA, directoryB;
    ServerConnInfo on;
    QString directoryDb = PgCluster::UniqueName("directory");
    QString hostedBook;
    QString ip, ip2;

    explicit DirectoryFixture(const ServerConnInfo& cluster = PgCluster::Info(), const QString& servers = {})
        : on(cluster) {
        ip = servers.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(on.port) : servers;
        ip2 = servers.isEmpty() ? QStringLiteral("localhost:%1").arg(on.port) : servers;
        {
            // The directory database does not exist yet, so it has to be created from a session on
            // another database.
            TemporaryServerConnection admin(clusterLogin("postgres", on));
            admin.open();
            ExecOrThrow(admin.db(), QStringLiteral("CREATE DATABASE \"%1\"").arg(directoryDb));
        }
        PgCluster::ClearAccountInfo(on);
        hostedBook = PgCluster::CreateBook("Hosted", false, false, on);
        TemporaryServerConnection dir(clusterLogin(directoryDb, on));
        dir.open();
        CreateDirectorySchema(dir.db());
        const QString insert = "INSERT INTO JBUser(DnsName, IP, DBName, DBPSW) VALUES(?,?,?,?)";
        // An empty IP with a DBName makes a hosted book: the server comes from the file. DBPSW is
        // what the till must type, while the database login uses the file's own account.
        ExecOrThrow(dir.db(), insert, {"Dulvex.shop12", "", hostedBook, "Shop12-Secret"});
        // The final dot makes this a different key from the row above. With an IP and no DBName it
        // names a shop's own server, and the typed database and login stay as they are.
        ExecOrThrow(dir.db(), insert, {"Dulvex.shop12.", "own-server.example:6543", "", ""});
        ExecOrThrow(dir.db(), insert, {"Tavixlo.shop7", "", hostedBook, "Seven"});

        // The arg call with several values fills all places in one pass, so a percent sign and
        // digit inside a password are not taken for a place.
        const QByteArray xml =
            QStringLiteral("<?xml version=\"1.0\"?><db><ip>%1</ip><ip2>%2</ip2><dbname>%3</dbname>"
                           "<sa>%4</sa><password>%5</password></db>")
                .arg(ip, ip2, directoryDb, on.user, on.password)
                .toUtf8();
        directoryA.body = directoryB.body = xml;
        ctx->Settings.DirectoryAUrl = directoryA.url("/UploadFile/db.xml");
        ctx->Settings.DirectoryBUrl = directoryB.url("/uploadfiles/db.xml");
        ctx->Settings.DirectoryTimeout = 2;
    }
    // The context goes first because PostgreSQL refuses a plain DROP DATABASE while sessions are
    // connected, and the base class would release it only after this body.
    ~DirectoryFixture() {
        ctx.reset();
        PgCluster::DropDatabase(hostedBook, on);
        PgCluster::DropDatabase(directoryDb, on);
    }

    struct Result {
        bool ok;
        QString server, database, login, password;
    };
    // Database, login and password go in as typed and may come back replaced. The fixed values
    // msdb and typed-login therefore show whether the look-up touched them.
    Result resolve(const QString& name, const QString& password) {
        Result r{false, "", "msdb", "typed-login", password};
        r.ok = ResolveDirectoryName(*ctx, name, r.database, r.login, r.password, r.server);
        return r;
    }
};

} // namespace

TEST(DirectoryLookup, ChoosesDirectoryElementAndAccount) {
    REQUIRE_PG();
    DirectoryFixture t;
    const ServerConnInfo info = PgCluster::Info();

    auto hosted = t.resolve("Dulvex.shop12", "Shop12-Secret");
    ASSERT_TRUE(hosted.ok);
    EXPECT_EQ(hosted.server, t.ip);
    EXPECT_EQ(hosted.database, t.hostedBook);
    EXPECT_EQ(hosted.login, info.user);
    EXPECT_EQ(hosted.password, info.password);
    EXPECT_EQ(t.ctx->DirectoryDbName, t.hostedBook);
    EXPECT_EQ(t.directoryA.requests, 1);

    // Ends with the prefix: ip2, looked up without the trailing prefix (its final dot kept).
    auto own = t.resolve("Dulvex.shop12.Dulvex.", "typed");
    ASSERT_TRUE(own.ok);
    EXPECT_EQ(own.server, "own-server.example:6543");
    EXPECT_EQ(own.database, "msdb");
    EXPECT_EQ(own.login, "typed-login");
    EXPECT_EQ(own.password, "typed");
    EXPECT_EQ(t.ctx->DirectoryDbName, "");

    auto second = t.resolve("Tavixlo.shop7", "Seven");
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.server, t.ip);
    EXPECT_EQ(t.directoryB.requests, 1);

    // A name the directory does not list is no failure: it comes back as typed, to be used as the
    // server itself.
    auto unknown = t.resolve("Dulvex.nobody", "x");
    EXPECT_TRUE(unknown.ok);
    EXPECT_EQ(unknown.server, "Dulvex.nobody");

    // No directory prefix at the start: no look-up at all.
    const int before = t.directoryA.requests;
    auto plain = t.resolve("shop12.Dulvex.", "x");
    EXPECT_TRUE(plain.ok);
    EXPECT_EQ(plain.server, "shop12.Dulvex.");
    EXPECT_EQ(t.directoryA.requests, before);
}

TEST(DirectoryLookup, HostedAccountPasswordMustMatchExactly) {
    REQUIRE_PG();
    DirectoryFixture t;
    // Differs from the stored password only in the case of two letters.
    EXPECT_FALSE(t.resolve("Dulvex.shop12", "shop12-secret").ok);
    EXPECT_FALSE(TestServerConnection(*t.ctx, "Dulvex.shop12", "sa", "wrong", ""));
    EXPECT_TRUE(TestServerConnection(*t.ctx, "Dulvex.shop12", "sa", "Shop12-Secret", ""));
}

TEST(DirectoryLookup, ConnectServerReachesTheHostedAccountBook) {
    REQUIRE_PG();
    DirectoryFixture t;
    // The typed login is not checked for a hosted book; the file's account replaces it, so any
    // name gets in with the right password.
    ASSERT_TRUE(ConnectServer(*t.ctx, "Dulvex.shop12", "anyone", "Shop12-Secret"));
    EXPECT_EQ(t.ctx->Mode, WorkMode::LinkedNet);
    EXPECT_EQ(t.ctx->dm.conServer().databaseName(), t.hostedBook);
}

// A directory that names a primary and its standby: the start reaches the hosted book, and msdb
// beside it, on the server that takes writes, past a standby or a server that is gone named first.
TEST(DirectoryLookup, ADirectoryNamingSeveralServersIsReachedOnThePrimary) {
    REQUIRE_FAILOVER_PAIR();
    const FailoverPair pair = FailoverPair::Script();
    for (const QString& named : {pair.StandbyName(), QStringLiteral("127.0.0.1:1")}) {
        const std::string first = named.toStdString();
        DirectoryFixture t(pair.Primary(), named + QLatin1Char(',') + pair.PrimaryName());
        ASSERT_TRUE(ConnectServer(*t.ctx, "Dulvex.shop12", "anyone", "Shop12-Secret"))
            << first << t.prompter.texts().join('\n').toStdString();
        EXPECT_EQ(t.ctx->Mode, WorkMode::LinkedNet) << first;
        const QSqlDatabase server = t.ctx->dm.conServer();
        EXPECT_EQ(server.databaseName(), t.hostedBook) << first;
        EXPECT_FALSE(RecordSet::Open(server, "SELECT pg_is_in_recovery()").value(0, 0).toBool()) << first;
        // A streaming standby holds the same databases, so the book's name alone would not tell
        // the two servers apart.
        EXPECT_EQ(RecordSet::Open(server, "SELECT inet_server_port()").value(0, 0).toInt(),
                  pair.Primary().port)
            << first;
    }
}

// The directory's server is reached with the till's encryption: the test cluster has no TLS, so
// require cannot reach it and says why.
TEST(DirectoryLookup, TheDirectoryServerIsReachedWithTheTillsEncryption) {
    REQUIRE_PG();
    for (const char* mode : {"disable", "require"}) {
        DirectoryFixture t;
        // Set only after the fixture has built its databases, whose logins do not take the mode
        // from these settings.
        t.ctx->Settings.ServerSslMode = mode;
        const bool encrypted = QByteArray(mode) == "require";
        EXPECT_EQ(t.resolve("Dulvex.shop12", "Shop12-Secret").ok, !encrypted) << mode;
        EXPECT_EQ(IsTlsFailure(t.ctx->ServerOpenError), encrypted) << mode;
        EXPECT_EQ(TestServerConnection(*t.ctx, "Dulvex.shop12", "sa", "Shop12-Secret", ""), !encrypted)
            << mode;
        // Called in both modes, as it must stay silent when the last failure was not about TLS.
        // The single message expected also covers the two calls above.
        ShowTlsFailure(*t.ctx);
        if (encrypted) {
            ASSERT_EQ(t.prompter.shown.size(), 1);
            EXPECT_TRUE(t.prompter.shown[0].text.startsWith(
                "The server offers no encrypted connection, which ServerSslMode=require in "));
        } else {
            EXPECT_TRUE(t.prompter.shown.isEmpty());
        }
    }
}

TEST(DirectoryLookup, BrokenDirectoryFilesFailTheLookup) {
    REQUIRE_PG();
    struct Case {
        const char* what;
        QByteArray body;
        int status = 200;
        int delayMs = 0;
        bool silent = false;
    };
    const QList<Case> cases{
        {"malformed", "<db><ip>127.0.0.1</ip><dbname>x</db>"},
        {"not xml", "HTTP is not XML"},
        {"huge", "<db><ip>" + QByteArray(200 * 1024, 'a') + "</ip></db>"},
        {"valid but over the cap", "", 200}, // filled in below
        {"slow", "<db/>", 200, 5000},
        {"silent", "<db/>", 200, 0, true},
        {"missing", "", 404},
    };
    for (const Case& c : cases) {
        // Only directory A is broken. B still serves a valid file, so falling back to it would
        // resolve the name and fail the test.
        DirectoryFixture t;
        t.directoryA.body = c.body;
        // The valid body is taken from B because A's was just overwritten. A comment after the
        // root element is legal XML, which leaves the size as the only reason to refuse it.
        if (QByteArray(c.what) == "valid but over the cap") // resolves when the cap is not kept
            t.directoryA.body = t.directoryB.body + "<!--" + QByteArray(MaxDirectoryFileBytes, ' ') + "-->";
        t.directoryA.status = c.status;
        t.directoryA.delayMs = c.delayMs;
        t.directoryA.silent = c.silent;
        EXPECT_FALSE(t.resolve("Dulvex.shop12", "Shop12-Secret").ok) << c.what;
    }
    // A file URL as the directory address must fail too; no directory database is needed for that.
    TerminalFixture t;
    t.ctx->Settings.DirectoryAUrl = "file:///etc/passwd";
    QString db, login, password, server;
    EXPECT_FALSE(ResolveDirectoryName(*t.ctx, "Dulvex.x", db, login, password, server));
}

// Neither the root's name nor an unknown element matters to the parser.
TEST(DirectoryFile, MissingElementsReadEmpty) {
    DirectoryFile f;
    ASSERT_TRUE(DirectoryFile::Parse("<root><ip>10.0.0.1</ip><extra>x</extra></root>", f));
    EXPECT_EQ(f.ip, "10.0.0.1");
    EXPECT_EQ(f.ip2, "");
    EXPECT_EQ(f.password, "");
}

TEST(DirectoryFile, NestedElementsAreSkippedWithoutRecursion) {
    // A reader that called itself for each level would go 60000 calls deep. The nested block
    // stands after the text in ip and before it in sa, so text on either side must survive.
    const int depth = 60000;
    const QByteArray nested = QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
    DirectoryFile f;
    ASSERT_TRUE(
        DirectoryFile::Parse("<db><ip>10.0.0.1" + nested + "</ip><sa>" + nested + "admin</sa></db>", f));
    EXPECT_EQ(f.ip, "10.0.0.1");
    EXPECT_EQ(f.sa, "admin");
}

TEST(DirectoryFile, FetchKeepsToTheSizeCap) {
    LocalHttpServer server;
    QByteArray body;
    // Exactly the cap is accepted and one byte more is refused. The body is no XML, as the fetch
    // does not look at the content.
    server.body = QByteArray(MaxDirectoryFileBytes, 'x');
    EXPECT_TRUE(FetchSmallDocument(QUrl(server.url("/db.xml")), 2, MaxDirectoryFileBytes, body));
    EXPECT_EQ(body.size(), MaxDirectoryFileBytes);
    server.body += 'x';
    EXPECT_FALSE(FetchSmallDocument(QUrl(server.url("/db.xml")), 2, MaxDirectoryFileBytes, body));
}
