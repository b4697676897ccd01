#pragma once

#include "data/LookupQuery.h"

#include <QDate>
#include <QString>

// The queries of the bill list and the look-up screens, with their filters. Every typed text is a
// bound value; an empty field adds nothing.

struct BillListFilter {
    QDate beginDate, endDate; // both days included
    QString orderNo, cashierName, employeeName;
};
// This shop's bills of the day range: the bill's columns with the cashier's and the guide's name
// and the quantity of its lines (Qty). The days are a range on OrderDate, served by its index.
LookupQuery BillListQuery(const QSqlDatabase& db, const QString& shopNo, const BillListFilter& filter);
// What the bill list says when its days reach into months whose bills were moved to an archive
// book (the account book records them); empty when they do not, and on a till's own file.
QString ArchivedMonthsHint(const QSqlDatabase& db, const QDate& beginDate, const QDate& endDate);
// One bill's lines with their goods' code, bar code, name, model and unit.
LookupQuery BillLinesQuery(const QSqlDatabase& db, const QString& orderNo);

struct GoodsFilter {
    QString goodsCode, barCode, goodsName;
};
LookupQuery GoodsQuery(const QSqlDatabase& db, const GoodsFilter& filter);

// The card kinds as the card screens store them in CardType.
inline const QString CommonCardType = QStringLiteral("Common card");
inline const QString SavingCardType = QStringLiteral("Saving card");
struct CardFilter {
    QString cardsCode, holderName;
    QString cardType;       // CommonCardType or SavingCardType
    bool exactType = false; // the first list matches the type exactly, a search as contained text
};
LookupQuery CardsQuery(const QSqlDatabase& db, const CardFilter& filter);

// Promotion kinds as JBGoods.SalesType holds them.
enum class PromotionKind { ByTime = 1, ByQty = 2, ByTimeAndQty = 3 };
LookupQuery PromotionGoodsQuery(const QSqlDatabase& db, const GoodsFilter& filter, PromotionKind kind);

// The warehouse's goods with a stock other than 0 (server only).
LookupQuery CurrentStockQuery(const QSqlDatabase& db, const QString& storeNo, const QString& goodsCode,
                              const QString& goodsName);
