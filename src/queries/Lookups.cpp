/*
 * Builds the SQL behind the bill list and the look-up screens. A builder starts a LookupQuery from
 * a fixed SELECT, adds its conditions with bound values and returns it for the caller to run. The
 * helpers at the top hide what differs between the server and the local engine, so the builders
 * read the same for both. ArchivedMonthsHint is the exception: it reads the database itself and
 * returns a finished sentence.
 */
#include "Lookups.h"

#include "data/Dialect.h"

namespace {

// Adds "expr contains text" unless text is empty.
void addContains(LookupQuery& query, const QSqlDatabase& db, const QString& expr, const QString& text) {
    // Even a pattern that matches everything drops rows whose column is null, such as bills
    // without a guide after a LEFT JOIN. An empty field must therefore add no condition.
    if (!text.isEmpty())
        query.addCondition(ContainsCondition(db, expr), {ContainsPattern(text)});
}

// The local trigram index needs three characters of text; shorter ones are matched by a scan.
bool servedByTrigrams(const QString& text) {
    // Counts code points, not UTF-16 units: a character stored as a surrogate pair counts once, as
    // it does for the index. "ab" gives 2 and is scanned, "abc" gives 3 and uses the index.
    return text.toUcs4().size() >= 3;
}

// The three goods texts. On the server the trigram indexes serve ILIKE itself; locally the texts
// long enough go to the goods' trigram index (the same LIKE, answered by the index), the rest are
// matched on the goods row.
void addGoodsTexts(LookupQuery& query, const QSqlDatabase& db, const GoodsFilter& filter) {
    const QList<std::pair<QString, QString>> fields{
        {QStringLiteral("GoodsCode"), filter.goodsCode},
        {QStringLiteral("BarCode"), filter.barCode},
        {QStringLiteral("GoodsName"), filter.goodsName},
    };
    if (Dialect::Of(db).isServer()) {
        for (const auto& [column, text] : fields)
            addContains(query, db, QStringLiteral("g.") + column, text);
        return;
    }
    QStringList indexed;
    QVariantList patterns;
    // With code "ab" and name "milk", the code becomes a condition on g.GoodsCode while the name
    // goes into the index subquery. Each placeholder and its pattern are appended together, so
    // their order stays matched.
    for (const auto& [column, text] : fields) {
        if (text.isEmpty())
            continue;
        if (servedByTrigrams(text)) {
            indexed.append(QStringLiteral("%1 LIKE ?").arg(column));
            patterns.append(ContainsPattern(text));
        } else {
            addContains(query, db, QStringLiteral("g.") + column, text);
        }
    }
    // The indexed texts share one subquery, joined by AND like the separate conditions. Without
    // the check an empty list would leave a bare WHERE, which is a syntax error. The lookup relies
    // on JBGoodsSearch using the same rowid as the goods row.
    if (!indexed.isEmpty())
        query.addCondition(QStringLiteral("g.rowid IN (SELECT rowid FROM JBGoodsSearch WHERE %1)")
                               .arg(indexed.join(QStringLiteral(" AND "))),
                           patterns);
}

// A date or quantity that is there: not null, not empty; a quantity also not 0.
QString datePresent(const QSqlDatabase& db, const QString& column) {
    // A server timestamp cannot be compared with an empty text, so null is the one absent state
    // there. The local text column can hold either, hence the COALESCE below.
    if (Dialect::Of(db).isServer())
        return QStringLiteral("%1 IS NOT NULL").arg(column);
    return QStringLiteral("COALESCE(%1, '') <> ''").arg(column);
}

QString quantityPresent(const QString& column) {
    return QStringLiteral("COALESCE(%1, 0) <> 0").arg(column);
}

// Year-first, zero-padded text sorts in date order, which the range on OrderDate needs. For a last
// day of 31 March the open end becomes 1 April, so a bill from 23:59 on the 31st is still
// included.
QString dayText(const QDate& day) {
    return day.toString(Qt::ISODate);
}

} // namespace

// The LEFT JOINs keep bills whose cashier or guide has no matching record; the names are then
// null. Qty is null, not 0, for a bill without lines.
LookupQuery BillListQuery(const QSqlDatabase& db, const QString& shopNo, const BillListFilter& filter) {
    // The quantity is summed per listed bill through the lines' key, never over all lines.
    LookupQuery query(db,
                      QStringLiteral("SELECT a.*, c.CashierName, e.EmployeeName, "
                                     "(SELECT SUM(d.Quantity) FROM QTSaleOrderDetail d "
                                     "WHERE d.OrderNo = a.OrderNo) AS Qty "
                                     "FROM QTSaleOrder a "
                                     "LEFT JOIN QTCashier c ON c.CashierNo = a.CashierNo "
                                     "LEFT JOIN JBEmployee e ON e.EmployeeNo = a.EmployeeNo"),
                      {QStringLiteral("OrderDate"), QStringLiteral("OrderNo")});
    query.addCondition(QStringLiteral("a.ShopNo = ?"), {shopNo});
    // Whole days as a range: from the first day's start to the start of the day after the last.
    // Dates compare as the ISO text the local engine stores and as timestamps on the server.
    query.addCondition(QStringLiteral("a.OrderDate >= ? AND a.OrderDate < ?"),
                       {dayText(filter.beginDate), dayText(filter.endDate.addDays(1))});
    addContains(query, db, QStringLiteral("a.OrderNo"), filter.orderNo);
    // Once a name is typed, bills without that name drop out, because null matches no pattern.
    addContains(query, db, QStringLiteral("c.CashierName"), filter.cashierName);
    addContains(query, db, QStringLiteral("e.EmployeeName"), filter.employeeName);
    return query;
}

