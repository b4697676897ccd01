#pragma once

#include "AdminCommands.h"
#include "config/Failure.h"
#include "data/ServerAddress.h"

// A connection of the admin tool to one database of the server, closed when it goes; a read-write
// session unless `writable` is false (a standby will do).
class ServerSession {
  public:
    ServerSession(const ServerConnInfo& info, const QString& database, bool writable = true)
        : connection(ServerLogin{info.serverName(), info.user, info.password, database, 10, 0,
                                 ServerTls{info.sslmode, info.sslrootcert}, writable}) {
        if (!connection.open())
            throw Failure(QStringLiteral("Cannot connect to %1/%2: %3")
                              .arg(info.serverName(), database, connection.errorText()));
    }
    QSqlDatabase db() const { return connection.db(); }

  private:
    TemporaryServerConnection connection;
};
