// init-server: the book in one piece or not at all.
#include "AdminCommands.h"

#include "DemoData.h"
#include "ServerSession.h"
#include "config/Failure.h"
#include "data/Dialect.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/Sql.h"

#include <QTextStream>

namespace {

// What a database of the book's name holds.
enum class Holds { Nothing, Empty, Book, Other };

// Asks pg_database first, because a session to a database that is not there could not be opened.
// The name is compared exactly, letter case included. Also used for msdb, where only Nothing
// matters to the callers.
Holds whatDatabaseHolds(const ServerConnInfo& info, const QString& name) {
    ServerSession maintenance(info, QStringLiteral("postgres"));
    if (RecordSet::Open(maintenance.db(), QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"),
                        {name})
            .isEmpty())
        return Holds::Nothing;
    ServerSession db(info, name);
    // The table qtsaleorder marks an account book. to_regclass gives NULL for an unknown name
    // where a plain cast would raise an error.
    if (!RecordSet::Open(db.db(), QStringLiteral("SELECT to_regclass('qtsaleorder')")).value(0, 0).isNull())
        return Holds::Book;
    // Any relation in the schema public counts, a view or a sequence as well as a table, so a lone
    // view is enough for Other.
    const bool empty =
        RecordSet::Open(db.db(), QStringLiteral("SELECT 1 FROM pg_class c JOIN pg_namespace n ON "
                                                "n.oid = c.relnamespace WHERE n.nspname = 'public' "
                                                "LIMIT 1"))
            .isEmpty();
    return empty ? Holds::Empty : Holds::Other;
}

// The rights the login needs to make a book (its database and the role of its tills), named as
// ALTER ROLE names them; empty when it holds them all.
QStringList missingRights(const ServerConnInfo& info) {
    ServerSession maintenance(info, QStringLiteral("postgres"));
    const RecordSet role = RecordSet::Open(
        maintenance.db(),
        QStringLiteral(
            "SELECT rolsuper, rolcreatedb, rolcreaterole FROM pg_roles WHERE rolname = current_user"));
    QStringList missing;
    if (role.value(0, 0).toBool())
        return missing;
    if (!role.value(0, 1).toBool())
        missing << QStringLiteral("CREATEDB");
    if (!role.value(0, 2).toBool())
        missing << QStringLiteral("CREATEROLE");
    return missing;
}

// Why the login cannot keep the list of account books in msdb when that exists already (made by
// another login); empty when it can.
QString msdbRefusal(const ServerConnInfo& info) {
    // add-till-login closes msdb to logins that own no book listed there.
    {
        // Asked from the postgres database, since without CONNECT a session to msdb itself would
        // fail and give no such advice.
        ServerSession server(info, QStringLiteral("postgres"));
        const RecordSet connect = RecordSet::Open(
            server.db(), QStringLiteral("SELECT has_database_privilege(oid, 'CONNECT') FROM pg_database "
                                        "WHERE datname = 'msdb'"));
        // No msdb yet: InitServer makes it, and missingRights has already checked the right to do
        // so.
        if (connect.isEmpty())
            return QString();
        if (!connect.value(0, 0).toBool())
            return QStringLiteral("may not change the list of account books: it may not connect to msdb "
                                  "(GRANT CONNECT ON DATABASE msdb TO %1)")
                .arg(info.user);
    }
    if (whatDatabaseHolds(info, QStringLiteral("msdb")) == Holds::Nothing)
        return QString();
    ServerSession msdb(info, QStringLiteral("msdb"));
    // The four rights are joined into one answer, so lacking just one, say DELETE, refuses the
    // login. When the table does not exist to_regclass gives NULL, no row matches, and the list
    // comes back empty.
    const RecordSet list = RecordSet::Open(
        msdb.db(),
        QStringLiteral("SELECT has_table_privilege(c.oid, 'SELECT') "
                       "AND has_table_privilege(c.oid, 'INSERT') AND has_table_privilege(c.oid, 'UPDATE') "
                       "AND has_table_privilege(c.oid, 'DELETE'), pg_get_userbyid(c.relowner) "
                       "FROM pg_class c WHERE c.oid = to_regclass('accountinfo')"));
    if (list.isEmpty()) {
        const bool mayCreate =
            RecordSet::Open(msdb.db(), QStringLiteral("SELECT has_schema_privilege('public', 'CREATE')"))
                .value(0, 0)
                .toBool();
        return mayCreate ? QString()
                         : QStringLiteral("may not make the list of account books (AccountInfo) in msdb");
    }
    if (list.value(0, 0).toBool())
        return QString();
    return QStringLiteral("may not change the list of account books (AccountInfo of msdb, owned by %1)")
        .arg(list.value(0, 1).toString());
}

bool roleExists(const ServerConnInfo& info, const QString& role) {
    ServerSession maintenance(info, QStringLiteral("postgres"));
    return !RecordSet::Open(maintenance.db(), QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"),
                            {role})
                .isEmpty();
}

// The name the book gives its tills' role (TillRoleName in the book), asked of the server before the
// book exists.
QString tillRoleOf(const ServerConnInfo& info, const QString& book) {
    // PostgreSQL cuts names at 63 bytes, and 58 bytes plus the 5 of _till come to just that: shop
    // gives shop_till. A longer name would lose its ending, so it becomes till_ and 32 hex digits,
    // 37 bytes. octet_length counts bytes, as the limit does, and the book is bound once for each
    // question mark.
    ServerSession maintenance(info, QStringLiteral("postgres"));
    return RecordSet::Open(maintenance.db(),
                           QStringLiteral("SELECT CASE WHEN octet_length(?) <= 58 THEN ? || '_till' "
                                          "ELSE 'till_' || md5(?) END"),
                           {book, book, book})
        .value(0, 0)
        .toString();
}

// A database name cannot be a bound value, so it is quoted into the statement. PostgreSQL refuses
// CREATE DATABASE inside a transaction, so do not wrap this call in InTransaction.
void createDatabase(const ServerConnInfo& info, const QString& name) {
    ServerSession maintenance(info, QStringLiteral("postgres"));
    ExecOrThrow(maintenance.db(),
                QStringLiteral("CREATE DATABASE %1").arg(Dialect::Server().quoteIdentifier(name)));
}

// What this run made, taken away again when a later step fails.
struct MadeHere {
    ServerConnInfo info;
    // In the order they were made; a database found on the server must not be listed, since undo
    // drops what stands here.
    QStringList databases;
    QString role;

