/*
 * Runs the admin program as a child process and checks its exit code, what it printed and what it
 * left in databases and settings files. The local cases build a terminal folder in a temporary
 * directory and open its database through a TerminalContext, as the terminal would. The server
 * cases work on a uniquely named book in a PostgreSQL test cluster, look into it over connections
 * of their own and drop it at the end. Within a test the commands build on each other: a database
 * must exist before a password is set in it, and check-server reads what init-local and set-server
 * wrote.
 */
#include "SimulationFigures.h"
#include "config/IniFile.h"
#include "config/PasswordScrambler.h"
#include "data/PasswordHash.h"
#include "data/RecordSet.h"
#include "data/SchemaSteps.h"
#include "data/SchemaVersion.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "support/Fixtures.h"
#include "terminal/Connections.h"
#include "terminal/TerminalContext.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTimeZone>
#include <map>

namespace {

// Takes just a connection, so the same query serves a terminal's local database and a book on the
// server.
QString cashierHash(const QSqlDatabase& db, const QString& code) {
    return RecordSet::Open(db, "SELECT Password FROM QTCashier WHERE CashierCode = ?", {code})
        .value(0, 0)
        .toString();
}

} // namespace

TEST(AdminTool, HelpAndBadArguments) {
    const AdminRun help = admin({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* command :
         {"init-local", "init-server", "set-password", "set-card-password", "check-server --home DIR"})
        EXPECT_TRUE(help.out.contains(command)) << command;
    // Exit code 2 means the command line itself is wrong: no command, a missing --home, a surplus
    // argument, an unknown command, or a cashier code without its password. A command that is well
    // formed but refused ends with 1 instead, as the second init-local in the next test does.
    EXPECT_EQ(admin({}).code, 2);
    EXPECT_EQ(admin({"init-local"}).code, 2);
    EXPECT_EQ(admin({"check-server"}).code, 2);
    EXPECT_EQ(admin({"check-server", "--home", "/tmp", "extra"}).code, 2);
    EXPECT_EQ(admin({"frobnicate"}).code, 2);
    EXPECT_EQ(admin({"set-password", "--home", "/tmp", "001"}).code, 2);
}

TEST(AdminTool, InitLocalRefusesToOverwriteAndSetsPasswordsAsHashes) {
    QTemporaryDir home;
    ASSERT_EQ(admin({"init-local", "--home", home.path(), "--demo"}).code, 0);
    // The folder already holds a database, so without --force this call must fail and leave the
    // demonstration data alone. The steps below depend on that data for the cashiers 001 and 002
    // and the two cards.
    EXPECT_EQ(admin({"init-local", "--home", home.path()}).code, 1);
    ASSERT_EQ(admin({"set-password", "--home", home.path(), "001", "n3w pass"}).code, 0);
    // A code that matches no cashier must be reported as a failure, not pass as an update of no
    // rows.
    EXPECT_NE(admin({"set-password", "--home", home.path(), "999", "x"}).code, 0);
    ASSERT_EQ(admin({"set-card-password", "--home", home.path(), "80000001", "c4rd"}).code, 0);
    // An empty card password is allowed and means none: it is stored as an empty text and not as
    // the hash of one, which the second card row below shows.
    ASSERT_EQ(admin({"set-card-password", "--home", home.path(), "80000002", ""}).code, 0);
    EXPECT_NE(admin({"set-card-password", "--home", home.path(), "99999999", "x"}).code, 0);

    {
        // The block ends this context before init-local --force replaces the database it has
        // opened.
        TerminalContext ctx;
        ctx.SetHome(home.path());
        ASSERT_TRUE(OpenLocalDatabase(ctx, ctx.SysFilePath("Tavix.db")));
        const QString hash = cashierHash(ctx.dm.conClient(), "001");
        // An Argon2 hash carries its own random salt, so two hashes of one password differ. The
        // test therefore checks the prefix for the kind of hash and leaves the comparison to
        // VerifyPassword.
        EXPECT_TRUE(hash.startsWith("$argon2id$"));
        EXPECT_TRUE(VerifyPassword(hash, "n3w pass"));
        EXPECT_FALSE(VerifyPassword(hash, "123"));
        // Cashier 002 was not named in any command, so the password from the demonstration data
        // must still hold. This catches an update that reaches more than the one cashier.
        EXPECT_TRUE(VerifyPassword(cashierHash(ctx.dm.conClient(), "002"), "456"));
        // The order by CardsCode fixes which row is which: row 0 is 80000001 with its new
        // password, row 1 is 80000002 with the empty one.
        const RecordSet cards = RecordSet::Open(
            ctx.dm.conClient(), "SELECT Password FROM QTCards WHERE CardsCode IN ('80000001', '80000002') "
                                "ORDER BY CardsCode");
        EXPECT_TRUE(VerifyPassword(cards.value(0, 0).toString(), "c4rd"));
        EXPECT_EQ(cards.value(1, 0).toString(), "");
    }

    // --force replaces the demonstration database by an empty one.
    ASSERT_EQ(admin({"init-local", "--home", home.path(), "--force"}).code, 0);
    TerminalContext ctx;
    ctx.SetHome(home.path());
    ASSERT_TRUE(OpenLocalDatabase(ctx, ctx.SysFilePath("Tavix.db")));
    EXPECT_TRUE(RecordSet::Open(ctx.dm.conClient(), "SELECT * FROM JBGoods").isEmpty());
}

TEST(AdminTool, InitServerCreatesARegisteredBookWithDemoData) {
    REQUIRE_PG();
    const ServerConnInfo info = PgCluster::Info();
    const QString conninfo = conninfoOf(info);
    const QString book = PgCluster::UniqueName("Demo");
    ASSERT_EQ(admin({"init-server", "--pg", conninfo, "--book", book, "--pos", "--demo"}).code, 0);
    // The name is taken now, so a second init-server is refused with 1. The set-password after it
    // still finds the book of the first call.
    EXPECT_EQ(admin({"init-server", "--pg", conninfo, "--book", book}).code, 1);
    ASSERT_EQ(admin({"set-password", "--pg", conninfo, "--book", book, "002", "secret"}).code, 0);
    {
        // The block closes the connection to the book before the book is dropped, because a plain
        // DROP DATABASE fails in PostgreSQL while another session is connected to it.
        TemporaryServerConnection db(ServerLogin{info.serverName(), info.user, info.password, book, 10, 0});
        ASSERT_TRUE(db.open());
        EXPECT_TRUE(VerifyPassword(cashierHash(db.db(), "002"), "secret"));
        EXPECT_EQ(RecordSet::Open(db.db(), "SELECT * FROM FZAffiche").rowCount(), 2);
        // The books are registered in AccountInfo of the database msdb, apart from the book
        // itself. Exactly one row shows that the refused second call did not register the name
        // again, and PosFlag 1 is the effect of --pos.
        TemporaryServerConnection msdb(
            ServerLogin{info.serverName(), info.user, info.password, "msdb", 10, 0});
        ASSERT_TRUE(msdb.open());
        RecordSet account =
            RecordSet::Open(msdb.db(), "SELECT PosFlag FROM AccountInfo WHERE DBName = ?", {book});
        ASSERT_EQ(account.rowCount(), 1);
        EXPECT_EQ(account.value(0, 0).toInt(), 1);
    }
    PgCluster::DropDatabase(book);
}

TEST(AdminTool, InitLocalGivesEachTerminalItsOwnPrefix) {
    // Reads the bill number prefixes back from a folder's local database. Ordering by BillName
    // puts OnOverOrder in row 0 and SaleOrder in row 1. A database that does not open gives an
    // empty list, which cannot equal the expected pair.
    auto prefixes = [](const QString& home) {
        TerminalContext ctx;
        ctx.SetHome(home);
        if (!OpenLocalDatabase(ctx, ctx.SysFilePath("Tavix.db")))
            return QStringList();
        const RecordSet rows =
            RecordSet::Open(ctx.dm.conClient(), "SELECT PreNo FROM QTBill ORDER BY BillName");
        return QStringList{rows.value(0, 0).toString(), rows.value(1, 0).toString()};
    };
    QTemporaryDir asked, first, second, bad;
    // The prefix is given in lower case and stored in upper case behind the two letters of the
    // bill kind: t07 becomes T07, and with JB in front JBT07.
    ASSERT_EQ(admin({"init-local", "--home", asked.path(), "--prefix", "t07"}).code, 0);
    EXPECT_EQ(prefixes(asked.path()), (QStringList{"JBT07", "XST07"})); // OnOverOrder, SaleOrder
    ASSERT_EQ(admin({"init-local", "--home", first.path()}).code, 0);
    ASSERT_EQ(admin({"init-local", "--home", second.path()}).code, 0);
    // Without --prefix the tool picks one itself. Two of the six characters are the letters of the
    // bill kind, as in JBT07, so four are the terminal's own.
    EXPECT_EQ(prefixes(first.path()).first().size(), 6);
    EXPECT_NE(prefixes(first.path()), prefixes(second.path()));
    // A hyphen, a text of eight characters and a quote are each refused. The three calls can share
    // one folder: had a prefix been accepted, its own call would have returned 0 and failed the
    // check.
    for (const char* prefix : {"a-b", "TOOLONG7", "X'1"})
        EXPECT_EQ(admin({"init-local", "--home", bad.path(), "--prefix", prefix}).code, 1) << prefix;
}

// Each new terminal folder gets a local database password of its own; one that exists keeps its
// own through --force, and a file opens with its own folder's password only.
TEST(AdminTool, InitLocalGivesEachTerminalItsOwnLocalPassword) {
    // SetHome alone brings in the folder's settings, so the password can be read without opening
    // the database.
    auto passwordOf = [](const QString& home) {
        TerminalContext ctx;
        ctx.SetHome(home);
        return ctx.Settings.LocalDbPassword;
    };
    // Tries a folder's database with a given password. The password has to be set after SetHome,
    // which fills in the folder's own, and before the database is opened.
    auto opens = [](const QString& home, const QString& password) {
        TerminalContext ctx;
        ctx.SetHome(home);
        ctx.Settings.LocalDbPassword = password;
        return OpenLocalDatabase(ctx, ctx.SysFilePath("Tavix.db"));
    };
    QTemporaryDir first, second;
    ASSERT_EQ(admin({"init-local", "--home", first.path()}).code, 0);
    ASSERT_EQ(admin({"init-local", "--home", second.path()}).code, 0);
    const QString own = passwordOf(first.path());
    // The generated password has 24 characters and must differ from the fixed text compared next,
    // which must not open the file either.
    EXPECT_EQ(own.size(), 24);
    EXPECT_NE(own, "hobnelquist");
    EXPECT_NE(own, passwordOf(second.path()));
    // The folder's own password is tried first. Without this success the two refusals below would
    // prove nothing, since a file that cannot be opened at all would give them too.
    EXPECT_TRUE(opens(first.path(), own));
    EXPECT_FALSE(opens(first.path(), passwordOf(second.path())));
    EXPECT_FALSE(opens(first.path(), "hobnelquist"));

    ASSERT_EQ(admin({"init-local", "--home", first.path(), "--force"}).code, 0);
    EXPECT_EQ(passwordOf(first.path()), own);
    // Opening the file again shows that --force made the new database with the kept password. The
    // settings keeping it would not be enough if the file had been made with another.
    EXPECT_TRUE(opens(first.path(), own));
}

// The demonstration data's dates are the tool's own wall time, whatever the server's zone: the
// server keeps the logins' sessions in Shanghai, the tool runs in Sao Paulo.
TEST(AdminTool, DemoDatesAreTheToolsWallTimeWhateverTheServersZone) {
    REQUIRE_PG();
    const ServerConnInfo info = PgCluster::Info();
    const QString conninfo = conninfoOf(info);
    // A role's settings belong to the whole cluster and not to one database, so ALTER ROLE can be
    // sent from the database postgres before the book exists.
    const ServerLogin postgres{info.serverName(), info.user, info.password, "postgres", 10, 0};
    // Holds the role's time zone at Shanghai for as long as the object lives. The destructor
    // resets it, also when a failed ASSERT leaves the test early, so later tests do not inherit
    // the zone. PostgreSQL applies such a setting only to sessions that start afterwards, so the
    // object must exist before the tool connects.
    struct ZonedLogin {
        ServerLogin login;
        explicit ZonedLogin(const ServerLogin& login) : login(login) {
            alter("SET timezone = 'Asia/Shanghai'");
        }
        ~ZonedLogin() { alter("RESET timezone"); }
        void alter(const QString& change) const {
            // This local connection hides the function admin inside the method.
            TemporaryServerConnection admin(login);
            if (admin.open())
                ExecOrThrow(admin.db(), QStringLiteral("ALTER ROLE \"%1\" %2").arg(login.login, change));
        }
    };
    const QString book = PgCluster::UniqueName("Zoned");
    {
        // The zone is needed only while init-server writes the dates. The end of the block resets
        // the role before the connection that checks them is opened.
        ZonedLogin zoned(postgres);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // TZ is set in the child's environment only, so the test process keeps its own zone and
        // has to convert its clock below.
        env.insert("TZ", "America/Sao_Paulo");
        ASSERT_EQ(admin({"init-server", "--pg", conninfo, "--book", book, "--demo"}, env).code, 0);
    }
    // The expected day is the one in Sao Paulo, which can differ from the server's. At 01:00 on 10
    // May in Shanghai it is 14:00 on 9 May in Sao Paulo, so the two notices must be dated 7 and 8
    // May; counted from Shanghai's day they would be 8 and 9 May.
    const QDate today = QDateTime::currentDateTime().toTimeZone(QTimeZone("America/Sao_Paulo")).date();
    TemporaryServerConnection db(ServerLogin{info.serverName(), info.user, info.password, book, 10, 0});
    ASSERT_TRUE(db.open());
    // The server turns the dates into text itself, so no conversion of time zones on the way to
    // the test can hide or cause a difference.
    const RecordSet dates = RecordSet::Open(
        db.db(), "SELECT to_char(AfficheDate, 'YYYY-MM-DD HH24:MI:SS') FROM FZAffiche ORDER BY AfficheDate");
    ASSERT_EQ(dates.rowCount(), 2);
    EXPECT_EQ(dates.value(0, 0).toString(), today.addDays(-2).toString("yyyy-MM-dd") + " 00:00:00");
    EXPECT_EQ(dates.value(1, 0).toString(), today.addDays(-1).toString("yyyy-MM-dd") + " 00:00:00");
    PgCluster::DropDatabase(book);
}

// check-server reads the terminal's own files (the scrambled login of QTSet.ini, the encryption of
// Program.ini) and goes through msdb to the tills' book, as the terminal does.
TEST(AdminTool, CheckServerConnectsAsTheTerminalWould) {
    REQUIRE_PGSSL();
    const ServerConnInfo cluster = PgSslCluster::Info();
    // Entries of other books are removed before this one is created, so that the search through
    // msdb can lead to this book only.
    PgCluster::ClearAccountInfo(cluster);
    const QString book = PgCluster::CreateBook("Checked", true, false, cluster);
    // The tool's own connections take sslmode and sslrootcert from CONNINFO.
    const AdminRun refused =
        admin({"set-password", "--pg",
               conninfoOf(cluster) + " sslmode=verify-full sslrootcert='" + PgSslCluster::WrongCaPath() + "'",
               "--book", book, "001", "x"});
    // Exit code 1 alone could also mean that cashier 001 was not found. The text about the
    // certificate shows that the connection itself was refused.
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.out.contains("certificate verify failed")) << refused.out.toStdString();
    // The till speaks with a login of the book's till role, as the README says.
    const QString till = PgCluster::UniqueName("checktill").toLower();
    // The blank and the apostrophe are there on purpose to exercise quoting: the password passes
    // through the command line, the creation of the login, the scrambled setting and the
    // terminal's connection.
    const QString tillPassword = "till's secret";
    {
        // add-till-login below ties the login to shop S1, so the shop's row goes in first.
        TemporaryServerConnection owner(
            ServerLogin{cluster.serverName(), cluster.user, cluster.password, book, 10, 0});
        ASSERT_TRUE(owner.open());
        ExecOrThrow(owner.db(),
                    "INSERT INTO QTShop(ShopNo, ShopCode, ShopName) VALUES ('S1', '1', 'Checked shop')");
    }
    ASSERT_EQ(admin({"add-till-login", "--pg", conninfoOf(cluster), "--book", book, "--shop", "S1", till,
                     tillPassword})
                  .code,
              0);
    QTemporaryDir home;
    ASSERT_EQ(admin({"init-local", "--home", home.path()}).code, 0);
    ASSERT_EQ(admin({"set-server", "--home", home.path(), "--pg", conninfoOf(cluster)}).code, 0);
    const QString sysFile = home.filePath("SysFile");
    const QString programIni = sysFile + "/Program.ini";
    const QString qtSet = sysFile + "/QTSet.ini";
    // set-server takes the encryption of CONNINFO into the terminal's settings.
    ASSERT_EQ(admin({"set-server", "--home", home.path(), "--pg",
                     conninfoOf(cluster) + " sslmode=verify-full sslrootcert='Chain CA.crt'"})
                  .code,
              0);
    // The file name is stored as it was given, blank included and without a folder added.
    EXPECT_EQ(ReadIniValue(programIni, "Program", "ServerSslMode"), "verify-full");
    EXPECT_EQ(ReadIniValue(programIni, "Program", "ServerSslRootCert"), "Chain CA.crt");
    // CONNINFO named the cluster's own user, but the terminal is to log in as the till. The
    // matching password is written for each case in the loop.
    WriteIniValue(qtSet, "ConnectSet", "DBAName", till);
    // The setting holds a bare file name, which is looked up in SysFile. The first case expects
    // the full path in that folder to be reported.
    ASSERT_TRUE(QFile::copy(PgSslCluster::CaPath(), sysFile + "/Chain CA.crt"));
    const QString port = QString::number(cluster.port);

    // One setup of the terminal and what check-server must make of it: the exit code, the facts it
    // must print and the keys it must leave out. A fact in neither list is not checked, so a case
    // names only what sets it apart.
    struct Case {
        QString mode, host, rootCert, password;
        int code;
        QMap<QString, QString> facts; // a value ending in "…" is a beginning
        QStringList absent;
    };
    const QString unverified = "The server's certificate could not be verified: check ServerSslRootCert (";
    const QList<Case> cases{
        {"verify-full",
         "localhost",
         "Chain CA.crt",
         tillPassword,
         0,
         {{"server", "localhost:" + port},
          {"connected", "yes"},
          {"tls", "on, TLSv1.…"},
          {"certificate",
           "checked (verify-full), signed by a CA of " + sysFile + "/Chain CA.crt, for the host localhost"},
          {"verified", "yes (verify-full)"},
          {"account book", book},
          {"schema", QString("version %1 (this program knows %1)").arg(ServerSchemaSteps().last().number)},
          {"role", till},
          {"superuser", "no"},
          {"till login", "yes (a member of " + book + "_till)"}},
         {"tls failure", "reason"}},
        {"verify-full",
         "localhost",
         PgSslCluster::WrongCaPath(),
         tillPassword,
         1,
         {{"server", "localhost:" + port},
          {"connected", "no"},
          {"tls failure", unverified + PgSslCluster::WrongCaPath() + ") and ServerSslMode=verify-full in " +
                              programIni + "…"}},
         {"tls", "account book", "role"}},
        {"verify-full",
         "127.0.0.1",
         PgSslCluster::CaPath(),
         tillPassword,
         1,
         {{"server", "127.0.0.1:" + port}, {"connected", "no"}, {"tls failure", unverified + "…"}},
         {"account book"}},
        {"verify-ca",
         "127.0.0.1",
         PgSslCluster::CaPath(),
         tillPassword,
         0,
         {{"server", "127.0.0.1:" + port},
          {"certificate",
           "checked (verify-ca), signed by a CA of " + PgSslCluster::CaPath() + ", host name not checked"},
          {"verified", "the certificate only (verify-ca)"},
          {"account book", book}},
         {}},
        {"require",
         "localhost",
         "",
         tillPassword,
         0,
         {{"tls", "on, TLSv1.…"},
          {"certificate", "not checked (sslmode require)"},
          {"verified", "no: the connection is encrypted, but nothing checks that it is the chain's server "
                       "(sslmode require)…"},
          {"account book", book}},
         {}},
        {"disable",
         "localhost",
         PgSslCluster::CaPath(),
         tillPassword,
         0,
         {{"tls", "off (sslmode disable)"}, {"certificate", "none (no TLS)"}, {"account book", book}},
         {"verified"}},
        {"verify_full",
         "localhost",
         PgSslCluster::CaPath(),
         tillPassword,
         1,
         {{"connected", "no"},
          {"tls failure", "The setting ServerSslMode=verify_full in " + programIni + "…"}},
         {"tls"}},
        {"verify-full",
         "localhost",
         "Chain CA.crt",
         "wrong password",
         1,
         {{"connected", "no"}, {"reason", "…"}},
         {"tls failure", "account book"}},
    };
    // Each round writes all four settings anew, so no case depends on the one before it. The
    // password goes in scrambled, the form in which QTSet.ini holds it.
    for (const Case& c : cases) {
        const std::string label = (c.mode + " " + c.host + " " + c.rootCert).toStdString();
        WriteIniValue(programIni, "Program", "ServerSslMode", c.mode);
        WriteIniValue(programIni, "Program", "ServerSslRootCert", c.rootCert);
        WriteIniValue(qtSet, "ConnectSet", "ServerName", c.host + ":" + port);
        WriteIniValue(qtSet, "ConnectSet", "DBAPSW", ScramblePassword(c.password));
        const AdminRun run = admin({"check-server", "--home", home.path()});
        EXPECT_EQ(run.code, c.code) << label << "\n" << run.out.toStdString();
        EXPECT_FALSE(run.out.contains(cluster.password)) << label; // no secret is printed
        EXPECT_FALSE(run.out.contains(tillPassword)) << label;
        const QMap<QString, QString> facts = factsOf(run.out);
        for (auto it = c.facts.begin(); it != c.facts.end(); ++it) {
            // Stops at a missing fact and shows the whole output. Reading a missing key from this
            // const map would only give an empty text and a less telling message.
            ASSERT_TRUE(facts.contains(it.key())) << label << " " << it.key().toStdString() << "\n"
                                                  << run.out.toStdString();
            // The closing ellipsis is one character, which chopped(1) removes before the
            // beginnings are compared. So \"on, TLSv1.…\" accepts TLSv1.2 as well as TLSv1.3, and
            // a lone \"…\" asks only that the fact be there.
            if (it.value().endsWith(QStringLiteral("…")))
                EXPECT_TRUE(facts[it.key()].startsWith(it.value().chopped(1)))
                    << label << " " << facts[it.key()].toStdString();
            else
                EXPECT_EQ(facts[it.key()], it.value()) << label;
        }
        // A line that should not be there would mislead as much as a wrong one: a failed handshake
        // must not print a tls fact, and a connection without TLS says nothing about being
        // verified.
        for (const QString& key : c.absent)
            EXPECT_FALSE(facts.contains(key)) << label << " " << key.toStdString();
    }
    // A refused login names libpq's reason.
    EXPECT_TRUE(factsOf(admin({"check-server", "--home", home.path()}).out)["reason"].contains(
        "password authentication failed"));

    // A book older than this program: refused, naming the command that brings it up to date.
    WriteIniValue(programIni, "Program", "ServerSslMode", "verify-full");
    WriteIniValue(programIni, "Program", "ServerSslRootCert", "Chain CA.crt");
    WriteIniValue(qtSet, "ConnectSet", "ServerName", "localhost:" + port);
    // Replaces the wrong password left by the last case, so that the book's version is the only
    // thing that can fail below.
    WriteIniValue(qtSet, "ConnectSet", "DBAPSW", ScramblePassword(tillPassword));
    {
        TemporaryServerConnection owner(
            ServerLogin{cluster.serverName(), cluster.user, cluster.password, book, 10, 0});
        ASSERT_TRUE(owner.open());
        // Only the record of the later steps is deleted, the tables stay as they are. The version
        // is read from that record, so the book now counts as version 5.
        ExecOrThrow(owner.db(), "DELETE FROM SchemaStep WHERE StepNo > 5");
    }
    const AdminRun old = admin({"check-server", "--home", home.path()});
    EXPECT_EQ(old.code, 1);
    // The connection and the search for the book still succeed and are reported. The exit code 1
    // comes from the schema alone.
    EXPECT_EQ(factsOf(old.out)["connected"], "yes");
    EXPECT_EQ(factsOf(old.out)["account book"], book);
    EXPECT_EQ(factsOf(old.out)["schema"],
              QString("version 5 (this program knows %1)").arg(ServerSchemaSteps().last().number));
    EXPECT_TRUE(old.out.contains("tavixpos-admin upgrade-server --pg CONNINFO --book " + book))
        << old.out.toStdString();

    // Reached, but no book is marked for the tills: the terminal's own message, and a failure.
    PgCluster::ClearAccountInfo(cluster);
    // The book still exists on the server, but nothing in msdb leads to it any more.
    const AdminRun noBook = admin({"check-server", "--home", home.path()});
    EXPECT_EQ(noBook.code, 1);
    EXPECT_EQ(factsOf(noBook.out)["connected"], "yes");
    EXPECT_EQ(factsOf(noBook.out)["account book"], "none");
    EXPECT_TRUE(noBook.out.contains("The POS account book is not found! Set it in the server please!"));

    // A terminal without a server set up has nothing to check.
    WriteIniValue(qtSet, "ConnectSet", "ServerName", "");
    const AdminRun unset = admin({"check-server", "--home", home.path()});
    EXPECT_EQ(unset.code, 1);
    EXPECT_TRUE(factsOf(unset.out)["server"].startsWith("not set")) << unset.out.toStdString();
    PgCluster::DropDatabase(book, cluster);
}

