/*
 * Rewrites statements with "?" placeholders into text for libpq, either numbered or with the
 * values filled in as literals. Both ways share ReplacePlaceholders, which walks the SQL once and
 * calls back at each real placeholder. For literals, quoted tests for NULL with IsBoundNull, then
 * takes the text from ServerValueText and lets libpq quote it.
 */
#include "ServerText.h"

#include "BoundValue.h"
#include "config/Failure.h"

#include <QDateTime>
#include <QLocale>
#include <libpq-fe.h>

namespace {

// Calls placeholder(out) for every "?" of sql that stands outside quotes and comments, copying
// everything else to out as it is.
template <typename Placeholder> QString ReplacePlaceholders(const QString& sql, Placeholder placeholder) {
    // Each pass handles the run that starts at i and moves i past it. Quotes and comments are
    // copied as one run, so a "?" in them does not reach the callback; one left open runs to the
    // end of the text.
    QString out;
    out.reserve(sql.size() + 16);
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto copyUntil = [&](qsizetype end) {
        out += QStringView(sql).mid(i, end - i);
        i = end;
    };
    auto identifierChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    while (i < n) {
        const QChar ch = sql[i];
        // The E itself was already copied as a plain character. The character before it must not
        // belong to a name, or a word that merely ends in e would count as the prefix.
        const bool escapeString = ch == QLatin1Char('\'') && i > 0 &&
                                  sql[i - 1].toLower() == QLatin1Char('e') &&
                                  (i < 2 || !identifierChar(sql[i - 2]));
        if (escapeString) { // E'…': a backslash escapes the next character, a quote among them
            qsizetype end = i + 1;
            // In E'a\'?' the step of 2 passes over the escaped quote, so the "?" stays text. A
            // backslash at the very end takes end to n + 1, which the qMin below brings back.
            while (end < n && sql[end] != QLatin1Char('\''))
                end += sql[end] == QLatin1Char('\\') ? 2 : 1;
            copyUntil(qMin(end + 1, n));
        } else if (ch == QLatin1Char('$') && (i == 0 || !identifierChar(sql[i - 1]))) {
            // $tag$…$tag$ (the tag may be empty); "$1" is a parameter, no quote.
            qsizetype close = i + 1;
            // A digit may not come first in a tag, so "$1" stops the scan at once and its "$" is
            // copied as an ordinary character.
            while (close < n && (sql[close].isLetter() || sql[close] == QLatin1Char('_') ||
                                 (close > i + 1 && sql[close].isDigit())))
                ++close;
            if (close < n && sql[close] == QLatin1Char('$')) {
                // The tag includes both dollar signs, so $a$ is closed by $a$ and not by a $$
                // inside the text.
                const QString tag = sql.mid(i, close - i + 1);
                const qsizetype end = sql.indexOf(tag, close + 1);
                copyUntil(end < 0 ? n : end + tag.size());
            } else {
                out += ch;
                ++i;
            }
        } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            qsizetype end = i + 1;
            while (end < n && sql[end] != ch)
                ++end;
            copyUntil(qMin(end + 1, n)); // a doubled quote is two quoted runs side by side
        } else if (ch == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            // The line break is left for the next pass, so the comment still ends where it did.
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            copyUntil(end < 0 ? n : end);
        } else if (ch == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            copyUntil(end < 0 ? n : end + 2);
        } else if (ch == QLatin1Char('?')) {
            placeholder(out);
            ++i;
        } else {
            out += ch;
            ++i;
        }
    }
    return out;
}

QString quoted(pg_conn* conn, const QVariant& value) {
    if (IsBoundNull(value))
        return QStringLiteral("NULL");
    const QByteArray text = ServerValueText(value);
    // libpq's result already carries the surrounding quotes. It is libpq's memory, so it is copied
    // first and then released with PQfreemem.
    char* literal = PQescapeLiteral(conn, text.constData(), static_cast<size_t>(text.size()));
    if (!literal)
        throw Failure(QString::fromUtf8(PQerrorMessage(conn)).trimmed());
    QString result = QString::fromUtf8(literal);
    PQfreemem(literal);
    return result;
}

} // namespace

// Numbers follow the order of appearance: "a = ? AND b = '?'" becomes "a = $1 AND b = '?'".
QByteArray NumberedPlaceholders(const QString& sql) {
    int n = 0;
    return ReplacePlaceholders(sql, [&](QString& out) { out += QLatin1Char('$') + QString::number(++n); })
        .toUtf8();
}

QString WithLiteralValues(pg_conn* conn, const QString& sql, const QVariantList& values) {
    qsizetype next = 0;
    QString text = ReplacePlaceholders(sql, [&](QString& out) {
        if (next < values.size())
            out += quoted(conn, values[next]);
        // Counted even when the values have run out, so that the comparison below catches too few
        // values as well as too many, and the message gives the true number of placeholders.
        ++next;
    });
    if (next != values.size())
        throw Failure(QStringLiteral("The statement has %1 placeholders for %2 values: %3")
                          .arg(next)
                          .arg(values.size())
                          .arg(sql));
    return text;
}

bool IsBoundNull(const QVariant& value) {
    if (value.isNull())
        return true;
    // In Qt 6 a variant that holds a null QString is not itself null, so the content has to be
    // asked by type. An empty text that is not null stays a value and is sent as ''.
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString().isNull();
    case QMetaType::QByteArray:
        return value.toByteArray().isNull();
    case QMetaType::QDateTime:
        return !value.toDateTime().isValid();
    case QMetaType::QDate:
        return !value.toDate().isValid();
    case QMetaType::QTime:
        return !value.toTime().isValid();
    default:
        return false;
    }
}

// Callers test IsBoundNull first, since the text made here cannot tell NULL from an empty value.
QByteArray ServerValueText(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return ServerWallTime(value.toDateTime()).toUtf8();
    case QMetaType::Bool:
        // The server reads a quoted '1' as a boolean and as a number alike; toString would give
        // "true", which no number column takes.
        return value.toBool() ? "1" : "0";
    case QMetaType::Double:
    case QMetaType::Float:
        return QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return value.toString().toUtf8();
    }
}
