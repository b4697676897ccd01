/*
 * Keeps statements and inserts in two maps keyed by connection name plus text, so the same SQL on
 * two connections gives two entries. An entry is built at its first request and reused until
 * clear().
 */
#include "StatementCache.h"

#include "RecordSet.h"

QSqlQuery& StatementCache::exec(const QSqlDatabase& db, const QString& sql,
                                std::initializer_list<QVariant> values) {
    return prepared(db, sql).exec(QVariantList(values));
}

QSqlQuery& StatementCache::exec(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    return prepared(db, sql).exec(values);
}

RepeatedStatement& StatementCache::prepared(const QSqlDatabase& db, const QString& sql) {
    const QString key = db.connectionName() + QLatin1Char('\n') + sql;
    auto it = statements.find(key);
    if (it == statements.end())
        it = statements.emplace(key, RepeatedStatement(db, sql)).first;
    // A std::map does not move its entries, so this reference outlives later additions but not
    // clear().
    return it->second;
}

const InsertStatement& StatementCache::insertFor(const QSqlDatabase& db, const QString& table,
                                                 const RecordSet& source) {
    // Column names join the key in their order: columns A,B and B,A of one table give two inserts.
    QString key = db.connectionName() + QLatin1Char('\n') + table;
    for (const RecordSet::Column& column : source.columns())
        key += QLatin1Char(',') + column.name;
    auto it = inserts.find(key);
    if (it == inserts.end())
        it = inserts.emplace(key, BuildInsertStatement(db, table, source)).first;
    return it->second;
}
