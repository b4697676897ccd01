/*
 * Finds goods by a scanned or typed text, in the local SQLite database through LocalGoodsFinder
 * and on the server through ServerGoodsFinder. Both strip control characters first and answer an
 * empty text with no rows. Locally, search() tries the exact matches in turn, then a substring
 * match, and hands each row to a callback where GoodsRowReader fills a record set. findForChoice()
 * may stop after a page and leave its statement in Hits::pending, from which readMore() goes on;
 * wholeRow() fetches a chosen hit by its key. The SQL column list, goodsRowColumns() and
 * rowidColumn rely on one shared order and must change together.
 */
#include "GoodsLookup.h"

#include "config/Failure.h"
#include "data/Dialect.h"
#include "data/EngineHandles.h"
#include "data/EngineRead.h"
#include "data/Sql.h"
#include "terminal/TerminalContext.h"

#include <QSqlDriver>
#include <QSqlError>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <sqlite3.h>
#include <string>
#include <utility>

namespace {

// The values index LocalGoodsFinder::statements, so searchCount must cover them. Their order
// matters too: search() loops from MainBarCode to Name, and find() and returnType() compare
// against Trigram, so the exact searches have to stay in front of it.
enum Search {
    MainBarCode,
    AffiliatedBarCode,
    Code,
    Name,
    Trigram,
    ShortFragment,
    PlainShortFragment,
    Pricing,
    WholeRow
};

// What each search puts in ReturnType.
const QVariant& returnType(int search) {
    static const QVariant types[] = {QStringLiteral("Main bar code"), QStringLiteral("Affiliated Bar Code"),
                                     QStringLiteral("Code"), QStringLiteral("Name"),
                                     QStringLiteral("Proximity ")};
    // The clamp lets the short fragment searches share the substring label: ShortFragment is 5 and
    // becomes 4, the entry of Trigram. A -1 from a search without text becomes 0 instead of
    // reading before the array.
    return types[std::clamp(search, 0, static_cast<int>(Trigram))];
}

// %1 and %2 are filled by each search, because an affiliated bar code brings its own bar code and
// unit rate. The order is that of goodsRowColumns() less ReturnType, since readRow() finds the
// values by position. The rowid stays last: it is column 15 after the columns 0 to 14.
const QString goodsColumns = QStringLiteral(
    "g.GoodsNo, %1 AS BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea, g.ProduceName, g.Model, g.BaseUnit, "
    "g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag, g.DiscountFlag, %2 AS UnitRate, "
    "g.rowid");
// The goods record's rowid follows the goods row's columns.
constexpr int rowidColumn = 15;

// The searches select the goods row without its ReturnType, which the search itself gives.
QString plainSearch(const QString& where) {
    // IS NOT 1 also keeps goods whose StopFlag is null, which a plain <> 1 would drop. Callers put
    // an OR condition in brackets, as the AND that follows would otherwise bind to its last part
    // only.
    return QStringLiteral("SELECT %1 FROM JBGoods g WHERE %2 AND g.StopFlag IS NOT 1")
        .arg(goodsColumns.arg(QStringLiteral("g.BarCode"), QStringLiteral("1.0")), where);
}

QString searchSql(int search) {
    switch (search) {
    case MainBarCode:
        return plainSearch(QStringLiteral("g.BarCode = ?1"));
    // UnitRate is the number of base units in one pack unit. With SmallUnitQty 10 a bar code of
    // UnitType 1 gives 1.0 / 10 = 0.1, and with BigUnitQty 24 one of UnitType 2 gives 24. The 1.0
    // forces a real division, where 1 / 10 on integers would be 0. A row with a null or other
    // UnitType is not found.
    case AffiliatedBarCode:
        // A pack bar code sells by its pack size: without a positive one it sells nothing.
        return QStringLiteral(
                   "SELECT %1 FROM JBGoodsBarCode b "
                   "JOIN JBGoods g ON g.GoodsNo = b.GoodsNo "
                   "WHERE b.BarCode = ?1 AND g.StopFlag IS NOT 1 AND (b.UnitType = 0 OR "
                   "(b.UnitType = 1 AND g.SmallUnitQty > 0) OR (b.UnitType = 2 AND g.BigUnitQty > 0))")
            .arg(goodsColumns.arg(QStringLiteral("b.BarCode"),
                                  QStringLiteral("CASE b.UnitType WHEN 0 THEN 1.0 WHEN 1 THEN 1.0 / "
                                                 "g.SmallUnitQty ELSE g.BigUnitQty END")));
    case Code:
        return plainSearch(QStringLiteral("g.GoodsCode = ?1"));
    case Name:
        return plainSearch(QStringLiteral("g.GoodsName = ?1"));
    case Trigram:
        return plainSearch(QStringLiteral("g.rowid IN (SELECT rowid FROM JBGoodsSearch "
                                          "WHERE JBGoodsSearch MATCH ?1)"));
    case WholeRow:
        return plainSearch(QStringLiteral("g.rowid = ?1"));
    // readPricing() reads these columns by position, so a column added or moved here must be
    // matched there. There is no StopFlag condition: the pricing of a stopped goods can still be
    // read.
    case Pricing:
        return QStringLiteral(
            "SELECT SalesType, SBeginDate, SEndDate, SalesPrice, SalesQty, FinishSaleQty, MemberPrice, "
            "SUMemberPrice, BMemberPrice, SRefPrice, SUSRefPrice, BUSRefPrice FROM JBGoods "
            "WHERE GoodsNo = ?1");
    case PlainShortFragment:
        // For a fragment without wildcard characters: the same matches without an escape to read.
        return plainSearch(
            QStringLiteral("(g.BarCode LIKE ?1 OR g.GoodsCode LIKE ?1 OR g.GoodsName LIKE ?1)"));
    case ShortFragment:
    default:
        return plainSearch(QStringLiteral("(g.BarCode LIKE ?1 ESCAPE '\\' OR g.GoodsCode LIKE ?1 "
                                          "ESCAPE '\\' OR g.GoodsName LIKE ?1 ESCAPE '\\')"));
    }
}

// Column types of a goods lookup hit, in order.
const QList<RecordSet::Column>& goodsRowColumns() {
    // Entry 0 is ReturnType, which no statement selects, so entry c is column c - 1 of a search's
    // result. GoodsRowReader sizes its arrays with columnCount, which has to equal the length of
    // this list.
    static const QList<RecordSet::Column> columns = [] {
        const QMetaType text(QMetaType::QString), real(QMetaType::Double), integer(QMetaType::Int);
        return QList<RecordSet::Column>{
            {"ReturnType", text},  {"GoodsNo", text},      {"BarCode", text},         {"GoodsCode", text},
            {"GoodsName", text},   {"ProduceArea", text},  {"ProduceName", text},     {"Model", text},
            {"BaseUnit", text},    {"MinSPrice", real},    {"SRefPrice", real},       {"CostPrice", real},
            {"MemberPrice", real}, {"StoreFlag", integer}, {"DiscountFlag", integer}, {"UnitRate", real}};
    }();
    return columns;
}

// A trigram index needs three characters; shorter fragments are scanned.
bool servedByTrigrams(const QString& text) {
    // Counts code points, not UTF-16 units: two characters outside the basic plane fill four
    // QChars but are still too short for a trigram.
    return text.toUcs4().size() >= 3;
}

// Makes the text one FTS5 string, so words such as OR and signs such as * or - are matched
// literally instead of being read as query syntax. A quote inside is doubled: 5"x becomes "5""x".
QString ftsPhrase(const QString& text) {
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// SQLite types each value rather than each column, so the stored type decides how it is read and
// the wanted type what comes out. An integer 123 in a text column becomes the string "123", and a
// real 2.7 in an integer column becomes 2.
QVariant columnValue(sqlite3_stmt* stmt, int column, QMetaType type) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        // A null keeps the column's type, so it still converts to an empty string or to 0 like a
        // value of that type.
        return QVariant(type);
    case SQLITE_INTEGER:
        return type.id() == QMetaType::QString ? QVariant(QString::number(sqlite3_column_int64(stmt, column)))
               : type.id() == QMetaType::Double
                   ? QVariant(static_cast<double>(sqlite3_column_int64(stmt, column)))
                   : QVariant(sqlite3_column_int(stmt, column));
    case SQLITE_FLOAT:
        return type.id() == QMetaType::Int ? QVariant(sqlite3_column_int(stmt, column))
                                           : QVariant(sqlite3_column_double(stmt, column));
    default: {
        // The text is fetched before its length, because sqlite3_column_text may convert the value
        // and sqlite3_column_bytes then counts the converted UTF-8 bytes.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        const QString value = QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
        if (type.id() == QMetaType::QString)
            return value;
        QVariant v(value);
        // Text that can't be read as the column's number, such as "abc" in a price, gives a typed
        // null rather than a 0 that looks like a stored price.
        return v.convert(type) ? v : QVariant(type);
    }
    }
}

