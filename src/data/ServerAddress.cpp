/*
 * Turns a configured server name into hosts and ports and builds QPSQL connections from them.
 * ParseList splits the name with Names and parses each part with Parse; setServers writes the
 * result to the connection and hands back a port option when there are several servers.
 * ConfigureServerConnection joins that with the time-out, encryption and server-role options. The
 * temporary connections register under a unique name and look themselves up by it on each use, so
 * the object itself holds no QSqlDatabase. Everything here only prepares a connection until open()
 * is called.
 */
#include "ServerAddress.h"

#include <QAtomicInt>
#include <QSqlError>

// A part that cannot be read as a port is not an error: the name stays whole as the host with port
// -1. So "db1:5433" gives db1 and 5433, while "db1:70000" keeps "db1:70000" as the host.
ServerAddress ServerAddress::Parse(const QString& serverName) {
    ServerAddress a;
    const QString name = serverName.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") ||
        name.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0) {
        a.host = QStringLiteral("localhost");
        return a;
    }
    a.host = name;
    if (name.startsWith(QLatin1Char('/')))
        return a; // a socket folder
    // Changes host and port together, or neither when the text is no number from 1 to 65535.
    auto takePort = [&](const QString& host, const QString& port) {
        bool ok = false;
        const int number = port.toInt(&ok);
        if (ok && number > 0 && number < 65536) {
            a.host = host;
            a.port = number;
        }
    };
    if (name.startsWith(QLatin1Char('['))) { // [IPv6] or [IPv6]:port
        const qsizetype close = name.indexOf(QLatin1Char(']'));
        // For "[::1]:5433" close is 4, so the host is "::1" and the port text starts at 6. The
        // host is set before the port is tried, so a bad port still loses the brackets. Without a
        // "]" the name stays as it is.
        if (close > 0) {
            a.host = name.mid(1, close - 1);
            if (name.mid(close + 1).startsWith(QLatin1Char(':')))
                takePort(a.host, name.mid(close + 2));
        }
        return a;
    }
    // One colon separates a port; more than one make a bare IPv6 address, which has no port.
    if (name.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = name.indexOf(QLatin1Char(':'));
        if (colon > 0)
            takePort(name.left(colon), name.mid(colon + 1));
    }
    return a;
}

// Blank entries vanish: "db1, ,db2:5433" gives two names, in the order written.
QStringList ServerAddress::Names(const QString& serverName) {
    QStringList names;
    for (const QString& one : serverName.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!one.trimmed().isEmpty())
            names.append(one.trimmed());
    return names;
}

QList<ServerAddress> ServerAddress::ParseList(const QString& serverName) {
    QList<ServerAddress> all;
    for (const QString& one : Names(serverName))
        all.append(Parse(one));
    // An empty name yields no entries, and Parse makes it localhost. The list thus has at least
    // one server, which setServers relies on when it joins or takes the first.
    if (all.isEmpty())
        all.append(Parse(serverName));
    return all;
}

namespace {

// Points db at the servers; the options a list of several needs (their ports) come back.
QString setServers(QSqlDatabase& db, const QString& serverName) {
    const QList<ServerAddress> servers = ServerAddress::ParseList(serverName);
    if (servers.size() == 1) {
        db.setHostName(servers.first().host);
        db.setPort(servers.first().port);
        return {};
    }
    // The two lists must keep equal length, since libpq pairs them by position. "db1:5433,db2"
    // gives the hosts "db1,db2" and the option ";port=5433,", whose empty second entry means the
    // default.
    QStringList hosts, ports;
    for (const ServerAddress& a : servers) {
        hosts << a.host;
        ports << (a.port > 0 ? QString::number(a.port) : QString()); // empty: the default port
    }
    db.setHostName(hosts.join(QLatin1Char(',')));
    // Qt's port holds a single number; -1 keeps it out of the connection string, so the list in
    // the options is the one that counts.
    db.setPort(-1);
    return QStringLiteral(";port=") + ports.join(QLatin1Char(','));
}

const QString writableServer = QStringLiteral("target_session_attrs=read-write");
// With prefer-standby libpq still accepts another listed server when none of them is a standby.
const QString readableServer = QStringLiteral("target_session_attrs=prefer-standby");

} // namespace

