/*
 * Carries out the administrator's commands: creating a till's local SQLite database, pointing the
 * till at a server, setting passwords, upgrading the server's account book and checking the
 * connection. A command returns the exit code, 0 or 1, and a Failure thrown during its work
 * becomes a line on the error stream. Commands on a till's folder share a TerminalContext, whose
 * SetHome() has to run before its paths are used; UpgradeServer() and SetServerPassword() open a
 * ServerSession instead. CheckServer() collects its findings in a ServerFacts, which turns an
 * unusable account book into exit code 1.
 */
#include "AdminCommands.h"

#include "DemoData.h"
#include "ServerSession.h"
#include "TillList.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "config/PasswordScrambler.h"
#include "data/Dialect.h"
#include "data/EngineHandles.h"
#include "data/PasswordHash.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/SchemaVersion.h"
#include "data/ServerAddress.h"
#include "data/ServerTls.h"
#include "data/Sql.h"
#include "devices/ReportTemplate.h"
#include "terminal/Connections.h"
#include "terminal/TerminalContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QTextStream>
#include <libpq-fe.h>

// One stream for the whole process, created on first use, so text from different callers keeps its
// order. QTextStream buffers, which is why lines that must appear before long work are followed by
// flush().
QTextStream& AdminOutput() {
    static QTextStream stream(stdout);
    return stream;
}

