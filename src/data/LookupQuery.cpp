#include "LookupQuery.h"

#include "config/Failure.h"
#include "data/Dialect.h"
#include "data/EngineRead.h"
#include "data/RepeatedStatement.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

LookupQuery::LookupQuery(QSqlDatabase db, QString select, QStringList keyColumns)
    : db(std::move(db)), select(std::move(select)), keys(std::move(keyColumns)) {}

void LookupQuery::addCondition(const QString& condition, const QVariantList& conditionValues) {
    conditions.append(condition);
    values.append(conditionValues);
}

QString LookupQuery::filtered() const {
    if (conditions.isEmpty())
        return select;
    return select + QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

bool LookupQuery::inKeyOrder() const {
    if (keys.isEmpty())
        return false;
    for (const SortColumn& s : sort)
        if (s.order != Qt::AscendingOrder || !keys.contains(s.column, Qt::CaseInsensitive))
            return false;
    // The keys' order itself: the marked columns must be the keys' leading ones, in their order.
    for (int i = 0; i < sort.size(); ++i)
        if (sort[i].column.compare(keys[i], Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

QString LookupQuery::ordered(const QString& outerCondition) const {
    QStringList terms;
    QStringList named;
    const bool server = Dialect::Of(db).isServer();
    for (const SortColumn& s : sort) {
        // Empty values first going up, as SQLite orders them; PostgreSQL would put them last.
        const bool up = s.order == Qt::AscendingOrder;
        terms.append(
            s.column + (up ? QStringLiteral(" ASC") : QStringLiteral(" DESC")) +
            (server ? (up ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST")) : QString()));
        named.append(s.column.toLower());
    }
    // Keys with no value first on both engines, as a page after the last row's keys expects.
    for (const QString& key : keys)
        if (!named.contains(key.toLower()))
            terms.append(server ? key + QStringLiteral(" NULLS FIRST") : key);
    // The outer query names the SELECT's columns, so the terms need no table prefix.
    QString sql = QStringLiteral("SELECT * FROM (%1) q").arg(filtered());
    if (!outerCondition.isEmpty())
        sql += QStringLiteral(" WHERE ") + outerCondition;
    if (!terms.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    return sql;
}

QString LookupQuery::pageSql(qint64 offset, int count) const {
    return ordered() + QStringLiteral(" LIMIT %1 OFFSET %2").arg(count).arg(offset);
}

QString LookupQuery::pageAfterSql(int count) const {
    QStringList marks;
    for (int i = 0; i < keys.size(); ++i)
        marks.append(QStringLiteral("?"));
    return ordered(QStringLiteral("(%1) > (%2)")
                       .arg(keys.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))) +
           QStringLiteral(" LIMIT %1").arg(count);
}

QSqlQuery LookupQuery::run(const QString& sql, bool forwardOnly, const QVariantList& extraValues) const {
    RepeatedStatement statement(db, sql, forwardOnly);
    return std::move(statement.exec(values + extraValues));
}

QString LookupQuery::sumsSql(const QStringList& columns) const {
    QStringList terms;
    for (const QString& column : columns)
        terms.append(QStringLiteral("SUM(%1)").arg(column));
    return QStringLiteral("SELECT %1 FROM (%2) q").arg(terms.join(QStringLiteral(", ")), filtered());
}

RecordSet LookupQuery::read(const QString& sql, const QVariantList& extraValues) const {
    // Through the engine's own interface where there is one: Qt's drivers cost as much again as
    // the engine on a page of a few hundred rows (and three round trips to the server instead of
    // one), which the grid reads on every search and scroll.
    if (std::optional<RecordSet> rows = ReadThroughEngine(db, sql, values + extraValues))
        return std::move(*rows);
    QSqlQuery query = run(sql, true, extraValues);
    return RecordSet::FromQuery(query);
}

RecordSet LookupQuery::fetch(qint64 offset, int count) const {
    return read(pageSql(offset, count));
}

RecordSet LookupQuery::fetchAfter(const RecordSet& readRows, int count) const {
    if (readRows.isEmpty())
        return fetch(0, count);
    if (!inKeyOrder())
        return fetch(readRows.rowCount(), count);
    QVariantList last;
    for (const QString& key : keys) {
        const QVariant value = readRows.value(readRows.rowCount() - 1, key);
        // A date compares as the text each engine keeps it in, which a bound value need not match.
        const int type = value.metaType().id();
        if (value.isNull() || type == QMetaType::QDateTime || type == QMetaType::QDate ||
            type == QMetaType::QTime)
            return fetch(readRows.rowCount(), count);
        last.append(value);
    }
    return read(pageAfterSql(count), last);
}

QList<double> LookupQuery::sums(const QStringList& columns) const {
    if (columns.isEmpty())
        return {};
    const RecordSet row = read(sumsSql(columns));
    QList<double> result;
    for (int i = 0; i < columns.size(); ++i)
        result.append(row.isEmpty() ? 0.0 : row.value(0, i).toDouble());
    return result;
}

qint64 LookupQuery::count() const {
    const RecordSet row = read(QStringLiteral("SELECT COUNT(*) FROM (%1) q").arg(filtered()));
    return row.isEmpty() ? 0 : row.value(0, 0).toLongLong();
}

void LookupQuery::forEachRow(const std::function<bool(const QSqlRecord&)>& row) const {
    QSqlQuery query = run(ordered(), true);
    while (query.next())
        if (!row(query.record()))
            return;
    if (query.lastError().isValid())
        throw Failure(query.lastError().text());
}

QString ContainsCondition(const QSqlDatabase& db, const QString& expr) {
    // PostgreSQL would read a backslash as an escape; SQLite's LIKE has none.
    if (Dialect::Of(db).isServer())
        return QStringLiteral("%1 ILIKE ? ESCAPE ''").arg(expr);
    return QStringLiteral("%1 LIKE ?").arg(expr);
}

QVariant ContainsPattern(const QString& text) {
    return QVariant(QLatin1Char('%') + text + QLatin1Char('%'));
}
