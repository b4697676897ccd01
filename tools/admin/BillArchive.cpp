/*
 * Moves months of bills and shift records between an account book and its archive book, batch by
 * batch, in either direction. ArchiveBills walks the months from the oldest one with rows, while
 * RestoreBills brings back one recorded month. Both give a MonthMove a source and a target
 * connection. A batch is committed in the target, compared by count and sum, and then deleted from
 * the source in a second transaction, so a run cut short leaves rows in both books rather than in
 * neither, and can be repeated. Failures travel up to the two entry points, which print them and
 * return 1.
 */
#include "BillArchive.h"

#include "ServerSession.h"
#include "config/Failure.h"
#include "data/Dialect.h"
#include "data/EngineHandles.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/SchemaVersion.h"
#include "data/Sql.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTextStream>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <vector>

namespace {

QTextStream& out() {
    return AdminOutput();
}

// A function-local static keeps one stream, and so one buffer, for the whole run; callers flush it
// after a message.
QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// One statement with text parameters through libpq; throws Failure unless it succeeded.
Result run(pg_conn* pq, const QString& sql, const QStringList& params = {}) {
    // The values array holds bare pointers into these byte arrays, so they have to outlive the
    // PQexecParams call.
    std::vector<QByteArray> bytes;
    std::vector<const char*> values;
    for (const QString& p : params)
        bytes.push_back(p.toUtf8());
    // Pointers are collected in a second pass, once the vector has stopped growing.
    for (const QByteArray& b : bytes)
        values.push_back(b.constData());
    // No parameter types are passed, so the server infers them from the statement; that is why the
    // SQL here casts, as in $1::timestamp. The final 0 asks for results as text, which text() and
    // appendCopyValue rely on.
    Result result(PQexecParams(pq, sql.toUtf8().constData(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0),
                  PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    // PGRES_COPY_IN counts as success because copyRows opens its COPY through this function and
    // then sends the data itself.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN)
        throw Failure(QString::fromUtf8(PQerrorMessage(pq)));
    return result;
}

// A NULL comes back as an empty string here, so a caller that must tell the two apart asks
// PQgetisnull first, as firstMonthBefore does.
QString text(const Result& r, int row, int column) {
    return QString::fromUtf8(PQgetvalue(r.get(), row, column));
}

// A PostgreSQL array of texts, for "= ANY($1::text[])".
QString textArray(const QStringList& items) {
    // Quoting each item keeps commas, braces and the word NULL inside a key from being read as
    // array syntax. Backslashes are doubled before quotes are escaped, otherwise the backslash
    // added for a quote would be doubled too. The key a"b becomes {"a\"b"}, and an empty list
    // becomes {}.
    QStringList quoted;
    for (QString item : items)
        quoted << QLatin1Char('"') +
                      item.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                          .replace(QLatin1Char('"'), QLatin1String("\\\"")) +
                      QLatin1Char('"');
    return QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}');
}

// A value as COPY's text format writes it.
void appendCopyValue(QByteArray& line, const PGresult* rows, int row, int column) {
    // NULL is written as an unescaped \N. A text that really consists of those two characters
    // leaves the loop below as \\N, so the two stay distinct.
    if (PQgetisnull(rows, row, column)) {
        line += "\\N";
        return;
    }
    // Tab and newline separate columns and rows in this format, so left unescaped inside a value
    // they would shift the columns or split the row.
    for (const char* c = PQgetvalue(rows, row, column); *c; ++c) {
        switch (*c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += *c;
        }
    }
}

// A table that moves with a month, by the key the batch names, with the figure whose sum is checked.
struct Moving {
    const char* table;
    const char* key;
    const char* summed;
};

// A family of tables moved together: the head table chooses the month's rows by its date, the
// others follow by the same key.
struct Family {
    const char* dateColumn;
    std::vector<Moving> tables;
};

// The order inside a family matters: the head comes first, copyBatch inserts in this order,
// deleteBatch goes backwards, and move reads the figures by position. The list is static, so the
// table name pointers stay the same for the whole run, which the columnLists map depends on.
const std::vector<Family>& families() {
    static const std::vector<Family> all{
        {"OrderDate", {{"QTSaleOrder", "OrderNo", "RealAmount"}, {"QTSaleOrderDetail", "OrderNo", "Amount"}}},
        {"OnTime", {{"QTOnOverOrder", "OrderNo", "SaleAmount"}}},
    };
    return all;
}

// The name is lowered because PostgreSQL folds unquoted identifiers, so QTSaleOrder is listed in
// the catalogue as qtsaleorder.
QStringList columnsOf(pg_conn* pq, const char* table) {
    const Result r =
        run(pq,
            QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema "
                           "= current_schema() AND table_name = lower($1) ORDER BY ordinal_position"),
            {QLatin1String(table)});
    QStringList columns;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        columns << text(r, i, 0);
    return columns;
}

// Carries months from one connection to another. The direction is set by the constructor's
// arguments: archiving passes the account book as the source, restoring passes it as the target.
// Both connections are borrowed and must outlive the object.
class MonthMove {
  public:
    // Prepares the target once for all months. The stage tables are temporary and belong to the
    // target's session, so a second MonthMove on the same target connection would fail when
    // creating them.
    MonthMove(pg_conn* from, pg_conn* to, int batch) : from(from), to(to), batch(batch) {
        for (const Family& f : families())
            for (const Moving& m : f.tables) {
                // The check runs one way: a source column missing in the target would lose data
                // and stops the run, while an extra column in the target is let through and takes
                // its default.
                const QStringList columns = columnsOf(from, m.table);
                for (const QString& c : columns)
                    if (!columnsOf(to, m.table).contains(c))
                        throw Failure(QStringLiteral("The two books differ in their schema (%1.%2): run "
                                                     "upgrade-server on both first")
                                          .arg(QLatin1String(m.table), c));
                // The names are spelled out in both the SELECT and the COPY, so the two books may
                // hold their columns in a different order.
                columnLists[m.table] = columns.join(QStringLiteral(", "));
                // Where each batch lands before it joins the table, emptied by its commit.
                run(to, QStringLiteral("CREATE TEMP TABLE Stage%1 (LIKE %1) ON COMMIT DELETE ROWS")
                            .arg(QLatin1String(m.table)));
            }
    }

