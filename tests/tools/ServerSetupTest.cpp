#include "AdminProcess.h"
#include "config/IniFile.h"
#include "config/PasswordScrambler.h"
#include "data/Dialect.h"
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "support/Fixtures.h"
#include "terminal/Connections.h"

#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QString conninfo(const QString& user, const QString& password) {
    ServerConnInfo as = PgCluster::Info();
    as.user = user;
    as.password = password;
    return conninfoOf(as);
}

QString ownerConninfo() {
    return conninfo(PgCluster::Info().user, PgCluster::Info().password);
}

// A statement as the cluster's superuser, on one of its databases.
void asSuperuser(const QString& database, const QString& sql) {
    TemporaryServerConnection db(PgCluster::Login(PgCluster::Info(), database));
    if (!db.open())
        throw std::runtime_error("cannot connect to " + database.toStdString());
    ExecOrThrow(db.db(), sql);
}

bool exists(const QString& catalogue, const QString& column, const QString& name) {
    TemporaryServerConnection db(PgCluster::Login(PgCluster::Info(), "postgres"));
    if (!db.open())
        throw std::runtime_error("cannot connect");
    return !RecordSet::Open(db.db(), QString("SELECT 1 FROM %1 WHERE %2 = ?").arg(catalogue, column), {name})
                .isEmpty();
}

// A login of the cluster, removed with what it was granted when the test ends.
struct Login {
    QString name = PgCluster::UniqueName("login").toLower();
    QString password = "login secret";
    explicit Login(const QString& rights) {
        asSuperuser("postgres", QString("CREATE ROLE %1 LOGIN PASSWORD '%2' %3").arg(name, password, rights));
    }
    ~Login() {
        try {
            asSuperuser("msdb", "DROP OWNED BY " + name);
            asSuperuser("postgres", "DROP ROLE IF EXISTS " + name);
        } catch (...) {
        }
    }
};

} // namespace

// A login without the rights a book needs is told which before anything is made.
TEST(InitServer, SaysWhichRightsTheLoginLacksBeforeItStarts) {
    REQUIRE_PG();
    const struct {
        QString rights, lacks;
    } cases[]{{"", "lacks CREATEDB and CREATEROLE"},
              {"CREATEDB", "lacks CREATEROLE,"},
              {"CREATEROLE", "lacks CREATEDB,"}};
    for (const auto& c : cases) {
        Login login(c.rights);
        const QString book = PgCluster::UniqueName("Rights");
        const AdminRun run =
            admin({"init-server", "--pg", conninfo(login.name, login.password), "--book", book});
        EXPECT_EQ(run.code, 1) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("the login " + login.name + " " + c.lacks)) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("Nothing was made.")) << run.out.toStdString();
        EXPECT_FALSE(exists("pg_database", "datname", book));
    }
    // With both, and the right to the list of books, it makes one.
    Login owner("CREATEDB CREATEROLE");
    PgCluster::CreateBook("Rights", false); // msdb and its list exist now
    const QString book = PgCluster::UniqueName("Rights");
    const AdminRun refused =
        admin({"init-server", "--pg", conninfo(owner.name, owner.password), "--book", book});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.out.contains("may not change the list of account books"))
        << refused.out.toStdString();
    EXPECT_FALSE(exists("pg_database", "datname", book));
    asSuperuser("msdb", "GRANT SELECT, INSERT, UPDATE, DELETE ON AccountInfo TO " + owner.name);
    asSuperuser("postgres", "GRANT CONNECT ON DATABASE msdb TO " + owner.name); // closed by till logins
    const AdminRun made =
        admin({"init-server", "--pg", conninfo(owner.name, owner.password), "--book", book});
    EXPECT_EQ(made.code, 0) << made.out.toStdString();
    PgCluster::DropDatabase(book);
    asSuperuser("postgres", "DROP ROLE IF EXISTS \"" + book + "_till\"");
}

