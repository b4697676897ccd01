/*
 * Opens, probes, switches and reopens the terminal's connections to its local SQLite file and to
 * the PostgreSQL server. A server start runs through ConnectServer: OpenServerConnection resolves
 * the name and opens msdb or the hosted database a directory name leads to, FindAccountBook picks
 * the book and moves the same connection onto it with UseDatabase, and AccountBookRefusal decides
 * whether its schema can be worked with. The steps share the connections in ctx.dm, the work mode
 * in ctx.Mode and the last failure text in ctx.ServerOpenError, which ShowTlsFailure reads
 * afterwards. ConnectServer, OpenLocalDatabase and ReopenServerConnection drop the prepared
 * statements first, because those belong to the session being replaced.
 */
#include "Connections.h"

#include "RecordHelpers.h"
#include "ServerDirectory.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "config/PasswordScrambler.h"
#include "data/DirectoryLookup.h"
#include "data/EngineRead.h"
#include "data/PasswordHash.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/SchemaVersion.h"
#include "data/ServerAddress.h"
#include "data/ServerTls.h"
#include "data/ServerWatch.h"
#include "data/Sql.h"
#include "terminal/TerminalContext.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The database a till logs in to while the name of its account book is still unknown.
const QString masterDatabase = QStringLiteral("msdb");

// The file opens only when its guard row verifies against the configured password. The guard is
// read before anything is set, so a refused file is left exactly as it was.
void checkLocalDatabase(QSqlDatabase& db, const QString& password) {
    {
        QSqlQuery guard = ExecOrThrow(db, QStringLiteral("SELECT Verifier FROM LocalDbGuard"));
        // A guard table without a row is refused just like a wrong password.
        if (!guard.next() || !VerifyPassword(guard.value(0).toString(), password))
            throw Failure(QStringLiteral("wrong local database password"));
    }
    // WAL is remembered in the file, whereas the synchronous setting belongs to the connection and
    // has to be given at each open.
    ExecOrThrow(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    // In WAL mode FULL syncs the log at every commit, so a saved bill survives a power cut; NORMAL
    // could lose the latest commits.
    ExecOrThrow(db, QStringLiteral("PRAGMA synchronous=FULL"));
    UpgradeLocalSchema(db);
}

} // namespace

// Replaces the guard instead of adding to it, since checkLocalDatabase reads just the first row.
// Both statements share one transaction because a file left without its guard row could no longer
// be opened.
void WriteLocalDbGuard(QSqlDatabase db, const QString& password) {
    InTransaction(db, [&] {
        ExecOrThrow(db, QStringLiteral("DELETE FROM LocalDbGuard"));
        ExecOrThrow(db, QStringLiteral("INSERT INTO LocalDbGuard(Verifier) VALUES(?)"),
                    {HashPassword(password)});
    });
}

bool OpenLocalDatabase(TerminalContext& ctx, const QString& filePath) {
    // SQLite creates a missing file when it opens it, so without this check a wrong path would
    // produce an empty database instead of the hint.
    if (!QFileInfo(filePath).isFile()) {
        ShowHint(ctx, QStringLiteral("Can not find the local database file!"));
        return false;
    }
    ctx.ResetStatements();
    QSqlDatabase db = ctx.dm.conClient();
    if (db.isOpen())
        db.close();
    db.setDatabaseName(filePath);
    // Waits up to 3000 ms for a lock held by another program on the same file before a statement
    // fails as busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
    try {
        if (!db.open())
            throw Failure(db.lastError().text());
        checkLocalDatabase(db, ctx.Settings.LocalDbPassword);
    } catch (const SchemaRefused& e) {
        // Closing here keeps a refused file from staying in use through conClient; the other
        // handler does the same.
        db.close();
        ShowBox(ctx, QStringLiteral("Error"),
                QStringLiteral("Can not connect with local server!") + QLatin1Char('\n') + e.message(),
                MessageIcon::Error);
        return false;
    } catch (const Failure&) {
        db.close();
        ShowBox(ctx, QStringLiteral("Error"), QStringLiteral("Can not connect with local server!"),
                MessageIcon::Error);
        return false;
    }
    return true;
}

