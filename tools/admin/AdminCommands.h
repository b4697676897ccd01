#pragma once

#include <QString>

class QTextStream;

// The tool's standard output, one stream for every command, so that what they say keeps its order.
QTextStream& AdminOutput();

struct ServerConnInfo {
    QString host, user, password; // host may list several, separated by commas, as libpq's does
    int port = -1;
    QString ports{}; // as given: one port for every host, or one for each
    // libpq's, for the tool's own connections
    QString sslmode = QStringLiteral("prefer");
    QString sslrootcert{};
    // A libpq key=value string ("host=… port=… user=… password=… [sslmode=… sslrootcert=…]").
    static ServerConnInfo Parse(const QString& conninfo);
    QString serverName() const; // the form ServerName takes in QTSet.ini ("host:port,host:port")
};

struct InitLocalOptions {
    QString home;
    bool demo = false;
    bool force = false;
    QString prefix; // of bill and shift numbers; a random one when empty
};

struct InitServerOptions {
    ServerConnInfo server;
    QString book;
    bool pos = false;
    bool demo = false;
};

// Each returns 0 on success and prints what went wrong otherwise.
int InitLocal(const InitLocalOptions& options);
int InitServer(const InitServerOptions& options);
// Brings the account book to the newest schema, step by step; says what it did. Before a step older
// tills cannot follow it names the tills that still run an older version (or says that the book
// cannot tell) and goes on only when yes. A step that would rewrite a table the tills write runs only
// with maintenance.
int UpgradeServer(const ServerConnInfo& server, const QString& book, bool yes = false,
                  bool maintenance = false);
int SetServer(const QString& home, const ServerConnInfo& server);
// Connects as the terminal in home would (its QTSet.ini login, its Program.ini encryption, msdb to
// the tills' account book) and prints one "key: value" line per fact; non-zero when it cannot.
int CheckServer(const QString& home);
// Whose password set-password and set-card-password store (as an Argon2id hash).
enum class PasswordKind { Cashier, Card };
int SetLocalPassword(const QString& home, PasswordKind kind, const QString& code, const QString& password);
int SetServerPassword(const ServerConnInfo& server, const QString& book, PasswordKind kind,
                      const QString& code, const QString& password);
