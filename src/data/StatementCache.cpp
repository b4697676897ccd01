/*
 * Keeps prepared statements and built inserts in two maps keyed by connection name plus text, so
 * the same SQL on two connections is held twice. Both exec overloads go through prepared, then
 * bind by position and run. The query handed back is the cached one: running the same SQL again on
 * that connection discards rows still being read from it.
 */
#include "StatementCache.h"

#include "BoundValue.h"
#include "RecordSet.h"
#include "Sql.h"
#include "config/Failure.h"

#include <QSqlError>

namespace {

template <typename Values> bool run(QSqlQuery& query, const Values& values) {
    int i = 0;
    for (const QVariant& v : values)
        query.bindValue(i++, BoundValue(query.driver(), v));
    return query.exec();
}

QString errorText(const QSqlQuery& query) {
    const QSqlError e = query.lastError();
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

template <typename Values> QSqlQuery& runOrThrow(QSqlQuery& query, const Values& values) {
    if (!run(query, values))
        throw Failure(errorText(query));
    return query;
}

} // namespace

QSqlQuery& StatementCache::exec(const QSqlDatabase& db, const QString& sql,
                                std::initializer_list<QVariant> values) {
    return runOrThrow(prepared(db, sql), values);
}

QSqlQuery& StatementCache::exec(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    return runOrThrow(prepared(db, sql), values);
}

QSqlQuery& StatementCache::prepared(const QSqlDatabase& db, const QString& sql) {
    const QString key = db.connectionName() + QLatin1Char('\n') + sql;
    auto it = statements.find(key);
    if (it == statements.end()) {
        QSqlQuery query = PrepareOrThrow(db, sql);
        // Reading forwards only spares the buffering of rows; it has to be set before the query
        // runs.
        query.setForwardOnly(true);
        it = statements.insert_or_assign(key, std::move(query)).first;
    }
    // Ends the previous run, so that a half-read result is released before new values are bound.
    it->second.finish();
    // Map entries do not move, so the reference survives later insertions, but not clear.
    return it->second;
}

const InsertStatement& StatementCache::insertFor(const QSqlDatabase& db, const QString& table,
                                                 const RecordSet& source) {
    QString key = db.connectionName() + QLatin1Char('\n') + table;
    // Columns a and b of table T end the key with "T,a,b"; the same columns in another order make
    // a separate entry.
    for (const RecordSet::Column& column : source.columns())
        key += QLatin1Char(',') + column.name;
    auto it = inserts.find(key);
    if (it == inserts.end())
        it = inserts.emplace(key, BuildInsertStatement(db, table, source)).first;
    return it->second;
}
