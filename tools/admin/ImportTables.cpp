/*
 * Holds the fixed list of tables and columns an import may fill, and turns one text field into the
 * value its column stores. Small helpers build the column descriptions, and the static list made
 * from them is only read afterwards. A caller finds a table with FindImportTable, a column with
 * ImportTableInfo::column, and hands that column with a field to ReadImportField. Required fields
 * and referenced rows are recorded in the columns but not checked here.
 */
#include "ImportTables.h"

#include "data/Money.h"
#include "data/TypedFigure.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

using K = ImportKind;

constexpr int codeWidth = 20, barCodeWidth = 32, nameWidth = 60, longWidth = 200;

ImportColumn text(const char* name, int width, bool required = false) {
    return {name, K::Text, width, required};
}
ImportColumn reference(const char* name, const char* table, const char* column, bool required = false) {
    return {name, K::Text, codeWidth, required, table, column};
}
// The bounds are set by member because refTable and refColumn stand before them in ImportColumn;
// both bounds are allowed values.
ImportColumn integer(const char* name, qint64 least, qint64 most, bool required = false) {
    ImportColumn c{name, K::Integer, 0, required};
    c.least = least;
    c.most = most;
    return c;
}
ImportColumn flag(const char* name) {
    return integer(name, 0, 1);
}
// Not for integers: without bounds least and most would both stay 0, and only 0 would pass.
ImportColumn figure(const char* name, ImportKind kind, bool required = false) {
    return {name, kind, 0, required};
}
ImportColumn opening(ImportColumn c) {
    c.openingOnly = true;
    return c;
}
// The width applies beside the choices, so a choice longer than nameWidth could never be accepted.
ImportColumn oneOf(const char* name, QStringList choices, bool required) {
    ImportColumn c{name, K::Text, nameWidth, required};
    c.choices = std::move(choices);
    return c;
}

} // namespace

