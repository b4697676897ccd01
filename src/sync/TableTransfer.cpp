#include "TableTransfer.h"

#include "ServerStream.h"
#include "config/Failure.h"
#include "data/Dialect.h"
#include "data/EngineHandles.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/Sql.h"

#include "data/RepeatedStatement.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlRecord>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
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

// A text as an SQL literal of the server (standard_conforming_strings).
QString literal(const QString& text) {
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

// What the server sends for a column: dates in the text form Qt's SQLite driver writes, so that
// downloaded and locally written dates compare alike; the rest in PostgreSQL's own text form,
// which SQLite's column affinity turns into numbers where the local column holds numbers.
QString serverExpression(const ServerColumn& column) {
    constexpr quint32 boolType = 16, dateType = 1082, timestampType = 1114, timestampZoneType = 1184;
    const QString name = Dialect::Server().quoteIdentifier(column.name);
    switch (column.type) {
    case timestampType:
    case timestampZoneType:
        return QStringLiteral("to_char(%1, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')").arg(name);
    case dateType:
        return QStringLiteral("to_char(%1, 'YYYY-MM-DD')").arg(name);
    case boolType:
        return name + QStringLiteral("::integer");
    default:
        return name;
    }
}

} // namespace

ServerFacts BeginServerTransfer(pg_conn* conn, const QStringList& tables) {
    QStringList names;
    for (const QString& table : tables)
        names.append(literal(table.toLower()));
    ServerStream stream(
        conn,
        QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ; SET LOCAL statement_timeout = 0; "
                       "SELECT system_identifier::TEXT, to_regclass('downdeleted') IS NOT NULL, "
                       "pg_snapshot_xmin(pg_current_snapshot())::TEXT FROM pg_control_system(); "
                       "SELECT n.name, a.attname, a.atttypid::BIGINT, GREATEST(c.reltuples, 0)::BIGINT "
                       "FROM unnest(ARRAY[%1]::TEXT[]) WITH ORDINALITY AS n(name, place) "
                       "JOIN pg_class c ON c.oid = to_regclass(n.name) "
                       "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
                       // The columns this login may read: a till's login reads only some of a card's.
                       "AND has_column_privilege(c.oid, a.attnum, 'SELECT') "
                       "ORDER BY n.place, a.attnum")
            .arg(names.join(QLatin1Char(','))));
    stream.nextCommand();
    stream.nextCommand();
    ServerFacts facts;
    int width = 0;
    const QStringList server = stream.nextRows(width);
    facts.system = server.value(0);
    facts.keepsDeletions = server.value(1) == QLatin1String("t");
    facts.snapshotXmin = server.value(2);
    const QStringList columns = stream.nextRows(width);
    for (qsizetype at = 0; at + 3 < columns.size(); at += width) {
        facts.columns[columns[at]].append({columns[at + 1], columns[at + 2].toUInt()});
        facts.estimatedRows[columns[at]] = columns[at + 3].toLongLong();
    }
    stream.end();
    return facts;
}

TableTransfer::TableTransfer(const TransferLinks& links, const ServerFacts& facts, const QString& table,
                             const QString& key)
    : links(links), table(table), key(key) {
    const auto found = facts.columns.constFind(table.toLower());
    if (found == facts.columns.constEnd())
        throw Failure(QStringLiteral("The server has no table %1").arg(table));
    const QList<ServerColumn>& server = found.value();
    auto serverColumn = [&](const QString& name) {
        return std::find_if(server.begin(), server.end(),
                            [&](const ServerColumn& c) { return c.name == name; });
    };
    // Read through a query, so that a missing table gives the engine's own error.
    const QSqlRecord local =
        ExecOrThrow(links.local, QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(table)).record();
    const QStringList notKept = ColumnsNotKept(table);
    const QStringList named = key.isEmpty() ? QStringList() : key.split(QLatin1Char(','));
    for (int i = 0; i < local.count(); ++i) {
        const auto s = serverColumn(local.fieldName(i).toLower());
        if (s == server.end() || notKept.contains(local.fieldName(i).toLower()))
            continue;
        localColumns.append(local.fieldName(i));
        serverSelect.append(serverExpression(*s));
    }
    if (localColumns.isEmpty())
        throw Failure(QStringLiteral("The server and the terminal share no column of %1").arg(table));
    for (const QString& part : named) {
        const auto match = std::find_if(localColumns.begin(), localColumns.end(), [&](const QString& c) {
            return c.compare(part.trimmed(), Qt::CaseInsensitive) == 0;
        });
        const qsizetype at = match - localColumns.begin();
        if (match == localColumns.end())
            throw Failure(QStringLiteral("The key %1 of %2 is missing on one side").arg(key, table));
        keyColumns.append(static_cast<int>(at));
        keyParts.append(localColumns[at]);
    }
    serverHasMark = serverColumn(QStringLiteral("downlogno")) != server.end();
    serverHasXid = serverColumn(QStringLiteral("downlogxid")) != server.end();
    // Transaction ids mean something only within one server's history (a standby shares it): a
    // mark made on another (a book restored elsewhere) is not gone on from.
    if (serverHasXid) {
        serverSystem = facts.system;
        snapshotXmin = facts.snapshotXmin;
        serverKeepsDeletions = facts.keepsDeletions;
    }
    if (serverHasMark)
        serverSelect.append(QStringLiteral("COALESCE(downlogno, 0)"));
}

