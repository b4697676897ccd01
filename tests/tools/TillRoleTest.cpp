#include "TillLogins.h"
#include "Watchdog.h"
#include "data/Dialect.h"
#include "data/RecordSet.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "support/Fixtures.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <memory>
#include <set>

namespace {

// A demonstration book with one till login of shop S001, and sessions opened as either side.
struct TillRoleFixture {
    QString book, login = PgCluster::UniqueName("till").toLower();
    const QString password = QStringLiteral("till pass 2");
    TillRoleFixture() {
        book = PgCluster::CreateBook("TillRole", true, true);
        if (AddTillLogin(PgCluster::Info(), book, "S001", login, password, true) != 0)
            throw std::runtime_error("add-till-login failed");
    }
    ~TillRoleFixture() { PgCluster::DropDatabase(book); }
    std::unique_ptr<TemporaryServerConnection> till(const QString& database = {}) const {
        ServerConnInfo as = PgCluster::Info();
        as.user = login;
        as.password = password;
        return std::make_unique<TemporaryServerConnection>(
            PgCluster::Login(as, database.isEmpty() ? book : database));
    }
    std::unique_ptr<TemporaryServerConnection> office(const QString& database = {}) const {
        return std::make_unique<TemporaryServerConnection>(
            PgCluster::Login(PgCluster::Info(), database.isEmpty() ? book : database));
    }
};

QString refusalOf(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    return query.exec(sql) ? QString() : query.lastError().databaseText();
}

std::set<std::string> rowsOf(const QSqlDatabase& db, const QString& sql) {
    std::set<std::string> rows;
    const RecordSet set = RecordSet::Open(db, sql);
    for (int i = 0; i < set.rowCount(); ++i)
        rows.insert(set.value(i, 0).toString().toStdString());
    return rows;
}

std::string listOf(const std::set<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows)
        text += "\n  " + row;
    return text;
}

// Everything a till reads, and nothing it may write: its writes go through the book's functions.
// "table:privilege" for a whole table, "table.column:privilege" for one column.
const std::set<std::string> tillAllowList{
    "ckcurrstore:SELECT", "fzaffiche:SELECT", "jbemployee:SELECT", "jbgoods:SELECT", "jbgoodsbarcode:SELECT",
    "jbgoodstype:SELECT", "jbstore:SELECT", "qtcarddiscount:SELECT", "qtcashier:SELECT",
    "qtcashierright:SELECT", "qtonoverorder:SELECT", "qtsaleorder:SELECT", "qtsaleorderdetail:SELECT",
    "qtshop:SELECT", "qtshoptem:SELECT", "qtsysset:SELECT", "qtterminalprefix:SELECT", "qtvoucher:SELECT",
    "jbuser.userno:SELECT", "schemastep.stepno:SELECT", "schemastep.introducedin:SELECT",
    "schemastep.tillcompatible:SELECT", "downdeleted:SELECT", "qtarchivedmonth:SELECT",
    // a card as the till shows it: no identity papers, no postal code
    "qtcards.cardno:SELECT", "qtcards.cardscode:SELECT", "qtcards.holdername:SELECT", "qtcards.sex:SELECT",
    "qtcards.telephone:SELECT", "qtcards.address:SELECT", "qtcards.sendoperator:SELECT",
    "qtcards.birhtdate:SELECT", "qtcards.senddate:SELECT", "qtcards.begindate:SELECT",
    "qtcards.cardtype:SELECT", "qtcards.salestype:SELECT", "qtcards.discount:SELECT", "qtcards.amount:SELECT",
    "qtcards.totalsaleamount:SELECT", "qtcards.totalsalecount:SELECT", "qtcards.pointtotal:SELECT",
    "qtcards.password:SELECT", "qtcards.stopflag:SELECT", "qtcards.downlogno:SELECT",
    "qtcards.downlogxid:SELECT"};

} // namespace

