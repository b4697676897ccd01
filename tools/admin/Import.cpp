/*
 * Imports a CSV file into one table of an account book, either whole or not at all. ImportCsv
 * parses the file, readHeader maps its columns, readRows reads and checks the values,
 * checkAgainstBook compares them with the book, hashPasswords replaces typed passwords and store
 * writes everything in one transaction. The steps share an Import, which collects problems instead
 * of stopping at the first, so that one run reports as many as it can. The order matters: rows are
 * matched to columns by position, and store relies on the `isNew` that checkAgainstBook sets.
 */
#include "Import.h"

#include "CsvFile.h"
#include "ImportTables.h"
#include "ServerSession.h"
#include "cards/Cards.h"
#include "config/Failure.h"
#include "data/PasswordHash.h"
#include "data/RecordSet.h"
#include "data/RepeatedStatement.h"
#include "data/SchemaVersion.h"
#include "data/Sql.h"
#include "terminal/RecordHelpers.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// What head office's opening balance of a card is booked as, beside the tills' top-ups.
const QString openingOperator = QStringLiteral("Head office (opening balance)");
// Value sets per query; 1200 keys take three queries of 500, 500 and 200. It keeps the number of
// bound values, which is this times the matched columns, within what PostgreSQL takes in one
// statement.
constexpr int batchSize = 500;
constexpr int shownProblems = 200;

// `values` and `fits` run parallel to Import::columns, so one index serves all three. A value that
// could not be read still takes its place, with `fits` false.
struct Row {
    int line = 0;
    QVariantList values; // in the order of the header's columns
    QList<bool> fits;    // whether each value was read
    QString key;         // the key's values joined; empty when a key value could not be read
    bool isNew = true;
};

// The file's rows as the header names their columns, and every problem found.
struct Import {
    // A reference, and `columns` points into the same table description, so that description has
    // to outlive the import.
    const ImportTableInfo& table;
    QString path;
    QList<const ImportColumn*> columns; // of the header, in its order
    QList<Row> rows;
    QList<std::pair<int, QString>> problems; // line, what

    // Makes a message such as goods.csv:12: BarCode: why. An empty column name leaves that part
    // out, for problems of a whole line. It only records; the callers decide whether to go on.
    void problem(int line, const QString& column, const QString& why) {
        problems.append({line, QStringLiteral("%1:%2: %3%4")
                                   .arg(path, QString::number(line),
                                        column.isEmpty() ? QString() : column + QStringLiteral(": "), why)});
    }
    // Compares exactly, in the spelling of the table description, and gives -1 for a column the
    // header does not name.
    int indexOf(const char* column) const {
        for (int i = 0; i < columns.size(); ++i)
            if (qstrcmp(columns[i]->name, column) == 0)
                return i;
        return -1;
    }
    // True when every named column is in the file and its value was read; a column missing from
    // the header makes it false for every row.
    bool fits(const Row& row, const QList<const char*>& names) const {
        for (const char* name : names) {
            const int i = indexOf(name);
            if (i < 0 || !row.fits[i])
                return false;
        }
        return true;
    }
    // The separator is a control character that ordinary values do not hold; without it the pairs
    // A, BC and AB, C would both become ABC. The result is compared with keyOf, so both must join
    // the same way.
    QString joined(const Row& row, const QList<const char*>& names) const {
        QStringList parts;
        for (const char* name : names) {
            const int i = indexOf(name);
            parts << (i < 0 ? QString() : row.values[i].toString());
        }
        return parts.join(QChar(0x1f));
    }
};

// The same form as Import::joined, made from the first `count` columns of a result row. Book and
// file values meet as text, so they match only if both turn into the same string.
QString keyOf(const RecordSet& rows, int r, int count) {
    QStringList parts;
    for (int c = 0; c < count; ++c)
        parts << rows.value(r, c).toString();
    return parts.join(QChar(0x1f));
}

