#pragma once

#include <QVariant>

class QSqlDriver;

// A value as it is bound on a connection of driver. The server gets a date-time as this machine's
// wall time, in text without a zone: Qt's PostgreSQL driver would send it as a UTC instant, which a
// timestamp column keeps as the wall time of the server's zone, so a book in another zone than the
// till would hold every date shifted. Every other value, and every value for SQLite, is as given.
QVariant BoundValue(const QSqlDriver* driver, const QVariant& value);

// The wall-time text the server gets for a date-time: "yyyy-MM-dd HH:mm:ss.zzz" in this machine's
// zone.
QString ServerWallTime(const QDateTime& value);