    // Returns the names it could not remove, joined by commas, or an empty text when there are
    // none. Failed drops are collected rather than thrown, so one of them does not keep the rest
    // from being tried.
    QString undo() const {
        QStringList failures;
        try {
            ServerSession maintenance(info, QStringLiteral("postgres"));
            for (auto it = databases.crbegin(); it != databases.crend(); ++it) {
                QSqlQuery drop(maintenance.db());
                // FORCE ends sessions still open on the database, which would otherwise make the
                // drop fail.
                if (!drop.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)")
                                   .arg(Dialect::Server().quoteIdentifier(*it))))
                    failures << *it;
            }
            // The role goes after the databases: PostgreSQL will not drop a role while objects or
            // grants in a database depend on it.
            QSqlQuery drop(maintenance.db());
            if (!role.isEmpty() &&
                !drop.exec(
                    QStringLiteral("DROP ROLE IF EXISTS %1").arg(Dialect::Server().quoteIdentifier(role))))
                failures << QStringLiteral("the role ") + role;
        } catch (const Failure&) {
            failures = databases;
        }
        return failures.join(QStringLiteral(", "));
    }
};

void makeBook(const InitServerOptions& options) {
    ServerSession book(options.server, options.book);
    CreateServerSchema(book.db());
    if (options.demo) {
        LoadDemoMasterData(book.db());
        LoadDemoServerData(book.db());
    }
}

void registerBook(const InitServerOptions& options) {
    ServerSession msdb(options.server, QStringLiteral("msdb"));
    // One transaction, so a failure between the statements leaves the list as it was, with the
    // earlier PosFlag and the book's old row intact.
    InTransaction(msdb.db(), [&] {
        // Clearing the flag in all rows first leaves this book as the only one with PosFlag 1.
        // Without pos the other rows keep theirs.
        if (options.pos)
            ExecOrThrow(msdb.db(), QStringLiteral("UPDATE AccountInfo SET PosFlag = 0"));
        // Takes away a row left by an earlier run, so the book ends up listed once.
        ExecOrThrow(msdb.db(), QStringLiteral("DELETE FROM AccountInfo WHERE DBName = ?"), {options.book});
        ExecOrThrow(msdb.db(),
                    QStringLiteral("INSERT INTO AccountInfo(AccountNo, DBName, PosFlag) VALUES(?, ?, ?)"),
                    {options.book, options.book, options.pos ? 1 : 0});
    });
}

