#include "EngineHandles.h"

#include <QSqlDriver>
#include <QVariant>

namespace {
// The driver names the handle's type as the compiler spelled it: a typedef's name or the
// structure's.
template <typename Handle>
Handle* handleOf(const QSqlDatabase& db, std::initializer_list<const char*> typeNames) {
    if (!db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid())
        return nullptr;
    for (const char* name : typeNames)
        if (qstrcmp(handle.typeName(), name) == 0)
            return *static_cast<Handle* const*>(handle.constData());
    return nullptr;
}
} // namespace

sqlite3* SqliteHandle(const QSqlDatabase& db) {
    return handleOf<sqlite3>(db, {"sqlite3*"});
}

pg_conn* PostgresHandle(const QSqlDatabase& db) {
    return handleOf<pg_conn>(db, {"PGconn*", "pg_conn*"});
}
