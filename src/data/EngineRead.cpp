/*
 * Runs one query directly on the engine under a Qt connection and returns its rows as a RecordSet.
 * ReadThroughEngine picks the path by which handle it gets: LocalRead prepares, binds and steps a
 * SQLite statement, while readServer sends SQL and values to PostgreSQL in a single call. Both
 * collect all rows and the column shape before rowsInto builds the set, so an error midway throws
 * and no partial result gets out.
 */
#include "EngineRead.h"

#include "EngineHandles.h"
#include "ServerWatch.h"
#include "StoredDate.h"
#include "config/Failure.h"

#include <charconv>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <vector>

namespace {

// The cells are moved out, so the caller's rows are spent afterwards. The set is handed over
// standing on its first row.
RecordSet rowsInto(QList<RecordSet::Column> shape, std::vector<std::vector<QVariant>>& rows) {
    RecordSet set(std::move(shape));
    for (std::vector<QVariant>& row : rows)
        set.appendRow(std::move(row));
    set.first();
    return set;
}

class LocalRead {
  public:
    // When preparing fails the constructor throws and the destructor does not run; nothing leaks,
    // because SQLite leaves stmt null on an error.
    LocalRead(sqlite3* handle, const QString& sql) : handle(handle) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(handle, text.constData(), static_cast<int>(text.size()), &stmt, nullptr) !=
            SQLITE_OK)
            fail();
    }
    ~LocalRead() { sqlite3_finalize(stmt); }
    LocalRead(const LocalRead&) = delete;
    LocalRead& operator=(const LocalRead&) = delete;

    // Positions count from 1. Whole numbers and booleans bind as integers, so that they compare as
    // numbers in SQLite; types without a branch of their own go in as text.
    void bind(int index, const QVariant& value) {
        int rc;
        if (IsBoundNull(value)) {
            rc = sqlite3_bind_null(stmt, index);
        } else if (value.metaType().id() == QMetaType::Int || value.metaType().id() == QMetaType::LongLong ||
                   value.metaType().id() == QMetaType::Bool) {
            rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
        } else if (value.metaType().id() == QMetaType::Double) {
            rc = sqlite3_bind_double(stmt, index, value.toDouble());
        } else {
            // The bytes die at the end of this block, before the statement runs, so
            // SQLITE_TRANSIENT makes SQLite take its own copy.
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            fail();
    }

    RecordSet read() {
        const int columns = sqlite3_column_count(stmt);
        std::vector<std::vector<QVariant>> rows;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<QVariant> row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row.push_back(value(c));
            rows.push_back(std::move(row));
        }
        // The loop also ends on an error such as a locked database; only SQLITE_DONE means that
        // the rows are complete.
        if (rc != SQLITE_DONE)
            fail();
        QList<RecordSet::Column> shape;
        for (int c = 0; c < columns; ++c)
            shape.append({QString::fromUtf8(sqlite3_column_name(stmt, c)), declaredType(c)});
        return rowsInto(std::move(shape), rows);
    }

  private:
    // The column's type as Qt's driver gives it, from the declared type.
    QMetaType declaredType(int column) const {
        // A computed column such as COUNT(*) has no declared type: SQLite returns null, the text
        // is empty and the column counts as a string, though its cells may hold numbers.
        const QString declared = QString::fromLatin1(sqlite3_column_decltype(stmt, column)).toLower();
        if (declared.contains(QLatin1String("int")))
            return QMetaType(QMetaType::Int);
        if (declared.contains(QLatin1String("real")) || declared.contains(QLatin1String("double")) ||
            declared.contains(QLatin1String("float")))
            return QMetaType(QMetaType::Double);
        return QMetaType(QMetaType::QString);
    }

    // The type follows the stored cell, not the column's declaration, since SQLite lets the two
    // differ from row to row. A blob takes the default branch and is read as UTF-8.
    QVariant value(int column) const {
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER:
            return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt, column));
        default:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                     sqlite3_column_bytes(stmt, column));
        }
    }

    // The message is copied into the exception before unwinding finalizes the statement.
    [[noreturn]] void fail() const { throw Failure(QString::fromUtf8(sqlite3_errmsg(handle))); }

    sqlite3* handle;
    sqlite3_stmt* stmt = nullptr;
};

// PostgreSQL's type numbers of the columns the terminal reads.
enum : Oid {
    BoolOid = 16,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    Float4Oid = 700,
    Float8Oid = 701,
    NumericOid = 1700,
    DateOid = 1082,
    TimestampOid = 1114,
    TimestampTzOid = 1184
};