    // Expects the first day of a month. The returned counts cover what this call moved, so a
    // repeated run does not count batches an earlier one had finished.
    MonthMoved move(const QDate& month) {
        MonthMoved moved;
        // A half-open range: for 2024-02-01 it runs from 2024-02-01 up to but not including
        // 2024-03-01, so the last day is covered whatever its time of day.
        const QStringList range{month.toString(Qt::ISODate), month.addMonths(1).toString(Qt::ISODate)};
        for (const Family& f : families()) {
            QString lastDate, lastKey;
            for (;;) {
                QStringList keys = nextKeys(f, range, lastDate, lastKey);
                if (keys.isEmpty())
                    break;
                // The copy is committed and compared before anything is deleted. If either call
                // throws, the loop ends and the batch is still in the source.
                const std::vector<std::pair<qint64, QString>> figures = copyBatch(f, keys);
                deleteBatch(f, keys, figures);
                // The figures follow the order of the family's tables: for bills, index 0 is the
                // head table and index 1 its detail lines.
                if (f.tables.front().table == QLatin1String("QTSaleOrder")) {
                    moved.bills += figures[0].first;
                    moved.lines += figures[1].first;
                } else {
                    moved.shifts += figures[0].first;
                }
            }
        }
        return moved;
    }

  private:
    // The next batch of the month's keys in the order of the date and the key, after the last one.
    QStringList nextKeys(const Family& f, const QStringList& range, QString& lastDate, QString& lastKey) {
        const Moving& head = f.tables.front();
        QString sql =
            QStringLiteral("SELECT %1, %2::text FROM %3 WHERE %2 >= $1::timestamp AND %2 < $2::timestamp")
                .arg(QLatin1String(head.key), QLatin1String(f.dateColumn), QLatin1String(head.table));
        QStringList params = range;
        // The position is empty for a family's first batch. Comparing date and key as a pair keeps
        // bills with the same time apart: with a batch of 2 and A and B at 10:00 and C at 11:00,
        // the first batch ends at (10:00, B) and the next starts with C.
        if (!lastDate.isEmpty()) {
            sql += QStringLiteral(" AND (%1, %2) > ($3::timestamp, $4)")
                       .arg(QLatin1String(f.dateColumn), QLatin1String(head.key));
            params << lastDate << lastKey;
        }
        sql += QStringLiteral(" ORDER BY %1, %2 LIMIT %3")
                   .arg(QLatin1String(f.dateColumn), QLatin1String(head.key))
                   .arg(batch);
        const Result r = run(from, sql, params);
        QStringList keys;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            keys << text(r, i, 0);
        // The position moves on only when rows came back; an empty list is what ends the loop in
        // move.
        if (!keys.isEmpty()) {
            lastKey = keys.last();
            lastDate = text(r, PQntuples(r.get()) - 1, 1);
        }
        return keys;
    }