bool isControl(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// The columns of a goods lookup hit that the goods chooser shows, with the unit rate.
const std::vector<int>& shownColumns() {
    // The positions are looked up by name once, and their order is the column order of
    // Hits::shown. ReturnType is not among them, which is why findForChoice() and readMore() can
    // pass an empty QVariant for it.
    static const std::vector<int> shown = [] {
        std::vector<int> indexes;
        const RecordSet whole = EmptyGoodsRows();
        for (const char* name :
             {"BarCode", "GoodsCode", "GoodsName", "Model", "BaseUnit", "SRefPrice", "UnitRate"})
            indexes.push_back(whole.fieldIndex(QLatin1String(name)));
        return indexes;
    }();
    return shown;
}

const std::vector<int>& allColumns() {
    static const std::vector<int> all = [] {
        std::vector<int> indexes(goodsRowColumns().size());
        std::iota(indexes.begin(), indexes.end(), 0);
        return indexes;
    }();
    return all;
}

// Turns the rows of a search into goods rows. A search of a short fragment can return a good part
// of the catalogue, so the values are made cheaply: a text equal to the one of the row before (a
// unit, a place, a maker) shares that row's string, and nulls are copies of one typed null.
class GoodsRowReader {
  public:
    GoodsRowReader() {
        const auto& columns = goodsRowColumns();
        for (int c = 0; c < columnCount; ++c)
            nulls[c] = QVariant(columns[c].type);
    }

    // Fills row `row` of `rows`, whose columns are the goods row columns `take` (indexes into the
    // goods row), from the statement's current row; the statement selects the goods row without
    // its ReturnType, which is `type`.
    void readRow(sqlite3_stmt* stmt, const QVariant& type, RecordSet& rows, int row,
                 const std::vector<int>& take) {
        const auto& columns = goodsRowColumns();
        for (int to = 0; to < static_cast<int>(take.size()); ++to) {
            const int c = take[to];
            if (c == 0) {
                rows.setValue(row, to, type);
                continue;
            }
            // The statement lacks ReturnType, so its columns lie one to the left: SRefPrice is 10
            // in the goods row and 9 in the statement.
            const int from = c - 1;
            switch (sqlite3_column_type(stmt, from)) {
            case SQLITE_NULL:
                rows.setValue(row, to, nulls[c]);
                break;
            case SQLITE_TEXT:
                if (columns[c].type.id() == QMetaType::QString) {
                    rows.setValue(row, to, text(stmt, from, c));
                    break;
                }
                // Text stored in a number column needs a conversion, so it leaves the
                // shared-string path and goes through columnValue().
                [[fallthrough]];
            default:
                rows.setValue(row, to, columnValue(stmt, from, columns[c].type));
            }
        }
    }

  private:
    static constexpr int columnCount = 16;

    // Compares the raw UTF-8 bytes with those of the row before and decodes only when they differ.
    // The cache is kept by goods column c, not by target position, so findForChoice() can fill a
    // whole row and a shown row with one reader.
    const QVariant& text(sqlite3_stmt* stmt, int from, int c) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, from));
        const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt, from));
        Last& last = previous[c];
        // The validity test is needed for an empty text in the first row: its size 0 equals that
        // of the still empty cache, and without the test the invalid initial QVariant would be
        // returned.
        if (!last.value.isValid() || last.bytes.size() != size ||
            std::memcmp(last.bytes.data(), bytes, size)) {
            last.bytes.assign(bytes, size);
            last.value = QString::fromUtf8(bytes, static_cast<qsizetype>(size));
        }
        return last.value;
    }

    struct Last {
        std::string bytes;
        QVariant value;
    };
    std::array<QVariant, columnCount> nulls;
    std::array<Last, columnCount> previous;
};