// The rows of `table` whose `match` columns hold one of the given value sets, `fetch` columns after
// them, asked for a batch at a time.
QHash<QString, QVariantList> rowsMatching(const QSqlDatabase& db, const char* table,
                                          const QList<const char*>& match, const QList<const char*>& fetch,
                                          const QList<QVariantList>& wanted) {
    // Keyed by the joined match columns. If several rows of the book share them, the last one read
    // stays. With nothing wanted no query runs and the result is empty.
    QHash<QString, QVariantList> found;
    QStringList matchNames, fetchNames;
    for (const char* m : match)
        matchNames << QLatin1String(m);
    for (const char* f : fetch)
        fetchNames << QLatin1String(f);
    // One bracket of marks per value set: two match columns give (?,?), and two sets then give
    // WHERE (A,B) IN ((?,?),(?,?)).
    const QString tuple =
        QLatin1Char('(') + QStringList(matchNames.size(), QStringLiteral("?")).join(',') + QLatin1Char(')');
    for (qsizetype start = 0; start < wanted.size(); start += batchSize) {
        const qsizetype count = std::min<qsizetype>(batchSize, wanted.size() - start);
        QVariantList values;
        // Appends the elements of the set, not the set as one value, so the bound values lie in
        // the order of the marks.
        for (qsizetype i = start; i < start + count; ++i)
            values << wanted[i];
        const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE (%3) IN (%4)")
                                .arg((matchNames + fetchNames).join(','), QLatin1String(table),
                                     matchNames.join(','), QStringList(count, tuple).join(','));
        QSqlQuery query = ExecOrThrow(db, sql, values);
        const RecordSet rows = RecordSet::FromQuery(query);
        for (int r = 0; r < rows.rowCount(); ++r) {
            // The match columns come first in the SELECT, so the fetched ones begin right after
            // them.
            QVariantList extra;
            for (int c = 0; c < fetchNames.size(); ++c)
                extra << rows.value(r, static_cast<int>(matchNames.size()) + c);
            found.insert(keyOf(rows, r, static_cast<int>(matchNames.size())), extra);
        }
    }
    return found;
}

// Resolves each header name to its column description and keeps the order of the file. An unknown
// name adds no column, so `columns` may then be shorter than the header; ImportCsv stops on any
// header problem before rows are read by these positions.
void readHeader(Import& im, const CsvRecord& header) {
    QSet<QString> seen;
    for (const QString& name : header.fields) {
        const ImportColumn* column = im.table.column(name.trimmed());
        if (!column) {
            QStringList known;
            for (const ImportColumn& c : im.table.columns)
                known << QLatin1String(c.name);
            im.problem(header.line, name,
                       QStringLiteral("no column of %1 that can be imported (those are %2)")
                           .arg(QLatin1String(im.table.name), known.join(QStringLiteral(", "))));
            continue;
        }
        if (seen.contains(QLatin1String(column->name)))
            im.problem(header.line, name, QStringLiteral("named twice in the header"));
        seen.insert(QLatin1String(column->name));
        im.columns << column;
    }
    // Without the whole key a row could not be told apart from, or matched with, a row of the
    // book.
    for (const char* key : im.table.key)
        if (!seen.contains(QLatin1String(key)))
            im.problem(
                header.line, QLatin1String(key),
                QStringLiteral("the key of %1 is missing from the header").arg(QLatin1String(im.table.name)));
}