    // The rows of the keys into the other book in one transaction (rows it holds already from a cut
    // run stay as they are); then the count and the sum of each table, which must agree in both.
    std::vector<std::pair<qint64, QString>> copyBatch(const Family& f, const QStringList& keys) {
        const QString array = textArray(keys);
        run(to, QStringLiteral("BEGIN"));
        try {
            // A lock held by someone else makes the batch fail after ten seconds instead of
            // waiting without end. LOCAL limits the setting to this transaction.
            run(to, QStringLiteral("SET LOCAL lock_timeout = '10s'"));
            for (const Moving& m : f.tables)
                copyRows(m, array);
            run(to, QStringLiteral("COMMIT"));
        } catch (...) {
            // Uses PQexec directly because run could throw here and replace the error that caused
            // the rollback.
            PQclear(PQexec(to, "ROLLBACK"));
            throw;
        }
        std::vector<std::pair<qint64, QString>> figures;
        for (const Moving& m : f.tables) {
            // Read after the commit, so the comparison sees what the target really stores,
            // including rows that were there before and were skipped as conflicts. The sums are
            // compared as the server's numeric text, with no rounding through a double.
            const auto there = figuresOf(to, m, array), here = figuresOf(from, m, array);
            if (there != here)
                throw Failure(QStringLiteral("%1 of the batch after %2 differ: %3 rows summing to %4 in one "
                                             "book, %5 rows summing to %6 in the other; nothing of it was "
                                             "deleted")
                                  .arg(QLatin1String(m.table), keys.first())
                                  .arg(here.first)
                                  .arg(here.second)
                                  .arg(there.first)
                                  .arg(there.second));
            figures.push_back(here);
        }
        return figures;
    }

    // COPY cannot skip rows that already exist, so the rows go into the stage table first and join
    // the real one through an INSERT that can. The caller must have a transaction open on the
    // target, since the stage is emptied at commit.
    void copyRows(const Moving& m, const QString& array) {
        const QString& columns = columnLists.at(m.table);
        const QString table = QLatin1String(m.table);
        const Result rows = run(from,
                                QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ANY($1::text[])")
                                    .arg(columns, table, QLatin1String(m.key)),
                                {array});
        const QString stage = QStringLiteral("Stage%1").arg(table);
        run(to, QStringLiteral("COPY %1 (%2) FROM STDIN").arg(stage, columns));
        QByteArray data;
        const int width = PQnfields(rows.get());
        for (int r = 0; r < PQntuples(rows.get()); ++r) {
            // A row with the values A1, NULL and 5 becomes A1, a tab, \N, a tab, 5 and a newline.
            for (int c = 0; c < width; ++c) {
                if (c)
                    data += '\t';
                appendCopyValue(data, rows.get(), r, c);
            }
            data += '\n';
        }
        if (PQputCopyData(to, data.constData(), static_cast<int>(data.size())) != 1 ||
            PQputCopyEnd(to, nullptr) != 1)
            throw Failure(QString::fromUtf8(PQerrorMessage(to)));
        // PQputCopyEnd only hands the data over; whether the server accepted the rows shows in
        // this result.
        const Result copied(PQgetResult(to), PQclear);
        if (PQresultStatus(copied.get()) != PGRES_COMMAND_OK)
            throw Failure(QString::fromUtf8(PQerrorMessage(to)));
        // libpq takes no new command on the connection until PQgetResult has returned null.
        while (PGresult* more = PQgetResult(to))
            PQclear(more);
        run(to, QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 ON CONFLICT DO NOTHING")
                    .arg(table, columns, stage));
    }

