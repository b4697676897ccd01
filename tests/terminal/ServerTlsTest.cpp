/*
 * Checks how the till encrypts its server connections and what it tells the user when that fails.
 * The first three tests work on text alone: sorting libpq's open errors, wording the explanation
 * and building the connect options. The others connect to live clusters, one with TLS and one
 * without, under different values of ServerSslMode and ServerSslRootCert. A failed open leaves its
 * text in the context's ServerOpenError, from which ShowTlsFailure makes its message box; after a
 * successful connect that text is empty and no box appears.
 */
#include "data/ServerTls.h"
#include "config/IniFile.h"
#include "config/PasswordScrambler.h"
#include "data/ServerAddress.h"
#include "support/Fixtures.h"
#include "terminal/Connections.h"
#include "terminal/WorkerTerminal.h"

#include <QDir>
#include <QFile>

namespace {

// Only quoted in the expected texts: the explanation names the settings file but does not need it
// to exist.
const QString settingsFile = QStringLiteral("/pos/SysFile/Program.ini");

// A terminal folder whose Program.ini holds the encryption a case asks for, with an account book
// for the tills on the cluster with TLS.
struct TlsTerminal : TerminalFixture {
    // Initialised before the constructor body runs, which already needs it to clear and create
    // books on this cluster instead of the default one.
    ServerConnInfo cluster = PgSslCluster::Info();
    QString book;

    TlsTerminal() : TerminalFixture(false, true) {
        PgCluster::ClearAccountInfo(cluster);
        book = PgCluster::CreateBook(QStringLiteral("Tls"), true, false, cluster);
    }
    ~TlsTerminal() {
        // The context holds a connection to the book, so it has to go before the database is
        // dropped.
        ctx.reset();
        PgCluster::DropDatabase(book, cluster);
    }
    QString programIni() const { return ctx->SysFilePath(QStringLiteral("Program.ini")); }
    // Writes the two keys into Program.ini and reads the settings again, as a start would.
    void setTls(const QString& mode, const QString& rootCert) {
        WriteIniValue(programIni(), "Program", "ServerSslMode", mode);
        WriteIniValue(programIni(), "Program", "ServerSslRootCert", rootCert);
        // The folder stays the same; the call is made for the rereading, without which Settings
        // would keep the values from before the two writes.
        ctx->SetHome(ctx->HomeDir);
    }
    QString serverName(const QString& host) const {
        return QStringLiteral("%1:%2").arg(host).arg(cluster.port);
    }
    bool connect(const QString& host, const QString& password) {
        return ConnectServer(*ctx, serverName(host), cluster.user, password);
    }
    bool connect(const QString& host) { return connect(host, cluster.password); }
    // Takes the password separately so that a test can store a wrong one and get a refused login
    // under a working certificate.
    void writeConnectSet(const QString& host, const QString& password) {
        WriteIniValue(ctx->IniFilePath, "ConnectSet", "ServerName", serverName(host));
        WriteIniValue(ctx->IniFilePath, "ConnectSet", "DBAName", cluster.user);
        WriteIniValue(ctx->IniFilePath, "ConnectSet", "DBAPSW", ScramblePassword(password));
    }
    // Builds the expected box text from the last open error and the current settings, so it has to
    // be called after the failed attempt and before either of them changes.
    QString explanation() const {
        return TlsFailureExplanation(ctx->ServerOpenError, ServerTls::Of(ctx->Settings), programIni());
    }
};

// None leaves the root certificate setting empty, while Missing names a file that is not there;
// the two lead to different results in the cases below.
enum class Ca { Right, Wrong, None, Missing };

QString caPath(Ca ca) {
    switch (ca) {
    case Ca::Right:
        return PgSslCluster::CaPath();
    case Ca::Wrong:
        return PgSslCluster::WrongCaPath();
    case Ca::Missing:
        return QDir::temp().filePath(QStringLiteral("tavix-no-such-ca.crt"));
    // Leaves the switch for the empty path at the end, which setTls then writes as an empty
    // setting.
    case Ca::None:
        break;
    }
    return QString();
}

} // namespace

