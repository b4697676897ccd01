#include "StatementCache.h"

#include "Sql.h"

namespace {
bool run(QSqlQuery& query, std::initializer_list<QVariant> values) {
    int i = 0;
    for (const QVariant& v : values)
        query.bindValue(i++, v);
    return query.exec();
}
} // namespace

QSqlQuery& StatementCache::exec(const QSqlDatabase& db, const QString& sql,
                                std::initializer_list<QVariant> values) {
    const QString key = db.connectionName() + QLatin1Char('\n') + sql;
    auto it = statements.find(key);
    if (it != statements.end()) {
        it->second.finish();
        if (run(it->second, values))
            return it->second;
        statements.erase(it);
    }
    QSqlQuery query = PrepareOrThrow(db, sql);
    query.setForwardOnly(true);
    if (!run(query, values))
        ExecOrThrow(query); // raises the error
    return statements.insert_or_assign(key, std::move(query)).first->second;
}