// A step that fails takes back what the run made; a database an earlier run left empty is finished
// by the next.
TEST(InitServer, MakesTheBookInOnePieceOrNotAtAll) {
    REQUIRE_PG();
    PgCluster::CreateBook("Whole", false); // msdb and its list exist
    const QString book = PgCluster::UniqueName("Whole");
    // The last step, the entry in the list of books, made to fail.
    asSuperuser("msdb",
                QString("CREATE OR REPLACE FUNCTION RefuseTheBook() RETURNS trigger LANGUAGE plpgsql AS $$ "
                        "BEGIN IF NEW.DBName = '%1' THEN RAISE EXCEPTION 'no entry for this book'; END IF; "
                        "RETURN NEW; END $$")
                    .arg(book));
    asSuperuser("msdb",
                "CREATE TRIGGER RefuseTheBook BEFORE INSERT ON AccountInfo FOR EACH ROW EXECUTE FUNCTION "
                "RefuseTheBook()");
    const AdminRun failed = admin({"init-server", "--pg", ownerConninfo(), "--book", book, "--demo"});
    asSuperuser("msdb", "DROP TRIGGER RefuseTheBook ON AccountInfo");
    asSuperuser("msdb", "DROP FUNCTION RefuseTheBook()");
    EXPECT_EQ(failed.code, 1);
    EXPECT_TRUE(failed.out.contains("no entry for this book")) << failed.out.toStdString();
    EXPECT_TRUE(failed.out.contains("nothing is left behind")) << failed.out.toStdString();
    EXPECT_FALSE(exists("pg_database", "datname", book));
    EXPECT_FALSE(exists("pg_roles", "rolname", book + "_till"));

    // An empty database of the name, as a run cut off after CREATE DATABASE leaves it.
    asSuperuser("postgres", QString("CREATE DATABASE %1").arg(Dialect::Server().quoteIdentifier(book)));
    const AdminRun finished = admin({"init-server", "--pg", ownerConninfo(), "--book", book});
    EXPECT_EQ(finished.code, 0) << finished.out.toStdString();
    EXPECT_TRUE(finished.out.contains("Finished the account book " + book)) << finished.out.toStdString();
    const AdminRun upgraded = admin({"upgrade-server", "--pg", ownerConninfo(), "--book", book});
    EXPECT_EQ(upgraded.code, 0) << upgraded.out.toStdString();
    EXPECT_TRUE(upgraded.out.contains("nothing to do")) << upgraded.out.toStdString();
    // Once whole and registered, it is left as it is.
    EXPECT_EQ(admin({"init-server", "--pg", ownerConninfo(), "--book", book}).code, 1);
    PgCluster::DropDatabase(book);
}

// check-server refuses a till whose login could do more than a till: a superuser, the book's owner,
// or a login outside the book's till role.
TEST(CheckServer, RefusesALoginThatIsNoTillLogin) {
    REQUIRE_PG();
    PgCluster::CreateBook("TillCheck", false); // msdb and its list exist
    PgCluster::ClearAccountInfo();
    // The book made by the back office's own login, which owns it.
    Login till(""), owner("CREATEDB CREATEROLE"), stranger("");
    asSuperuser("msdb", "GRANT SELECT, INSERT, UPDATE, DELETE ON AccountInfo TO " + owner.name);
    asSuperuser("postgres", "GRANT CONNECT ON DATABASE msdb TO " + owner.name);
    // A login of another kind that may read the list of books (till logins close msdb to others).
    asSuperuser("postgres", "GRANT CONNECT ON DATABASE msdb TO " + stranger.name);
    asSuperuser("msdb", "GRANT SELECT ON AccountInfo TO " + stranger.name);
    const QString book = PgCluster::UniqueName("TillCheck");
    ASSERT_EQ(
        admin({"init-server", "--pg", conninfo(owner.name, owner.password), "--book", book, "--pos"}).code,
        0);
    const QString role = book + "_till";
    const Dialect& sql = Dialect::Server();
    asSuperuser("postgres", QString("GRANT %1 TO %2").arg(sql.quoteIdentifier(role), till.name));
    // As add-till-login opens msdb to the book's till role.
    asSuperuser("postgres", QString("GRANT CONNECT ON DATABASE msdb TO %1").arg(sql.quoteIdentifier(role)));
    asSuperuser("postgres",
                QString("GRANT CONNECT ON DATABASE %1 TO %2").arg(sql.quoteIdentifier(book), stranger.name));
    for (const Login* l : {&till, &stranger})
        asSuperuser("msdb", "GRANT SELECT ON AccountInfo TO " + l->name);
    QTemporaryDir home;
    ASSERT_EQ(admin({"init-local", "--home", home.path()}).code, 0);
    const struct {
        QString login, password;
        int code;
        QString tillLogin;
    } cases[]{
        {PgCluster::Info().user, PgCluster::Info().password, 1,
         "no: " + PgCluster::Info().user + " is a superuser; give the till a login made by add-till-login"},
        {owner.name, owner.password, 1, "no: " + owner.name + " owns the account book…"},
        {stranger.name, stranger.password, 1,
         "no: " + stranger.name + " is no member of the book's till role " + role + "…"},
        {till.name, till.password, 0, "yes (a member of " + role + ")"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(admin({"set-server", "--home", home.path(), "--pg", conninfo(c.login, c.password)}).code,
                  0);
        const AdminRun run = admin({"check-server", "--home", home.path()});
        EXPECT_EQ(run.code, c.code) << run.out.toStdString();
        const QString fact = factsOf(run.out)["till login"];
        if (c.tillLogin.endsWith(QStringLiteral("…")))
            EXPECT_TRUE(fact.startsWith(c.tillLogin.chopped(1))) << run.out.toStdString();
        else
            EXPECT_EQ(fact, c.tillLogin);
        EXPECT_EQ(factsOf(run.out)["account book"], book) << run.out.toStdString();
    }
    asSuperuser(
        "postgres",
        QString("ALTER DATABASE %1 OWNER TO %2").arg(sql.quoteIdentifier(book), PgCluster::Info().user));
    PgCluster::DropDatabase(book);
}
