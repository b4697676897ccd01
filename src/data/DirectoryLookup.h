#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

struct TerminalContext;

// Resolves a directory name ("Dulvex.…", "Tavixlo.…") to the server, database and login of the
// shop account it names. A name without a directory prefix is copied to server unchanged.
// False when the directory cannot be read or a hosted account's password does not match.
bool ResolveDirectoryName(TerminalContext& ctx, QString name, QString& database, QString& login,
                          QString& password, QString& server);

// The values of a directory file; false when it is not well-formed XML.
struct DirectoryFile {
    QString ip, ip2, dbname, sa, password;
    static bool Parse(const QByteArray& xml, DirectoryFile& out);
};

// Fetches a small document over HTTP(S); false on error, time-out or when it exceeds maxBytes.
bool FetchSmallDocument(const QUrl& url, int timeoutSeconds, qint64 maxBytes, QByteArray& body);
