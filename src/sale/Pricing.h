#pragma once

#include "GoodsPricing.h"

#include <QString>
#include <optional>

struct TerminalContext;
struct SaleBill;
class RecordSet;

// One goods lookup hit.
struct GoodsRow {
    QString ReturnType, GoodsNo, BarCode, GoodsCode, GoodsName, ProduceArea, ProduceName, Model, BaseUnit;
    double MinSPrice = 0, SRefPrice = 0, CostPrice = 0, MemberPrice = 0;
    int StoreFlag = 0, DiscountFlag = 0;
    double UnitRate = 1;
    // Linked-net, the pricing columns of the goods as the search read them with the hit.
    std::optional<GoodsPricing> pricing;
    static GoodsRow FromRecord(const RecordSet& rows, int row);
};

// Price flags of a bill line.
enum PriceFlag { NormalPrice = 0, PromotionPrice = 1, MemberPriceFlag = 2, NonDiscountGoods = 3 };

// Adds a line for the goods or merges the scan into the current line.
void AppendSaleLine(TerminalContext& ctx, SaleBill& bill, const GoodsRow& goods, double quantity,
                    double price, double discount, int& serialNo);
// The price per base unit without a typed price: promotion, member price or the unit's price.
// Off-net the pricing columns are read from the local goods record (a promotion is booked on it);
// linked-net they are those the goods came with (GoodsRow::pricing), and the book books a
// promotion from the saved bill. 0 when there are none.
double GetSalePrice(TerminalContext& ctx, const QString& goodsNo, SaleBill& bill, int& priceFlag,
                    double quantity, const GoodsRow& goods);
// The sum of a numeric field over the lines of one goods; leaves the cursor on the last line.
double SumLineField(const QString& goodsNo, const QString& field, RecordSet& lines);
// A whole-bill discount: every line gets the rate (non-discount lines refuse it).
void ApplyBillDiscount(SaleBill& bill, double rate);