// Turns each record after the header into a Row and looks for repeats within the file. `keys` and
// `uniques` map a joined value to the line that had it first.
void readRows(Import& im, const QList<CsvRecord>& records) {
    QHash<QString, int> keys, uniques;
    for (qsizetype r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        // With a wrong number of fields it is unclear which value belongs to which column, so the
        // row is left out and none of its values are checked.
        if (record.fields.size() != im.columns.size()) {
            im.problem(record.line, QString(),
                       QStringLiteral("%1 fields where the header names %2 columns")
                           .arg(record.fields.size())
                           .arg(im.columns.size()));
            continue;
        }
        Row row;
        row.line = record.line;
        for (int c = 0; c < im.columns.size(); ++c) {
            const ImportColumn& column = *im.columns[c];
            QVariant value;
            // Gives the reason a field could not be read, empty when it could.
            QString why = ReadImportField(column, record.fields[c], value);
            // A required column that is in the header must be filled in every row, even for a row
            // the book already holds, since the update would write the empty value.
            if (why.isEmpty() && column.requiredForNew && record.fields[c].trimmed().isEmpty())
                why = QStringLiteral("empty, but a %1 row needs it").arg(QLatin1String(im.table.name));
            if (!why.isEmpty())
                im.problem(record.line, QLatin1String(column.name), why);
            // Appended even after a problem, so that the indexes stay in step with the columns.
            row.values << value;
            row.fits << why.isEmpty();
        }
        // With an unreadable key value `key` stays empty and the row takes no part in the
        // comparison. A repeated key is not stored again, so a third row with it also names the
        // first line.
        if (im.fits(row, im.table.key)) {
            row.key = im.joined(row, im.table.key);
            const auto first = keys.constFind(row.key);
            if (first != keys.constEnd())
                im.problem(row.line, QLatin1String(im.table.key.first()),
                           QStringLiteral("the same key as line %1").arg(*first));
            else
                keys.insert(row.key, row.line);
        }
        if (!im.table.uniqueWith.isEmpty() && im.fits(row, im.table.uniqueWith)) {
            const QString unique = im.joined(row, im.table.uniqueWith);
            const auto other = uniques.constFind(unique);
            if (other != uniques.constEnd())
                im.problem(row.line, QLatin1String(im.table.uniqueWith.last()),
                           QStringLiteral("the same as line %1").arg(*other));
            else
                uniques.insert(unique, row.line);
        }
        // Kept in spite of problems, so that checkAgainstBook can still check its other values.
        im.rows << row;
    }
}

// The distinct value sets of the named columns, for rowsMatching. Rows where one of them is
// missing or unreadable are passed over, and a value used by a thousand rows is asked for once.
QList<QVariantList> valuesOf(const Import& im, const QList<const char*>& names) {
    QList<QVariantList> all;
    QSet<QString> seen;
    for (const Row& row : im.rows) {
        if (!im.fits(row, names))
            continue;
        QVariantList values;
        for (const char* name : names)
            values << row.values[im.indexOf(name)];
        const QString joined = im.joined(row, names);
        if (!seen.contains(joined)) {
            seen.insert(joined);
            all << values;
        }
    }
    return all;
}

// Which rows the book holds already, what a new row lacks, and the book's rows the file names.
QHash<QString, QVariantList> checkAgainstBook(Import& im, const QSqlDatabase& db) {
    const ImportTableInfo& table = im.table;
    const bool hasPassword = im.indexOf("Password") >= 0;
    // With a Password column in the file the stored hash is fetched along with the key, for
    // hashPasswords to compare with; otherwise the entries are empty lists and only their keys
    // count.
    const QHash<QString, QVariantList> existing = rowsMatching(
        db, table.name, table.key, hasPassword ? QList<const char*>{"Password"} : QList<const char*>{},
        valuesOf(im, table.key));
    for (Row& row : im.rows) {
        // An empty key stands for an unreadable one. Its problem is already recorded, so the row
        // is not reported as a new one lacking columns as well.
        row.isNew = !existing.contains(row.key);
        if (!row.isNew || row.key.isEmpty())
            continue;
        // Only new rows need these columns. A file with the key and a price alone can therefore
        // change existing rows, but each new key in it is a problem.
        for (const ImportColumn& c : table.columns)
            if (c.requiredForNew && im.indexOf(c.name) < 0)
                im.problem(
                    row.line, QLatin1String(c.name),
                    QStringLiteral("missing from the file, but a new %1 row needs it (the book holds no %2)")
                        .arg(QLatin1String(table.name),
                             QString(row.key).replace(QChar(0x1f), QLatin1Char(' '))));
    }
    for (const ImportColumn* c : im.columns) {
        if (!c->refTable)
            continue;
        const int i = im.indexOf(c->name);
        // The distinct values of this one column. An empty value refers to nothing and is not
        // looked up.
        QList<QVariantList> wanted;
        QSet<QString> seen;
        for (const Row& row : im.rows) {
            const QString value = row.values[i].toString();
            if (row.fits[i] && !value.isEmpty() && !seen.contains(value)) {
                seen.insert(value);
                wanted << QVariantList{value};
            }
        }
        // Only rows the book holds now count, so a table that others refer to has to be imported
        // before them.
        const QHash<QString, QVariantList> held = rowsMatching(db, c->refTable, {c->refColumn}, {}, wanted);
        for (const Row& row : im.rows) {
            const QString value = row.values[i].toString();
            if (row.fits[i] && !value.isEmpty() && !held.contains(value))
                im.problem(row.line, QLatin1String(c->name),
                           QStringLiteral("the book holds no %1 with %2 %3")
                               .arg(QLatin1String(c->refTable), QLatin1String(c->refColumn), value));
        }
    }
    // The query needs all the columns together; a file that lacks one of them skips this check.
    bool allUnique = !table.uniqueWith.isEmpty();
    for (const char* u : table.uniqueWith)
        allUnique = allUnique && im.indexOf(u) >= 0;
    if (allUnique) {
        // Fetches the key of the book's row that holds the same values, to tell whose they are.
        const QHash<QString, QVariantList> held =
            rowsMatching(db, table.name, table.uniqueWith, table.key, valuesOf(im, table.uniqueWith));
        for (const Row& row : im.rows) {
            if (!im.fits(row, table.uniqueWith))
                continue;
            const auto other = held.constFind(im.joined(row, table.uniqueWith));
            if (other == held.constEnd())
                continue;
            QStringList otherKey;
            for (const QVariant& v : *other)
                otherKey << v.toString();
            // A row that finds its own key has met itself, which is the normal case when a file is
            // imported again. Any other key means that a different row already has the values.
            if (otherKey.join(QChar(0x1f)) != row.key)
                im.problem(row.line, QLatin1String(table.uniqueWith.last()),
                           QStringLiteral("the book holds it already for the %1 row %2")
                               .arg(QLatin1String(table.name), otherKey.join(QLatin1Char(' '))));
        }
    }
    return existing;
}