// A LIKE pattern needs its escape only where the text holds a wildcard character.
bool holdsWildcard(const QString& text) {
    // A backslash needs no test here, since LIKE in SQLite has no escape character unless an
    // ESCAPE clause names one.
    return text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_'));
}

} // namespace

QString SearchableGoodsText(const QString& text) {
    // Text without control characters is returned as it is, without building a new string.
    // Otherwise "AB\t12\r" comes back as "AB12".
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (!isControl(c))
            kept += c;
    return kept;
}

RecordSet EmptyGoodsRows() {
    static const RecordSet shape(goodsRowColumns());
    return shape;
}

LocalGoodsFinder::LocalGoodsFinder(const QSqlDatabase& local) : db(local) {}

LocalGoodsFinder::~LocalGoodsFinder() {
    finalizeAll();
}

void LocalGoodsFinder::finalizeAll() {
    // sqlite3_finalize ignores a null pointer, so searches that were never prepared, or whose
    // statement went into a PendingSearch, need no test. Each slot is nulled so that statement()
    // prepares it again.
    for (sqlite3_stmt*& stmt : statements) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

sqlite3_stmt* LocalGoodsFinder::statement(int search) {
    sqlite3* current = SqliteHandle(db);
    if (!current)
        throw Failure(QStringLiteral("The local database is not open"));
    // Statements belong to the SQLite handle they were prepared on. After a reopening the handle
    // differs, so the whole cache is dropped before the new handle is stored.
    if (current != handle) {
        finalizeAll();
        handle = current;
    }
    // Prepares on first use, and again after search() has moved the statement into a
    // PendingSearch. A failed prepare leaves the slot null, so the next call tries once more.
    if (!statements[search]) {
        const QByteArray sql = searchSql(search).toUtf8();
        if (sqlite3_prepare_v3(handle, sql.constData(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &statements[search], nullptr) != SQLITE_OK)
            throw Failure(QString::fromUtf8(sqlite3_errmsg(handle)));
    }
    return statements[search];
}

// A search stopped after its first page: the statement, taken out of the finder's cache, keeps
// its place until the rest is read or the hits are dropped.
struct LocalGoodsFinder::PendingSearch {
    sqlite3_stmt* stmt = nullptr;
    // It shares the buffer that was bound with SQLITE_STATIC, which SQLite doesn't copy. Later
    // steps may still read that buffer, so it has to live as long as the statement.
    QByteArray boundText; // the statement reads the bound text from here
    int kind = 0;
    ~PendingSearch() { sqlite3_finalize(stmt); }
};

int LocalGoodsFinder::search(const QString& scanned, const std::function<void(sqlite3_stmt*, int)>& take,
                             int limit, std::shared_ptr<PendingSearch>* pending) {
    const QString text = SearchableGoodsText(scanned);
    if (text.isEmpty())
        return -1;
    const QByteArray exact = text.toUtf8();
    // Runs one search to its end, or up to `limit` rows when `pending` can take over the rest, and
    // tells whether it found anything.
    auto run = [&](int kind, const QByteArray& value) {
        sqlite3_stmt* stmt = statement(kind);
        sqlite3_bind_text(stmt, 1, value.constData(), static_cast<int>(value.size()), SQLITE_STATIC);
        int rc = SQLITE_OK;
        bool found = false;
        int read = 0;
        try {
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                take(stmt, kind);
                found = true;
                // Reaching the limit doesn't prove that more rows exist: with limit 50 and exactly
                // 50 hits the search is still left pending, and readMore() finds the end.
                if (++read == limit && pending) {
                    *pending = std::make_shared<PendingSearch>();
                    (*pending)->stmt = std::exchange(statements[kind], nullptr);
                    (*pending)->boundText = value;
                    (*pending)->kind = kind;
                    // Leaves without a reset, which would send the statement back to its first
                    // row. It now belongs to the PendingSearch, and its empty slot in the cache
                    // lets a new search of the same kind run beside it.
                    return true;
                }
            }
        } catch (...) {
            // When `take` throws, the cached statement is still in the middle of its rows. The
            // reset ends that read before the exception goes on.
            sqlite3_reset(stmt);
            throw;
        }
        sqlite3_reset(stmt);
        // The bound pointer refers to the caller's buffer, which may be gone after this call, so
        // the cached statement must not keep it.
        sqlite3_clear_bindings(stmt);
        if (rc != SQLITE_DONE)
            throw Failure(QString::fromUtf8(sqlite3_errmsg(handle)));
        return found;
    };
    // The exact searches stop at the first kind with a hit: a text that is both one goods' bar
    // code and another's code gives only the bar code's goods.
    for (int kind = MainBarCode; kind <= Name; ++kind)
        if (run(kind, exact))
            return kind;
    if (servedByTrigrams(text))
        run(Trigram, ftsPhrase(text).toUtf8());
    else if (holdsWildcard(text))
        run(ShortFragment, (QLatin1Char('%') + EscapeLikePattern(text) + QLatin1Char('%')).toUtf8());
    else
        run(PlainShortFragment, '%' + exact + '%');
    // Trigram stands for all three substring searches and is returned even when they found
    // nothing, so callers must look at the rows to know whether there was a hit.
    return Trigram;
}

RecordSet LocalGoodsFinder::find(const QString& text) {
    RecordSet rows = EmptyGoodsRows();
    GoodsRowReader reader;
    const int found = search(text, [&](sqlite3_stmt* stmt, int kind) {
        reader.readRow(stmt, returnType(kind), rows, rows.appendRow(), allColumns());
    });
    // Only a substring result is moved to its first row here; after an exact search the current
    // row stays as the last append left it.
    if (found >= Trigram)
        rows.first();
    return rows;
}

LocalGoodsFinder::Hits LocalGoodsFinder::findForChoice(const QString& text, int firstPage) {
    static const RecordSet shownShape = [] {
        const auto& columns = goodsRowColumns();
        QList<RecordSet::Column> shown;
        for (int c : shownColumns())
            shown.append(columns[c]);
        return RecordSet(shown);
    }();
    Hits hits{shownShape, EmptyGoodsRows(), {}, 0, nullptr};
    GoodsRowReader reader;
    hits.search = search(
        text,
        [&](sqlite3_stmt* stmt, int kind) {
            // The first hit is read whole while its statement row is at hand, so wholeRow() needs
            // no query for row 0.
            if (hits.first.isEmpty())
                reader.readRow(stmt, returnType(kind), hits.first, hits.first.appendRow(), allColumns());
            reader.readRow(stmt, QVariant(), hits.shown, hits.shown.appendRow(), shownColumns());
            // The keys run parallel to the rows of `shown`: wholeRow() uses one row number for
            // both.
            hits.keys.push_back(sqlite3_column_int64(stmt, rowidColumn));
        },
        qMax(2, firstPage), &hits.pending);
    hits.shown.first();
    return hits;
}

bool LocalGoodsFinder::readMore(Hits& hits, int count) {
    if (!hits.pending)
        return false;
    sqlite3_stmt* stmt = hits.pending->stmt;
    GoodsRowReader reader;
    // Appending may move the current row, so it is saved here and put back below; the chooser's
    // selection stays where it was while rows are added.
    const int current = hits.shown.currentRow();
    int rc = SQLITE_ROW;
    // The count is tested before the step, so no row is fetched and then lost. With 50 rows left
    // and count 50 the call returns true, and the next one reads nothing and returns false.
    for (int read = 0; read < count && (rc = sqlite3_step(stmt)) == SQLITE_ROW; ++read) {
        reader.readRow(stmt, QVariant(), hits.shown, hits.shown.appendRow(), shownColumns());
        hits.keys.push_back(sqlite3_column_int64(stmt, rowidColumn));
    }
    hits.shown.setCurrentRow(current);
    if (rc == SQLITE_ROW)
        return true;
    // The message is copied before pending.reset() finalizes the statement it is read through.
    // After a failure nothing is pending any more, so a further call returns false.
    const QString error =
        rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt)));
    hits.pending.reset();
    if (!error.isEmpty())
        throw Failure(error);
    return false;
}