bool registered(const ServerConnInfo& info, const QString& book) {
    ServerSession msdb(info, QStringLiteral("msdb"));
    return !RecordSet::Open(msdb.db(), QStringLiteral("SELECT 1 FROM AccountInfo WHERE DBName = ?"), {book})
                .isEmpty();
}

} // namespace

// The checks come first, then msdb with its list, then the book, and its registration last, so a
// failure while the book is being made does not leave it listed. A book found empty or
// unregistered is finished rather than refused. Returns 0 on success and 1 otherwise.
int InitServer(const InitServerOptions& options) {
    QTextStream& out = AdminOutput();
    QTextStream err(stderr);
    MadeHere made{options.server, {}, {}};
    try {
        // Before anything is made: a login without the rights would stop half-way.
        const QStringList missing = missingRights(options.server);
        if (!missing.isEmpty()) {
            err << "init-server: the login " << options.server.user << " lacks "
                << missing.join(QStringLiteral(" and "))
                << ", which making an account book needs (the book's database and the role of its tills); a "
                   "superuser gives them with ALTER ROLE "
                << Dialect::Server().quoteIdentifier(options.server.user) << " "
                << missing.join(QLatin1Char(' ')) << ". Nothing was made.\n";
            return 1;
        }
        const QString listRefusal = msdbRefusal(options.server);
        if (!listRefusal.isEmpty()) {
            err << "init-server: the login " << options.server.user << " " << listRefusal
                << "; run it with the login that owns msdb, or have that login grant SELECT, INSERT, UPDATE "
                   "and "
                   "DELETE on AccountInfo to it. Nothing was made.\n";
            return 1;
        }
        if (whatDatabaseHolds(options.server, QStringLiteral("msdb")) == Holds::Nothing) {
            createDatabase(options.server, QStringLiteral("msdb"));
            // Noted only once the database stands, so a failed CREATE DATABASE never leads undo to
            // drop one that someone else made.
            made.databases << QStringLiteral("msdb");
        }
        {
            // CREATE TABLE IF NOT EXISTS asks for the right to create even when the table is there.
            ServerSession msdb(options.server, QStringLiteral("msdb"));
            if (RecordSet::Open(msdb.db(), QStringLiteral("SELECT to_regclass('accountinfo')"))
                    .value(0, 0)
                    .isNull())
                CreateMasterSchema(msdb.db());
        }
        const Holds holds = whatDatabaseHolds(options.server, options.book);
        if (holds == Holds::Other) {
            err << "The database " << options.book
                << " exists and holds tables that are no account book; it was left "
                << "as it is.\n";
            return 1;
        }
        // A book with its tables but no row in AccountInfo falls through: only its registration is
        // still to be done.
        if (holds == Holds::Book && registered(options.server, options.book)) {
            err << "The database " << options.book << " already exists; it was left as it is.\n";
            return 1;
        }
        // Only a database made here is put down for undo; one found empty stays when a later step
        // fails.
        if (holds == Holds::Nothing) {
            const QString role = tillRoleOf(options.server, options.book);
            createDatabase(options.server, options.book);
            made.databases << options.book;
            // Looked up before makeBook, as afterwards a role this run brought in could not be
            // told from an older one, which undo must leave alone.
            if (!roleExists(options.server, role))
                made.role = role;
        }
        if (holds != Holds::Book)
            makeBook(options);
        registerBook(options);
        if (holds == Holds::Nothing)
            out << "Created the account book " << options.book << " on " << options.server.serverName()
                << "\n";
        else
            out << "Finished the account book " << options.book << " that an earlier init-server left "
                << (holds == Holds::Empty ? "empty" : "unregistered") << " on " << options.server.serverName()
                << "\n";
        return 0;
    } catch (const Failure& e) {
        err << "init-server failed: " << e.message() << "\n";
        // Without a database of its own the run has nothing to drop, so what it found on the
        // server stays.
        if (made.databases.isEmpty()) {
            err << "Run it again once the cause is mended: it finishes the book.\n";
            return 1;
        }
        const QString left = made.undo();
        if (left.isEmpty())
            err << "What this run had made (" << made.databases.join(QStringLiteral(", "))
                << ") was removed again; nothing is left behind.\n";
        else
            err << "Could not remove " << left << "; run init-server again once the cause is mended: it "
                << "finishes the book.\n";
        return 1;
    }
}