// The rights on the book's tables and columns of the till role, of its logins and of everyone
// are exactly the allow-list; of the book's functions that run with its owner's rights, a till
// calls exactly those TillFunctions names.
TEST(TillRole, HoldsExactlyTheRightsOfTheAllowList) {
    REQUIRE_PG();
    TillRoleFixture t;
    const auto office = t.office();
    ASSERT_TRUE(office->open());
    const QSqlDatabase db = office->db();
    // Grants to the role, to any of its logins, or to PUBLIC.
    const QString grantees = QStringLiteral(
        "(a.grantee = 0 OR pg_has_role(a.grantee, TillRoleName(), 'MEMBER')) AND a.grantee NOT IN "
        "(SELECT oid FROM pg_roles WHERE rolsuper) AND a.grantee <> (SELECT datdba FROM pg_database "
        "WHERE datname = current_database())");
    std::set<std::string> held = rowsOf(
        db, QStringLiteral("SELECT lower(c.relname) || ':' || a.privilege_type FROM pg_class c, "
                           "aclexplode(c.relacl) a WHERE c.relnamespace = 'public'::regnamespace AND ") +
                grantees);
    for (const std::string& column :
         rowsOf(db, QStringLiteral(
                        "SELECT lower(c.relname) || '.' || lower(att.attname) || ':' || a.privilege_type "
                        "FROM pg_attribute att JOIN pg_class c ON c.oid = att.attrelid, "
                        "aclexplode(att.attacl) a WHERE c.relnamespace = 'public'::regnamespace AND ") +
                        grantees))
        held.insert(column);
    std::set<std::string> extra, missing;
    std::set_difference(held.begin(), held.end(), tillAllowList.begin(), tillAllowList.end(),
                        std::inserter(extra, extra.end()));
    std::set_difference(tillAllowList.begin(), tillAllowList.end(), held.begin(), held.end(),
                        std::inserter(missing, missing.end()));
    EXPECT_TRUE(extra.empty()) << "held beyond the allow-list:" << listOf(extra);
    EXPECT_TRUE(missing.empty()) << "missing of the allow-list:" << listOf(missing);

    const std::set<std::string> callable =
        rowsOf(db, "SELECT lower(p.proname) FROM pg_proc p WHERE p.pronamespace = 'public'::regnamespace "
                   "AND p.prosecdef AND has_function_privilege(TillRoleName(), p.oid, 'EXECUTE')");
    const std::set<std::string> listed =
        rowsOf(db, "SELECT lower(p.proname) FROM pg_proc p WHERE p.pronamespace = 'public'::regnamespace "
                   "AND p.prosecdef AND lower(p.proname) = ANY (TillFunctions())");
    EXPECT_EQ(callable, listed) << "callable:" << listOf(callable) << "\nlisted:" << listOf(listed);
}

