#pragma once

#include <QDateTime>
#include <QVariant>

// A date-time column as read from either engine: PostgreSQL gives a date-time, SQLite the ISO text
// the terminal wrote (with or without milliseconds, "T" or a blank between date and time). Null,
// empty or unreadable values give an invalid date-time.
QDateTime StoredDateTime(const QVariant& value);
