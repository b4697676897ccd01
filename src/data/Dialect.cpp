/*
 * Supplies the SQL fragments that differ between the two engines, one class for each. Callers get
 * a shared instance by engine or through the connection's driver and splice the returned text into
 * their statements. The instances hold no state. Expressions are inserted as given; only
 * identifiers are quoted here.
 */
#include "Dialect.h"

#include <QSqlDriver>

namespace {

class SqliteDialect final : public Dialect {
  public:
    bool isServer() const override { return false; }
    // SQLite's 'now' is UTC, hence the 'localtime' modifier.
    QString serverTimeQuery() const override {
        return QStringLiteral("SELECT datetime('now','localtime') AS ServerTime");
    }
    QString castToInteger(const QString& expr) const override {
        return QStringLiteral("CAST(%1 AS INTEGER)").arg(expr);
    }
    // Counts calendar days, not 24-hour spans: 31 January 23:00 to 1 February 01:00 gives 1.
    // date() drops the time first, so the difference is whole before the cast.
    QString dayDifference(const QString& from, const QString& to) const override {
        return QStringLiteral("CAST(julianday(date(%2)) - julianday(date(%1)) AS INTEGER)").arg(from, to);
    }
    // An embedded quote is doubled, so a"b becomes "a""b". The copy is needed because replace()
    // changes the string in place.
    QString quoteIdentifier(const QString& name) const override {
        return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
               QLatin1Char('"');
    }
    QString containsOperator() const override { return QStringLiteral("LIKE"); }
};

class PostgresDialect final : public Dialect {
  public:
    bool isServer() const override { return true; }
    // An instant (timestamptz), which the driver gives in this machine's zone: the wall time of the
    // server's zone would put the till's bills hours away from its own clock.
    QString serverTimeQuery() const override { return QStringLiteral("SELECT now() AS ServerTime"); }
    QString castToInteger(const QString& expr) const override {
        return QStringLiteral("CAST(%1 AS INTEGER)").arg(expr);
    }
    // Subtracting two dates gives an integer in PostgreSQL; the parentheses keep the subtraction
    // together inside a larger expression.
    QString dayDifference(const QString& from, const QString& to) const override {
        return QStringLiteral("(CAST(%2 AS date) - CAST(%1 AS date))").arg(from, to);
    }
    QString quoteIdentifier(const QString& name) const override {
        return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
               QLatin1Char('"');
    }
    QString containsOperator() const override { return QStringLiteral("ILIKE"); }
};

} // namespace

const Dialect& Dialect::Local() {
    static const SqliteDialect d;
    return d;
}

const Dialect& Dialect::Server() {
    static const PostgresDialect d;
    return d;
}

// A connection without a driver, or with one for another engine, gets the SQLite dialect.
const Dialect& Dialect::Of(const QSqlDatabase& db) {
    return db.driver() && db.driver()->dbmsType() == QSqlDriver::PostgreSQL ? Server() : Local();
}

// "5%_" becomes "5\%\_". SQLite has no default escape character, so the statement there must say
// ESCAPE '\'.
QString EscapeLikePattern(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}
