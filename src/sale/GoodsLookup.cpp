#include "GoodsLookup.h"

#include "config/Failure.h"
#include "data/Dialect.h"
#include "data/Sql.h"
#include "terminal/TerminalContext.h"

#include <QSqlDriver>
#include <QSqlError>
#include <algorithm>
#include <sqlite3.h>

namespace {

enum Search { MainBarCode, AffiliatedBarCode, Code, Name, Trigram, ShortFragment, Pricing };

const QString goodsColumns = QStringLiteral(
    "g.GoodsNo, %1 AS BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea, g.ProduceName, g.Model, g.BaseUnit, "
    "g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag, g.DiscountFlag, %2 AS UnitRate");

QString plainSearch(const char* returnType, const QString& where) {
    return QStringLiteral("SELECT '%1' AS ReturnType, %2 FROM JBGoods g WHERE %3 AND g.StopFlag IS NOT 1")
        .arg(QLatin1String(returnType), goodsColumns.arg(QStringLiteral("g.BarCode"), QStringLiteral("1.0")),
             where);
}

QString searchSql(int search) {
    switch (search) {
    case MainBarCode:
        return plainSearch("Main bar code", QStringLiteral("g.BarCode = ?1"));
    case AffiliatedBarCode:
        // A pack bar code sells by its pack size: without a positive one it sells nothing.
        return QStringLiteral(
                   "SELECT 'Affiliated Bar Code' AS ReturnType, %1 FROM JBGoodsBarCode b "
                   "JOIN JBGoods g ON g.GoodsNo = b.GoodsNo "
                   "WHERE b.BarCode = ?1 AND g.StopFlag IS NOT 1 AND (b.UnitType = 0 OR "
                   "(b.UnitType = 1 AND g.SmallUnitQty > 0) OR (b.UnitType = 2 AND g.BigUnitQty > 0))")
            .arg(goodsColumns.arg(QStringLiteral("b.BarCode"),
                                  QStringLiteral("CASE b.UnitType WHEN 0 THEN 1.0 WHEN 1 THEN 1.0 / "
                                                 "g.SmallUnitQty ELSE g.BigUnitQty END")));
    case Code:
        return plainSearch("Code", QStringLiteral("g.GoodsCode = ?1"));
    case Name:
        return plainSearch("Name", QStringLiteral("g.GoodsName = ?1"));
    case Trigram:
        return plainSearch("Proximity ", QStringLiteral("g.rowid IN (SELECT rowid FROM JBGoodsSearch "
                                                        "WHERE JBGoodsSearch MATCH ?1)"));
    case Pricing:
        return QStringLiteral(
            "SELECT SalesType, SBeginDate, SEndDate, SalesPrice, SalesQty, FinishSaleQty, MemberPrice, "
            "SUMemberPrice, BMemberPrice, SRefPrice, SUSRefPrice, BUSRefPrice FROM JBGoods "
            "WHERE GoodsNo = ?1");
    case ShortFragment:
    default:
        return plainSearch("Proximity ",
                           QStringLiteral("(g.BarCode LIKE ?1 ESCAPE '\\' OR g.GoodsCode LIKE ?1 "
                                          "ESCAPE '\\' OR g.GoodsName LIKE ?1 ESCAPE '\\')"));
    }
}

// Column types of a goods lookup hit, in order.
const QList<RecordSet::Column>& goodsRowColumns() {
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
    return text.toUcs4().size() >= 3;
}

QString ftsPhrase(const QString& text) {
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

sqlite3* sqliteHandle(const QSqlDatabase& db) {
    if (!db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(handle.constData());
    return nullptr;
}

QVariant columnValue(sqlite3_stmt* stmt, int column, QMetaType type) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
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
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        const QString value = QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
        if (type.id() == QMetaType::QString)
            return value;
        QVariant v(value);
        return v.convert(type) ? v : QVariant(type);
    }
    }
}

bool isControl(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

} // namespace

std::function<void(const QString& goodsNo)> TestHookBeforePromotionBooked;

QString SearchableGoodsText(const QString& text) {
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
    for (sqlite3_stmt*& stmt : statements) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

sqlite3_stmt* LocalGoodsFinder::statement(int search) {
    sqlite3* current = sqliteHandle(db);
    if (!current)
        throw Failure(QStringLiteral("The local database is not open"));
    if (current != handle) {
        finalizeAll();
        handle = current;
    }
    if (!statements[search]) {
        const QByteArray sql = searchSql(search).toUtf8();
        if (sqlite3_prepare_v3(handle, sql.constData(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &statements[search], nullptr) != SQLITE_OK)
            throw Failure(QString::fromUtf8(sqlite3_errmsg(handle)));
    }
    return statements[search];
}

RecordSet LocalGoodsFinder::find(const QString& scanned) {
    const QString text = SearchableGoodsText(scanned);
    RecordSet rows = EmptyGoodsRows();
    if (text.isEmpty())
        return rows;
    const QByteArray exact = text.toUtf8();
    const auto& columns = goodsRowColumns();
    auto run = [&](int search, const QByteArray& value) {
        sqlite3_stmt* stmt = statement(search);
        sqlite3_bind_text(stmt, 1, value.constData(), static_cast<int>(value.size()), SQLITE_STATIC);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const int row = rows.appendRow();
            for (int c = 0; c < columns.size(); ++c)
                rows.setValue(row, c, columnValue(stmt, c, columns[c].type));
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (rc != SQLITE_DONE)
            throw Failure(QString::fromUtf8(sqlite3_errmsg(handle)));
        return !rows.isEmpty();
    };
    for (int search = MainBarCode; search <= Name; ++search)
        if (run(search, exact))
            return rows;
    if (servedByTrigrams(text))
        run(Trigram, ftsPhrase(text).toUtf8());
    else
        run(ShortFragment, (QLatin1Char('%') + EscapeLikePattern(text) + QLatin1Char('%')).toUtf8());
    rows.first();
    return rows;
}

bool LocalGoodsFinder::readPricing(const QString& goodsNo, GoodsPricing& p) {
    sqlite3_stmt* stmt = statement(Pricing);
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
        for (int i = 0; i < 9; ++i)
            *numbers[i] = sqlite3_column_double(stmt, i + 3);
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (!found && rc != SQLITE_DONE)
        throw Failure(QString::fromUtf8(sqlite3_errmsg(handle)));
    return found;
}

bool ServerGoodsFinder::run(const QString& text) {
    if (!prepared) {
        query = QSqlQuery(db);
        query.setForwardOnly(true);
        if (!query.prepare(QStringLiteral("SELECT * FROM P_QTSelectGoods(?, 0)")))
            return false;
        prepared = true;
    }
    query.bindValue(0, text);
    return query.exec();
}

RecordSet ServerGoodsFinder::find(const QString& scanned) {
    const QString text = SearchableGoodsText(scanned);
    if (text.isEmpty())
        return EmptyGoodsRows();
    // A prepared statement does not outlive a reopened connection: prepare again once.
    if (!run(text)) {
        prepared = false;
        if (!run(text)) {
            prepared = false;
            throw Failure(query.lastError().databaseText().isEmpty() ? query.lastError().text()
                                                                     : query.lastError().databaseText());
        }
    }
    RecordSet rows = RecordSet::FromQuery(query);
    query.finish();
    return rows;
}

LocalGoodsFinder& LocalGoods(TerminalContext& ctx) {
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