// Shows no error box: on false the caller finds the reason, if the open itself failed, in
// ctx.ServerOpenError, which it should clear beforehand. An empty server name is passed on as ".".
bool OpenServerConnection(TerminalContext& ctx, QSqlDatabase connection, const QString& serverName,
                          const QString& loginName, const QString& database, const QString& password) {
    ServerLogin login{serverName.isEmpty() ? QStringLiteral(".") : serverName,
                      loginName,
                      password,
                      database,
                      ctx.Settings.ServerConnectTimeout,
                      ctx.Settings.ConnectionCommandTimeout(),
                      ServerTls::Of(ctx.Settings)};
    // Must come before the connection is configured, because a directory name can replace the
    // server, database, login and password alike.
    if (!ResolveDirectoryName(ctx, login.server, login.database, login.login, login.password, login.server))
        return false;
    // Qt applies changed connection settings only at the next open, so an open connection is
    // closed first.
    if (connection.isOpen())
        connection.close();
    ConfigureServerConnection(connection, login);
    BusyScope busy(ctx.prompter, QStringLiteral("Connecting with the server ,please wait..........."));
    if (connection.open()) {
        WatchServerAnswers(connection, ctx.Settings.ServerAnswerTimeout());
        return true;
    }
    ctx.ServerOpenError = ServerOpenErrorText(connection);
    return false;
}

// Finds the book's name in AccountInfo and leaves the server connection open on that book. A
// hosted account looks up its own database by name, any other server is asked for the book with
// PosFlag 1. Returns false after an error box when there is no such book or it cannot be opened;
// throws Failure when the list cannot be read.
bool FindAccountBook(TerminalContext& ctx, QString& accountBook) {
    QSqlDatabase server = ctx.dm.conServer();
    RecordSet rows;
    if (!ctx.DirectoryDbName.isEmpty()) {
        // The account list lives in msdb of the hosting server, beside the directory's database:
        // reached as the book's connection was, with every server of its list.
        TemporaryServerConnection master(server, TemporaryServerConnection::OtherDatabase{masterDatabase});
        if (!master.open()) {
            // The text is kept before the throw because ConnectServer swallows the Failure, and
            // ShowTlsFailure still needs the cause.
            ctx.ServerOpenError = ServerOpenErrorText(master.db());
            throw Failure(master.errorText());
        }
        WatchServerAnswers(master.db(), ctx.Settings.ServerAnswerTimeout());
        rows = RecordSet::Open(master.db(),
                               QStringLiteral("SELECT AccountNo, DBName FROM AccountInfo WHERE DBName = ?"),
                               {ctx.DirectoryDbName});
    } else {
        const QString sql =
            QStringLiteral("SELECT AccountNo, DBName FROM AccountInfo WHERE COALESCE(PosFlag,0)=1");
        // An empty optional means the engine gave no reading, and the same query then runs over
        // the ordinary connection.
        std::optional<RecordSet> read = ReadThroughEngine(server, sql, {});
        rows = read ? *read : RecordSet::Open(server, sql);
    }
    if (rows.isEmpty()) {
        ShowBox(ctx, QStringLiteral("Error"),
                QStringLiteral("The POS account book is not found! Set it in the server please!"),
                MessageIcon::Error);
        return false;
    }
    const QString name = rows.value(0, QStringLiteral("DBName")).toString();
    if (!UseDatabase(server, name)) {
        ShowBox(ctx, QStringLiteral("Error"), QStringLiteral("Can not connect with the POS account book!"),
                MessageIcon::Error);
        return false;
    }
    accountBook = name;
    return true;
}

