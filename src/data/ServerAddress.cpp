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
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && !name.startsWith(QLatin1Char('/'))) {
        bool ok = false;
        const int port = name.mid(colon + 1).toInt(&ok);
        if (ok && port > 0 && port < 65536) {
            a.host = name.left(colon);
            a.port = port;
        }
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
    if (login.commandTimeoutSeconds > 0)
        options +=
            QStringLiteral(";options='-c statement_timeout=%1'").arg(login.commandTimeoutSeconds * 1000);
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
