#pragma once

#include <QSqlDatabase>

struct pg_conn;

// A server whose processes are stopped keeps its TCP connections up: the kernel acknowledges what
// the till sends and keepalives see nothing, while libpq waits for an answer that never comes, and
// the server's own statement_timeout never fires. The watch bounds every request from the till's
// side: when a request of a watched connection has had no byte of answer for its limit, it is
// cancelled and, when the server stays silent two seconds longer, the connection's socket is shut
// down, so the call that waits returns with an error and the connection counts as lost
// (ServerConnectionLost). A request that keeps receiving (a download's rows) is never cut.
//
// Called on the connection's own thread after it opened; watching it again replaces the watch
// (a reopened connection has another socket). 0 seconds: not watched. Connections through a socket
// folder (the server on this machine) are not watched.
void WatchServerAnswers(const QSqlDatabase& db, int seconds);
// The same with the limit this connection (by its name) was watched with before, if any.
void WatchServerAnswers(const QSqlDatabase& db);

// One request in progress on a watched connection, from sending it to its whole answer; the data
// layer puts one around every call that waits for the server. Nested calls count once. Nothing on
// connections that are not watched.
class ServerCall {
  public:
    explicit ServerCall(pg_conn* conn);
    explicit ServerCall(const QSqlDatabase& db);
    ~ServerCall();
    ServerCall(const ServerCall&) = delete;
    ServerCall& operator=(const ServerCall&) = delete;

  private:
    pg_conn* conn;
};

// Asks the server to cancel the connection's request in progress, without waiting: the request is
// sent from a thread of its own, since libpq's cancel waits for the server to take it, which a
// stopped server never does.
void CancelServerRequest(pg_conn* conn);

// True when the connection was given up (by the watch or a network fault) or is closed: an answer
// the till waited for may or may not have been given on the server.
bool ServerConnectionLost(const QSqlDatabase& db);
