#pragma once

#include "data/RecordSet.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <array>

struct TerminalContext;

// The goods search of the off-net sale on the local database: five searches in order (main bar
// code, affiliated bar code, code, name, substring), the first that finds anything wins, stopped
// goods are never found. Every row carries the columns of a goods lookup hit, UnitRate included.
// The statements are prepared once per connection and reused.
class LocalGoodsFinder {
  public:
    explicit LocalGoodsFinder(const QSqlDatabase& local);
    RecordSet find(const QString& text);

  private:
    QSqlQuery& prepared(int search);
    QSqlDatabase db;
    std::array<QSqlQuery, 6> queries;
    std::array<bool, 6> ready{};
};

// Off-net lookup on conClient.
RecordSet FindGoods(TerminalContext& ctx, const QString& text);
// Linked-net lookup: the server's P_QTSelectGoods with SelectType 0.
RecordSet SelectGoodsOnServer(TerminalContext& ctx, const QString& text);
