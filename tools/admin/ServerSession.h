#pragma once

#include "AdminCommands.h"
#include "config/Failure.h"
#include "data/ServerAddress.h"

// A connection of the admin tool to one database of the server, closed when it goes.
class ServerSession {
  public:
    ServerSession(const ServerConnInfo& info, const QString& database)
        : connection(ServerLogin{info.serverName(), info.user, info.password, database, 10, 0,
                                 ServerTls{info.sslmode, info.sslrootcert}}) {
        if (!connection.open())
            throw Failure(QStringLiteral("Cannot connect to %1/%2: %3")
                              .arg(info.serverName(), database, connection.errorText()));
    }
    QSqlDatabase db() const { return connection.db(); }

  private:
    TemporaryServerConnection connection;
};