QString TableTransfer::changedRowsStatement(const DownMark& mark) const {
    if (!serverHasMark)
        throw Failure(QStringLiteral("The server table %1 has no change numbers").arg(table));
    return rowsStatement(changedSince(mark), QStringLiteral("COALESCE(downlogno, 0)"));
}

QString TableTransfer::changedCountStatement(const DownMark& mark) const {
    return QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2")
        .arg(Dialect::Server().quoteIdentifier(table.toLower()), changedSince(mark));
}

QString TableTransfer::allRowsStatement() const {
    return rowsStatement(QString(), QString());
}

QString TableTransfer::rowsStatement(const QString& condition, const QString& order) const {
    return QStringLiteral("COPY (SELECT %1 FROM %2%3%4) TO STDOUT")
        .arg(serverSelect.join(QStringLiteral(", ")), Dialect::Server().quoteIdentifier(table.toLower()),
             condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition,
             order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order);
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

QString TableTransfer::deletionsStatement(const DownMark& mark) const {
    if (keyParts.isEmpty() || !serverKeepsDeletions)
        return {};
    return QStringLiteral("COPY (SELECT array_to_json(KeyValues)::TEXT, DownlogNo FROM DownDeleted "
                          "WHERE DownTable = %1 AND %2 ORDER BY DownlogNo) TO STDOUT")
        .arg(literal(table.toLower()), changedSince(mark));
}

qint64 TableTransfer::removeDeleted(ServerStream& stream) {
    QStringList matches;
    for (const QString& part : keyParts)
        matches << part + QStringLiteral(" = ?");
    std::unique_ptr<RepeatedStatement> remove;
    qint64 highest = 0;
    CopyRow row;
    char* line = nullptr;
    int length = 0;
    while (stream.copyLine(line, length)) {
        if (!row.parse(line, length, 2) || !row.text(0) || !row.text(1))
            throw Failure(QStringLiteral("A deletion of %1 came in another form").arg(table));
        const QJsonArray keys = QJsonDocument::fromJson(QByteArray(row.text(0), row.length(0))).array();
        if (keys.size() != keyParts.size())
            continue; // recorded under another key: nothing here to match it
        QVariantList values;
        for (const QJsonValue& k : keys)
            values << (k.isNull() ? QVariant() : QVariant(k.toString()));
        const qint64 number = std::strtoll(row.text(1), nullptr, 10);
        values << number;
        if (!remove)
            remove = std::make_unique<RepeatedStatement>(
                links.local, QStringLiteral("DELETE FROM main.%1 WHERE %2 AND COALESCE(DownlogNo, 0) < ?")
                                 .arg(table, matches.join(QStringLiteral(" AND "))));
        remove->exec(values);
        highest = std::max(highest, number);
    }
    return highest;
}

TransferOutcome TableTransfer::receive(ServerStream& stream, bool replaceByKey, qint64 total) {
    sqlite3* db = SqliteHandle(links.local);
    if (!db)
        throw Failure(QStringLiteral("The transfer of %1 needs an open local connection").arg(table));
    TransferOutcome outcome;
    if (serverHasXid)
        // Every transaction older than the one the rows are read in had ended when they were
        // read: the next download needs only the rows of that one and later ones.
        outcome.openFrom = serverSystem + QLatin1Char(':') + snapshotXmin;
    if (links.progress)
        links.progress(table, 0, total);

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

    const int sent = serverSelect.size(), shared = localColumns.size();
    CopyRow row;
    char* line = nullptr;
    int length = 0;
    while (stream.copyLine(line, length)) {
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
