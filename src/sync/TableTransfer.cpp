#include "TableTransfer.h"

#include "config/Failure.h"
#include "data/Dialect.h"
#include "data/EngineHandles.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/ServerWatch.h"
#include "data/Sql.h"

#include "data/RepeatedStatement.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlField>
#include <QSqlRecord>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr qint64 progressEvery = 5000;

// One prepared statement of the raw SQLite handle, finalised on leaving.
class LocalStatement {
  public:
    LocalStatement(sqlite3* db, const QString& sql) : db(db) {
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            throw Failure(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    ~LocalStatement() { sqlite3_finalize(stmt); }
    LocalStatement(const LocalStatement&) = delete;
    LocalStatement& operator=(const LocalStatement&) = delete;

    void bind(int index, const char* text, int length) {
        const int rc = text ? sqlite3_bind_text(stmt, index + 1, text, length, SQLITE_STATIC)
                            : sqlite3_bind_null(stmt, index + 1);
        if (rc != SQLITE_OK)
            throw Failure(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    void run() {
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (rc != SQLITE_DONE)
            throw Failure(QString::fromUtf8(sqlite3_errmsg(db)));
    }

  private:
    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
};

// The fields of one row of COPY's text form: tab-separated, \N for null, backslash escapes.
class CopyRow {
  public:
    // Splits line (without its newline); false when it has another number of fields.
    bool parse(char* line, int length, int expected) {
        fields.clear();
        char* start = line;
        char* end = line + length;
        for (char* p = line;; ++p) {
            if (p == end || *p == '\t') {
                fields.push_back(field(start, p));
                if (p == end)
                    break;
                start = p + 1;
            }
        }
        return static_cast<int>(fields.size()) == expected;
    }
    const char* text(int i) const { return fields[i].text; }
    int length(int i) const { return fields[i].length; }

  private:
    struct Field {
        const char* text; // null for SQL null
        int length;
    };
    // Unescapes in place: the result is never longer than the escaped text.
    static Field field(char* begin, char* end) {
        if (end - begin == 2 && begin[0] == '\\' && begin[1] == 'N')
            return {nullptr, 0};
        char* out = begin;
        for (char* in = begin; in < end; ++in) {
            if (*in != '\\' || in + 1 == end) {
                *out++ = *in;
                continue;
            }
            const char c = *++in;
            switch (c) {
            case 'b':
                *out++ = '\b';
                break;
            case 'f':
                *out++ = '\f';
                break;
            case 'n':
                *out++ = '\n';
                break;
            case 'r':
                *out++ = '\r';
                break;
            case 't':
                *out++ = '\t';
                break;
            case 'v':
                *out++ = '\v';
                break;
            case 'x': {
                int value = 0, digits = 0;
                while (digits < 2 && in + 1 < end && std::isxdigit(static_cast<unsigned char>(in[1]))) {
                    const char h = *++in;
                    value = value * 16 +
                            (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++digits;
                }
                *out++ = static_cast<char>(value);
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    int value = c - '0', digits = 1;
                    while (digits < 3 && in + 1 < end && in[1] >= '0' && in[1] <= '7') {
                        value = value * 8 + (*++in - '0');
                        ++digits;
                    }
                    *out++ = static_cast<char>(value);
                } else {
                    *out++ = c;
                }
            }
        }
        return {begin, static_cast<int>(out - begin)};
    }
    std::vector<Field> fields;
};

// Reads the rows of a COPY ... TO STDOUT; the connection is left ready for the next statement.
class CopyReader {
  public:
    CopyReader(pg_conn* conn, const QString& copyStatement) : conn(conn) {
        ServerCall call(conn);
        PGresult* started = PQexec(conn, copyStatement.toUtf8().constData());
        const bool ok = PQresultStatus(started) == PGRES_COPY_OUT;
        const QString error = ok ? QString() : QString::fromUtf8(PQresultErrorMessage(started)).trimmed();
        PQclear(started);
        if (!ok)
            throw Failure(error.isEmpty() ? lastError() : error);
    }
    ~CopyReader() {
        release();
        // Left half-way: the server stops sending, what is on the way is dropped. A connection given up
        // has nothing on the way, and its server may not answer a cancel.
        if (!finished && PQstatus(conn) == CONNECTION_OK) {
            ServerCall call(conn);
            CancelServerRequest(conn);
            while (PQgetCopyData(conn, &buffer, 0) > 0)
                release();
        }
        if (!finished)
            while (PGresult* r = PQgetResult(conn))
                PQclear(r);
    }
    CopyReader(const CopyReader&) = delete;
    CopyReader& operator=(const CopyReader&) = delete;

    // The next row's text without its newline; false at the end of the data.
    bool next(char*& line, int& length) {
        release();
        ServerCall call(conn);
        const int n = PQgetCopyData(conn, &buffer, 0);
        if (n > 0) {
            line = buffer;
            length = n > 0 && buffer[n - 1] == '\n' ? n - 1 : n;
            return true;
        }
        finished = true;
        QString error = n == -2 ? lastError() : QString();
        while (PGresult* r = PQgetResult(conn)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK && error.isEmpty())
                error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
            PQclear(r);
        }
        if (error.isEmpty() && PQstatus(conn) != CONNECTION_OK)
            error = lastError();
        if (!error.isEmpty())
            throw Failure(error);
        return false;
    }

  private:
    void release() {
        if (buffer)
            PQfreemem(buffer);
        buffer = nullptr;
    }
    QString lastError() const {
        const QString text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        return text.isEmpty() ? QStringLiteral("the server connection was lost") : text;
    }
    pg_conn* conn;
    char* buffer = nullptr;
    bool finished = false;
};

// The server's side of a transfer in a transaction of its own without the statement time-out: a
// large table or a slow line takes longer than any interactive statement may, and the time-out
// would cancel the whole COPY every time. SET LOCAL ends with the transaction, so the session keeps
// its limit for everything else (and a transaction-pooling pooler may hand the connection on).
class UnlimitedServerTransaction {
  public:
    // repeatable: every statement reads the one snapshot of the first.
    UnlimitedServerTransaction(QSqlDatabase server, bool repeatable) : server(server) {
        BeginOrThrow(this->server);
        try {
            if (repeatable)
                ExecOrThrow(server, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
            ExecOrThrow(server, QStringLiteral("SET LOCAL statement_timeout = 0"));
        } catch (...) {
            RollBack(this->server);
            throw;
        }
    }
    ~UnlimitedServerTransaction() {
        if (open) // left on a failure; a lost connection has nothing to roll back
            RollBack(server);
    }
    UnlimitedServerTransaction(const UnlimitedServerTransaction&) = delete;
    UnlimitedServerTransaction& operator=(const UnlimitedServerTransaction&) = delete;
    void commit() {
        open = false;
        CommitOrThrow(server);
    }

  private:
    QSqlDatabase server;
    bool open = true;
};

// What the server sends for a column: dates in the text form Qt's SQLite driver writes, so that
// downloaded and locally written dates compare alike; the rest in PostgreSQL's own text form,
// which SQLite's column affinity turns into numbers where the local column holds numbers.
QString serverExpression(const QSqlField& field) {
    const QString name = Dialect::Server().quoteIdentifier(field.name());
    switch (field.metaType().id()) {
    case QMetaType::QDateTime:
        return QStringLiteral("to_char(%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')").arg(name);
    case QMetaType::QDate:
        return QStringLiteral("to_char(%1, 'YYYY-MM-DD')").arg(name);
    case QMetaType::Bool:
        return name + QStringLiteral("::integer");
    default:
        return name;
    }
}

} // namespace

TableTransfer::TableTransfer(const TransferLinks& links, const QString& table, const QString& key)
    : links(links), table(table), key(key) {
    // Read through a query, so that a missing table or a lost server gives the engine's own error.
    auto columnsOf = [&](const QSqlDatabase& db, const QString& columns) {
        return ExecOrThrow(db, QStringLiteral("SELECT %1 FROM %2 WHERE 1=0").arg(columns, table)).record();
    };
    // On the server, the columns this login may read: a till's login reads only some of a card's.
    const QString readable =
        RecordSet::Open(
            links.server,
            QStringLiteral("SELECT string_agg(quote_ident(attname), ',' ORDER BY attnum) "
                           "FROM pg_attribute WHERE attrelid = to_regclass(?) AND attnum > 0 "
                           "AND NOT attisdropped AND has_column_privilege(attrelid, attnum, 'SELECT')"),
            {table.toLower()})
            .value(0, 0)
            .toString();
    const QSqlRecord server = columnsOf(links.server, readable.isEmpty() ? QStringLiteral("*") : readable),
                     local = columnsOf(links.local, QStringLiteral("*"));
    const QStringList notKept = ColumnsNotKept(table);
    const QStringList named = key.isEmpty() ? QStringList() : key.split(QLatin1Char(','));
    for (int i = 0; i < local.count(); ++i) {
        const int s = server.indexOf(local.fieldName(i).toLower());
        if (s < 0 || notKept.contains(local.fieldName(i).toLower()))
            continue;
        localColumns.append(local.fieldName(i));
        serverSelect.append(serverExpression(server.field(s)));
    }
    if (localColumns.isEmpty())
        throw Failure(QStringLiteral("The server and the terminal share no column of %1").arg(table));
    for (const QString& part : named) {
        const auto found = std::find_if(localColumns.begin(), localColumns.end(), [&](const QString& c) {
            return c.compare(part.trimmed(), Qt::CaseInsensitive) == 0;
        });
        const qsizetype at = found - localColumns.begin();
        if (found == localColumns.end())
            throw Failure(QStringLiteral("The key %1 of %2 is missing on one side").arg(key, table));
        keyColumns.append(static_cast<int>(at));
        keyParts.append(localColumns[at]);
    }
    serverHasMark = server.indexOf(QStringLiteral("downlogno")) >= 0;
    serverHasXid = server.indexOf(QStringLiteral("downlogxid")) >= 0;
    // Transaction ids mean something only within one server's history (a standby shares it): a
    // mark made on another (a book restored elsewhere) is not gone on from.
    if (serverHasXid) {
        const RecordSet facts = RecordSet::Open(
            links.server,
            QStringLiteral("SELECT system_identifier::TEXT, to_regclass('downdeleted') IS NOT NULL "
                           "FROM pg_control_system()"));
        serverSystem = facts.value(0, 0).toString();
        serverKeepsDeletions = facts.value(0, 1).toBool();
    }
    if (serverHasMark)
        serverSelect.append(QStringLiteral("COALESCE(downlogno, 0)"));
}

TransferOutcome TableTransfer::copyChangedSince(const DownMark& mark) {
    if (!serverHasMark)
        throw Failure(QStringLiteral("The server table %1 has no change numbers").arg(table));
    return copy(changedSince(mark), QStringLiteral("COALESCE(downlogno, 0)"), true);
}

QString TableTransfer::changedSince(const DownMark& mark) const {
    const QString byNumber = QStringLiteral("COALESCE(downlogno, 0) >= %1").arg(mark.number);
    QString condition = byNumber;
    // "<server's system identifier>:<transaction id>", both in digits.
    static const QRegularExpression form(QStringLiteral("\\A([0-9]{1,20}):([0-9]{1,20})\\z"));
    const QRegularExpressionMatch kept = form.match(mark.openFrom);
    if (serverHasXid && kept.hasMatch() && kept.captured(1) == serverSystem)
        condition = QStringLiteral("downlogxid >= '%1'::xid8").arg(kept.captured(2));
    else if (serverHasXid) // none yet, another server's or damaged: the rows by number and every stamped one
        condition = QStringLiteral("(%1 OR downlogxid IS NOT NULL)").arg(byNumber);
    return condition;
}

qint64 TableTransfer::removeDeletedSince(const DownMark& mark) {
    if (keyParts.isEmpty() || !serverKeepsDeletions)
        return 0;
    const RecordSet deleted = RecordSet::Open(
        links.server,
        QStringLiteral(
            "SELECT array_to_json(KeyValues)::TEXT, DownlogNo FROM DownDeleted WHERE DownTable = ? "
            "AND %1 ORDER BY DownlogNo")
            .arg(changedSince(mark)),
        {table.toLower()});
    if (deleted.isEmpty())
        return 0;
    QStringList matches;
    for (const QString& part : keyParts)
        matches << part + QStringLiteral(" = ?");
    RepeatedStatement remove(links.local,
                             QStringLiteral("DELETE FROM main.%1 WHERE %2 AND COALESCE(DownlogNo, 0) < ?")
                                 .arg(table, matches.join(QStringLiteral(" AND "))));
    qint64 highest = 0;
    for (int r = 0; r < deleted.rowCount(); ++r) {
        const QJsonArray keys = QJsonDocument::fromJson(deleted.value(r, 0).toString().toUtf8()).array();
        if (keys.size() != keyParts.size())
            continue; // recorded under another key: nothing here to match it
        QVariantList values;
        for (const QJsonValue& k : keys)
            values << (k.isNull() ? QVariant() : QVariant(k.toString()));
        const qint64 number = deleted.value(r, 1).toLongLong();
        values << number;
        remove.exec(values);
        highest = std::max(highest, number);
    }
    return highest;
}

TransferOutcome TableTransfer::copyAll() {
    return copy(QString(), QString(), false);
}

TransferOutcome TableTransfer::copy(const QString& condition, const QString& order, bool replaceByKey) {
    pg_conn* conn = PostgresHandle(links.server);
    sqlite3* db = SqliteHandle(links.local);
    if (!conn || !db)
        throw Failure(
            QStringLiteral("The transfer of %1 needs an open server and local connection").arg(table));

    const QString from = Dialect::Server().quoteIdentifier(table.toLower()) +
                         (condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition);
    UnlimitedServerTransaction serverSide(links.server, serverHasXid);
    TransferOutcome outcome;
    if (serverHasXid)
        // Every transaction older than this one had ended when the rows were read: the next
        // download needs only the rows of this one and later ones.
        outcome.openFrom =
            serverSystem + QLatin1Char(':') +
            RecordSet::Open(links.server,
                            QStringLiteral("SELECT pg_snapshot_xmin(pg_current_snapshot())::TEXT"))
                .value(0, 0)
                .toString();
    qint64 total = 0;
    if (links.progress) {
        // A whole table is not read twice for its progress line: the server's estimate of its
        // size will do. The changed rows are few and found by their index, so they are counted.
        const RecordSet count =
            condition.isEmpty()
                ? RecordSet::Open(links.server,
                                  QStringLiteral("SELECT GREATEST(reltuples, 0)::BIGINT FROM pg_class "
                                                 "WHERE oid = to_regclass(?)"),
                                  {table.toLower()})
                : RecordSet::Open(links.server, QStringLiteral("SELECT COUNT(*) FROM ") + from);
        total = count.isEmpty() ? 0 : count.value(0, 0).toLongLong();
        links.progress(table, 0, total);
    }

    // Rows replacing those of their key are staged first and applied in two set-wise statements:
    // deleting and inserting row by row would make the search index flush at every row.
    const QString columns = localColumns.join(QLatin1Char(','));
    const QString staged = QStringLiteral("temp.Staged") + table;
    if (replaceByKey) {
        ExecOrThrow(links.local, QStringLiteral("DROP TABLE IF EXISTS %1").arg(staged));
        ExecOrThrow(
            links.local,
            QStringLiteral("CREATE TABLE %1 AS SELECT %2 FROM main.%3 WHERE 0").arg(staged, columns, table));
    }
    QStringList placeholders;
    for (int i = 0; i < localColumns.size(); ++i)
        placeholders.append(QStringLiteral("?"));
    LocalStatement insert(
        db, QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                .arg(replaceByKey ? staged : table, columns, placeholders.join(QLatin1Char(','))));

    CopyReader reader(conn, QStringLiteral("COPY (SELECT %1 FROM %2%3) TO STDOUT")
                                .arg(serverSelect.join(QStringLiteral(", ")), from,
                                     order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order));
    const int sent = serverSelect.size(), shared = localColumns.size();
    CopyRow row;
    char* line = nullptr;
    int length = 0;
    while (reader.next(line, length)) {
        if (!row.parse(line, length, sent))
            throw Failure(QStringLiteral("A row of %1 came with another number of columns").arg(table));
        if (replaceByKey && std::any_of(keyColumns.begin(), keyColumns.end(),
                                        [&](int column) { return !row.text(column); })) {
            // Nothing tells which local row it replaces: stored, it would be added again at every
            // download.
            ++outcome.withoutKey;
        } else {
            for (int i = 0; i < shared; ++i)
                insert.bind(i, row.text(i), row.length(i));
            insert.run();
        }
        if (serverHasMark)
            // The last field: COPY's buffer ends in a newline and a zero, so the number ends there.
            outcome.highestMark =
                std::max(outcome.highestMark, std::strtoll(row.text(sent - 1), nullptr, 10));
        ++outcome.rows;
        if (links.afterRow)
            links.afterRow(table, outcome.rows);
        if (links.progress && outcome.rows % progressEvery == 0)
            links.progress(table, outcome.rows, std::max(total, outcome.rows));
    }
    serverSide.commit();
    if (replaceByKey) {
        // A row replaces the local row of its key and any local row holding one of its unique
        // values: a code the server reissued under a new number would otherwise break the unique
        // index at every download, and no later change of the table would arrive.
        for (const QString& set : uniqueColumnSets())
            ExecOrThrow(
                links.local,
                QStringLiteral("DELETE FROM main.%1 WHERE %2 IN (SELECT %3 FROM %4)")
                    .arg(table,
                         set.contains(QLatin1Char(',')) ? QLatin1Char('(') + set + QLatin1Char(')') : set,
                         set, staged));
        ExecOrThrow(links.local, QStringLiteral("INSERT INTO main.%1(%2) SELECT %2 FROM %3 ORDER BY rowid")
                                     .arg(table, columns, staged));
        ExecOrThrow(links.local, QStringLiteral("DROP TABLE %1").arg(staged));
    }
    if (links.progress)
        links.progress(table, outcome.rows, outcome.rows);
    return outcome;
}

QStringList TableTransfer::uniqueColumnSets() const {
    QStringList sets{key};
    const RecordSet indexes = RecordSet::Open(
        links.local,
        QStringLiteral("SELECT name FROM main.pragma_index_list(?) WHERE \"unique\" = 1 AND partial = 0"),
        {table});
    for (int i = 0; i < indexes.rowCount(); ++i) {
        const RecordSet parts = RecordSet::Open(
            links.local, QStringLiteral("SELECT name FROM main.pragma_index_info(?) ORDER BY seqno"),
            {indexes.value(i, 0)});
        QStringList columns;
        for (int p = 0; p < parts.rowCount(); ++p) {
            // An expression has no name; a column the server does not send cannot be compared.
            const QString name = parts.value(p, 0).toString();
            const auto shared = std::find_if(localColumns.begin(), localColumns.end(), [&](const QString& c) {
                return c.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (name.isEmpty() || shared == localColumns.end()) {
                columns.clear();
                break;
            }
            columns.append(*shared);
        }
        const QString set = columns.join(QLatin1Char(','));
        if (!set.isEmpty() && !sets.contains(set, Qt::CaseInsensitive))
            sets.append(set);
    }
    return sets;
}