// A short run of the simulator, an outage and a stall included: every till starts, sells and
// uploads, the run's checks pass, and its last line holds the figures, whose bills are the book's.
TEST(AdminTool, SimulateRunsTillsAndChecksWhatTheyStored) {
    REQUIRE_PG();
    const QString book = PgCluster::CreateBook("Sim", true, true);
    // A run of six seconds with four tills, small enough for a test yet long enough to hold both
    // the outage and the stall.
    QStringList args{"simulate",
                     "--pg",
                     conninfoOf(PgCluster::Info()),
                     "--book",
                     book,
                     "--tills",
                     "4",
                     "--seconds",
                     "6",
                     "--start-within",
                     "1",
                     "--bill-every",
                     "0.5",
                     "--outage",
                     "2",
                     "--stall",
                     "1",
                     "--goods",
                     "50"};
    if (PgCluster::Pooled())
        args << "--pooled";
    const ServerConnInfo info = PgCluster::Info();
    TemporaryServerConnection db(ServerLogin{info.serverName(), info.user, info.password, book, 10, 0});
    ASSERT_TRUE(db.open());
    // Counts the book's bills over the test's own connection, once before and once after the run.
    // Only the difference is compared, so bills the book may already hold do no harm.
    const auto bills = [&] {
        return RecordSet::Open(db.db(), "SELECT COUNT(*) FROM QTSaleOrder").value(0, 0).toInt();
    };
    const int before = bills();
    const AdminRun run = admin(args);
    ASSERT_EQ(run.code, 0) << run.out.toStdString();
    std::map<QString, QString> figures = figuresOf(run);
    // The keys are looked up with count, because reading a std::map with [] adds a missing key
    // with an empty value.
    for (const char* key :
         {"tills", "bills", "lost", "doubled", "save_p50_ms", "save_p99_ms", "card_save_p99_ms",
          "scan_p99_ms", "server_connections", "upload_p99_ms", "stall_save_p99_ms"})
        EXPECT_TRUE(figures.count(key)) << key;
    EXPECT_EQ(figures["tills"], "4");
    expectSound(figures);
    // Four tills with a bill every half second for six seconds would make 4 x 12 = 48 bills.
    // Asking for more than 20 leaves room for the late starts, the outage, the stall and a slow
    // machine.
    EXPECT_GT(figures["bills"].toInt(), 20);
    EXPECT_EQ(QString::number(bills() - before), figures["bills"]);
    // Every till of the run has reported, with its version and nothing left to upload.
    const AdminRun tills = admin({"tills", "--csv", "--pg", conninfoOf(info), "--book", book});
    ASSERT_EQ(tills.code, 0) << tills.out.toStdString();
    // The first line of the CSV output is its header; what remains is one line a till.
    const QStringList reported = tills.out.split('\n', Qt::SkipEmptyParts).mid(1);
    EXPECT_EQ(reported.size(), 4) << tills.out.toStdString();
    for (const QString& till : reported)
        EXPECT_TRUE(till.contains(",S001,") && till.contains("," + ProgramVersion() + ",") &&
                    till.endsWith(",0,0,"))
            << till.toStdString();
    // The connection object lives until the end of the test, so it is closed by hand before its
    // book is dropped.
    db.db().close();
    PgCluster::DropDatabase(book);
}
