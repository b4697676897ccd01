#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// A directory file is a few lines of XML; anything larger is refused.
constexpr qint64 MaxDirectoryFileBytes = 64 * 1024;

// The values of a directory file; false when it is not well-formed XML.
struct DirectoryFile {
    QString ip, ip2, dbname, sa, password;
    static bool Parse(const QByteArray& xml, DirectoryFile& out);
};

// Fetches a small document over HTTP(S); false on error, time-out or when it exceeds maxBytes.
bool FetchSmallDocument(const QUrl& url, int timeoutSeconds, qint64 maxBytes, QByteArray& body);