    // COALESCE turns the sum over no rows into 0, so a batch of bills without detail lines
    // compares as equal in both books.
    std::pair<qint64, QString> figuresOf(pg_conn* pq, const Moving& m, const QString& array) {
        const Result r = run(
            pq,
            QStringLiteral("SELECT COUNT(*), COALESCE(SUM(CAST(%1 AS NUMERIC)), 0)::text FROM %2 WHERE %3 = "
                           "ANY($1::text[])")
                .arg(QLatin1String(m.summed), QLatin1String(m.table), QLatin1String(m.key)),
            {array});
        return {text(r, 0, 0).toLongLong(), text(r, 0, 1)};
    }

    // The checked rows out of the book they left, the following tables first, in one transaction
    // that deletes exactly what was counted.
    void deleteBatch(const Family& f, const QStringList& keys,
                     const std::vector<std::pair<qint64, QString>>& figures) {
        const QString array = textArray(keys);
        run(from, QStringLiteral("BEGIN"));
        try {
            run(from, QStringLiteral("SET LOCAL lock_timeout = '10s'"));
            // The index is signed because the loop ends by going below zero, which an unsigned one
            // never does.
            for (int i = static_cast<int>(f.tables.size()) - 1; i >= 0; --i) {
                const Moving& m = f.tables[static_cast<size_t>(i)];
                const Result r = run(from,
                                     QStringLiteral("DELETE FROM %1 WHERE %2 = ANY($1::text[])")
                                         .arg(QLatin1String(m.table), QLatin1String(m.key)),
                                     {array});
                // Suppose 3 detail lines were counted and a fourth was added since: the DELETE
                // reports 4, the transaction rolls back and the source keeps them all. The copied
                // rows stay in the target, and a later run skips those and adds the new one.
                if (QByteArray(PQcmdTuples(r.get())).toLongLong() != figures[static_cast<size_t>(i)].first)
                    throw Failure(QStringLiteral("%1 of the batch after %2 changed while it moved; nothing "
                                                 "of it was deleted")
                                      .arg(QLatin1String(m.table), keys.first()));
            }
            run(from, QStringLiteral("COMMIT"));
        } catch (...) {
            PQclear(PQexec(from, "ROLLBACK"));
            throw;
        }
    }

