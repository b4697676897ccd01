#pragma once

#include <QSqlDatabase>
#include <QString>

struct TerminalContext;

bool OpenLocalDatabase(TerminalContext& ctx, const QString& filePath);
bool ConnectServer(TerminalContext& ctx, const QString& serverName, const QString& loginName,
                   const QString& password);
bool OpenServerConnection(TerminalContext& ctx, QSqlDatabase connection, const QString& serverName,
                          const QString& loginName, const QString& database, const QString& password);
bool FindAccountBook(TerminalContext& ctx, QString& accountBook);
bool UseDatabase(QSqlDatabase connection, const QString& databaseName);
// Why this program cannot work on the account book open on server (its schema is older than the
// program needs, or newer in a way older tills cannot follow), or empty when it can.
QString AccountBookRefusal(const QSqlDatabase& server, const QString& accountBook);
bool SwitchWorkMode(TerminalContext& ctx);
bool TestServerConnection(TerminalContext& ctx, const QString& serverName, const QString& loginName,
                          const QString& password, const QString& database);
// After a server connection failed (ServerOpenError): when the encryption was the cause, says so in
// an error box of its own, naming the settings to check; nothing otherwise.
void ShowTlsFailure(TerminalContext& ctx);
bool IsServerAlive(const QSqlDatabase& connection);
// Closes the server connection and opens it again on the same server, login and account book,
// waiting at most connectTimeoutSeconds; the prepared statements are dropped.
bool ReopenServerConnection(TerminalContext& ctx, int connectTimeoutSeconds);

// The local file guard: a hash of the local database password kept in the file itself.
void WriteLocalDbGuard(QSqlDatabase db, const QString& password);
