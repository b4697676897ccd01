#pragma once

#include "RecordSet.h"
#include "ServerText.h"

#include <QSqlDatabase>
#include <QVariantList>
#include <optional>

// Runs a query with "?" placeholders and its values through the engine's own interface (sqlite3,
// libpq) under the Qt connection: one round trip to the server, no driver layer per value. The
// rows come typed as Qt's drivers type them. Nothing when the connection has no such handle.
// Throws Failure with the engine's message.
std::optional<RecordSet> ReadThroughEngine(const QSqlDatabase& db, const QString& sql,
                                           const QVariantList& values);
