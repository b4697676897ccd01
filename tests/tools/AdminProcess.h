#pragma once

#include "AdminCommands.h"

#include <QMap>
#include <QProcess>
#include <QStringList>

// tavixpos-admin run as a chain's IT runs it: its exit code and what it printed.
struct AdminRun {
    int code;
    QString out;
};

inline AdminRun admin(const QStringList& args,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TAVIX_ADMIN_BINARY, args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// The libpq connection string of a server, as a chain's IT would type it.
inline QString conninfoOf(const ServerConnInfo& info) {
    return QStringLiteral("host=%1 port=%2 user=%3 password='%4'")
        .arg(info.host)
        .arg(info.port)
        .arg(info.user, info.password);
}

// What check-server printed, one "key: value" line a fact.
inline QMap<QString, QString> factsOf(const QString& output) {
    QMap<QString, QString> facts;
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0)
            facts.insert(line.left(colon), line.mid(colon + 2));
    }
    return facts;
}