    pg_conn* from;
    pg_conn* to;
    // The number of head keys taken at a time, not of rows: the detail lines of those keys come on
    // top.
    int batch;
    // Keyed by pointer, not by text, so lookups must use the table names from families().
    std::map<const char*, QString> columnLists;
};

// One archive or restore at a time per book.
void lockArchiving(pg_conn* book) {
    // The try variant answers at once instead of queueing. The lock belongs to the session and to
    // the connected database, so it lasts until that connection closes; archive and restore both
    // take it on the account book and thus exclude each other.
    const Result r = run(book, QStringLiteral("SELECT pg_try_advisory_lock(hashtext('QTArchivedMonth'))"));
    if (text(r, 0, 0) != QLatin1String("t"))
        throw Failure(QStringLiteral("Another archive or restore of this book is running"));
}

// Turns the text from SchemaRefusal into a Failure; an empty text means the book may be used.
void requireCurrent(const QSqlDatabase& db, const QString& what) {
    const QString refusal = SchemaRefusal(db, ServerSchemaSteps(), what, QStringLiteral("upgrade-server"));
    if (!refusal.isEmpty())
        throw Failure(refusal);
}

// The archive book, made with the newest schema when it is not there yet.
void ensureArchiveBook(const ServerConnInfo& server, const QString& archive) {
    // CREATE DATABASE has to be issued from a connection to some other database, here postgres. A
    // book that already exists is left alone, and the caller checks its schema.
    ServerSession maintenance(server, QStringLiteral("postgres"));
    if (!RecordSet::Open(maintenance.db(), QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"),
                         {archive})
             .isEmpty())
        return;
    // A database name cannot be a statement parameter, so it is quoted as an identifier and put
    // into the text.
    const QString quoted = Dialect::Server().quoteIdentifier(archive);
    ExecOrThrow(maintenance.db(), QStringLiteral("CREATE DATABASE %1").arg(quoted));
    try {
        ServerSession made(server, archive);
        CreateServerSchema(made.db());
    } catch (...) {
        // Without the drop, the next run would find the half-made book by name and return early.
        // The session on it is destroyed before this handler runs.
        ExecOrThrow(maintenance.db(), QStringLiteral("DROP DATABASE IF EXISTS %1").arg(quoted));
        throw;
    }
    out() << "Made the archive book " << archive << ".\n";
}

QString monthText(const QDate& month) {
    return month.toString(QStringLiteral("yyyy-MM"));
}

void report(const char* verb, const QDate& month, const MonthMoved& m, const QString& where, qint64 ms) {
    out() << verb << " " << monthText(month) << ": " << m.bills << " bills, " << m.lines << " lines, "
          << m.shifts << " shift records " << where << " in " << QString::number(ms / 1000.0, 'f', 1)
          << " s.\n";
    // Flushed per month, so that a long run shows its progress as it goes.
    out().flush();
}

// The first month before `before` holding bills or shift records, or a null date.
QDate firstMonthBefore(pg_conn* book, const QDate& before) {
    // LEAST ignores NULLs, so the result is NULL only when neither table has an earlier row. With
    // the oldest bill on 2023-03-17 and the oldest shift on 2023-02-28 it gives 2023-02-01.
    const Result r = run(book,
                         QStringLiteral("SELECT to_char(LEAST((SELECT MIN(OrderDate) FROM QTSaleOrder WHERE "
                                        "OrderDate < $1::timestamp), (SELECT MIN(OnTime) FROM QTOnOverOrder "
                                        "WHERE OnTime < $1::timestamp)), 'YYYY-MM-01')"),
                         {before.toString(Qt::ISODate)});
    return PQgetisnull(r.get(), 0, 0) ? QDate() : QDate::fromString(text(r, 0, 0), Qt::ISODate);
}

// Whether the month has bills or shift records in the book.
bool holdsRows(pg_conn* book, const QDate& month) {
    const Result r =
        run(book,
            QStringLiteral("SELECT EXISTS (SELECT 1 FROM QTSaleOrder WHERE OrderDate >= $1::timestamp "
                           "AND OrderDate < $2::timestamp) OR EXISTS (SELECT 1 FROM QTOnOverOrder "
                           "WHERE OnTime >= $1::timestamp AND OnTime < $2::timestamp)"),
            {month.toString(Qt::ISODate), month.addMonths(1).toString(Qt::ISODate)});
    return text(r, 0, 0) == QLatin1String("t");
}

} // namespace

QString DefaultArchiveBook(const QString& book) {
    return book + QStringLiteral("_archive");
}