// NUMERIC becomes a double, so digits beyond a double's precision are lost. Types not listed, text
// among them, are kept as strings.
QMetaType serverType(Oid type) {
    switch (type) {
    case BoolOid:
        return QMetaType(QMetaType::Bool);
    case Int2Oid:
    case Int4Oid:
        return QMetaType(QMetaType::Int);
    case Int8Oid:
        return QMetaType(QMetaType::LongLong);
    case Float4Oid:
    case Float8Oid:
    case NumericOid:
        return QMetaType(QMetaType::Double);
    case DateOid:
        return QMetaType(QMetaType::QDate);
    case TimestampOid:
    case TimestampTzOid:
        return QMetaType(QMetaType::QDateTime);
    default:
        return QMetaType(QMetaType::QString);
    }
}

// Cells arrive as text, because readServer asks for the text format. Numbers are parsed without
// regard to the locale; text that does not parse, or is out of range, leaves 0.
QVariant serverValue(const PGresult* result, int row, int column, QMetaType type) {
    if (PQgetisnull(result, row, column))
        return QVariant();
    const char* text = PQgetvalue(result, row, column);
    const char* end = text + PQgetlength(result, row, column);
    switch (type.id()) {
    case QMetaType::Bool:
        return QVariant(text[0] == 't');
    case QMetaType::Int: {
        int value = 0;
        std::from_chars(text, end, value);
        return QVariant(value);
    }
    case QMetaType::LongLong: {
        qlonglong value = 0;
        std::from_chars(text, end, value);
        return QVariant(value);
    }
    case QMetaType::Double: {
        // The server writes "NaN" and "Infinity" in words, which from_chars reads too.
        double value = 0;
        std::from_chars(text, end, value);
        return QVariant(value);
    }
    case QMetaType::QDate:
        return QVariant(QDate::fromString(QString::fromLatin1(text), Qt::ISODate));
    case QMetaType::QDateTime:
        return QVariant(StoredDateTime(QString::fromLatin1(text)));
    default:
        return QString::fromUtf8(text, PQgetlength(result, row, column));
    }
}

// The parameters are pointers into the byte arrays in texts, which must therefore live until the
// call returns. A null pointer means SQL NULL, while an empty string points to a terminating zero,
// so the two stay distinct.
RecordSet readServer(pg_conn* conn, const QString& sql, const QVariantList& values) {
    std::vector<QByteArray> texts;
    std::vector<const char*> params;
    texts.reserve(values.size());
    for (const QVariant& value : values) {
        const bool null = IsBoundNull(value);
        texts.push_back(null ? QByteArray() : ServerValueText(value));
        params.push_back(null ? nullptr : texts.back().constData());
    }
    ServerCall call(conn);
    // With no parameter types given, the server infers each from its place in the SQL. No lengths
    // are needed for text parameters, which end at their zero byte; the last 0 asks for text
    // results.
    PGresult* result =
        PQexecParams(conn, NumberedPlaceholders(sql).constData(), static_cast<int>(params.size()), nullptr,
                     params.data(), nullptr, nullptr, 0);
    // Only a statement that returns a row set passes, even one with no rows. The error text is
    // copied before PQclear frees it; if libpq could not create a result at all, the message comes
    // from the connection.
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        const QString error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
        throw Failure(error.isEmpty() ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : error);
    }
    const int columns = PQnfields(result);
    QList<RecordSet::Column> shape;
    for (int c = 0; c < columns; ++c)
        shape.append({QString::fromUtf8(PQfname(result, c)), serverType(PQftype(result, c))});
    std::vector<std::vector<QVariant>> rows(PQntuples(result));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        rows[r].reserve(columns);
        for (int c = 0; c < columns; ++c)
            rows[r].push_back(serverValue(result, r, c, shape[c].type));
    }
    // Every cell has been copied into a QVariant by now, so nothing points into the result any
    // more.
    PQclear(result);
    return rowsInto(std::move(shape), rows);
}

} // namespace

std::optional<RecordSet> ReadThroughEngine(const QSqlDatabase& db, const QString& sql,
                                           const QVariantList& values) {
    if (sqlite3* handle = SqliteHandle(db)) {
        LocalRead read(handle, sql);
        // The list counts from 0, SQLite from 1. A value without a placeholder makes bind throw,
        // whereas a placeholder without a value reads as NULL.
        for (int i = 0; i < values.size(); ++i)
            read.bind(i + 1, values[i]);
        return read.read();
    }
    if (pg_conn* conn = PostgresHandle(db))
        return readServer(conn, sql, values);
    // No handle is different from no rows: LookupQuery::read takes this as the sign to run the
    // query through Qt's driver instead.
    return std::nullopt;
}
