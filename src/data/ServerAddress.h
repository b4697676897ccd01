#pragma once

#include "ServerTls.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

// A server name as the configuration holds it: a host, "host:port", a unix socket folder, or
// empty / "." for this machine. A book with standbys that take over names them all, separated by
// commas ("db1:5432,db2:5432"): a connection goes to the one that takes writes.
struct ServerAddress {
    QString host;
    int port = -1;
    static ServerAddress Parse(const QString& serverName); // one server
    static QList<ServerAddress> ParseList(const QString& serverName);
    static QStringList Names(const QString& serverName); // each server of a list as it is named
};

struct ServerLogin {
    QString server, login, password, database;
    int connectTimeoutSeconds = 50;
    int commandTimeoutSeconds = 0; // 0: no statement time-out
    ServerTls tls{};               // the terminal's come from its program settings
    bool writable = true;          // false: a standby will do (one is preferred)
};

// Sets a QPSQL connection up for the login; no database means the maintenance database. Every
// server connection of the terminal and the admin tool is set up here, its encryption included.
void ConfigureServerConnection(QSqlDatabase& db, const ServerLogin& login);

// Opens a throw-away connection with the login; closes and removes it when destroyed.
class TemporaryServerConnection {
  public:
    explicit TemporaryServerConnection(const ServerLogin& login);
    // A connection like `like` (its login, database and options) to another server, which may be
    // one or several standbys: a standby among them is preferred to a server that takes writes.
    TemporaryServerConnection(const QSqlDatabase& like, const QString& serverName);
    // A connection like `like` (its servers, login and options) to another database there.
    struct OtherDatabase {
        QString name;
    };
    TemporaryServerConnection(const QSqlDatabase& like, const OtherDatabase& database);
    ~TemporaryServerConnection();
    TemporaryServerConnection(const TemporaryServerConnection&) = delete;
    TemporaryServerConnection& operator=(const TemporaryServerConnection&) = delete;
    bool open();
    QSqlDatabase db() const;
    QString errorText() const;

  private:
    QString name;
};
