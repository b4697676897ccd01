#include "GoodsLookup.h"

#include "app/TerminalContext.h"
#include "data/Dialect.h"
#include "data/Sql.h"

namespace {

enum Search { MainBarCode, AffiliatedBarCode, Code, Name, Trigram, ShortFragment };

const QString goodsColumns = QStringLiteral(
    "g.GoodsNo, %1 AS BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea, g.ProduceName, g.Model, g.BaseUnit, "
    "g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag, g.DiscountFlag, %2 AS UnitRate");

QString plainSearch(const char* returnType, const QString& where) {
    return QStringLiteral(
               "SELECT '%1' AS ReturnType, %2 FROM JBGoods g WHERE %3 AND COALESCE(g.StopFlag,0)=0")
        .arg(QLatin1String(returnType), goodsColumns.arg(QStringLiteral("g.BarCode"), QStringLiteral("1.0")),
             where);
}

QString searchSql(int search) {
    switch (search) {
    case MainBarCode:
        return plainSearch("Main bar code", QStringLiteral("g.BarCode = ?"));
    case AffiliatedBarCode:
        return QStringLiteral("SELECT 'Affiliated Bar Code' AS ReturnType, %1 FROM JBGoodsBarCode b "
                              "JOIN JBGoods g ON g.GoodsNo = b.GoodsNo "
                              "WHERE b.BarCode = ? AND COALESCE(g.StopFlag,0)=0 AND b.UnitType IN (0,1,2)")
            .arg(goodsColumns.arg(QStringLiteral("b.BarCode"),
                                  QStringLiteral("CASE b.UnitType WHEN 0 THEN 1.0 WHEN 1 THEN 1.0 / "
                                                 "NULLIF(g.SmallUnitQty,0) ELSE g.BigUnitQty END")));
    case Code:
        return plainSearch("Code", QStringLiteral("g.GoodsCode = ?"));
    case Name:
        return plainSearch("Name", QStringLiteral("g.GoodsName = ?"));
    case Trigram:
        return plainSearch("Proximity ", QStringLiteral("g.rowid IN (SELECT rowid FROM JBGoodsSearch "
                                                        "WHERE JBGoodsSearch MATCH ?)"));
    default:
        return plainSearch("Proximity ", QStringLiteral("(g.BarCode LIKE ? ESCAPE '\\' OR g.GoodsCode LIKE ? "
                                                        "ESCAPE '\\' OR g.GoodsName LIKE ? ESCAPE '\\')"));
    }
}

// A trigram index needs three characters; shorter fragments are scanned.
bool servedByTrigrams(const QString& text) {
    return text.toUcs4().size() >= 3;
}

QString ftsPhrase(const QString& text) {
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

} // namespace

LocalGoodsFinder::LocalGoodsFinder(const QSqlDatabase& local) : db(local) {}

QSqlQuery& LocalGoodsFinder::prepared(int search) {
    if (!ready[search]) {
        queries[search] = PrepareOrThrow(db, searchSql(search));
        queries[search].setForwardOnly(true);
        ready[search] = true;
    }
    return queries[search];
}

RecordSet LocalGoodsFinder::find(const QString& text) {
    for (int search = MainBarCode; search <= Name; ++search) {
        QSqlQuery& query = prepared(search);
        query.bindValue(0, text);
        ExecOrThrow(query);
        RecordSet rows = RecordSet::FromQuery(query);
        query.finish();
        if (!rows.isEmpty())
            return rows;
    }
    QSqlQuery* query;
    if (servedByTrigrams(text)) {
        query = &prepared(Trigram);
        query->bindValue(0, ftsPhrase(text));
    } else {
        query = &prepared(ShortFragment);
        const QString pattern = QLatin1Char('%') + EscapeLikePattern(text) + QLatin1Char('%');
        for (int i = 0; i < 3; ++i)
            query->bindValue(i, pattern);
    }
    ExecOrThrow(*query);
    RecordSet rows = RecordSet::FromQuery(*query);
    query->finish();
    return rows;
}

RecordSet FindGoods(TerminalContext& ctx, const QString& text) {
    return ctx.GoodsFinder().find(text);
}

RecordSet SelectGoodsOnServer(TerminalContext& ctx, const QString& text) {
    return RecordSet::Open(ctx.dm.conServer(), QStringLiteral("SELECT * FROM P_QTSelectGoods(?, ?)"),
                           {text, 0});
}
