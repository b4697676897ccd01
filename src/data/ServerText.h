#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

struct pg_conn;

// How a till's statements reach the server. Nothing is prepared there: a statement prepared on
// the server belongs to the server session that made it, and a transaction pooler (pgbouncer)
// hands a client a different session from one transaction to the next. Each statement travels
// whole, with its values, in one message.

// The statement with its "?" placeholders numbered as libpq takes them ($1, $2, …). A "?" inside
// a quoted text, a quoted name or a comment stays.
QByteArray NumberedPlaceholders(const QString& sql);

// The statement with each "?" replaced by its value as a literal quoted by libpq for this
// connection (PQescapeLiteral: its encoding, its rule for backslashes), or NULL. A quoted literal
// takes its type from where it stands, as a bound value does. Throws Failure when the values and
// the placeholders differ in number or libpq cannot quote a value.
QString WithLiteralValues(pg_conn* conn, const QString& sql, const QVariantList& values);

// Whether a bound value stands for NULL, as Qt's drivers take it: an empty variant, a null text
// or byte string, an invalid date, time or date-time.
bool IsBoundNull(const QVariant& value);

// A value as the server reads it from text: a date-time as the till's wall time, a truth as 1 or
// 0, a number as the shortest text that reads back as the same number.
QByteArray ServerValueText(const QVariant& value);
