#pragma once

#include <QSqlDatabase>

struct sqlite3;
struct pg_conn;

// The engines' own handles under Qt's connections, for the work Qt's drivers do slowly: the
// goods search's stepped reads, bulk transfers. Null when the connection is closed or of the
// other engine.
sqlite3* SqliteHandle(const QSqlDatabase& db);
pg_conn* PostgresHandle(const QSqlDatabase& db);