// What a login can change about itself (its password, its session defaults) is all it can: not
// its connection limit nor its temporary files; large objects are closed in the book and in msdb,
// msdb gives it the list of books and nothing more.
TEST(TillRole, ALoginCannotTakeMoreThanItIsGiven) {
    REQUIRE_PG();
    TillRoleFixture t;
    const auto till = t.till();
    ASSERT_TRUE(till->open());
    const auto msdb = t.till("msdb");
    ASSERT_TRUE(msdb->open()) << msdb->errorText().toStdString();
    EXPECT_FALSE(RecordSet::Open(msdb->db(), "SELECT DBName FROM AccountInfo WHERE PosFlag = 1").isEmpty());
    struct Case {
        const char* what;
        QSqlDatabase db;
        QString sql;
    };
    const QString self = Dialect::Server().quoteIdentifier(t.login);
    const QList<Case> cases{
        {"its connection limit", till->db(), "ALTER ROLE " + self + " CONNECTION LIMIT -1"},
        {"its temporary files, for good", till->db(), "ALTER ROLE " + self + " SET temp_file_limit = -1"},
        {"its temporary files, for the session", till->db(), "SET temp_file_limit = -1"},
        {"a large object in the book", till->db(), "SELECT lo_create(0)"},
        {"a large object from bytes", till->db(), "SELECT lo_from_bytea(0, 'x')"},
        {"a large object, the old way", till->db(), "SELECT lo_creat(-1)"},
        {"a large object in msdb", msdb->db(), "SELECT lo_from_bytea(0, 'x')"},
        {"a temporary table in the book", till->db(), "CREATE TEMP TABLE filler (x TEXT)"},
        {"a temporary table in msdb", msdb->db(), "CREATE TEMP TABLE filler (x TEXT)"},
        {"a table in msdb", msdb->db(), "CREATE TABLE public.filler (x TEXT)"},
        {"a book in the list", msdb->db(),
         "INSERT INTO AccountInfo(AccountNo, DBName, PosFlag) VALUES ('x', 'x', 1)"},
        {"a card holder's identity papers", till->db(), "SELECT IDCardNo FROM QTCards"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(refusalOf(c.db, c.sql).isEmpty()) << c.what;

    // As many connections as a till needs, and no more.
    std::vector<std::unique_ptr<TemporaryServerConnection>> held;
    held.push_back(t.till());
    while (held.back()->open())
        held.push_back(t.till(held.size() % 2 ? "msdb" : QString()));
    EXPECT_EQ(held.size(), size_t(TillConnectionLimit) - 2 + 1) // the two above are held as well
        << held.back()->errorText().toStdString();
    EXPECT_TRUE(held.back()->errorText().contains("too many connections"))
        << held.back()->errorText().toStdString();
}

// The watchdog ends a till's session that sits in a transaction past the limit, even when the
// till lifted the book's own time-out for its session; it leaves head office's and a till's
// session outside a transaction or inside one for less than the limit.
TEST(TillRole, TheWatchdogEndsOnlyTillSessionsIdleInATransactionTooLong) {
    REQUIRE_PG();
    TillRoleFixture t;
    // A login of head office that is no superuser: the back office's own.
    ServerConnInfo clerkLogin = PgCluster::Info();
    clerkLogin.user = PgCluster::UniqueName("clerk").toLower();
    clerkLogin.password = "clerk pass";
    const QString clerkRole = Dialect::Server().quoteIdentifier(clerkLogin.user);
    {
        const auto admin = t.office();
        ASSERT_TRUE(admin->open());
        ExecOrThrow(admin->db(), "CREATE ROLE " + clerkRole + " LOGIN PASSWORD 'clerk pass'");
        ExecOrThrow(admin->db(), "GRANT CONNECT ON DATABASE \"" + t.book + "\" TO " + clerkRole);
    }
    const auto stalled = t.till(), idle = t.till(), recent = t.till(), office = t.office();
    const auto clerk = std::make_unique<TemporaryServerConnection>(PgCluster::Login(clerkLogin, t.book));
    for (TemporaryServerConnection* s : {stalled.get(), idle.get(), recent.get(), office.get(), clerk.get()})
        ASSERT_TRUE(s->open());
    ExecOrThrow(clerk->db(), "BEGIN");
    ExecOrThrow(clerk->db(), "SELECT 1");
    const auto pidOf = [](const TemporaryServerConnection& s) {
        return RecordSet::Open(s.db(), "SELECT pg_backend_pid()").value(0, 0).toInt();
    };
    const int stalledPid = pidOf(*stalled);
    ExecOrThrow(stalled->db(), "SET idle_in_transaction_session_timeout = 0");
    ExecOrThrow(stalled->db(), "BEGIN");
    ExecOrThrow(stalled->db(), "SELECT Amount FROM QTCards WHERE CardsCode = '80000002'");
    ExecOrThrow(office->db(), "BEGIN");
    ExecOrThrow(office->db(), "SELECT Amount FROM QTCards WHERE CardsCode = '80000002' FOR UPDATE");
    QThread::msleep(2500);
    ExecOrThrow(recent->db(), "BEGIN");
    ExecOrThrow(recent->db(), "SELECT 1");
    ASSERT_EQ(Watchdog(PgCluster::Info(), t.book, 2), 0);

    const auto monitor = t.office();
    ASSERT_TRUE(monitor->open());
    const auto alive = [&](int pid) {
        for (int i = 0; i < 50; ++i) {
            if (RecordSet::Open(monitor->db(), "SELECT 1 FROM pg_stat_activity WHERE pid = ?", {pid})
                    .isEmpty())
                return false;
            QThread::msleep(100);
            if (pid != stalledPid)
                return true;
        }
        return true;
    };
    EXPECT_FALSE(alive(stalledPid));
    EXPECT_FALSE(refusalOf(stalled->db(), "SELECT 1").isEmpty());
    for (const auto* s : {idle.get(), recent.get(), office.get(), clerk.get()})
        EXPECT_TRUE(refusalOf(s->db(), "SELECT 1").isEmpty());
    ExecOrThrow(office->db(), "ROLLBACK");
    ExecOrThrow(clerk->db(), "ROLLBACK");
    EXPECT_NE(Watchdog(PgCluster::Info(), t.book, 0), 0);
    clerk->db().close();
    ExecOrThrow(office->db(), "REVOKE CONNECT ON DATABASE \"" + t.book + "\" FROM " + clerkRole);
    ExecOrThrow(office->db(), "DROP ROLE " + clerkRole);
}