// The stored form of every password of the file: the book's own hash where the typed password
// matches it (so a second import changes nothing), a new Argon2id hash otherwise. Hashing is slow
// on purpose, so it is shared out over a few threads.
void hashPasswords(Import& im, const QHash<QString, QVariantList>& existing) {
    const int i = im.indexOf("Password");
    if (i < 0)
        return;
    const bool card = qstrcmp(im.table.name, "QTCards") == 0;
    // The next row to hash. Each thread draws an index with next++, so no row is handled twice and
    // threads with quick rows simply take more.
    std::atomic<qsizetype> next{0};
    auto work = [&] {
        for (qsizetype r = next++; r < im.rows.size(); r = next++) {
            Row& row = im.rows[r];
            const QString typed = row.values[i].toString();
            const QString stored = existing.value(row.key).value(0).toString();
            // Keeps the exact stored text, because a new hash of the same password has another
            // salt and would count as a change.
            if (!stored.isEmpty() && VerifyPassword(stored, typed))
                row.values[i] = stored;
            else if (card && typed.isEmpty() && stored.isEmpty())
                row.values[i] = stored;
            else
                row.values[i] = card ? StoredCardPassword(typed) : HashPassword(typed);
        }
    };
    std::vector<std::thread> threads;
    // The calling thread works too: with 16 cores `count` is 8, made of seven new threads and this
    // one.
    const int count = std::clamp(QThread::idealThreadCount(), 1, 8); // 64 MiB of memory each
    for (int t = 1; t < count; ++t)
        threads.emplace_back(work);
    work();
    // All threads must have finished before store reads the values, and before the locals that
    // `work` refers to go away.
    for (std::thread& t : threads)
        t.join();
}

struct Counts {
    int added = 0, changed = 0, unchanged = 0, openings = 0;
};

// A series of the book's running numbers from the first one drawn on, written as a till writes them
// (the first of an empty table is "0001", the next ones plain).
// A running number of a series of the book, drawn as the tills draw theirs (DrawRunningNumber):
// from its sequence, past the numbers stored.
QString drawRunningNumber(const QSqlDatabase& db, const char* series, const char* table, const char* column) {
    // The series name is bound as text and cast to regclass, so PostgreSQL looks it up as an
    // unquoted identifier, whatever the case of its letters.
    return RecordSet::Open(db, QStringLiteral("SELECT DrawRunningNumber(?::regclass, ?, ?)"),
                           {QLatin1String(series), QLatin1String(table), QLatin1String(column)})
        .value(0, 0)
        .toString();
}

