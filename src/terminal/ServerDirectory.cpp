/*
 * Turns a directory name into real login data in two steps: it fetches a small XML file that tells
 * where the directory's database is, then looks the account up there. A hosted account gets the
 * directory's server and login and its own database, and ctx.DirectoryDbName tells FindAccountBook
 * so. An account with its own server only has the address replaced.
 */
#include "ServerDirectory.h"

#include "TerminalContext.h"
#include "config/Failure.h"
#include "data/DirectoryLookup.h"
#include "data/RecordSet.h"
#include "data/ServerAddress.h"

namespace {

struct Directory {
    QString prefix;
    QString addressElement; // "ip" or "ip2"
    QString url;
};

const QString prefixA = QStringLiteral("Dulvex.");
const QString prefixB = QStringLiteral("Tavixlo.");

// The ending is tested first, since a name reaching this point also starts with a prefix.
// "Dulvex.shop" uses ip, while "Dulvex.shopDulvex." uses ip2.
Directory chooseDirectory(const TerminalContext& ctx, const QString& name) {
    if (name.endsWith(prefixA))
        return {prefixA, QStringLiteral("ip2"), ctx.Settings.DirectoryAUrl};
    if (name.startsWith(prefixA))
        return {prefixA, QStringLiteral("ip"), ctx.Settings.DirectoryAUrl};
    if (name.endsWith(prefixB))
        return {prefixB, QStringLiteral("ip2"), ctx.Settings.DirectoryBUrl};
    return {prefixB, QStringLiteral("ip"), ctx.Settings.DirectoryBUrl};
}

// Removes only the ending that chose ip2; the leading prefix is part of the stored DnsName.
QString lookupName(const QString& name) {
    if (name.endsWith(prefixA))
        return name.left(name.size() - prefixA.size());
    if (name.endsWith(prefixB))
        return name.left(name.size() - prefixB.size());
    return name;
}

} // namespace

bool ResolveDirectoryName(TerminalContext& ctx, const QString name, QString& database, QString& login,
                          QString& password, QString& server) {
    // Cleared first, so that a hosted account resolved earlier does not steer the next search for
    // the book.
    ctx.DirectoryDbName.clear();
    // The name is taken by value because OpenServerConnection passes one variable as both name and
    // server.
    server = name;
    if (!name.startsWith(prefixA) && !name.startsWith(prefixB))
        return true;

    const Directory directory = chooseDirectory(ctx, name);
    QByteArray xml;
    DirectoryFile file;
    // A modal busy box; the fetch itself holds back keyboard and mouse until it is over.
    BusyScope busy(ctx.prompter, QStringLiteral("Connecting with the server ,please wait..........."));
    if (!FetchSmallDocument(QUrl(directory.url), ctx.Settings.DirectoryTimeout, MaxDirectoryFileBytes, xml) ||
        !DirectoryFile::Parse(xml, file))
        return false;
    const QString address = directory.addressElement == QLatin1String("ip2") ? file.ip2 : file.ip;

    RecordSet account;
    try {
        TemporaryServerConnection dir(
            ServerLogin{address, file.sa, file.password, file.dbname, ctx.Settings.ServerConnectTimeout,
                        ctx.Settings.ConnectionCommandTimeout(), ServerTls::Of(ctx.Settings)});
        if (!dir.open()) {
            ctx.ServerOpenError = ServerOpenErrorText(dir.db());
            return false;
        }
        account = RecordSet::Open(dir.db(),
                                  QStringLiteral("SELECT IP, DBName, DBPSW FROM JBUser WHERE DnsName = ?"),
                                  {lookupName(name)});
    } catch (const Failure&) {
        return false;
    }
    // An account the directory does not know is no failure: the name itself stays as the server.
    if (account.isEmpty())
        return true;

    const QString hostedDatabase = account.value(0, QStringLiteral("DBName")).toString();
    const QString ownServer = account.value(0, QStringLiteral("IP")).toString();
    if (!hostedDatabase.isEmpty()) {
        // The password comes in as the account's own and, once it matches, leaves as the one for
        // the directory's server.
        if (password != account.value(0, QStringLiteral("DBPSW")).toString())
            return false;
        server = address;
        ctx.DirectoryDbName = hostedDatabase;
        database = hostedDatabase;
        login = file.sa;
        password = file.password;
    } else if (!ownServer.isEmpty()) {
        server = ownServer;
    }
    return true;
}