// The handle is passed by value, but copies of a QSqlDatabase share one connection, so the
// caller's handle moves to the new database too. False means that the book was not opened, even
// when the connection is open again on its previous database.
bool UseDatabase(QSqlDatabase connection, const QString& databaseName) {
    // An account book is a database of its own: select it by reopening the connection on it with
    // the same login. libpq receives the name as a quoted connection value, never as SQL.
    if (connection.driverName() != QLatin1String("QPSQL") || databaseName.isEmpty())
        return false;
    const QString previous = connection.databaseName();
    const bool wasOpen = connection.isOpen();
    connection.close();
    connection.setDatabaseName(databaseName);
    if (connection.open()) {
        WatchServerAnswers(connection);
        return true;
    }
    // Puts the old name back even if the connection was closed before, so that a later open does
    // not go to the database that failed.
    connection.setDatabaseName(previous);
    if (wasOpen && connection.open())
        WatchServerAnswers(connection);
    return false;
}

// Ctx.Mode becomes LinkedNet only after the book was found and its schema accepted. If the open or
// the search fails, the mode stays as the caller had it; a refused schema sets it to OffNet.
bool ConnectServer(TerminalContext& ctx, const QString& serverName, const QString& loginName,
                   const QString& password) {
    QSqlDatabase server = ctx.dm.conServer();
    ctx.ResetStatements(); // the server connection is opened anew
    ctx.ServerOpenError.clear();
    if (!OpenServerConnection(ctx, server, serverName, loginName, masterDatabase, password))
        return false;
    QString accountBook;
    bool found = false;
    try {
        found = FindAccountBook(ctx, accountBook);
    } catch (const Failure&) {
        found = false;
    }
    if (!found) {
        ShowBox(ctx, QStringLiteral("Error"), QStringLiteral("Can not get the data of account book!"),
                MessageIcon::Error);
        return false;
    }
    // FindAccountBook has opened the connection on the book.
    // The refused book stays open (unused off-net) for check-server to describe it.
    const QString refusal = AccountBookRefusal(server, accountBook);
    if (!refusal.isEmpty()) {
        ShowBox(ctx, QStringLiteral("Error"), refusal, MessageIcon::Error);
        ctx.Mode = WorkMode::OffNet;
        return false;
    }
    ctx.Mode = WorkMode::LinkedNet;
    // The comparison respects case: a book named "Demo01" marks the data as demo data, "demo01"
    // does not.
    ctx.DemoData = accountBook.startsWith(QLatin1String("Demo"), Qt::CaseSensitive);
    return true;
}

// A version that cannot be read also gives a refusal text. Callers take an empty string as
// permission to work, so a failed reading must not look like one.
QString AccountBookRefusal(const QSqlDatabase& server, const QString& accountBook) {
    try {
        return SchemaRefusal(
            server, ServerSchemaSteps(), QStringLiteral("The account book %1").arg(accountBook),
            QStringLiteral("tavixpos-admin upgrade-server --pg CONNINFO --book %1").arg(accountBook));
    } catch (const Failure& e) {
        return QStringLiteral("The schema version of the account book %1 cannot be read: %2")
            .arg(accountBook, e.message());
    }
}

bool SwitchWorkMode(TerminalContext& ctx) {
    if (ctx.Mode == WorkMode::LinkedNet) {
        ctx.Mode = WorkMode::OffNet;
        return true;
    }
    QString reason;
    ctx.ServerOpenError.clear();
    try {
        QSqlDatabase server = ctx.dm.conServer();
        if (server.isOpen())
            server.close();
        const QString section = QStringLiteral("ConnectSet");
        const QString serverName = ReadIniValue(ctx.IniFilePath, section, QStringLiteral("ServerName"));
        const QString login = ReadIniValue(ctx.IniFilePath, section, QStringLiteral("DBAName"));
        const QString password =
            UnscramblePassword(ReadIniValue(ctx.IniFilePath, section, QStringLiteral("DBAPSW")));
        if (ConnectServer(ctx, serverName, login, password)) {
            ctx.Mode = WorkMode::LinkedNet;
            return true;
        }
        reason = QStringLiteral("can not connect with the server!");
    } catch (const Failure& e) {
        reason = e.message();
    }
    // Every failure ends here, whether ConnectServer returned false or something threw, so the
    // terminal can go on selling off-net.
    ctx.Mode = WorkMode::OffNet;
    ShowBox(ctx, QStringLiteral("Hint"),
            QStringLiteral(" switching to [linked-net sale] has failed,Reason: ") + reason +
                QStringLiteral("."),
            MessageIcon::Information);
    ShowTlsFailure(ctx);
    return false;
}

