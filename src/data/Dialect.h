#pragma once

#include <QSqlDatabase>
#include <QString>

// What differs between the local engine (SQLite) and the server engine (PostgreSQL).
// Everything else is written in the SQL both understand.
class Dialect {
  public:
    static const Dialect& Of(const QSqlDatabase& db);
    static const Dialect& Local();
    static const Dialect& Server();

    virtual ~Dialect() = default;
    virtual bool isServer() const = 0;
    // One row, column ServerTime: the engine's clock as this machine's wall time.
    virtual QString serverTimeQuery() const = 0;
    virtual QString castToInteger(const QString& expr) const = 0;
    virtual QString dayDifference(const QString& from, const QString& to) const = 0;
    virtual QString quoteIdentifier(const QString& name) const = 0;
    virtual QString containsOperator() const = 0; // case-insensitive LIKE
    QString nullValue(const QString& expr, const QString& replacement) const {
        return QStringLiteral("COALESCE(%1,%2)").arg(expr, replacement);
    }
    QString firstRows(int count) const { return QStringLiteral(" LIMIT %1").arg(count); }
};

// Escapes text for a LIKE pattern with '\' as the escape character.
QString EscapeLikePattern(const QString& text);