RecordSet LocalGoodsFinder::wholeRow(const Hits& hits, int row) {
    if (row == 0)
        return hits.first;
    RecordSet whole = EmptyGoodsRows();
    sqlite3_stmt* stmt = statement(WholeRow);
    // at() throws for a row outside the hits. The key is the record's rowid, so the row shows the
    // record as it is now, and a goods stopped since the search gives an empty result.
    sqlite3_bind_int64(stmt, 1, hits.keys.at(row));
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        GoodsRowReader reader;
        reader.readRow(stmt, returnType(hits.search), whole, whole.appendRow(), allColumns());
        // The hit's own bar code and unit rate: an affiliated hit has those of its pack.
        for (const char* field : {"BarCode", "UnitRate"})
            whole.setValue(0, QLatin1String(field), hits.shown.value(row, QLatin1String(field)));
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw Failure(QString::fromUtf8(sqlite3_errmsg(handle)));
    return whole;
}

bool LocalGoodsFinder::readPricing(const QString& goodsNo, GoodsPricing& p) {
    sqlite3_stmt* stmt = statement(Pricing);
    // The key must outlive the step, as SQLITE_STATIC binds its buffer without a copy.
    const QByteArray key = goodsNo.toUtf8();
    sqlite3_bind_text(stmt, 1, key.constData(), static_cast<int>(key.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(stmt);
    const bool found = rc == SQLITE_ROW;
    if (found) {
        p.salesType = sqlite3_column_int(stmt, 0);
        const QMetaType text(QMetaType::QString);
        p.begin = columnValue(stmt, 1, text);
        p.end = columnValue(stmt, 2, text);
        double* numbers[] = {&p.salesPrice,  &p.salesQty,         &p.finished,
                             &p.memberPrice, &p.smallMemberPrice, &p.bigMemberPrice,
                             &p.refPrice,    &p.smallRefPrice,    &p.bigRefPrice};
        // The nine numbers are columns 3 to 11 of the Pricing search, in the order of the pointers
        // above. A null reads as 0. When no row is found, `p` is left untouched.
        for (int i = 0; i < 9; ++i)
            *numbers[i] = sqlite3_column_double(stmt, i + 3);
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (!found && rc != SQLITE_DONE)
        throw Failure(QString::fromUtf8(sqlite3_errmsg(handle)));
    return found;
}

RecordSet ServerGoodsFinder::run(const QString& sql, const QVariantList& values) {
    // An empty optional is taken as a closed connection and becomes a Failure, so callers can tell
    // it from a search without hits.
    if (std::optional<RecordSet> rows = ReadThroughEngine(db, sql, values))
        return std::move(*rows);
    throw Failure(QStringLiteral("The connection to the server is closed"));
}

RecordSet ServerGoodsFinder::find(const QString& scanned) {
    const QString text = SearchableGoodsText(scanned);
    if (text.isEmpty())
        return EmptyGoodsRows();
    return run(QStringLiteral("SELECT * FROM P_QTSelectGoods(?, 0)"), {text});
}

RecordSet ServerGoodsFinder::findPage(const QString& scanned, const QString& afterGoodsNo, int pageSize) {
    // The join alone promises no order, so the function's own row order is carried through it as
    // the ordinality and sorted on at the end.
    const QString text = SearchableGoodsText(scanned);
    if (text.isEmpty())
        return EmptyGoodsRows();
    // The goods row of each hit is read in the search's own snapshot, so its prices are those of
    // the hit; the book's time goes as milliseconds since the epoch, free of either side's zone.
    return run(
        QStringLiteral(
            "SELECT s.ReturnType, s.GoodsNo, s.BarCode, s.GoodsCode, s.GoodsName, s.ProduceArea, "
            "s.ProduceName, s.Model, s.BaseUnit, s.MinSPrice, s.SRefPrice, s.CostPrice, s.MemberPrice, "
            "s.StoreFlag, s.DiscountFlag, s.UnitRate, g.SalesType, g.SBeginDate, g.SEndDate, g.SalesPrice, "
            "g.SalesQty, g.FinishSaleQty, g.SUMemberPrice, g.BMemberPrice, g.SUSRefPrice, g.BUSRefPrice, "
            "CAST(EXTRACT(EPOCH FROM now()) * 1000 AS BIGINT) AS BookTimeMs "
            "FROM P_QTSelectGoodsPage(?, 0, ?, ?) WITH ORDINALITY AS s "
            "JOIN JBGoods g ON g.GoodsNo = s.GoodsNo ORDER BY s.ordinality"),
        {text, afterGoodsNo.isNull() ? QString(QLatin1String("")) : afterGoodsNo, pageSize});
}

bool PageIsLast(const RecordSet& page, int asked) {
    if (page.isEmpty())
        return true;
    // Only the substring search ends a page early while hits are left.
    return page.rowCount() < asked &&
           !page.value(0, QStringLiteral("ReturnType")).toString().startsWith(QLatin1String("Proximity"));
}

// Gives the same fields as LocalGoodsFinder::readPricing(), but reads them by name from a page
// already fetched. Nulls become 0 there and here.
GoodsPricing PricingOfHit(const RecordSet& page, int row) {
    auto number = [&](const char* field) { return page.value(row, QLatin1String(field)).toDouble(); };
    GoodsPricing p;
    p.salesType = page.value(row, QStringLiteral("SalesType")).toInt();
    p.begin = page.value(row, QStringLiteral("SBeginDate"));
    p.end = page.value(row, QStringLiteral("SEndDate"));
    p.salesPrice = number("SalesPrice");
    p.salesQty = number("SalesQty");
    p.finished = number("FinishSaleQty");
    p.memberPrice = number("MemberPrice");
    p.smallMemberPrice = number("SUMemberPrice");
    p.bigMemberPrice = number("BMemberPrice");
    p.refPrice = number("SRefPrice");
    p.smallRefPrice = number("SUSRefPrice");
    p.bigRefPrice = number("BUSRefPrice");
    return p;
}

QDateTime BookTimeOfPage(const RecordSet& page) {
    if (page.isEmpty())
        return {};
    // now() is the same for all rows of one statement, so the first row speaks for the page.
    return QDateTime::fromMSecsSinceEpoch(page.value(0, QStringLiteral("BookTimeMs")).toLongLong());
}

LocalGoodsFinder& LocalGoods(TerminalContext& ctx) {
    // The finder keeps the connection it was made with and lives in the context, so its prepared
    // statements last from one scan to the next.
    if (!ctx.localGoods)
        ctx.localGoods = std::make_shared<LocalGoodsFinder>(ctx.dm.conClient());
    return *ctx.localGoods;
}

ServerGoodsFinder& ServerGoods(TerminalContext& ctx) {
    if (!ctx.serverGoods)
        ctx.serverGoods = std::make_shared<ServerGoodsFinder>(ctx.dm.conServer());
    return *ctx.serverGoods;
}

RecordSet FindGoods(TerminalContext& ctx, const QString& text) {
    return LocalGoods(ctx).find(text);
}

RecordSet SelectGoodsOnServer(TerminalContext& ctx, const QString& text) {
    return ServerGoods(ctx).find(text);
}