// Writes new rows with one prepared insert and existing ones with one prepared update, and counts
// the outcome. Must run inside a transaction, as earlier rows are already written when a later one
// fails.
void store(Import& im, const QSqlDatabase& db, Counts& counts) {
    const ImportTableInfo& table = im.table;
    const bool cards = qstrcmp(table.name, "QTCards") == 0;
    QStringList insertColumns, marks, setParts, differs;
    // Indexes into Row::values as well, since both follow the header.
    QList<int> updated; // header indexes the update sets
    for (int c = 0; c < im.columns.size(); ++c) {
        const QString name = QLatin1String(im.columns[c]->name);
        insertColumns << name;
        marks << QStringLiteral("?");
        // Key columns find the row, and openingOnly columns count just when a row is created; both
        // are inserted but never updated.
        if (table.isKey(im.columns[c]->name) || im.columns[c]->openingOnly)
            continue;
        setParts << name + QStringLiteral(" = ?");
        // IS DISTINCT FROM treats NULL as a value: NULL against 5 differs and NULL against NULL
        // does not, where <> would give NULL both times.
        differs << name + QStringLiteral(" IS DISTINCT FROM ?");
        updated << c;
    }
    QStringList where;
    for (const char* k : table.key)
        where << QLatin1String(k) + QStringLiteral(" = ?");
    if (cards) { // the card's running number, as a till draws it when it issues a card
        insertColumns << QStringLiteral("CardNo");
        marks << QStringLiteral("?");
    }
    RepeatedStatement insert(db,
                             QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                                 .arg(QLatin1String(table.name), insertColumns.join(','), marks.join(',')));
    std::unique_ptr<RepeatedStatement> update;
    // With only key or openingOnly columns in the header there is nothing to set, and an UPDATE
    // with an empty SET list is no valid SQL. For one key and two other columns it reads SET A =
    // ?,B = ? WHERE K = ? AND (A IS DISTINCT FROM ? OR B IS DISTINCT FROM ?).
    if (!updated.isEmpty())
        update = std::make_unique<RepeatedStatement>(
            db, QStringLiteral("UPDATE %1 SET %2 WHERE %3 AND (%4)")
                    .arg(QLatin1String(table.name), setParts.join(','), where.join(QStringLiteral(" AND ")),
                         differs.join(QStringLiteral(" OR "))));
    std::unique_ptr<RepeatedStatement> opening;
    // Stays -1 for other tables and for a card file without amounts, so no opening balance is
    // booked.
    const int amount = cards ? im.indexOf("Amount") : -1;
    if (cards) {
        opening = std::make_unique<RepeatedStatement>(
            db,
            QStringLiteral("INSERT INTO QTAddCardAmount(AddCardNo, CardsCode, AddDate, Operator, EndAmount, "
                           "Amount) VALUES(?, ?, ?, ?, 0, ?)"));
    }
    // Read once, so all opening balances of one import carry the same time.
    const QDateTime now = QDateTime::currentDateTime();
    for (const Row& row : im.rows) {
        try {
            if (row.isNew) {
                QVariantList values = row.values;
                // CardNo was added last to the columns, so its number has to be the last value.
                if (cards)
                    values << drawRunningNumber(db, "QTCardsCardNo", "qtcards", "cardno");
                insert.exec(values);
                ++counts.added;
                // A new card with an amount also gets a top-up record, which explains where its
                // balance came from; an empty or zero amount needs none.
                if (amount >= 0 && !row.values[amount].isNull() && row.values[amount].toDouble() != 0) {
                    opening->exec({drawRunningNumber(db, "QTAddCardAmountNo", "qtaddcardamount", "addcardno"),
                                   row.values[im.indexOf("CardsCode")], now, openingOperator,
                                   row.values[amount]});
                    ++counts.openings;
                }
                continue;
            }
            if (!update) {
                ++counts.unchanged;
                continue;
            }
            // Bound in the order of the marks: the new values, the key, then the new values again
            // for the comparison. Two updated columns and one key make five values.
            QVariantList values;
            for (int c : updated)
                values << row.values[c];
            for (const char* k : table.key)
                values << row.values[im.indexOf(k)];
            for (int c : updated)
                values << row.values[c];
            // The statement touches the row only if some value differs, so no affected row means
            // it was already as in the file.
            if (update->exec(values).numRowsAffected() > 0)
                ++counts.changed;
            else
                ++counts.unchanged;
        } catch (const Failure& e) {
            // Adds the file and line to the database's message; throwing again also makes the
            // transaction around store end without a commit.
            throw Failure(QStringLiteral("%1:%2: %3").arg(im.path, QString::number(row.line), e.message()));
        }
    }
}

