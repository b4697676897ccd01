#pragma once

#include "AdminCommands.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>

// What a till last reported to the book (tavixpos-admin tills), with what head office should know
// of it before an upgrade.
struct ReportedTill {
    QString terminal, shop, login, version, event;
    int schemaNeeded = 0, billsWaiting = 0, shiftsWaiting = 0;
    QDateTime seen;
    QStringList notes; // not seen for a day, refused now, refused after the upgrade
};

// The tills of the book with their notes; empty when the book keeps no reports yet. A till is
// refused after the upgrade when its version is below what the newest step this tool would apply
// and older tills cannot follow needs.
QList<ReportedTill> ReportedTills(const QSqlDatabase& book, const QDateTime& now);

// The version of this tool that the steps it would apply to the book need, when one of them is
// one older tills cannot follow; empty otherwise. Its step number in step.
QString VersionAnUpgradeNeeds(const QSqlDatabase& book, int* step = nullptr);

// True when version a is older than b ("0.2" < "0.10").
bool IsOlderVersion(const QString& a, const QString& b);

// Prints the book's tills, one line each (or CSV with a header), sorted by the column named
// (terminal, shop, login, version, seen, bills, shifts; shop by default).
int ListTills(const ServerConnInfo& server, const QString& book, const QString& sortBy, bool csv);
