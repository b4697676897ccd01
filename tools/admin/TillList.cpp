/*
 * Reads what the tills last reported to the account book and prints it as an aligned table or as
 * CSV. ListTills opens the session, takes the time from the server, has ReportedTills load the
 * rows and attach notes, then sorts and prints them. The notes compare each till's version and
 * schema with the book's state now and with the steps an upgrade would apply. Both output forms
 * draw on the same header and field list, whose order must agree.
 */
#include "TillList.h"

#include "ServerSession.h"
#include "config/Failure.h"
#include "data/RecordSet.h"
#include "data/SchemaSteps.h"
#include "data/SchemaVersion.h"

#include <QTextStream>
#include <QVersionNumber>
#include <algorithm>

namespace {

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: 5" disk becomes "5"" disk".
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// Shown in the time zone of the machine that runs the tool, not the till's or the server's.
QString seenText(const QDateTime& seen) {
    return seen.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The order must match header below, since columns are paired by position only.
QStringList fields(const ReportedTill& t) {
    return {t.terminal,
            t.shop,
            t.login,
            t.version,
            QString::number(t.schemaNeeded),
            t.event,
            seenText(t.seen),
            QString::number(t.billsWaiting),
            QString::number(t.shiftsWaiting),
            t.notes.join(QStringLiteral("; "))};
}

// Its size also sets the number of column widths in ListTills, so a field added above without a
// heading here would index past the end of that list.
const QStringList header{QStringLiteral("terminal"), QStringLiteral("shop"),   QStringLiteral("login"),
                         QStringLiteral("version"),  QStringLiteral("schema"), QStringLiteral("event"),
                         QStringLiteral("seen"),     QStringLiteral("bills"),  QStringLiteral("shifts"),
                         QStringLiteral("notes")};

// Returns false and leaves the list as it was when the column name is unknown; the caller turns
// that into the error message.
bool sortTills(QList<ReportedTill>& tills, const QString& by) {
    using Key = std::function<bool(const ReportedTill&, const ReportedTill&)>;
    // Takes a pointer to the member to compare and breaks ties by terminal, so tills of one shop
    // come out in terminal order.
    auto byText = [](QString ReportedTill::*field) {
        return Key([field](const ReportedTill& a, const ReportedTill& b) {
            return std::tie(a.*field, a.terminal) < std::tie(b.*field, b.terminal);
        });
    };
    Key key;
    if (by == QLatin1String("terminal"))
        key = byText(&ReportedTill::terminal);
    else if (by == QLatin1String("shop"))
        key = byText(&ReportedTill::shop);
    else if (by == QLatin1String("login"))
        key = byText(&ReportedTill::login);
    else if (by == QLatin1String("version"))
        key = [](const ReportedTill& a, const ReportedTill& b) {
            // Compared as version numbers, since as text "0.10" would come before "0.2".
            return IsOlderVersion(a.version, b.version);
        };
    else if (by == QLatin1String("seen"))
        key = [](const ReportedTill& a, const ReportedTill& b) { return a.seen < b.seen; };
    else if (by == QLatin1String("bills"))
        key = [](const ReportedTill& a, const ReportedTill& b) { return a.billsWaiting > b.billsWaiting; };
    else if (by == QLatin1String("shifts"))
        key = [](const ReportedTill& a, const ReportedTill& b) { return a.shiftsWaiting > b.shiftsWaiting; };
    else
        return false;
    // Stable, so tills with equal keys keep the order they came in: from ReportedTills that is
    // shop, then terminal. Two tills with 3 bills waiting each stay in that order, below one with
    // 5.
    std::stable_sort(tills.begin(), tills.end(), key);
    return true;
}

} // namespace

// Parsing stops at the first part that is not a number, so "1.2-beta" counts as 1.2. Empty text
// gives a version without segments, which is older than any real one, and "1" is older than "1.0".
bool IsOlderVersion(const QString& a, const QString& b) {
    return QVersionNumber::compare(QVersionNumber::fromString(a), QVersionNumber::fromString(b)) < 0;
}

// Looks only at steps above the book's version that older tills cannot follow. Each match
// overwrites the one before, so the last in the list decides. With no match the result is empty
// and step is left untouched.
QString VersionAnUpgradeNeeds(const QSqlDatabase& book, int* step) {
    const SchemaState state = ReadSchemaState(book);
    QString needs;
    for (const SchemaStep& s : ServerSchemaSteps())
        if (s.number > state.version && !s.tillCompatible) {
            needs = QLatin1String(s.introducedIn);
            if (step)
                *step = s.number;
        }
    return needs;
}

QList<ReportedTill> ReportedTills(const QSqlDatabase& book, const QDateTime& now) {
    QList<ReportedTill> tills;
    // to_regclass gives null for a missing table where selecting from it would raise an error, so
    // a book without reports yields an empty list.
    if (RecordSet::Open(book, QStringLiteral("SELECT to_regclass('tillreport')")).value(0, 0).isNull())
        return tills;
    const SchemaState state = ReadSchemaState(book);
    const QString upgradeNeeds = VersionAnUpgradeNeeds(book);
    const RecordSet rows = RecordSet::Open(
        book, QStringLiteral(
                  "SELECT TerminalId, ShopNo, LoginName, ProgramVersion, SchemaNeeded, Event, "
                  "ReportedAt, BillsWaiting, ShiftsWaiting FROM TillReport ORDER BY ShopNo, TerminalId"));
    for (int r = 0; r < rows.rowCount(); ++r) {
        ReportedTill t;
        t.terminal = rows.value(r, 0).toString();
        t.shop = rows.value(r, 1).toString();
        t.login = rows.value(r, 2).toString();
        t.version = rows.value(r, 3).toString();
        t.schemaNeeded = rows.value(r, 4).toInt();
        t.event = rows.value(r, 5).toString();
        t.seen = rows.value(r, 6).toDateTime();
        t.billsWaiting = rows.value(r, 7).toInt();
        t.shiftsWaiting = rows.value(r, 8).toInt();
        // Must be more than 24 hours, so exactly a day gets no note. A report without a valid time
        // gets none either, as secsTo then returns 0.
        if (t.seen.secsTo(now) > 24 * 3600)
            t.notes << QStringLiteral("not seen for a day");
        // At most one of these three notes is given, the first that applies. With the book at
        // version 11, a till needing 12 is said to wait, and its program version is not examined.
        // A till already refused now is not also listed as refused after the upgrade.
        if (t.schemaNeeded > state.version)
            t.notes << QStringLiteral("waits for the book's upgrade to version %1").arg(t.schemaNeeded);
        else if (!state.tillNeeds.isEmpty() && IsOlderVersion(t.version, state.tillNeeds))
            t.notes << QStringLiteral("refused now: the book needs version %1").arg(state.tillNeeds);
        else if (!upgradeNeeds.isEmpty() && IsOlderVersion(t.version, upgradeNeeds))
            t.notes << QStringLiteral("refused after the upgrade: it needs version %1").arg(upgradeNeeds);
        tills << t;
    }
    return tills;
}

int ListTills(const ServerConnInfo& server, const QString& book, const QString& sortBy, bool csv) {
    QTextStream& out = AdminOutput();
    QTextStream err(stderr);
    try {
        ServerSession session(server, book);
        // The server's clock, so a wrong clock on the admin's machine cannot make tills look
        // unseen for a day.
        const QDateTime now =
            RecordSet::Open(session.db(), QStringLiteral("SELECT now()")).value(0, 0).toDateTime();
        QList<ReportedTill> tills = ReportedTills(session.db(), now);
        if (!sortTills(tills, sortBy.isEmpty() ? QStringLiteral("shop") : sortBy))
            throw Failure(
                QStringLiteral("tills sorts by terminal, shop, login, version, seen, bills or shifts, "
                               "not by %1")
                    .arg(sortBy));
        // CSV ends without the closing count line, so that each record in the output is a till or
        // the header.
        if (csv) {
            out << header.join(QLatin1Char(',')) << "\n";
            for (const ReportedTill& t : tills) {
                QStringList line;
                for (const QString& f : fields(t))
                    line << csvField(f);
                out << line.join(QLatin1Char(',')) << "\n";
            }
            // The stream is only borrowed here and is not destroyed on return, so it has to be
            // flushed by hand.
            out.flush();
            return 0;
        }
        // The header goes in as an ordinary row so that its words count towards the column widths
        // too.
        QList<QStringList> table{header};
        for (const ReportedTill& t : tills)
            table << fields(t);
        QList<int> widths(header.size(), 0);
        for (const QStringList& row : table)
            for (int c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], static_cast<int>(row[c].size()));
        for (const QStringList& row : table) {
            QString line;
            for (int c = 0; c < row.size(); ++c)
                line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
            out << line.trimmed() << "\n";
        }
        out << tills.size() << " till(s) have reported to the account book " << book << ".\n";
        out.flush();
        return 0;
    } catch (const Failure& e) {
        err << "tills failed: " << e.message() << "\n";
        return 1;
    }
}