// Single words do not decide the matter. A root certificate file that does not exist is a TLS
// failure, but a database that does not exist is not, and the pg_hba.conf refusal ends in "no
// encryption" without being one either. An invalid sslmode value counts although no server was
// reached.
TEST(ServerTls, ClassifiesLibpqOpenErrors) {
    struct Case {
        const char* error;
        bool tls;
    };
    // libpq's own texts, as PostgreSQL 15's library words them.
    const QList<Case> cases{
        {"connection to server at \"localhost\" (127.0.0.1), port 5433 failed: SSL error: certificate verify "
         "failed",
         true},
        {"connection to server at \"127.0.0.1\", port 5433 failed: server certificate for \"localhost\" (and "
         "1 "
         "other name) does not match host name \"127.0.0.1\"",
         true},
        {"connection to server at \"localhost\" (127.0.0.1), port 5433 failed: root certificate file "
         "\"/x/ca.crt\" does not exist\nEither provide the file or change sslmode to disable server "
         "certificate verification.",
         true},
        {"connection to server at \"127.0.0.1\", port 5432 failed: server does not support SSL, but SSL was "
         "required",
         true},
        {"invalid sslmode value: \"verify_full\"", true},
        {"connection to server at \"127.0.0.1\", port 5433 failed: SSL error: wrong version number", true},
        {"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed "
         "for "
         "user \"sa\"",
         false},
        {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the server running "
         "on "
         "that host and accepting TCP/IP connections?",
         false},
        {"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  no pg_hba.conf entry for host "
         "\"127.0.0.1\", user \"sa\", database \"msdb\", no encryption",
         false},
        {"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  database \"msdb\" does not exist",
         false},
        {"connection to server at \"10.0.0.9\", port 5432 failed: timeout expired", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTlsFailure(QString::fromUtf8(c.error)), c.tls) << c.error;
}

TEST(ServerTls, ExplanationNamesTheSettingsToCheckThenTheReason) {
    struct Case {
        QString error;
        ServerTls tls;
        QString expected;
    };
    // The raw errors are kept as constants because each expected text repeats its error word for
    // word after "Reason: ".
    const QString unverified = QStringLiteral("connection to server at \"localhost\" (127.0.0.1), port 5433 "
                                              "failed: SSL error: certificate verify failed");
    const QString plain =
        QStringLiteral("connection to server at \"127.0.0.1\", port 5432 failed: server does "
                       "not support SSL, but SSL was required");
    const QString refused = QStringLiteral("connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  "
                                           "password authentication failed for user \"sa\"");
    // An empty root certificate is shown as libpq's default path, so the user sees which file was
    // meant. The unknown mode gets no "Reason: " line, since its text already says everything. The
    // last case has an unknown mode but no error and expects an empty text: the error decides
    // whether there is an explanation, and the settings only fill it in.
    const QList<Case> cases{
        {unverified, ServerTls{"verify-full", "/pos/SysFile/chain ca.crt"},
         "The server's certificate could not be verified: check ServerSslRootCert (/pos/SysFile/chain "
         "ca.crt) "
         "and ServerSslMode=verify-full in /pos/SysFile/Program.ini, and that the server name is the host "
         "name the certificate was made for.\nReason: " +
             unverified},
        {unverified, ServerTls{"verify-ca", ""},
         "The server's certificate could not be verified: check ServerSslRootCert (not set, so libpq's "
         "~/.postgresql/root.crt) and ServerSslMode=verify-ca in /pos/SysFile/Program.ini, and that the "
         "server name is the host name the certificate was made for.\nReason: " +
             unverified},
        {plain, ServerTls{"require", ""},
         "The server offers no encrypted connection, which ServerSslMode=require in /pos/SysFile/Program.ini "
         "demands.\nReason: " +
             plain},
        {"invalid sslmode value: \"verify_full\"", ServerTls{"verify_full", ""},
         "The setting ServerSslMode=verify_full in /pos/SysFile/Program.ini is not one of disable, allow, "
         "prefer, require, verify-ca, verify-full: no server connection is made with it."},
        {"connection to server at \"127.0.0.1\", port 5433 failed: SSL error: wrong version number",
         ServerTls{"require", ""},
         "The encrypted connection with the server could not be set up: check ServerSslMode=require and "
         "ServerSslRootCert (not set, so libpq's ~/.postgresql/root.crt) in /pos/SysFile/Program.ini.\n"
         "Reason: connection to server at \"127.0.0.1\", port 5433 failed: SSL error: wrong version number"},
        // Not the encryption: the till's own messages are enough.
        {refused, ServerTls{"verify-full", "/pos/SysFile/ca.crt"}, ""},
        {"", ServerTls{"verify_full", ""}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TlsFailureExplanation(c.error, c.tls, settingsFile), c.expected) << c.error.toStdString();
}

TEST(ServerTls, ConnectOptionsQuoteThePathAndKeepAnUnknownModeForLibpqToRefuse) {
    // Inside the single quotes a quote and a backslash each get a backslash in front: it's becomes
    // it\'s and CA\.crt becomes CA\\.crt. The quotes around the value keep the spaces in the path
    // from ending it. The semicolon separates options for Qt's PostgreSQL driver.
    EXPECT_EQ(TlsConnectOptions(ServerTls{"verify-full", "/pos/SysFile/it's a CA\\.crt"}),
              "sslmode='verify-full';sslrootcert='/pos/SysFile/it\\'s a CA\\\\.crt'");
    // An empty root certificate is left out altogether, so libpq falls back to its own default
    // file.
    EXPECT_EQ(TlsConnectOptions(ServerTls{"prefer", ""}), "sslmode='prefer'");
    // The quotes inside the mode are escaped, so the text stays one unknown value and does not
    // become a second sslmode option that would turn encryption off.
    EXPECT_EQ(TlsConnectOptions(ServerTls{"verify_full' sslmode='disable", ""}),
              "sslmode='verify_full\\' sslmode=\\'disable'");
}

// Every connection of the till follows Program.ini: the screen's conServer (through msdb to the
// book), the worker's copy of it and the connection page's probe.
TEST(ServerTls, TheTillsConnectionsFollowProgramIni) {
    REQUIRE_PGSSL();
    struct Case {
        const char* mode;
        const char* host;
        Ca ca;
        bool connects;
        bool encrypted;
        // The start of the message box's text, while reason is a piece of libpq's raw error. Both
        // are read only for cases that do not connect, so the others leave them empty.
        const char* explanationStart;
        const char* reason;
    };
    // Stops at the bracket because the certificate path that follows differs from case to case.
    const char* unverified = "The server's certificate could not be verified: check ServerSslRootCert (";
    // Upper and lower case do not matter in the mode, so Verify-Full works, but a misspelling such
    // as verify_full or requier is refused and not replaced by a weaker mode. With disable the
    // certificate plays no part: the connection is made and stays unencrypted.
    const QList<Case> cases{
        {"verify-full", "localhost", Ca::Right, true, true, "", ""},
        {"verify-full", "localhost", Ca::Wrong, false, false, unverified, "certificate verify failed"},
        {"verify-full", "127.0.0.1", Ca::Right, false, false, unverified,
         "does not match host name \"127.0.0.1\""},
        {"verify-full", "localhost", Ca::Missing, false, false, unverified,
         "tavix-no-such-ca.crt\" does not exist"},
        {"verify-ca", "127.0.0.1", Ca::Right, true, true, "", ""}, // the CA only, not the name
        {"require", "localhost", Ca::None, true, true, "", ""},
        {"disable", "localhost", Ca::Right, true, false, "", ""},
        {"", "127.0.0.1", Ca::None, true, true, "", ""}, // absent: prefer, as before
        {"Verify-Full", "localhost", Ca::Right, true, true, "", ""},
        {"verify_full", "localhost", Ca::Right, false, false, "The setting ServerSslMode=verify_full in ",
         "invalid sslmode value"},
        {"requier", "localhost", Ca::None, false, false, "The setting ServerSslMode=requier in ",
         "invalid sslmode value"},
    };
    for (const Case& c : cases) {
        // The certificate choice appears as its number in the enum, so the first case reads
        // "verify-full localhost 0".
        const std::string label = std::string(c.mode) + " " + c.host + " " + std::to_string(int(c.ca));
        // A fresh terminal for each case, so that no box, error text or connection is carried over
        // from the one before.
        TlsTerminal t;
        t.setTls(QLatin1String(c.mode), caPath(c.ca));
        EXPECT_EQ(t.connect(QLatin1String(c.host)), c.connects)
            << label << " " << t.ctx->ServerOpenError.toStdString();
        if (c.connects) {
            EXPECT_EQ(t.ctx->Mode, WorkMode::LinkedNet) << label;
            EXPECT_EQ(t.ctx->dm.conServer().databaseName(), t.book) << label;
            EXPECT_EQ(TlsOf(t.ctx->dm.conServer()).inUse, c.encrypted) << label;
            if (c.encrypted) {
                // The protocol is a version name such as TLSv1.3; only its start is checked, as
                // the version depends on what both sides support.
                EXPECT_TRUE(TlsOf(t.ctx->dm.conServer()).protocol.startsWith("TLSv")) << label;
            }
            // Starts as the opposite of what is expected, so the check below fails if the worker
            // never ran the function.
            bool workerEncrypted = !c.encrypted;
            // The function captures a local variable by reference and the result is read right
            // after the call, so this relies on the worker having finished by then.
            RunOnWorkerTerminal(*t.ctx, [&](TerminalContext& worker) {
                workerEncrypted = TlsOf(worker.dm.conServer()).inUse;
            });
            EXPECT_EQ(workerEncrypted, c.encrypted) << label;
            EXPECT_TRUE(t.ctx->ServerOpenError.isEmpty()) << label;
        } else {
            EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet) << label;
            EXPECT_TRUE(t.prompter.shown.isEmpty()) << label; // ConnectServer itself says nothing
            ShowTlsFailure(*t.ctx);
            // Has to stop the test if there is no box, because first() below needs an element.
            ASSERT_EQ(t.prompter.shown.size(), 1) << label;
            const Message& box = t.prompter.shown.first();
            EXPECT_EQ(box.caption, "Error");
            EXPECT_EQ(box.icon, MessageIcon::Error);
            EXPECT_EQ(box.text, t.explanation());
            EXPECT_TRUE(box.text.startsWith(QLatin1String(c.explanationStart))) << box.text.toStdString();
            EXPECT_TRUE(box.text.contains(t.programIni())) << box.text.toStdString();
            EXPECT_TRUE(t.ctx->ServerOpenError.contains(QLatin1String(c.reason)))
                << label << " " << t.ctx->ServerOpenError.toStdString();
        }
        // The probe must agree with the real connection under the same settings, or the connection
        // page would report a server as reachable that the till cannot use, or the reverse.
        EXPECT_EQ(TestServerConnection(*t.ctx, t.serverName(QLatin1String(c.host)), t.cluster.user,
                                       t.cluster.password, QString()),
                  c.connects)
            << label;
        // Every refusal in the table is about encryption, so the error must be classified as TLS
        // exactly when the case does not connect; after a success the empty text counts as no
        // failure.
        EXPECT_EQ(IsTlsFailure(t.ctx->ServerOpenError), !c.connects) << label;
    }
}

TEST(ServerTls, RelativeRootCertIsTakenFromSysFileWhereverTheTillStarts) {
    REQUIRE_PGSSL();
    // An empty folder to start from: a relative path looked up in the current directory would find
    // no certificate there.
    QTemporaryDir elsewhere;
    const QString started = QDir::currentPath();
    // The space and the apostrophe take the path through the quoting of the connect options in a
    // real connection, not just in a compared string.
    for (const QString name : {"ca.crt", "Chain CA.crt", "shop's ca.crt"}) {
        TlsTerminal t;
        ASSERT_TRUE(QFile::copy(PgSslCluster::CaPath(), t.ctx->SysFilePath(name)));
        // The directory changes before setTls reads the settings, so neither the loading nor the
        // later connection can find the file by way of the current directory.
        ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
        t.setTls("verify-full", name);
        // The path is already made absolute when the settings are loaded, so later users of the
        // setting need not know about the folder.
        EXPECT_EQ(t.ctx->Settings.ServerSslRootCert, t.ctx->SysFilePath(name));
        EXPECT_TRUE(t.connect("localhost"))
            << name.toStdString() << " " << t.ctx->ServerOpenError.toStdString();
        EXPECT_TRUE(TlsOf(t.ctx->dm.conServer()).inUse);
        // The current directory belongs to the whole process, so it is put back before the next
        // round and the tests that follow.
        ASSERT_TRUE(QDir::setCurrent(started));
    }
}

TEST(ServerTls, SwitchingToLinkedNetSaysWhenTheCertificateFailed) {
    REQUIRE_PGSSL();
    TlsTerminal t;
    // The server and login are good and only the certificate authority is wrong, so the failure
    // can come from nothing but the verification.
    t.setTls("verify-full", PgSslCluster::WrongCaPath());
    t.writeConnectSet("localhost", t.cluster.password);
    EXPECT_FALSE(SwitchWorkMode(*t.ctx));
    EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
    // Two boxes in a fixed order: the same hint as for any failed switch, then the TLS
    // explanation. The count is asserted because both are indexed below.
    ASSERT_EQ(t.prompter.shown.size(), 2) << t.prompter.texts().join("|").toStdString();
    EXPECT_EQ(t.prompter.shown[0].text,
              " switching to [linked-net sale] has failed,Reason: can not connect with the server!.");
    EXPECT_EQ(t.prompter.shown[0].caption, "Hint");
    EXPECT_EQ(t.prompter.shown[1].text, t.explanation());
    // Spells the text out as well, since comparing with explanation() alone would also pass if
    // both came out empty.
    EXPECT_TRUE(t.prompter.shown[1].text.startsWith("The server's certificate could not be verified: check "
                                                    "ServerSslRootCert (" +
                                                    PgSslCluster::WrongCaPath() +
                                                    ") and ServerSslMode=verify-full in " + t.programIni()));
    EXPECT_TRUE(t.prompter.shown[1].text.contains("\nReason: "));

    // A refused login under a good certificate is no TLS failure: the hint alone, as before.
    t.prompter.shown.clear();
    t.setTls("verify-full", PgSslCluster::CaPath());
    t.writeConnectSet("localhost", "wrong password");
    EXPECT_FALSE(SwitchWorkMode(*t.ctx));
    EXPECT_EQ(
        t.prompter.texts(),
        QStringList{" switching to [linked-net sale] has failed,Reason: can not connect with the server!."});

    t.prompter.shown.clear();
    t.writeConnectSet("localhost", t.cluster.password);
    // With the right password the same terminal connects without being restarted, so the two
    // failures left nothing behind that blocks a later switch.
    EXPECT_TRUE(SwitchWorkMode(*t.ctx));
    EXPECT_EQ(t.ctx->Mode, WorkMode::LinkedNet);
    EXPECT_TRUE(t.prompter.shown.isEmpty());
}

// The cluster without TLS: require refuses it with its own explanation, the default connects
// unencrypted as the till always did.
TEST(ServerTls, RequireRefusesAServerWithoutTls) {
    REQUIRE_PG();
    // TlsTerminal would use the other cluster, so this test clears and registers its book by hand.
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Plain", true);
    {
        // The inner block ends the terminal, and with it the connection, before the book is
        // dropped.
        TerminalFixture t;
        const ServerConnInfo info = PgCluster::Info();
        // Set in memory only, so Program.ini still holds no mode and the reload further down
        // brings back the default.
        t.ctx->Settings.ServerSslMode = "require";
        EXPECT_FALSE(ConnectServer(*t.ctx, info.serverName(), info.user, info.password));
        ShowTlsFailure(*t.ctx);
        ASSERT_EQ(t.prompter.shown.size(), 1);
        EXPECT_EQ(t.prompter.shown[0].text,
                  "The server offers no encrypted connection, which ServerSslMode=require in " +
                      t.ctx->SysFilePath("Program.ini") + " demands.\nReason: " + t.ctx->ServerOpenError);
        // Makes sure the refusal came from the server's lack of TLS; the text compared above
        // merely repeats whatever error there was.
        EXPECT_TRUE(t.ctx->ServerOpenError.contains("does not support SSL"));

        t.prompter.shown.clear();
        // Replaces the whole settings object with what the file gives, which drops the require set
        // above.
        t.ctx->Settings = ProgramSettings::Load(t.ctx->SysFilePath("Program.ini"));
        EXPECT_EQ(t.ctx->Settings.ServerSslMode, "prefer");
        // prefer tries encryption first and goes on without it when the server offers none, so the
        // server refused under require is now accepted.
        ASSERT_TRUE(ConnectServer(*t.ctx, info.serverName(), info.user, info.password));
        EXPECT_FALSE(TlsOf(t.ctx->dm.conServer()).inUse);
        ShowTlsFailure(*t.ctx); // nothing failed: nothing to say
        EXPECT_TRUE(t.prompter.shown.isEmpty());
    }
    PgCluster::DropDatabase(book);
}