namespace {

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

QTextStream& out() {
    return AdminOutput();
}

// The keyboard functions of the sale screen with their default keys.
void seedFunctionKeys(const QSqlDatabase& db) {
    // Paired with the descriptions below by position: entry i here takes descriptions[i]. A new
    // function needs an entry at the same place in both lists.
    const QList<std::pair<const char*, const char*>> keys{
        {"Help", "F1"},
        {"ShoppingGuide", "F2"},
        {"BillDiscount", "F3"},
        {"MemberCard", "F4"},
        {"GoodsField", "F5"},
        {"QuantityField", "F6"},
        {"PriceField", "F7"},
        {"LineDiscount", "F8"},
        {"Present", "F9"},
        {"HaltBill", "F10"},
        {"TakeHaltBill", "F11"},
        {"Gathering", "F12"},
        {"SecondScreen", "Ctrl+D"},
        {"TakeCash", "Ctrl+Q"},
        {"EditLines", "Ctrl+B"},
        {"DeleteBill", "Ctrl+Delete"},
        {"FunctionKeys", "Ctrl+J"},
        {"Lock", "Ctrl+K"},
        {"Upload", "Ctrl+S"},
        {"Download", "Ctrl+X"},
        {"DesignReceipt", "Ctrl+Alt+Y"},
        {"SwitchWorkMode", "Ctrl+Alt+Z"},
        {"EditMemo", "Ctrl+N"},
        {"Exit", "Esc"},
    };
    const QStringList descriptions{"Help",
                                   "Shopping guide",
                                   "Whole-bill discount",
                                   "Member card",
                                   "Goods field",
                                   "Quantity field",
                                   "Price field",
                                   "Line discount",
                                   "Present",
                                   "Halt the bill",
                                   "Take back a halted bill",
                                   "Gathering",
                                   "Second screen",
                                   "Take cash from the drawer",
                                   "Edit quantities",
                                   "Delete the bill",
                                   "Function keys",
                                   "Lock the till",
                                   "Upload",
                                   "Download",
                                   "Design the receipt",
                                   "Switch work mode",
                                   "Edit remarks",
                                   "Exit the sale screen"};
    // The count comes from keys alone, so a shorter list of descriptions would be read past its
    // end.
    for (int i = 0; i < keys.size(); ++i)
        ExecOrThrow(db,
                    QStringLiteral("INSERT INTO FuncKeySet(FunName, FuncMemo, KeyString, NewKeyString, Memo) "
                                   "VALUES(?, ?, ?, '', '')"),
                    {QLatin1String(keys[i].first), descriptions[i], QLatin1String(keys[i].second)});
}

// The terminal's own part of its bill and shift numbers: letters and digits, at most six.
QString billPrefix(const QString& asked) {
    // Without a wish the prefix is four random characters, one of 36^4 = 1,679,616. bounded(36)
    // yields 0 to 35, which leaves out the string's terminating null.
    if (asked.isEmpty()) {
        static const char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QString made;
        for (int i = 0; i < 4; ++i)
            made += QLatin1Char(symbols[QRandomGenerator::system()->bounded(36)]);
        return made;
    }
    // Matched in upper case, so "ab1" is accepted and comes back as "AB1", while "A-1" or seven
    // letters throw.
    static const QRegularExpression valid(QStringLiteral("^[A-Z0-9]{1,6}$"));
    if (!valid.match(asked.toUpper()).hasMatch())
        throw Failure(QStringLiteral("The prefix must be one to six letters or digits"));
    return asked.toUpper();
}

// 24 letters and digits from the system's random source: about 143 bits.
QString randomPassword() {
    static const char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString made;
    // 26 + 26 + 10 symbols make 62, and bounded(62) yields the indices 0 to 61.
    for (int i = 0; i < 24; ++i)
        made += QLatin1Char(symbols[QRandomGenerator::system()->bounded(62)]);
    return made;
}

// Fills the tables that need rows before the till's first use. A failing insert throws part of the
// way through, so the caller wraps the call in a transaction to keep half a set of rows out of the
// database.
void seedLocalRows(const QSqlDatabase& db, const QString& prefix) {
    // With the prefix AB12, SaleOrder gets the PreNo XSAB12 and OnOverOrder gets JBAB12.
    for (const auto& [bill, start] : {std::pair{"SaleOrder", "XS"}, std::pair{"OnOverOrder", "JB"}})
        ExecOrThrow(
            db,
            QStringLiteral("INSERT INTO QTBill(BillName, PreNo, BillDate, BillLine) VALUES(?, ?, NULL, 1)"),
            {QLatin1String(bill), QLatin1String(start) + prefix});
    // The rows follow TablesByChangeNumber(), so a table added to that list gets its DownLog row
    // here without further work.
    for (const DownloadedTable& t : TablesByChangeNumber())
        ExecOrThrow(db, QStringLiteral("INSERT INTO DownLog(DownTable, DownLogNo) VALUES(?, 0)"),
                    {QLatin1String(t.table)});
    seedFunctionKeys(db);
}

// Unlike the lone OverFlag that InitLocal() writes without demonstration data, these values are
// written even if the configuration file already exists.
void writeDemoConfiguration(const QString& ini) {
    const QList<std::array<const char*, 3>> values{
        {"SysSet", "ShopNo", DemoShop::ShopNo},
        {"SysSet", "StoreNo", DemoShop::StoreNo},
        {"SysSet", "OverFlag", "1"},
        {"SysSet", "OnverBoxAmount", "0"},
        {"Options", "AmountPoint", "2"},
        {"Options", "PerJFAmount", "10"},
        {"Options", "SPNotDiscount", "1"},
        {"Options", "VIPNotDiscount", "0"},
        {"Options", "Voucher", "1"},
        {"Options", "Header", "Riverside Shop"},
        {"Options", "HeaderExplain", "Fresh every day"},
        {"Options", "Footer", "Thank you for shopping with us"},
        {"Options", "FooterExplain", "Keep your receipt for returns"},
        {"Options", "PrintContent", "Name+Qty+Price+Amount"},
        {"HardWareSet", "HavePrinter", "N"},
        {"HardWareSet", "HaveScreen", "N"},
        {"HardWareSet", "HaveCashBox", "N"},
    };
    for (const auto& [section, key, value] : values)
        WriteIniValue(ini, QLatin1String(section), QLatin1String(key), QLatin1String(value));
}

void removeDatabaseFiles(const QString& path) {
    // In WAL mode SQLite keeps these two files beside the database. A log left behind would lie
    // next to the new database under the name SQLite expects for its log. They need not exist, so
    // the result of remove() is not looked at.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

// The table and key whose password a command sets.
struct PasswordOwner {
    // The table and key go into the SQL text itself, as identifiers cannot be bound; they have to
    // stay literals from this program. The third is the word used in the error message.
    const char *table, *key, *what;
};

// Serves the local database and the account book alike: the caller supplies the open connection,
// and both use the same table and column names.
void updatePassword(const QSqlDatabase& db, PasswordKind kind, const QString& code, const QString& password) {
    const PasswordOwner owner = kind == PasswordKind::Cashier
                                    ? PasswordOwner{"QTCashier", "CashierCode", "cashier"}
                                    : PasswordOwner{"QTCards", "CardsCode", "member card"};
    // A card without a password keeps it empty; a cashier always has one.
    const QString stored = kind == PasswordKind::Card && password.isEmpty() ? QString(QLatin1String(""))
                                                                            : HashPassword(password);
    QSqlQuery update =
        ExecOrThrow(db, QStringLiteral("UPDATE %1 SET Password = ? WHERE %2 = ?").arg(owner.table, owner.key),
                    {stored, code});
    // An UPDATE that matches nothing is no SQL error, so an unknown code shows only in the row
    // count. Setting the same password again still counts its row. Qt returns -1 if the count is
    // not known, which is refused too.
    if (update.numRowsAffected() <= 0)
        throw Failure(QStringLiteral("No %1 with the code %2").arg(owner.what, code));
}

} // namespace

// Picks the keywords it knows out of a libpq connection string. Others are skipped, a repeated
// keyword keeps its last value, and an absent one leaves the member's default.
ServerConnInfo ServerConnInfo::Parse(const QString& conninfo) {
    ServerConnInfo info;
    // The second group is either a quoted value, in which a backslash protects the next character,
    // or a run without blanks. The quoted form is tried first, so password='a b' is taken whole
    // instead of ending at the blank.
    static const QRegularExpression pair(QStringLiteral("(\\w+)\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'|\\S*)"));
    for (auto it = pair.globalMatch(conninfo); it.hasNext();) {
        const auto match = it.next();
        QString value = match.captured(2);
        // Takes off the enclosing quotes and the backslash before an inner quote: 'it\'s' becomes
        // it's.
        if (value.startsWith(QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2).replace(QStringLiteral("\\'"), QStringLiteral("'"));
        const QString key = match.captured(1).toLower();
        if (key == QLatin1String("host"))
            info.host = value;
        else if (key == QLatin1String("port")) {
            // libpq allows a list of ports. "5432,5433" is kept whole for serverName(), and port
            // takes the first, 5432. Text that is no number gives 0, which serverName() treats as
            // no port.
            info.ports = value;
            info.port = value.section(QLatin1Char(','), 0, 0).toInt();
        } else if (key == QLatin1String("user"))
            info.user = value;
        else if (key == QLatin1String("password"))
            info.password = value;
        else if (key == QLatin1String("sslmode"))
            info.sslmode = value;
        else if (key == QLatin1String("sslrootcert"))
            info.sslrootcert = value;
    }
    return info;
}

// Builds the one-line form that SetServer() stores as ServerName: host:port, or several such pairs
// joined by commas. A host without a port stands alone.
QString ServerConnInfo::serverName() const {
    const QStringList hosts = host.split(QLatin1Char(','));
    // Splitting an empty string gives one empty part, so a missing host comes through here as well
    // and becomes localhost.
    if (hosts.size() == 1) {
        const QString one = host.isEmpty() ? QStringLiteral("localhost") : host;
        return port > 0 ? one + QLatin1Char(':') + QString::number(port) : one;
    }
    const QStringList each = ports.split(QLatin1Char(','));
    QStringList names;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        const QString one = hosts[i].isEmpty() ? QStringLiteral("localhost") : hosts[i];
        // A single port serves all hosts; otherwise host and port pair up by position. Hosts "a,b"
        // with ports "5432,5433" give "a:5432,b:5433", and with "5432" alone "a:5432,b:5432".
        // value(i) past the end of a short list is empty, so that host gets no port.
        const int itsPort = (each.size() == 1 ? each[0] : each.value(i)).toInt();
        names << (itsPort > 0 ? one + QLatin1Char(':') + QString::number(itsPort) : one);
    }
    return names.join(QLatin1Char(','));
}

int InitLocal(const InitLocalOptions& options) {
    try {
        TerminalContext ctx;
        ctx.SetHome(options.home);
        // mkpath() also succeeds if the folder is already there, so the command can run on an
        // existing home.
        if (!QDir().mkpath(ctx.SysFilePath(QString())))
            throw Failure(QStringLiteral("Cannot create %1").arg(ctx.SysFilePath(QString())));
        // Settled before the old database is removed, so a bad prefix given together with --force
        // does not cost the till its data.
        const QString prefix = billPrefix(options.prefix);
        const QString dbPath = ctx.SysFilePath(QStringLiteral("Tavix.db"));
        if (QFile::exists(dbPath)) {
            if (!options.force) {
                err() << "A local database already exists at " << dbPath << "; add --force to replace it.\n";
                return 1;
            }
            removeDatabaseFiles(dbPath);
        }
        const QString settingsPath = ctx.SysFilePath(QStringLiteral("Program.ini"));
        // --force replaces the database but not this file, so the settings of an existing folder
        // survive.
        if (!QFile::exists(settingsPath)) {
            QFile::copy(ProgramSettings::DefaultsFilePath(), settingsPath);
            // A copy takes over the permissions of its source. The file has to be writable, and
            // limited to its owner, before the password goes into it.
            QFile::setPermissions(settingsPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            // A new folder's own password: one known from another terminal opens nothing here. An
            // existing folder keeps its own, which its file was made with.
            WriteIniValue(settingsPath, QStringLiteral("Program"), QStringLiteral("LocalDbPassword"),
                          randomPassword());
        }
        // Loaded after the password has been written, because WriteLocalDbGuard() below takes it
        // from these settings.
        ctx.Settings = ProgramSettings::Load(settingsPath);
        InstallReportTemplates(ctx.SysFilePath(QString()));

        QSqlDatabase db = ctx.dm.conClient();
        db.setDatabaseName(dbPath);
        if (!db.open())
            throw Failure(db.lastError().text());
        // Opening has just created the file, so its permissions can be narrowed now, while it
        // holds no data. SQLite gives the log files the permissions of the database, hence before
        // WAL is switched on.
        QFile::setPermissions(dbPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // SQLite cannot change to WAL inside a transaction, so this stands on its own before the
        // seeding. The mode is stored in the file and holds for later connections.
        ExecOrThrow(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        CreateLocalSchema(db);
        WriteLocalDbGuard(db, ctx.Settings.LocalDbPassword);
        // One transaction for the counters, the download log and the function keys: they are all
        // there or none is.
        InTransaction(db, [&] { seedLocalRows(db, prefix); });
        if (options.demo) {
            LoadDemoMasterData(db);
            writeDemoConfiguration(ctx.IniFilePath);
        } else if (!QFile::exists(ctx.IniFilePath)) {
            WriteIniValue(ctx.IniFilePath, QStringLiteral("SysSet"), QStringLiteral("OverFlag"),
                          QStringLiteral("1"));
        }
        // When the last connection closes, SQLite moves the content of the write-ahead log into
        // the database file.
        db.close();
        out() << "Created " << dbPath << (options.demo ? " with demonstration data" : "")
              << ", bill numbers prefixed XS" << prefix << "\n";
        return 0;
    } catch (const Failure& e) {
        err() << "init-local failed: " << e.message() << "\n";
        return 1;
    }
}

namespace {

// Names the tills an upgrade would leave refused; false when the upgrade should wait for --yes.
bool olderTillsAgree(const QSqlDatabase& db) {
    int step = 0;
    // Empty if no pending step asks for a newer till program; the upgrade then goes ahead without
    // a question.
    const QString needs = VersionAnUpgradeNeeds(db, &step);
    if (needs.isEmpty())
        return true;
    // to_regclass() gives NULL for a table that does not exist instead of raising an error, so a
    // book without till reports can be told apart without a failed query.
    const bool reports =
        !RecordSet::Open(db, QStringLiteral("SELECT to_regclass('tillreport')")).value(0, 0).isNull();
    QList<ReportedTill> older;
    if (reports) {
        // The time is the database server's, so a wrong clock on the administrator's machine does
        // not distort how the reports are judged.
        const QDateTime now = RecordSet::Open(db, QStringLiteral("SELECT now()")).value(0, 0).toDateTime();
        for (const ReportedTill& t : ReportedTills(db, now))
            if (IsOlderVersion(t.version, needs))
                older << t;
        // Where the book has reports and none names an older version, no --yes is needed. Without
        // a report table the function cannot know, and asks for --yes.
        if (older.isEmpty())
            return true;
        out() << "Step " << step << " needs version " << needs
              << " of the till program; these tills still run an older one and will be refused until they "
                 "run it:\n";
        for (const ReportedTill& t : older)
            out() << "  " << t.terminal << " of shop " << t.shop << " (login " << t.login << "), version "
                  << t.version << ", last seen "
                  << t.seen.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) << "\n";
    } else {
        out() << "Step " << step << " needs version " << needs
              << " of the till program, and the account book keeps no reports of its tills yet: which tills "
                 "still run an older version is not known.\n";
    }
    out() << "Nothing was changed. Run again with --yes to upgrade all the same.\n";
    out().flush();
    return false;
}

} // namespace

// Can be run again: with no pending step the schema stays as it is, the role script runs once
// more, and the result is still 0.
int UpgradeServer(const ServerConnInfo& server, const QString& book, bool yes, bool maintenance) {
    try {
        ServerSession session(server, book);
        // Stops a mistyped database name from getting the upgrade steps: without the table
        // qtsaleorder it is not taken for an account book.
        if (RecordSet::Open(session.db(), QStringLiteral("SELECT to_regclass('qtsaleorder')"))
                .value(0, 0)
                .isNull())
            throw Failure(
                QStringLiteral("The database %1 holds no account book; init-server makes one").arg(book));
        // With --yes the tills are not looked up at all, so the list of older ones is not printed
        // either.
        if (!yes && !olderTillsAgree(session.db()))
            return 1;
        UpgradeObserver observer;
        bool incompatible = false;
        // Called back by UpgradeSchema() for an applied step. The flag is captured by reference
        // and, once set, stays set: one incompatible step among several is enough to end the till
        // sessions below. The flush shows progress before the next step, which may take long.
        observer.applied = [&incompatible](const SchemaStep& step) {
            out() << "Applied step " << step.number << ": " << QString::fromUtf8(step.description) << "\n";
            out().flush();
            incompatible = incompatible || !step.tillCompatible;
        };
        const int applied = UpgradeSchema(session.db(), ServerSchemaSteps(), observer, maintenance);
        // The till role and its rights once more: a book restored on another server lacks the role.
        InTransaction(session.db(), [&] {
            // SET LOCAL ends with the transaction. It keeps PostgreSQL's notices out of the output
            // while the script runs, without changing the session for the statements after it.
            ExecOrThrow(session.db(), QStringLiteral("SET LOCAL client_min_messages = warning"));
            RunSqlScript(session.db(), ReadSqlResource(QStringLiteral("server/till_role.sql")));
        });
        if (incompatible) {
            // Tills still connected run a program that may not work on the book as it is now:
            // their next reconnect checks the version and refuses it if so.
            const RecordSet ended = RecordSet::Open(
                session.db(),
                QStringLiteral(
                    "SELECT COUNT(*) FILTER (WHERE pg_terminate_backend(a.pid)) FROM pg_stat_activity a "
                    "JOIN pg_roles r ON r.rolname = a.usename WHERE a.datname = current_database() "
                    "AND a.pid <> pg_backend_pid() AND NOT r.rolsuper "
                    "AND pg_has_role(a.usename, TillRoleName(), 'MEMBER')"));
            out() << "Ended " << ended.value(0, 0).toInt()
                  << " till session(s), which reconnect and check the book's version.\n";
        }
        // Read again after the steps, so the version printed is the one the book really holds, not
        // one worked out from the number of steps.
        const SchemaState state = ReadSchemaState(session.db());
        if (applied == 0)
            out() << "The account book " << book << " is at schema version " << state.version
                  << "; nothing to do.\n";
        else
            out() << "The account book " << book << " is now at schema version " << state.version << ".\n";
        return 0;
    } catch (const Failure& e) {
        err() << "upgrade-server failed: " << e.message() << "\n";
        return 1;
    }
}

// Only stores the connection; nothing is contacted here. A wrong host or password shows up when
// CheckServer() or the till connects.
int SetServer(const QString& home, const ServerConnInfo& server) {
    try {
        TerminalContext ctx;
        ctx.SetHome(home);
        const QString section = QStringLiteral("ConnectSet");
        WriteIniValue(ctx.IniFilePath, section, QStringLiteral("ServerName"), server.serverName());
        WriteIniValue(ctx.IniFilePath, section, QStringLiteral("DBAName"), server.user);
        // CheckServer() reads this value back through UnscramblePassword(), so the two functions
        // have to stay a matching pair.
        WriteIniValue(ctx.IniFilePath, section, QStringLiteral("DBAPSW"), ScramblePassword(server.password));
        // The encryption CONNINFO asks for is the terminal's from now on too.
        if (server.sslmode != QLatin1String("prefer") || !server.sslrootcert.isEmpty()) {
            // Encryption settings live in Program.ini, the connection itself in the other file.
            // With sslmode prefer and no CA file this block is skipped and Program.ini keeps what
            // it has; otherwise both keys are written together, so an old CA path does not outlive
            // a new mode.
            const QString settings = ctx.SysFilePath(QStringLiteral("Program.ini"));
            WriteIniValue(settings, QStringLiteral("Program"), QStringLiteral("ServerSslMode"),
                          server.sslmode);
            WriteIniValue(settings, QStringLiteral("Program"), QStringLiteral("ServerSslRootCert"),
                          server.sslrootcert);
        }
        return 0;
    } catch (const Failure& e) {
        err() << "set-server failed: " << e.message() << "\n";
        return 1;
    }
}

int SetLocalPassword(const QString& home, PasswordKind kind, const QString& code, const QString& password) {
    TerminalContext ctx;
    ctx.SetHome(home);
    // Failure to open is reported by the return value, not by a Failure. On success the connection
    // stays open in ctx.dm, where updatePassword() picks it up.
    if (!OpenLocalDatabase(ctx, ctx.SysFilePath(QStringLiteral("Tavix.db")))) {
        err() << "Cannot open the local database of " << home << "\n";
        return 1;
    }
    try {
        updatePassword(ctx.dm.conClient(), kind, code, password);
        return 0;
    } catch (const Failure& e) {
        err() << "set-password failed: " << e.message() << "\n";
        return 1;
    }
}

// Does for the account book what SetLocalPassword() does for one till; the session opened here
// lasts until the end of the try block.
int SetServerPassword(const ServerConnInfo& server, const QString& book, PasswordKind kind,
                      const QString& code, const QString& password) {
    try {
        ServerSession session(server, book);
        updatePassword(session.db(), kind, code, password);
        return 0;
    } catch (const Failure& e) {
        err() << "set-password failed: " << e.message() << "\n";
        return 1;
    }
}

namespace {

// What the terminal's logic would show in a box goes to the error stream.
class ConsolePrompter : public Prompter {
  public:
    // Nobody is there to answer, so a yes/no question gets No and the logic that asked does not go
    // ahead on an assumed consent. A plain message is acknowledged with Ok.
    Answer show(const Message& message) override {
        err() << message.caption << ": " << message.text << "\n";
        err().flush();
        return message.yesNo ? Answer::No : Answer::Ok;
    }
    void busyBegin(const QString&) override {}
    void busyEnd() override {}
};

// The lines of check-server, one "key: value" per fact; a fact that makes the server unusable for
// the tills sets the exit code.
class ServerFacts {
  public:
    // Line breaks in a value, common in libpq's errors, are folded with the blanks around them
    // into one space. "refused\n\tIs the server running" becomes "refused Is the server running",
    // and a fact stays on one line.
    void fact(const QString& key, const QString& value) {
        QString line = value;
        line.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" "));
        out() << key << ": " << line.trimmed() << "\n";
        out().flush();
    }
    // There is no way back to 0, so a good fact printed later cannot hide an earlier failure.
    void failed() { code = 1; }
    int exitCode() const { return code; }

  private:
    int code = 0;
};

QString shownPath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Whether and against what the server's certificate was checked, by libpq's rules: verify-ca and
// verify-full demand it; under the other modes a CA file that is given is checked too.
QString certificateFact(const ServerTls& tls, const QString& host) {
    const QString rootCert =
        tls.rootCert.isEmpty() ? QStringLiteral("libpq's ~/.postgresql/root.crt") : shownPath(tls.rootCert);
    // Asked from the strictest mode down: verify-full checks the certificate as well, so with the
    // order reversed it would be reported as verify-ca.
    if (tls.checksHostName())
        return QStringLiteral("checked (verify-full), signed by a CA of %1, for the host %2")
            .arg(rootCert, host);
    if (tls.checksCertificate())
        return QStringLiteral("checked (verify-ca), signed by a CA of %1, host name not checked")
            .arg(rootCert);
    // The file has to exist, not just be named. Under the weaker modes libpq goes on without a
    // check if it is missing, and then the last line applies.
    if (!tls.rootCert.isEmpty() && QFileInfo::exists(tls.rootCert))
        return QStringLiteral("signed by a CA of %1 (libpq checks a given file), host name not checked "
                              "(sslmode %2)")
            .arg(rootCert, tls.mode);
    return QStringLiteral("not checked (sslmode %1)").arg(tls.mode);
}

// The facts of the open connection itself.
void connectionFacts(ServerFacts& facts, const QSqlDatabase& server, const ServerTls& tls) {
    // The handle tells which host and port the connection really reached, which matters if several
    // were listed. Without a handle the values the connection was given are shown.
    pg_conn* conn = PostgresHandle(server);
    const QString host = conn ? QString::fromUtf8(PQhost(conn)) : server.hostName();
    const QString port = conn ? QString::fromUtf8(PQport(conn)) : QString::number(server.port());
    facts.fact(QStringLiteral("server"), host + QLatin1Char(':') + port);
    facts.fact(QStringLiteral("connected"), QStringLiteral("yes"));
    const ConnectionTls state = TlsOf(server);
    // Without TLS there is no certificate to judge, so the function ends here and prints no
    // "verified" line.
    if (!state.inUse) {
        facts.fact(QStringLiteral("tls"), QStringLiteral("off (sslmode %1)").arg(tls.mode));
        facts.fact(QStringLiteral("certificate"), QStringLiteral("none (no TLS)"));
        return;
    }
    facts.fact(QStringLiteral("tls"), QStringLiteral("on, %1, %2").arg(state.protocol, state.cipher));
    facts.fact(QStringLiteral("certificate"), certificateFact(tls, host));
    // Encrypted but unverified: whoever sits between the till and the server can pose as the server.
    if (!tls.checksCertificate())
        facts.fact(
            QStringLiteral("verified"),
            QStringLiteral("no: the connection is encrypted, but nothing checks that it is the chain's "
                           "server (sslmode %1); set ServerSslMode=verify-full and ServerSslRootCert")
                .arg(tls.mode));
    else
        facts.fact(QStringLiteral("verified"), tls.checksHostName()
                                                   ? QStringLiteral("yes (verify-full)")
                                                   : QStringLiteral("the certificate only (verify-ca)"));
}

// A till's login is one of the book's till role and nothing more: a superuser's or the owner's login
// in QTSet.ini gives whoever reads the file the whole server or the whole book.
void roleFacts(ServerFacts& facts, const QSqlDatabase& book) {
    // Has to come before the query below, which calls TillRoleName() and would fail on a book that
    // lacks it. to_regproc() gives NULL in that case. The name is in lower case because PostgreSQL
    // folds unquoted names that way.
    if (RecordSet::Open(book, QStringLiteral("SELECT to_regproc('tillrolename')")).value(0, 0).isNull()) {
        facts.fact(QStringLiteral("till login"),
                   QStringLiteral("no: the book has no till role yet (upgrade-server)"));
        facts.failed();
        return;
    }
    // Both catalogues are narrowed to one entry, the current user and the current database, so the
    // result is a single row. EXISTS stands before pg_has_role() because that function raises an
    // error for a role that does not exist.
    const RecordSet role = RecordSet::Open(
        book, QStringLiteral("SELECT current_user AS login, r.rolsuper, "
                             "d.datdba = r.oid AS owner, TillRoleName() AS till, "
                             "EXISTS (SELECT 1 FROM pg_roles t WHERE t.rolname = TillRoleName()) "
                             "AND pg_has_role(current_user, TillRoleName(), 'MEMBER') AS member "
                             "FROM pg_roles r, pg_database d "
                             "WHERE r.rolname = current_user AND d.datname = current_database()"));
    const QString login = role.value(0, QStringLiteral("login")).toString();
    const QString till = role.value(0, QStringLiteral("till")).toString();
    const bool superuser = role.value(0, QStringLiteral("rolsuper")).toBool();
    facts.fact(QStringLiteral("role"), login);
    facts.fact(QStringLiteral("superuser"), superuser ? QStringLiteral("yes") : QStringLiteral("no"));
    // The order of the tests matters. A superuser passes for a member of every role, so asking
    // about membership first would let one through. The owner is refused before membership counts,
    // even if he is a member too.
    QString refusal;
    if (superuser)
        refusal = QStringLiteral("%1 is a superuser");
    else if (role.value(0, QStringLiteral("owner")).toBool())
        refusal = QStringLiteral("%1 owns the account book");
    else if (!role.value(0, QStringLiteral("member")).toBool())
        refusal = QStringLiteral("%1 is no member of the book's till role %2");
    if (refusal.isEmpty()) {
        facts.fact(QStringLiteral("till login"), QStringLiteral("yes (a member of %1)").arg(till));
        return;
    }
    facts.fact(QStringLiteral("till login"),
               QStringLiteral("no: ") + refusal.arg(login, till) +
                   QStringLiteral("; give the till a login made by add-till-login"));
    // The fact alone would leave the exit code at 0; this call makes the command fail.
    facts.failed();
}

// The facts of the account book the tills use, one call each; one that makes the book unusable for
// the tills also calls facts.failed().
// Whether a commit the till is told of waits for a standby: without one, a bill stored on a
// primary that is lost with its disk is lost too. A warning, not a failure: a book can run so.
void standbyFacts(ServerFacts& facts, const QSqlDatabase& book) {
    const RecordSet settings = RecordSet::Open(
        book,
        QStringLiteral("SELECT current_setting('synchronous_standby_names'), "
                       "current_setting('synchronous_commit'), (SELECT COUNT(*) FROM pg_stat_replication "
                       "WHERE sync_state IN ('sync', 'quorum'))"));
    const QString names = settings.value(0, 0).toString(), commit = settings.value(0, 1).toString();
    // Two settings have to agree: without standby names there is nobody to wait for, and with
    // synchronous_commit at off or local a commit does not wait even if names are set.
    if (names.trimmed().isEmpty() || commit == QLatin1String("off") || commit == QLatin1String("local")) {
        facts.fact(QStringLiteral("synchronous standby"),
                   QStringLiteral("none (warning: a bill the till was told is stored is lost with the server "
                                  "that stored it; see the README on running the book with a standby)"));
        return;
    }
    // PostgreSQL hides sync_state from logins without the right to see it, so 0 means none seen,
    // not none connected. This is why the text below is worded with care and does not call
    // failed().
    const int connected = settings.value(0, 2).toInt();
    facts.fact(QStringLiteral("synchronous standby"),
               QStringLiteral("%1 (synchronous_standby_names = %2, synchronous_commit = %3)")
                   .arg(connected > 0
                            ? QStringLiteral("yes, %1 connected").arg(connected)
                            : QStringLiteral("asked for, none seen connected (a till login may not see "
                                             "them; commits wait until one is)"),
                        names, commit));
}

// Called for a book the till could link to and also for one that was refused, so it must cope with
// a login that lacks rights.
void bookFacts(ServerFacts& facts, const QSqlDatabase& book) {
    facts.fact(QStringLiteral("account book"), book.databaseName());
    try {
        const SchemaState schema = ReadSchemaState(book);
        // The last step's number stands for the newest version this program knows, so the list of
        // steps must be kept in ascending order and must not be empty.
        facts.fact(QStringLiteral("schema"), QStringLiteral("version %1 (this program knows %2)")
                                                 .arg(schema.version)
                                                 .arg(ServerSchemaSteps().last().number));
    } catch (const Failure& e) { // a login the book does not let read it
        // Caught here so that the role facts still follow: they may show why the login cannot read
        // the version.
        facts.fact(QStringLiteral("schema"), QStringLiteral("cannot be read: ") + e.message());
        facts.failed();
    }
    roleFacts(facts, book);
    standbyFacts(facts, book);
}

} // namespace

// Follows the till's own way to its book and prints facts up to the first obstacle: no settings,
// no connection, no usable book. A return in the middle gives 1; reaching the end leaves the code
// to the facts.
int CheckServer(const QString& home) {
    ConsolePrompter prompter;
    TerminalContext ctx;
    // Set before ConnectServer() so that its messages reach the error stream. The prompter is
    // declared before the context and therefore outlives it, as the context holds just its
    // address.
    ctx.prompter = &prompter;
    ctx.SetHome(home);
    ServerFacts facts;
    try {
        const QString section = QStringLiteral("ConnectSet");
        const QString serverName = ReadIniValue(ctx.IniFilePath, section, QStringLiteral("ServerName"));
        const QString login = ReadIniValue(ctx.IniFilePath, section, QStringLiteral("DBAName"));
        if (serverName.isEmpty() || login.isEmpty()) { // the terminal would ask on its connection page
            facts.fact(
                QStringLiteral("server"),
                QStringLiteral("not set (ServerName and DBAName of %1)").arg(shownPath(ctx.IniFilePath)));
            return 1;
        }
        const ServerTls tls = ServerTls::Of(ctx.Settings);
        // A false result has two meanings, server not reached or book refused. That is why the
        // connection is asked below whether it is open before this value is used.
        const bool linked = ConnectServer(
            ctx, serverName, login,
            UnscramblePassword(ReadIniValue(ctx.IniFilePath, section, QStringLiteral("DBAPSW"))));
        const QSqlDatabase server = ctx.dm.conServer();
        if (!server.isOpen()) {
            // Used for display alone; a port is shown if the configured name carries one.
            const ServerAddress address = ServerAddress::Parse(serverName);
            facts.fact(QStringLiteral("server"),
                       address.port > 0 ? address.host + QLatin1Char(':') + QString::number(address.port)
                                        : address.host);
            facts.fact(QStringLiteral("connected"), QStringLiteral("no"));
            // An empty explanation means the failure was not one of TLS, and the driver's own text
            // is printed. If that is empty as well, no connection was attempted because the
            // look-up of the name had failed.
            const QString explanation = TlsFailureExplanation(ctx.ServerOpenError, tls,
                                                              ctx.SysFilePath(QStringLiteral("Program.ini")));
            if (!explanation.isEmpty())
                facts.fact(QStringLiteral("tls failure"), explanation);
            else
                facts.fact(QStringLiteral("reason"),
                           ctx.ServerOpenError.isEmpty()
                               ? QStringLiteral("the directory look-up of the server name failed")
                               : ctx.ServerOpenError);
            return 1;
        }
        connectionFacts(facts, server, tls);
        if (!linked) { // reached, but no account book for the tills (the messages above say why)
            // The connection still standing on msdb means no book was found. With another name a
            // book was reached and then refused, so its facts are worth printing. The result is 1
            // even if bookFacts() finds nothing wrong.
            if (server.databaseName() != QLatin1String("msdb")) { // found, but refused: its schema
                bookFacts(facts, server);
                return 1;
            }
            facts.fact(QStringLiteral("account book"), QStringLiteral("none"));
            return 1;
        }
        bookFacts(facts, server);
    } catch (const Failure& e) {
        err() << "check-server failed: " << e.message() << "\n";
        return 1;
    }
    // A connection that works can still give 1, for instance with a superuser's login, which
    // roleFacts() marks as failed.
    return facts.exitCode();
}
