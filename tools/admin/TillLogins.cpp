/*
 * Creates and releases the database logins that tills use, each tied to one shop through the
 * TillLogin table. AddTillLogin makes or updates a PostgreSQL role that belongs to the book's till
 * role, sets its limits, then opens the list of account books in msdb to that till role. It works
 * in two databases, so it cannot be one transaction; the book's part comes first and msdb's last.
 * ReleaseTillLogin only clears the terminal's hold on a login. Both report a Failure on stderr and
 * return 1.
 */
#include "TillLogins.h"

#include "ServerSession.h"
#include "config/Failure.h"
#include "config/ProgramSettings.h"
#include "data/Dialect.h"
#include "data/EngineHandles.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/Sql.h"

#include <QTextStream>
#include <libpq-fe.h>

namespace {

// The verifier libpq makes for the login, as psql's \password sends it.
QString scramVerifier(const QSqlDatabase& db, const QString& login, const QString& password) {
    // The role statements carry this verifier in place of the password, so the clear password does
    // not appear in the SQL sent to the server.
    pg_conn* conn = PostgresHandle(db);
    char* made = conn ? PQencryptPasswordConn(conn, password.toUtf8().constData(), login.toUtf8().constData(),
                                              "scram-sha-256")
                      : nullptr;
    // Reached without a connection as well, so conn is tested again before libpq is asked for its
    // message.
    if (!made)
        throw Failure(QStringLiteral("The password cannot be prepared: %1")
                          .arg(QString::fromUtf8(conn ? PQerrorMessage(conn) : "no connection")));
    // Copied before PQfreemem, because the buffer belongs to libpq's allocator and has to be given
    // back to it.
    const QString verifier = QString::fromUtf8(made);
    PQfreemem(made);
    return verifier;
}

// For statements such as CREATE ROLE, which take no bound parameters. Quotes inside are doubled:
// it's becomes 'it''s'.
QString literal(const QString& text) {
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

// The book's role for tills, refused when the book is older than the till logins' shops.
QString tillRole(const QSqlDatabase& db, const QString& book) {
    const RecordSet roles = RecordSet::Open(
        db, QStringLiteral("SELECT TillRoleName() FROM pg_roles WHERE to_regclass('tilllogin') IS NOT NULL "
                           "AND to_regprocedure('tillrolename()') IS NOT NULL AND rolname = TillRoleName()"));
    // A row comes back only when the TillLogin table is there and pg_roles holds a role by the
    // name TillRoleName() gives.
    if (roles.isEmpty())
        throw Failure(QStringLiteral("The account book %1 has no role for tills; bring it up to date with "
                                     "upgrade-server first")
                          .arg(book));
    return roles.value(0, 0).toString();
}

// Binds the login to the shop, unless a terminal of another shop holds it.
void recordShop(const QSqlDatabase& db, const QString& login, const QString& shopNo) {
    // Asked first, so that a mistyped shop number is reported by name before anything is written.
    if (RecordSet::Open(db, QStringLiteral("SELECT 1 FROM QTShop WHERE ShopNo = ?"), {shopNo}).isEmpty())
        throw Failure(QStringLiteral("The account book has no shop %1").arg(shopNo));
    const RecordSet held = RecordSet::Open(
        db, QStringLiteral("SELECT ShopNo, TerminalId FROM TillLogin WHERE LoginName = ?"), {login});
    // Refused only when a terminal holds the login and the shop differs. A login held in shop 01
    // may be added again for shop 01, which is how its password is renewed, and one without a
    // terminal may move to shop 02.
    if (!held.isEmpty() && !held.value(0, 1).isNull() && held.value(0, 0).toString() != shopNo)
        throw Failure(QStringLiteral("The till login %1 is held by a terminal of shop %2; release it first "
                                     "(release-till-login)")
                          .arg(login, held.value(0, 0).toString()));
    // On an existing row only ShopNo changes, so a terminal that holds the login keeps it through
    // a password change.
    ExecOrThrow(
        db,
        QStringLiteral("INSERT INTO TillLogin(LoginName, ShopNo) VALUES (?, ?) ON CONFLICT (LoginName) "
                       "DO UPDATE SET ShopNo = EXCLUDED.ShopNo"),
        {login, shopNo});
}

} // namespace

// Serves both for a new login and for a new password on an existing one. Returns 0 on success and
// 1 after a Failure; quiet drops the progress messages, but errors still go to stderr.
int AddTillLogin(const ServerConnInfo& server, const QString& book, const QString& shopNo,
                 const QString& login, const QString& password, bool quiet) {
    // The silent stream writes into this string, so it has to be declared first and outlive the
    // stream.
    QString nothing;
    QTextStream out(stdout), err(stderr), silent(&nothing);
    QTextStream& say = quiet ? silent : out;
    try {
        if (login.isEmpty() || password.isEmpty())
            throw Failure(QStringLiteral("A till login needs a name and a password"));
        const Dialect& sql = Dialect::Server();
        ServerSession session(server, book);
        const QSqlDatabase db = session.db();
        const QString role = tillRole(db, book);
        // Superusers count as members of every role in pg_has_role, so rolsuper is read along with
        // it to tell them from real till logins.
        const RecordSet existing = RecordSet::Open(
            db,
            QStringLiteral(
                "SELECT rolsuper, pg_has_role(rolname, ?, 'MEMBER') FROM pg_roles WHERE rolname = ?"),
            {role, login});
        const QString verifier = scramVerifier(db, login, password);
        // Three cases follow: no such role, which is created; a till login of this book, which
        // gets a new password; any other role, which is refused before anything is changed, so the
        // command cannot reset the password of an owner or superuser.
        const bool tillLogin =
            !existing.isEmpty() && !existing.value(0, 0).toBool() && existing.value(0, 1).toBool();
        if (!existing.isEmpty() && !tillLogin)
            throw Failure(
                QStringLiteral("The login %1 exists already and is no till login of %2; choose another name")
                    .arg(login, book));
        // PostgreSQL's role statements are transactional, so the shop record and the role change
        // can share one transaction and stand or fall together.
        InTransaction(db, [&] {
            recordShop(db, login, shopNo);
            if (tillLogin) {
                // Both values go into a single arg call, which fills the places in one pass;
                // chained calls would take a "%2" inside the login's name for a place to fill.
                ExecOrThrow(db, QStringLiteral("ALTER ROLE %1 PASSWORD %2")
                                    .arg(sql.quoteIdentifier(login), literal(verifier)));
            } else {
                // IN ROLE gives the membership that the check above looks for when the command is
                // run again for this login.
                ExecOrThrow(
                    db, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2 IN ROLE %3")
                            .arg(sql.quoteIdentifier(login), literal(verifier), sql.quoteIdentifier(role)));
            }
        });
        // The login exists from here on. Should a later step throw, running the command again
        // finds it as a till login, takes the password branch and goes through the remaining steps
        // once more.
        if (!tillLogin) {
            say << "Created the till login " << login << " of shop " << shopNo << " of the account book "
                << book << "\n";
        } else {
            say << "Set a new password for the till login " << login << " of shop " << shopNo << "\n";
        }
        // The till's command time-out as the login's own setting: a till behind a transaction pooler
        // cannot ask for it as it connects, and one connecting directly asks for its own.
        ExecOrThrow(db, QStringLiteral("ALTER ROLE %1 SET statement_timeout = '%2s'")
                            .arg(sql.quoteIdentifier(login))
                            .arg(ProgramSettings().ServerCommandTimeout));
        // What the login cannot change itself (only its password and its own session defaults):
        // how many connections it holds, and, set by a superuser, how much disk its queries'
        // temporary files take.
        ExecOrThrow(db, QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT %2")
                            .arg(sql.quoteIdentifier(login))
                            .arg(TillConnectionLimit));
        // Asked beforehand because setting temp_file_limit takes a superuser's rights, and a
        // refused statement would end the command before msdb is dealt with. Other admins get a
        // notice and the work goes on.
        if (RecordSet::Open(db, QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user"))
                .value(0, 0)
                .toBool())
            ExecOrThrow(db, QStringLiteral("ALTER ROLE %1 SET temp_file_limit = '%2'")
                                .arg(sql.quoteIdentifier(login), QLatin1String(TillTempFileLimit)));
        else
            say << "Not a superuser: the login's temporary files are not limited (run add-till-login as a "
                   "superuser to limit them)\n";
        // The tills find their book in the list of account books, and may do nothing else there.
        ServerSession msdb(server, QStringLiteral("msdb"));
        // Revokes and grants belong in one transaction: other sessions see them together at
        // commit, so no till is shut out of msdb in between.
        InTransaction(msdb.db(), [&] {
            // Hides notices below warning level; LOCAL ends the setting with the transaction.
            ExecOrThrow(msdb.db(), QStringLiteral("SET LOCAL client_min_messages = warning"));
            // PUBLIC may connect to a new database by default, which would let every login of the
            // server in. Once that is gone, whoever needs msdb must be granted it by name, as
            // below.
            ExecOrThrow(msdb.db(), QStringLiteral("REVOKE ALL ON DATABASE msdb FROM PUBLIC"));
            // Keeps roles without a grant of their own from creating tables or functions in msdb's
            // public schema.
            ExecOrThrow(msdb.db(), QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC"));
            // The till roles of other books were given the list before msdb was closed, and the
            // books' owners run the admin tool on it: they keep it.
            const RecordSet given = RecordSet::Open(
                msdb.db(), QStringLiteral("SELECT grantee::TEXT FROM information_schema.column_privileges "
                                          "WHERE table_name = 'accountinfo' AND grantee <> 'PUBLIC' UNION "
                                          "SELECT pg_get_userbyid(datdba)::TEXT FROM pg_database "
                                          "WHERE datname IN (SELECT DBName FROM AccountInfo)"));
            QStringList tills{sql.quoteIdentifier(role)};
            for (int i = 0; i < given.rowCount(); ++i)
                tills << sql.quoteIdentifier(given.value(i, 0).toString());
            // From the second login of a book on, its role is also among the grantees found, so
            // the list would name it twice.
            tills.removeDuplicates();
            ExecOrThrow(msdb.db(),
                        QStringLiteral("GRANT CONNECT ON DATABASE msdb TO %1").arg(tills.join(u',')));
            // Granted by column, so a till can read these three and no others of AccountInfo
            // through this grant. It is also what the query on column_privileges finds when a
            // login is added for another book.
            ExecOrThrow(msdb.db(),
                        QStringLiteral("GRANT SELECT (AccountNo, DBName, PosFlag) ON AccountInfo TO %1")
                            .arg(sql.quoteIdentifier(role)));
            RunSqlScript(msdb.db(), ReadSqlResource(QStringLiteral("server/large_objects.sql")));
        });
        return 0;
    } catch (const Failure& e) {
        err << "add-till-login failed: " << e.message() << "\n";
        return 1;
    }
}

// Frees the login for another terminal without touching its role, password or shop. Once released,
// AddTillLogin will also accept it for a different shop.
int ReleaseTillLogin(const ServerConnInfo& server, const QString& book, const QString& login) {
    QTextStream out(stdout), err(stderr);
    try {
        ServerSession session(server, book);
        const QSqlDatabase db = session.db();
        // Called for its check alone; the role's name is not needed here.
        tillRole(db, book);
        // RETURNING makes the update its own test: no row means there is no such login. A login
        // that no terminal holds still returns its shop, so releasing it twice succeeds.
        const RecordSet held = RecordSet::Open(
            db,
            QStringLiteral("UPDATE TillLogin SET TerminalId = NULL, PreNo = NULL, BoundAt = NULL "
                           "WHERE LoginName = ? RETURNING ShopNo"),
            {login});
        if (held.isEmpty())
            throw Failure(QStringLiteral("The account book %1 has no till login %2").arg(book, login));
        out << "Released the till login " << login << " of shop " << held.value(0, 0).toString()
            << ": the next terminal that claims its prefix with it holds it\n";
        return 0;
    } catch (const Failure& e) {
        err << "release-till-login failed: " << e.message() << "\n";
        return 1;
    }
}