QString ArchivedMonthsHint(const QSqlDatabase& db, const QDate& beginDate, const QDate& endDate) {
    // The order matters: to_regclass exists only on the server, so the dialect is tested first. It
    // yields null for a table that does not exist instead of raising an error, so a book without
    // archived months gives no hint.
    if (!Dialect::Of(db).isServer() ||
        RecordSet::Open(db, QStringLiteral("SELECT to_regclass('qtarchivedmonth')")).value(0, 0).isNull())
        return {};
    // Months compare as text, both ends included. A range from 20 January to 3 March asks for 01
    // to 03, so a month touched by a single day is named too.
    const QString format = QStringLiteral("yyyy-MM");
    const RecordSet months = RecordSet::Open(
        db,
        QStringLiteral("SELECT Month FROM QTArchivedMonth WHERE Month >= ? AND Month <= ? ORDER BY Month"),
        {beginDate.toString(format), endDate.toString(format)});
    if (months.isEmpty())
        return {};
    QStringList names;
    for (int i = 0; i < months.rowCount(); ++i)
        names << months.value(i, 0).toString();
    return QStringLiteral("The bills of %1 were moved to the archive and are not in this list. Head "
                          "office can bring them back.")
        .arg(names.join(QStringLiteral(", ")));
}

LookupQuery BillLinesQuery(const QSqlDatabase& db, const QString& orderNo) {
    LookupQuery query(db,
                      QStringLiteral("SELECT a.*, g.GoodsCode, g.BarCode, g.GoodsName, g.Model, g.BaseUnit "
                                     "FROM QTSaleOrderDetail a LEFT JOIN JBGoods g ON g.GoodsNo = a.GoodsNo"),
                      {QStringLiteral("SerialNo")});
    query.addCondition(QStringLiteral("a.OrderNo = ?"), {orderNo});
    return query;
}

LookupQuery GoodsQuery(const QSqlDatabase& db, const GoodsFilter& filter) {
    LookupQuery query(
        db,
        QStringLiteral("SELECT g.GoodsNo, g.GoodsCode, g.BarCode, g.GoodsName, g.Model, g.BaseUnit, "
                       "g.ProduceArea, g.ProduceName, g.MinSPrice, g.SRefPrice, g.MemberPrice "
                       "FROM JBGoods g"),
        {QStringLiteral("GoodsNo")});
    addGoodsTexts(query, db, filter);
    return query;
}

LookupQuery CardsQuery(const QSqlDatabase& db, const CardFilter& filter) {
    // The columns the screen shows; the card's password stays where it is.
    LookupQuery query(
        db,
        QStringLiteral("SELECT CardNo, CardsCode, HolderNAme, CardType, SalesType, Sex, BirhtDate, "
                       "Telephone, Address, SendDate, SendOperator, Amount, TotalSaleAmount, "
                       "PointTotal FROM QTCards"),
        {QStringLiteral("CardNo")});
    addContains(query, db, QStringLiteral("CardsCode"), filter.cardsCode);
    addContains(query, db, QStringLiteral("HolderNAme"), filter.holderName);
    // The exact match is added even for an empty type, whereas the contained match then adds
    // nothing.
    if (filter.exactType)
        query.addCondition(QStringLiteral("CardType = ?"), {filter.cardType});
    else
        addContains(query, db, QStringLiteral("CardType"), filter.cardType);
    return query;
}

LookupQuery PromotionGoodsQuery(const QSqlDatabase& db, const GoodsFilter& filter, PromotionKind kind) {
    LookupQuery query(
        db,
        QStringLiteral("SELECT g.GoodsNo, g.GoodsCode, g.BarCode, g.GoodsName, g.Model, g.BaseUnit, "
                       "g.SRefPrice, g.SalesPrice, g.SBeginDate, g.SEndDate, g.SalesQty, "
                       "g.FinishSaleQty FROM JBGoods g"),
        {QStringLiteral("GoodsNo")});
    addGoodsTexts(query, db, filter);
    query.addCondition(QStringLiteral("g.SalesType = ?"), {static_cast<int>(kind)});
    // ByTime needs both dates, ByQty needs a quantity, and ByTimeAndQty passes both tests and
    // needs all three. Only presence is checked: a promotion whose period is over or whose
    // quantity is sold out is still listed.
    if (kind != PromotionKind::ByQty)
        query.addCondition(datePresent(db, QStringLiteral("g.SBeginDate")) + QStringLiteral(" AND ") +
                           datePresent(db, QStringLiteral("g.SEndDate")));
    if (kind != PromotionKind::ByTime)
        query.addCondition(quantityPresent(QStringLiteral("g.SalesQty")));
    return query;
}

LookupQuery CurrentStockQuery(const QSqlDatabase& db, const QString& storeNo, const QString& goodsCode,
                              const QString& goodsName) {
    LookupQuery query(db,
                      QStringLiteral("SELECT a.*, g.GoodsCode, g.GoodsName, g.BaseUnit, g.Model, s.StoreName "
                                     "FROM CKCurrStore a LEFT JOIN JBGoods g ON g.GoodsNo = a.GoodsNo "
                                     "LEFT JOIN JBStore s ON s.StoreNo = a.StoreNo"),
                      {QStringLiteral("GoodsNo")});
    query.addCondition(QStringLiteral("a.StoreNo = ?"), {storeNo});
    // Negative stock stays in the list, since only 0 and null are left out.
    query.addCondition(quantityPresent(QStringLiteral("a.Quantity")));
    addContains(query, db, QStringLiteral("g.GoodsCode"), goodsCode);
    addContains(query, db, QStringLiteral("g.GoodsName"), goodsName);
    return query;
}