// Months without rows are passed over, and a run that finds nothing to move still returns 0.
int ArchiveBills(const ServerConnInfo& server, const QString& book, const QDate& before,
                 const QString& archiveBook, int batch) {
    try {
        const QDate thisMonth(QDate::currentDate().year(), QDate::currentDate().month(), 1);
        // The limit may be the current month but nothing later, and the loop stops before it, so
        // the running month stays in the book.
        if (!before.isValid() || before.day() != 1 || before > thisMonth)
            throw Failure(QStringLiteral("--before names a month, YYYY-MM, no later than this one"));
        const QString archive = archiveBook.isEmpty() ? DefaultArchiveBook(book) : archiveBook;
        if (archive == book)
            throw Failure(QStringLiteral("The archive book is another database than the book"));
        ServerSession from(server, book);
        requireCurrent(from.db(), QStringLiteral("The account book"));
        ensureArchiveBook(server, archive);
        ServerSession to(server, archive);
        requireCurrent(to.db(), QStringLiteral("The archive book"));
        pg_conn* pq = PostgresHandle(from.db());
        // Taken before the mover is built and before any month is recorded, so a second run stops
        // without having changed the tables.
        lockArchiving(pq);
        MonthMove mover(pq, PostgresHandle(to.db()), batch);
        int months = 0;
        for (QDate month = firstMonthBefore(pq, before); month.isValid() && month < before;
             month = month.addMonths(1)) {
            // Skipping here also keeps empty months out of QTArchivedMonth.
            if (!holdsRows(pq, month))
                continue;
            // Recorded before the first batch leaves, so that after a cut run RestoreBills can
            // still find the rows already moved. On a repeated run the month's first ArchivedAt
            // stays.
            run(pq,
                QStringLiteral(
                    "INSERT INTO QTArchivedMonth(Month, ArchiveBook, ArchivedAt) VALUES($1, $2, "
                    "LOCALTIMESTAMP) ON CONFLICT (Month) DO UPDATE SET ArchiveBook = EXCLUDED.ArchiveBook"),
                {monthText(month), archive});
            QElapsedTimer clock;
            clock.start();
            const MonthMoved moved = mover.move(month);
            report("Archived", month, moved, QStringLiteral("moved to ") + archive, clock.elapsed());
            ++months;
        }
        if (months == 0)
            out() << "The account book " << book << " holds no bills before " << monthText(before) << ".\n";
        return 0;
    } catch (const Failure& e) {
        err() << "archive failed: " << e.message() << "\n";
        err().flush();
        return 1;
    }
}

// The archive's name comes from the month's record, not from DefaultArchiveBook, so months kept in
// differently named archives can be restored as well.
int RestoreBills(const ServerConnInfo& server, const QString& book, const QDate& month, int batch) {
    try {
        if (!month.isValid() || month.day() != 1)
            throw Failure(QStringLiteral("--month names a month, YYYY-MM"));
        ServerSession into(server, book);
        requireCurrent(into.db(), QStringLiteral("The account book"));
        pg_conn* pq = PostgresHandle(into.db());
        const Result recorded =
            run(pq, QStringLiteral("SELECT ArchiveBook FROM QTArchivedMonth WHERE Month = $1"),
                {monthText(month)});
        if (PQntuples(recorded.get()) == 0)
            throw Failure(
                QStringLiteral("The account book %1 records no archived %2").arg(book, monthText(month)));
        const QString archive = text(recorded, 0, 0);
        ServerSession from(server, archive);
        requireCurrent(from.db(), QStringLiteral("The archive book"));
        // The lock is on the account book, although the archive is the source here, because that
        // is where ArchiveBills takes it.
        lockArchiving(pq);
        MonthMove mover(PostgresHandle(from.db()), pq, batch);
        QElapsedTimer clock;
        clock.start();
        const MonthMoved moved = mover.move(month);
        // Removed only after the whole month is back. If the move throws, the record stays and the
        // restore can be run again.
        run(pq, QStringLiteral("DELETE FROM QTArchivedMonth WHERE Month = $1"), {monthText(month)});
        report("Restored", month, moved, QStringLiteral("brought back from ") + archive, clock.elapsed());
        return 0;
    } catch (const Failure& e) {
        err() << "restore failed: " << e.message() << "\n";
        err().flush();
        return 1;
    }
}