void ConfigureServerConnection(QSqlDatabase& db, const ServerLogin& login) {
    const QString portOptions = setServers(db, login.server);
    db.setUserName(login.login);
    db.setPassword(login.password);
    db.setDatabaseName(login.database.isEmpty() ? QStringLiteral("postgres") : login.database);
    // libpq takes a connect_timeout of 0 as no limit, so 0 or 1 from the login is raised to 2
    // seconds.
    QString options = QStringLiteral("connect_timeout=%1").arg(qMax(2, login.connectTimeoutSeconds));
    // A server or a network that is gone is noticed within half a minute, not after the system's
    // two hours of silence, and nothing waits for ever on data the other side never acknowledges.
    options += QStringLiteral(";keepalives=1;keepalives_idle=15;keepalives_interval=5;keepalives_count=3;"
                              "tcp_user_timeout=30000");
    // The server counts in milliseconds: 30 seconds become 30000. The quotes hold the blank after
    // -c inside the one option.
    if (login.commandTimeoutSeconds > 0)
        options +=
            QStringLiteral(";options='-c statement_timeout=%1'").arg(login.commandTimeoutSeconds * 1000);
    options += QLatin1Char(';') + TlsConnectOptions(login.tls);
    // After a failover the server that takes writes is the one asked for, whichever of the listed
    // it is; a standby that answered first would refuse every bill.
    options += portOptions + QLatin1Char(';') + (login.writable ? writableServer : readableServer);
    db.setConnectOptions(options);
}

namespace {
// Atomic, so that connections made on different threads get different names; only uniqueness
// matters, hence the relaxed order.
QAtomicInt temporaries;
}

TemporaryServerConnection::TemporaryServerConnection(const ServerLogin& login)
    : name(QStringLiteral("temporary#") + QString::number(temporaries.fetchAndAddRelaxed(1))) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    ConfigureServerConnection(db, login);
}

TemporaryServerConnection::TemporaryServerConnection(const QSqlDatabase& like, const QString& serverName)
    : name(QStringLiteral("temporary#") + QString::number(temporaries.fetchAndAddRelaxed(1))) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    // The port list and server role of the old connection belong to its own servers, so both are
    // dropped before the new ones are added. Time-outs, keepalives and encryption carry over.
    QStringList options;
    for (const QString& option : like.connectOptions().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!option.startsWith(QLatin1String("port=")) &&
            !option.startsWith(QLatin1String("target_session_attrs=")))
            options << option;
    options << readableServer;
    const QString portOptions = setServers(db, serverName);
    db.setUserName(like.userName());
    db.setPassword(like.password());
    db.setDatabaseName(like.databaseName());
    db.setConnectOptions(options.join(QLatin1Char(';')) + portOptions);
}

TemporaryServerConnection::TemporaryServerConnection(const QSqlDatabase& like, const OtherDatabase& database)
    : name(QStringLiteral("temporary#") + QString::number(temporaries.fetchAndAddRelaxed(1))) {
    // The clone takes over servers, port and options unchanged, so only the database name has to
    // be replaced.
    QSqlDatabase db = QSqlDatabase::cloneDatabase(like, name);
    db.setDatabaseName(database.name);
}

TemporaryServerConnection::~TemporaryServerConnection() {
    {
        QSqlDatabase connection = db();
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool TemporaryServerConnection::open() {
    QSqlDatabase connection = db();
    return connection.open();
}

QSqlDatabase TemporaryServerConnection::db() const {
    // false stops Qt from opening the connection on lookup, so open() alone decides when that
    // happens, and errorText() can read the error without a new attempt.
    return QSqlDatabase::database(name, false);
}

QString TemporaryServerConnection::errorText() const {
    return db().lastError().text();
}