// Tries the login on a temporary connection with the shorter-lived TestConnectTimeout setting and
// reports only through the result and ctx.ServerOpenError, without an error box.
bool TestServerConnection(TerminalContext& ctx, const QString& serverName, const QString& loginName,
                          const QString& password, const QString& database) {
    // Without a database the probe asks for the list of account books, as the start does: a till's
    // login may connect to nothing else there.
    ServerLogin login{serverName,
                      loginName,
                      password,
                      database.isEmpty() ? masterDatabase : database,
                      ctx.Settings.TestConnectTimeout,
                      0,
                      ServerTls::Of(ctx.Settings)};
    ctx.ServerOpenError.clear();
    try {
        if (!ResolveDirectoryName(ctx, serverName, login.database, login.login, login.password, login.server))
            return false;
        TemporaryServerConnection probe(login);
        if (probe.open())
            return true;
        ctx.ServerOpenError = ServerOpenErrorText(probe.db());
        return false;
    } catch (const Failure&) {
        return false;
    }
}

void ShowTlsFailure(TerminalContext& ctx) {
    // Works from the text the last attempt left behind, so call it before another attempt clears
    // ctx.ServerOpenError.
    const QString explanation = TlsFailureExplanation(ctx.ServerOpenError, ServerTls::Of(ctx.Settings),
                                                      ctx.SysFilePath(QStringLiteral("Program.ini")));
    if (!explanation.isEmpty())
        ShowBox(ctx, QStringLiteral("Error"), explanation, MessageIcon::Error);
}

// An open handle does not prove that the server still answers, so a query makes the round trip.
// Its condition 1<>1 matches no row, which keeps the answer empty; success of the statement is
// what counts.
bool IsServerAlive(const QSqlDatabase& connection) {
    if (!connection.isOpen())
        return false;
    QSqlQuery probe(connection);
    ServerCall call(connection);
    return probe.exec(QStringLiteral("SELECT UserNo FROM JBUser WHERE 1<>1"));
}

bool ReopenServerConnection(TerminalContext& ctx, int connectTimeoutSeconds) {
    QSqlDatabase server = ctx.dm.conServer();
    ctx.ResetStatements();
    server.close();
    // Removes the old connect_timeout before adding the new one and keeps the other options. With
    // 5 seconds, "connect_timeout=15;sslmode=require" becomes "connect_timeout=5;sslmode=require".
    QStringList options = server.connectOptions().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    options.removeIf(
        [](const QString& option) { return option.startsWith(QLatin1String("connect_timeout=")); });
    // The floor of 2 matters because libpq takes zero or a negative value as waiting without
    // limit; a caller's 0 or 1 thus becomes 2.
    options.prepend(QStringLiteral("connect_timeout=%1").arg(qMax(2, connectTimeoutSeconds)));
    server.setConnectOptions(options.join(QLatin1Char(';')));
    ctx.ServerOpenError.clear();
    if (!server.open()) {
        ctx.ServerOpenError = ServerOpenErrorText(server);
        return false;
    }
    WatchServerAnswers(server, ctx.Settings.ServerAnswerTimeout());
    // The book may have been upgraded in a way this till cannot follow since it first connected.
    const QString refusal = AccountBookRefusal(server, server.databaseName());
    if (refusal.isEmpty())
        return true;
    // Unlike ConnectServer, this closes the refused book, so the connection is not left usable;
    // ctx.Mode is not changed here.
    server.close();
    ShowBox(ctx, QStringLiteral("Error"), refusal, MessageIcon::Error);
    return false;
}