// The pointer leads into this table's own list and is null for an unknown name; storeno finds
// StoreNo.
const ImportColumn* ImportTableInfo::column(const QString& wanted) const {
    for (const ImportColumn& c : columns)
        if (wanted.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Compares letter case too, so pass a name taken from an ImportColumn, not one as a file spells
// it.
bool ImportTableInfo::isKey(const char* name) const {
    for (const char* k : key)
        if (qstrcmp(k, name) == 0)
            return true;
    return false;
}

// Built on the first call and kept until the program ends, so pointers into it stay good. A table
// stands after those it refers to: JBStore before QTShop, QTShop before QTCashier, JBGoods before
// CKCurrStore.
const QList<ImportTableInfo>& ImportTables() {
    static const QList<ImportTableInfo> tables{
        {"JBStore",
         {"StoreNo"},
         {},
         {text("StoreNo", codeWidth, true), text("StoreCode", codeWidth),
          text("StoreName", nameWidth, true)}},
        {"QTShop",
         {"ShopNo"},
         {},
         {text("ShopNo", codeWidth, true), text("ShopCode", codeWidth, true),
          text("ShopName", nameWidth, true), reference("StoreNo", "JBStore", "StoreNo", true)}},
        {"QTShopTem",
         {"ShopTemNo"},
         {},
         {text("ShopTemNo", codeWidth, true), reference("ShopNo", "QTShop", "ShopNo", true),
          text("TemName", nameWidth)}},
        {"JBEmployee",
         {"EmployeeNo"},
         {},
         {text("EmployeeNo", codeWidth, true), text("EmployeeCode", codeWidth, true),
          text("EmployeeName", nameWidth, true), flag("Stopflag"), flag("QTEmployeeFlag")}},
        {"QTCashier",
         {"CashierNo"},
         {"ShopNo", "CashierCode"},
         {text("CashierNo", codeWidth, true),
          text("CashierCode", codeWidth, true),
          text("CashierName", nameWidth, true),
          reference("ShopNo", "QTShop", "ShopNo", true),
          {"Password", K::Password, nameWidth, true}}},
        {"QTCashierRight",
         {"CashierNo", "RightID"},
         {},
         {reference("CashierNo", "QTCashier", "CashierNo", true), integer("RightID", 1, 17, true)}},
        {"JBGoodsType",
         {"GoodsTypeNo"},
         {},
         {text("GoodsTypeNo", codeWidth, true), text("GoodsTypeCode", codeWidth),
          text("GoodsTypeName", nameWidth, true), text("ParentNo", codeWidth)}},
        {"JBGoods",
         {"GoodsNo"},
         {},
         {text("GoodsNo", codeWidth, true),
          text("GoodsCode", codeWidth, true),
          text("BarCode", barCodeWidth),
          text("GoodsName", nameWidth, true),
          reference("GoodsTypeNo", "JBGoodsType", "GoodsTypeNo"),
          text("ProduceArea", nameWidth),
          text("ProduceName", nameWidth),
          text("Model", nameWidth),
          text("BaseUnit", codeWidth),
          figure("MinSPrice", K::Money),
          figure("SRefPrice", K::Money, true),
          figure("CostPrice", K::Decimal),
          figure("MemberPrice", K::Money),
          integer("StoreFlag", -2147483647, 2147483647),
          flag("DiscountFlag"),
          flag("StopFlag"),
          figure("SUSRefPrice", K::Money),
          figure("SUMemberPrice", K::Money),
          figure("BUSRefPrice", K::Money),
          figure("BMemberPrice", K::Money),
          figure("SmallUnitQty", K::Decimal),
          figure("BigUnitQty", K::Decimal),
          integer("SalesType", 0, 3),
          figure("SBeginDate", K::Date),
          figure("SEndDate", K::Date),
          figure("SalesPrice", K::Money),
          figure("SalesQty", K::Decimal),
          figure("FinishSaleQty", K::Decimal)}},
        {"JBGoodsBarCode",
         {"BarCode"},
         {},
         {text("BarCode", barCodeWidth, true), reference("GoodsNo", "JBGoods", "GoodsNo", true),
          integer("UnitType", 0, 2, true)}},
        {"QTCards",
         {"CardsCode"},
         {},
         {text("CardsCode", codeWidth, true),
          text("HolderNAme", nameWidth),
          text("Sex", codeWidth),
          text("Telephone", codeWidth),
          text("PostNo", codeWidth),
          text("Address", longWidth),
          text("IDCardType", codeWidth),
          text("IDCardNo", codeWidth),
          text("SendOperator", nameWidth),
          figure("BirhtDate", K::Date),
          figure("SendDate", K::Date),
          figure("BeginDate", K::Date),
          oneOf("CardType", {QStringLiteral("Common card"), QStringLiteral("Saving card")}, true),
          oneOf("SalesType",
                {QStringLiteral("Consume at member price"), QStringLiteral("User-define discount"),
                 QStringLiteral("Total consumption discount")},
                true),
          figure("Discount", K::Decimal),
          opening(figure("Amount", K::Money)),
          opening(figure("TotalSaleAmount", K::Money)),
          opening(integer("TotalSaleCount", 0, 2147483647)),
          opening(figure("PointTotal", K::Decimal)),
          {"Password", K::Password, nameWidth},
          flag("StopFlag")}},
        {"QTCardDiscount",
         {"IntegralNo"},
         {},
         {text("IntegralNo", codeWidth, true), figure("DownAmount", K::Decimal, true),
          figure("UpAmount", K::Decimal, true), figure("Discount", K::Decimal, true)}},
        {"QTVoucher",
         {"VoucherNo"},
         {"VoucherCode"},
         {text("VoucherNo", codeWidth, true), text("VoucherCode", codeWidth, true),
          figure("Amount", K::Money, true), opening(flag("IsBack")), figure("BeginDate", K::Date, true),
          figure("EndDate", K::Date, true)}},
        {"CKCurrStore",
         {"StoreNo", "GoodsNo"},
         {},
         {reference("StoreNo", "JBStore", "StoreNo", true), reference("GoodsNo", "JBGoods", "GoodsNo", true),
          figure("Quantity", K::Decimal, true)}},
    };
    return tables;
}

const ImportTableInfo* FindImportTable(const QString& name) {
    for (const ImportTableInfo& t : ImportTables())
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Returns an empty text on success; value is written only then, so after a refusal it keeps what
// it held. requiredForNew is not looked at: an empty field is accepted here for every kind.
QString ReadImportField(const ImportColumn& column, const QString& field, QVariant& value) {
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    const QString trimmed = field.trimmed();
    if (column.kind == K::Text || column.kind == K::Password) {
        // Counted in code points, since QString's own size counts a character such as an emoji as
        // two. The field is measured untrimmed, so surrounding spaces use up width.
        const qsizetype length = field.toUcs4().size();
        if (column.width > 0 && length > column.width)
            return QStringLiteral("a text of %1 characters, longer than the %2 the column takes")
                .arg(length)
                .arg(column.width);
        // Choices match exactly, case and spaces included, but an empty field gets past them. Both
        // texts go into one arg call, so a %2 typed in the field is not taken for a placeholder.
        if (!column.choices.isEmpty() && !field.isEmpty() && !column.choices.contains(field))
            return QStringLiteral("\"%1\" is none of \"%2\"")
                .arg(field, column.choices.join(QStringLiteral("\", \"")));
        // Kept untrimmed, as spaces may belong to a password, which leaves here as typed and not
        // yet hashed.
        value = field;
        return QString();
    }
    // Blank means NULL, an invalid QVariant, and not 0, so a missing price differs from a price of
    // 0.
    if (trimmed.isEmpty()) {
        value = QVariant();
        return QString();
    }
    switch (column.kind) {
    case K::Integer: {
        bool ok = false;
        // ok stays false when the pattern fails and is also false when the digits overflow 64
        // bits, so 9223372036854775808 is refused as no whole number instead of wrapping.
        const qint64 number = wholeNumber.match(trimmed).hasMatch() ? trimmed.toLongLong(&ok) : 0;
        if (!ok)
            return QStringLiteral("\"%1\" is no whole number").arg(field);
        if (number < column.least || number > column.most)
            return QStringLiteral("%1 is not between %2 and %3")
                .arg(number)
                .arg(column.least)
                .arg(column.most);
        value = number;
        return QString();
    }
    case K::Decimal:
    case K::Money: {
        bool ok = false;
        const double number = decimal.match(trimmed).hasMatch() ? trimmed.toDouble(&ok) : 0;
        // The limit and the cents of every figure the program takes, typed or imported.
        if (!ok || !WithinFigureLimit(number))
            return QStringLiteral("\"%1\" is no figure (digits with a point, below %2)")
                .arg(field, GeneralNumber(FigureLimit));
        // Money is never rounded into place: 12.5 passes, while 12.345 differs from its rounding
        // to two places and is refused. Decimal columns such as CostPrice skip this test.
        if (column.kind == K::Money && RoundAmount(number, 2) != number)
            return QStringLiteral("%1 is not in whole cents").arg(field);
        value = number;
        return QString();
    }
    case K::Date: {
        // fromString wants the whole text to fit the format, so a field with a time fails the
        // short first format and goes on to the next. A date alone becomes midnight, and a day
        // that does not exist, like 2023-02-30, fits none.
        for (const char* format :
             {"yyyy-MM-dd", "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss"}) {
            const QDateTime moment = QDateTime::fromString(trimmed, QLatin1String(format));
            if (moment.isValid()) {
                value = moment;
                return QString();
            }
        }
        return QStringLiteral("\"%1\" is no date (yyyy-MM-dd, or yyyy-MM-dd hh:mm:ss)").arg(field);
    }
    // Text and Password have returned before the switch. A kind added to ImportKind needs its own
    // case, or its fields would be accepted with value left as it was.
    default:
        break;
    }
    return QString();
}
