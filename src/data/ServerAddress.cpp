#include "ServerAddress.h"

#include <QAtomicInt>
#include <QSqlError>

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

void ConfigureServerConnection(QSqlDatabase& db, const ServerLogin& login) {
    const ServerAddress address = ServerAddress::Parse(login.server);
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setUserName(login.login);
    db.setPassword(login.password);
    db.setDatabaseName(login.database.isEmpty() ? QStringLiteral("postgres") : login.database);
    QString options = QStringLiteral("connect_timeout=%1").arg(qMax(2, login.connectTimeoutSeconds));
    // A server or a network that is gone is noticed within half a minute, not after the system's
    // two hours of silence, and nothing waits for ever on data the other side never acknowledges.
    options += QStringLiteral(";keepalives=1;keepalives_idle=15;keepalives_interval=5;keepalives_count=3;"
                              "tcp_user_timeout=30000");
    if (login.commandTimeoutSeconds > 0)
        options +=
            QStringLiteral(";options='-c statement_timeout=%1'").arg(login.commandTimeoutSeconds * 1000);
    options += QLatin1Char(';') + TlsConnectOptions(login.tls);
    db.setConnectOptions(options);
}

namespace {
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
    const ServerAddress address = ServerAddress::Parse(serverName);
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setUserName(like.userName());
    db.setPassword(like.password());
    db.setDatabaseName(like.databaseName());
    db.setConnectOptions(like.connectOptions());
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
    return QSqlDatabase::database(name, false);
}

QString TemporaryServerConnection::errorText() const {
    return db().lastError().text();
}
