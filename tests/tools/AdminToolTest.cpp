/*
 * Runs the administration program as a separate process and then opens the databases it made to
 * see what it really did. admin() returns the exit code and the output; the checks read the tables
 * through RecordSet, locally by way of a TerminalContext and on the server through temporary
 * connections. Exit code 2 stands for a wrong command line and 1 for a command that was understood
 * but refused. The server tests need the cluster and drop their book at the end.
 */
#include "data/PasswordHash.h"
#include "data/RecordSet.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "support/Fixtures.h"
#include "terminal/Connections.h"
#include "terminal/TerminalContext.h"

#include <QProcess>
#include <QTimeZone>

namespace {

struct AdminRun {
    int code;
    QString out;
};

AdminRun admin(const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    // The arguments go over as a list without a shell, so "n3w pass" arrives as one argument and
    // an empty password is not lost.
    p.start(TAVIX_ADMIN_BINARY, args);
    p.waitForFinished(120000);
    // Standard output and error output are joined, so a test finds a text wherever it was printed.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// Works on the local file and on a server book alike, since both have the same cashier table.
QString cashierHash(const QSqlDatabase& db, const QString& code) {
    return RecordSet::Open(db, "SELECT Password FROM QTCashier WHERE CashierCode = ?", {code})
        .value(0, 0)
        .toString();
}

// The libpq connection string of the test cluster, as a chain's IT would type it.
QString conninfoOf(const ServerConnInfo& info) {
    // The quotes let the password contain spaces. User and password are filled in last and
    // together, so a percent sign in one of them is not taken for a placeholder.
    return QStringLiteral("host=%1 port=%2 user=%3 password='%4'")
        .arg(info.host)
        .arg(info.port)
        .arg(info.user, info.password);
}

} // namespace

TEST(AdminTool, HelpAndBadArguments) {
    const AdminRun help = admin({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* command : {"init-local", "init-server", "set-password", "set-card-password"})
        EXPECT_TRUE(help.out.contains(command));
    EXPECT_EQ(admin({}).code, 2);
    EXPECT_EQ(admin({"init-local"}).code, 2);
    EXPECT_EQ(admin({"frobnicate"}).code, 2);
    // The cashier is named but the new password is missing.
    EXPECT_EQ(admin({"set-password", "--home", "/tmp", "001"}).code, 2);
}

TEST(AdminTool, InitLocalRefusesToOverwriteAndSetsPasswordsAsHashes) {
    QTemporaryDir home;
    ASSERT_EQ(admin({"init-local", "--home", home.path(), "--demo"}).code, 0);
    // The database from the line before is still there, and without --force it must not be
    // replaced.
    EXPECT_EQ(admin({"init-local", "--home", home.path()}).code, 1);
    ASSERT_EQ(admin({"set-password", "--home", home.path(), "001", "n3w pass"}).code, 0);
    EXPECT_NE(admin({"set-password", "--home", home.path(), "999", "x"}).code, 0);
    ASSERT_EQ(admin({"set-card-password", "--home", home.path(), "80000001", "c4rd"}).code, 0);
    // An empty password takes the card's password away: the column is expected to hold an empty
    // string, not the hash of one.
    ASSERT_EQ(admin({"set-card-password", "--home", home.path(), "80000002", ""}).code, 0);
    EXPECT_NE(admin({"set-card-password", "--home", home.path(), "99999999", "x"}).code, 0);

    {
        // The block closes this connection before --force replaces the file below.
        TerminalContext ctx;
        ctx.SetHome(home.path());
        ASSERT_TRUE(OpenLocalDatabase(ctx, ctx.SysFilePath("Tavix.db")));
        const QString hash = cashierHash(ctx.dm.conClient(), "001");
        EXPECT_TRUE(hash.startsWith("$argon2id$"));
        EXPECT_TRUE(VerifyPassword(hash, "n3w pass"));
        // The old password must no longer fit, and cashier 002, whose password was not set, must
        // still have the old one.
        EXPECT_FALSE(VerifyPassword(hash, "123"));
        EXPECT_TRUE(VerifyPassword(cashierHash(ctx.dm.conClient(), "002"), "456"));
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
    // An empty goods table shows that the demonstration rows went with the old file.
    EXPECT_TRUE(RecordSet::Open(ctx.dm.conClient(), "SELECT * FROM JBGoods").isEmpty());
}

TEST(AdminTool, InitServerCreatesARegisteredBookWithDemoData) {
    REQUIRE_PG();
    const ServerConnInfo info = PgCluster::Info();
    const QString conninfo = conninfoOf(info);
    const QString book = PgCluster::UniqueName("Demo");
    ASSERT_EQ(admin({"init-server", "--pg", conninfo, "--book", book, "--pos", "--demo"}).code, 0);
    // The book exists by now, so a second run is refused.
    EXPECT_EQ(admin({"init-server", "--pg", conninfo, "--book", book}).code, 1);
    ASSERT_EQ(admin({"set-password", "--pg", conninfo, "--book", book, "002", "secret"}).code, 0);
    {
        TemporaryServerConnection db(ServerLogin{info.serverName(), info.user, info.password, book, 10, 0});
        ASSERT_TRUE(db.open());
        EXPECT_TRUE(VerifyPassword(cashierHash(db.db(), "002"), "secret"));
        EXPECT_EQ(RecordSet::Open(db.db(), "SELECT * FROM FZAffiche").rowCount(), 2);
        TemporaryServerConnection msdb(
            ServerLogin{info.serverName(), info.user, info.password, "msdb", 10, 0});
        ASSERT_TRUE(msdb.open());
        RecordSet account =
            RecordSet::Open(msdb.db(), "SELECT PosFlag FROM AccountInfo WHERE DBName = ?", {book});
        // Exactly one entry, even after the refused second run; its flag is 1 because of --pos.
        ASSERT_EQ(account.rowCount(), 1);
        EXPECT_EQ(account.value(0, 0).toInt(), 1);
    }
    PgCluster::DropDatabase(book);
}

TEST(AdminTool, InitLocalGivesEachTerminalItsOwnPrefix) {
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
    ASSERT_EQ(admin({"init-local", "--home", asked.path(), "--prefix", "t07"}).code, 0);
    // The prefix is put in capitals and added to the two letters of the bill kind, so "t07" gives
    // "JBT07" and "XST07".
    EXPECT_EQ(prefixes(asked.path()), (QStringList{"JBT07", "XST07"})); // OnOverOrder, SaleOrder
    ASSERT_EQ(admin({"init-local", "--home", first.path()}).code, 0);
    ASSERT_EQ(admin({"init-local", "--home", second.path()}).code, 0);
    // Without --prefix the tool makes one up: six characters less the two letters leave four. Two
    // terminals with equal prefixes could give out the same bill numbers, hence the comparison of
    // two homes.
    EXPECT_EQ(prefixes(first.path()).first().size(), 6);
    EXPECT_NE(prefixes(first.path()), prefixes(second.path()));
    // A hyphen, eight characters and a quote are each refused with code 1, as the command line
    // itself is well formed.
    for (const char* prefix : {"a-b", "TOOLONG7", "X'1"})
        EXPECT_EQ(admin({"init-local", "--home", bad.path(), "--prefix", prefix}).code, 1) << prefix;
}

// The demonstration data's dates are the tool's own wall time, whatever the server's zone: the
// server keeps the logins' sessions in Shanghai, the tool runs in Sao Paulo.
TEST(AdminTool, DemoDatesAreTheToolsWallTimeWhateverTheServersZone) {
    REQUIRE_PG();
    const ServerConnInfo info = PgCluster::Info();
    const QString conninfo = conninfoOf(info);
    const ServerLogin postgres{info.serverName(), info.user, info.password, "postgres", 10, 0};
    // Changes the role's time zone for as long as the object lives. The destructor resets it even
    // when a failed ASSERT leaves the block early, so later tests do not inherit the zone.
    struct ZonedLogin {
        ServerLogin login;
        explicit ZonedLogin(const ServerLogin& login) : login(login) {
            alter("SET timezone = 'Asia/Shanghai'");
        }
        ~ZonedLogin() { alter("RESET timezone"); }
        void alter(const QString& change) const {
            // A role setting takes effect in sessions that start later, so the tool's own
            // connection picks it up.
            TemporaryServerConnection admin(login);
            if (admin.open())
                ExecOrThrow(admin.db(), QStringLiteral("ALTER ROLE \"%1\" %2").arg(login.login, change));
        }
    };
    const QString book = PgCluster::UniqueName("Zoned");
    {
        ZonedLogin zoned(postgres);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child process only; the test itself keeps its zone.
        env.insert("TZ", "America/Sao_Paulo");
        ASSERT_EQ(admin({"init-server", "--pg", conninfo, "--book", book, "--demo"}, env).code, 0);
    }
    // The expected day is worked out in the tool's zone, because the machine running the test may
    // already have another date.
    const QDate today = QDateTime::currentDateTime().toTimeZone(QTimeZone("America/Sao_Paulo")).date();
    TemporaryServerConnection db(ServerLogin{info.serverName(), info.user, info.password, book, 10, 0});
    ASSERT_TRUE(db.open());
    const RecordSet dates = RecordSet::Open(
        db.db(), "SELECT to_char(AfficheDate, 'YYYY-MM-DD HH24:MI:SS') FROM FZAffiche ORDER BY AfficheDate");
    ASSERT_EQ(dates.rowCount(), 2);
    // The notices are dated two days and one day back at midnight. Sao Paulo is at UTC-3 and
    // Shanghai at UTC+8, so a conversion between them would turn 00:00 into 11:00 and be noticed
    // here.
    EXPECT_EQ(dates.value(0, 0).toString(), today.addDays(-2).toString("yyyy-MM-dd") + " 00:00:00");
    EXPECT_EQ(dates.value(1, 0).toString(), today.addDays(-1).toString("yyyy-MM-dd") + " 00:00:00");
    PgCluster::DropDatabase(book);
}