int reportProblems(Import& im) {
    QTextStream err(stderr);
    // The problems come in order of the checks, not of the lines. A stable sort brings each line's
    // together and keeps the order they were found in.
    std::stable_sort(im.problems.begin(), im.problems.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < std::min<qsizetype>(im.problems.size(), shownProblems); ++i)
        err << im.problems[i].second << "\n";
    if (im.problems.size() > shownProblems)
        err << "... and " << im.problems.size() - shownProblems << " more\n";
    err << "import: " << im.problems.size() << " problem(s); nothing of " << im.path << " was stored.\n";
    return 1;
}

QString tableNames() {
    QStringList names;
    for (const ImportTableInfo& t : ImportTables())
        names << QLatin1String(t.name);
    return names.join(QStringLiteral(", "));
}

} // namespace

// Returns 0 when everything was stored and 1 otherwise. The file is parsed before the server is
// contacted, so an unreadable file or a wrong header is reported without a connection.
int ImportCsv(const ServerConnInfo& server, const QString& book, const QString& tableName,
              const QString& path) {
    QTextStream err(stderr);
    const ImportTableInfo* table = FindImportTable(tableName);
    if (!table) {
        err << "import: " << tableName << " is no table the import takes (those are " << tableNames()
            << ")\n";
        return 1;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "import: cannot read " << path << ": " << file.errorString() << "\n";
        return 1;
    }
    const CsvContent csv = ReadCsv(file.readAll());
    Import im{*table, path, {}, {}, {}};
    if (!csv.error.isEmpty())
        im.problem(csv.errorLine, QString(), csv.error);
    else if (csv.records.isEmpty())
        im.problem(1, QString(), QStringLiteral("the file holds no header"));
    else
        readHeader(im, csv.records.first());
    if (!im.problems.isEmpty())
        return reportProblems(im);
    // Problems of the rows do not end the run yet; the comparison with the book adds its own, and
    // both are reported together.
    readRows(im, csv.records);
    try {
        ServerSession session(server, book);
        const QSqlDatabase db = session.db();
        // A book whose schema does not suit this program is refused before the import queries or
        // writes its tables.
        const QString refusal =
            SchemaRefusal(db, ServerSchemaSteps(), QStringLiteral("The account book %1").arg(book),
                          QStringLiteral("tavixpos-admin upgrade-server --pg CONNINFO --book ") + book);
        if (!refusal.isEmpty())
            throw Failure(refusal);
        const QHash<QString, QVariantList> existing = checkAgainstBook(im, db);
        if (!im.problems.isEmpty())
            return reportProblems(im);
        // Done before the transaction opens, so the slow hashing does not keep it open.
        hashPasswords(im, existing);
        Counts counts;
        InTransaction(db, [&] { store(im, db, counts); });
        // Printed after InTransaction has returned, so the counts describe stored rows.
        QTextStream(stdout) << "Imported " << path << " into " << table->name << " of " << book << ": "
                            << counts.added << " new, " << counts.changed << " changed, " << counts.unchanged
                            << " unchanged"
                            << (counts.openings
                                    ? QStringLiteral(", %1 opening balance(s) booked").arg(counts.openings)
                                    : QString())
                            << ".\n";
        return 0;
    } catch (const Failure& e) {
        err << "import failed: " << e.message() << "\nimport: nothing of " << path << " was stored.\n";
        return 1;
    }
}
