/*
 * Fills a database with a small made-up shop whose rows cover many different cases: running,
 * coming and sold-down promotions, stopped goods, expired and blocked cards, vouchers not yet
 * valid. The load functions build rows as column and value pairs and pass them to insertRow, which
 * writes one row per call. Dates are counted from the day of loading, so the cases hold whenever
 * the data is loaded. LoadDemoServerData names a store and goods that LoadDemoMasterData writes,
 * so the two belong in the same book.
 */
#include "DemoData.h"

#include "data/PasswordHash.h"
#include "data/Sql.h"

#include <QDateTime>
#include <QStringList>
#include <utility>

namespace {

using Row = std::initializer_list<std::pair<const char*, QVariant>>;

// Builds the statement from the pairs: two pairs give INSERT INTO T(A,B) VALUES(?,?). The values
// are bound, but the table and column names go into the SQL as they stand, so they must be
// literals of this code. Both loops walk the row in the same order, which keeps each value under
// its own column.
void insertRow(const QSqlDatabase& db, const char* table, Row row) {
    QStringList columns, marks;
    for (const auto& [column, value] : row) {
        columns << QLatin1String(column);
        marks << QStringLiteral("?");
    }
    QVariantList values;
    for (const auto& entry : row)
        values << entry.second;
    ExecOrThrow(db,
                QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                    .arg(QLatin1String(table), columns.join(','), marks.join(',')),
                values);
}

// Midnight at the start of the day; negative numbers count back, so -30 is thirty days ago.
QDateTime daysFromToday(int days) {
    return QDateTime(QDate::currentDate().addDays(days), QTime(0, 0));
}
// The last second of the day, so that a period ending on this date includes the whole day;
// endOfDay(-1) is already past when the data is loaded.
QDateTime endOfDay(int days) {
    return QDateTime(QDate::currentDate().addDays(days), QTime(23, 59, 59));
}

// The stores come first because each shop names its store. S001 and ST01 are also the constants of
// DemoShop, so a change here has to be made there as well. Only S001 gets a till; S002 has none.
void loadShops(const QSqlDatabase& db) {
    insertRow(
        db, "JBStore",
        {{"StoreNo", "ST01"}, {"StoreCode", "01"}, {"StoreName", "Riverside Warehouse"}, {"DownlogNo", 1}});
    insertRow(
        db, "JBStore",
        {{"StoreNo", "ST02"}, {"StoreCode", "02"}, {"StoreName", "Hillside Warehouse"}, {"DownlogNo", 2}});
    insertRow(db, "QTShop",
              {{"ShopNo", "S001"},
               {"ShopCode", "012"},
               {"ShopName", "Riverside Shop"},
               {"StoreNo", "ST01"},
               {"IsRegist", 0},
               {"DownlogNo", 1}});
    insertRow(db, "QTShop",
              {{"ShopNo", "S002"},
               {"ShopCode", "013"},
               {"ShopName", "Hillside Shop"},
               {"StoreNo", "ST02"},
               {"IsRegist", 0},
               {"DownlogNo", 2}});
    insertRow(db, "QTShopTem",
              {{"ShopTemNo", "T001"}, {"ShopNo", "S001"}, {"TemName", "Till 1"}, {"DownlogNo", 1}});
}

void loadStaff(const QSqlDatabase& db) {
    // One list entry yields a QTCashier row and one QTCashierRight row per entry of `rights`.
    struct Cashier {
        const char *no, *code, *name, *shop, *password;
        QList<int> rights;
    };
    // The full set is the numbers 1 to 17; a cashier with `allRights` therefore gets seventeen
    // right rows.
    QList<int> allRights;
    for (int right = 1; right <= 17; ++right)
        allRights << right;
    // The second cashier holds just rights 1 to 3, to show a till with limited rights, and the
    // third belongs to the other shop. The passwords are plain text here and are hashed when the
    // row is written.
    const QList<Cashier> cashiers{
        {"1111000001", "001", "Solvad", "S001", "123", allRights},
        {"1111000002", "002", "Brenna", "S001", "456", {1, 2, 3}},
        {"1111000003", "003", "Orrin", "S002", "789", allRights},
    };
    // DownlogNo counts up from 1 within the table, so every cashier has a number of its own.
    int stamp = 1;
    for (const Cashier& c : cashiers) {
        insertRow(db, "QTCashier",
                  {{"CashierNo", c.no},
                   {"CashierCode", c.code},
                   {"CashierName", c.name},
                   {"ShopNo", c.shop},
                   {"Password", HashPassword(QLatin1String(c.password))},
                   {"DownlogNo", stamp++}});
        for (int right : c.rights)
            insertRow(db, "QTCashierRight", {{"CashierNo", c.no}, {"RightID", right}});
    }
    // Four employees for the combinations of two flags: two with Stopflag 0 and QTEmployeeFlag 1,
    // one with Stopflag 1, and one with QTEmployeeFlag 0.
    insertRow(db, "JBEmployee",
              {{"EmployeeNo", "E001"},
               {"EmployeeCode", "101"},
               {"EmployeeName", "Marit"},
               {"Stopflag", 0},
               {"QTEmployeeFlag", 1},
               {"DownlogNo", 1}});
    insertRow(db, "JBEmployee",
              {{"EmployeeNo", "E002"},
               {"EmployeeCode", "102"},
               {"EmployeeName", "Tobin"},
               {"Stopflag", 0},
               {"QTEmployeeFlag", 1},
               {"DownlogNo", 2}});
    insertRow(db, "JBEmployee",
              {{"EmployeeNo", "E003"},
               {"EmployeeCode", "103"},
               {"EmployeeName", "Ilsa (left)"},
               {"Stopflag", 1},
               {"QTEmployeeFlag", 1},
               {"DownlogNo", 3}});
    insertRow(db, "JBEmployee",
              {{"EmployeeNo", "E004"},
               {"EmployeeCode", "104"},
               {"EmployeeName", "Warehouse Clerk"},
               {"Stopflag", 0},
               {"QTEmployeeFlag", 0},
               {"DownlogNo", 4}});
}

// Filled by position in loadGoods, so the order of the fields is part of the data: a field put in
// the middle would shift the values of the longer entries without an error. New fields belong at
// the end with a default, which lets short entries stop after `member`.
struct Goods {
    const char *no, *code, *barCode, *name, *unit;
    double price, member;
    int discountFlag = 0, stopFlag = 0, salesType = 0;
    double salesPrice = 0, salesQty = 0, finished = 0;
    QDateTime begin = {}, end = {};
    double smallQty = 0, smallPrice = 0, smallMember = 0, bigQty = 0, bigPrice = 0, bigMember = 0;
};

// Derives the lowest price and the cost from the selling price: 5.00 gives a MinSPrice of 4.00 and
// a CostPrice of 3.50. Every article gets the goods type T01, so T02 stays without goods. The name
// and unit are decoded as UTF-8 because some of them are Chinese.
void insertGoods(const QSqlDatabase& db, const Goods& g, int stamp) {
    insertRow(db, "JBGoods",
              {{"GoodsNo", g.no},
               {"GoodsCode", g.code},
               {"BarCode", g.barCode},
               {"GoodsName", QString::fromUtf8(g.name)},
               {"GoodsTypeNo", "T01"},
               {"ProduceArea", "Riverside"},
               {"ProduceName", "Demo Foods"},
               {"Model", ""},
               {"BaseUnit", QString::fromUtf8(g.unit)},
               {"MinSPrice", g.price * 0.8},
               {"SRefPrice", g.price},
               {"CostPrice", g.price * 0.7},
               {"MemberPrice", g.member},
               {"StoreFlag", 1},
               {"DiscountFlag", g.discountFlag},
               {"StopFlag", g.stopFlag},
               {"SUSRefPrice", g.smallPrice},
               {"SUMemberPrice", g.smallMember},
               {"BUSRefPrice", g.bigPrice},
               {"BMemberPrice", g.bigMember},
               {"SmallUnitQty", g.smallQty},
               {"BigUnitQty", g.bigQty},
               {"SalesType", g.salesType},
               {"SBeginDate", g.begin},
               {"SEndDate", g.end},
               {"SalesPrice", g.salesPrice},
               {"SalesQty", g.salesQty},
               {"FinishSaleQty", g.finished},
               {"DownlogNo", stamp}});
}

void loadGoods(const QSqlDatabase& db) {
    insertRow(db, "JBGoodsType",
              {{"GoodsTypeNo", "T01"}, {"GoodsTypeCode", "01"}, {"GoodsTypeName", "Groceries"}});
    insertRow(db, "JBGoodsType",
              {{"GoodsTypeNo", "T02"}, {"GoodsTypeCode", "02"}, {"GoodsTypeName", "Fresh food"}});
    // A period around today, for promotions that must be running on the day of loading and for a
    // year after it.
    const QDateTime monthAgo = daysFromToday(-30), nextYear = endOfDay(365);
    // G0003, G0004 and G0005 have SalesType 1, 2 and 3; G0004 has no dates but stands at 7
    // finished of a SalesQty of 10. G0015 is of type 1 like G0003 but starts ten days from now.
    // G0007 has a big unit of 12 at 33.00, where twelve single cans cost 36.00; G0008 has a small
    // unit with quantity 5 at 5.40, where a fifth of the bag price is 5.20. The goods sold by kg
    // carry their code inside the bar code: 12345 in 2112345000001. G0011 is stopped.
    QList<Goods> goods{
        {"G0001", "10001", "6901234567892", "Spring Water 550ml", "bottle", 2.00, 1.80},
        {"G0002", "10002", "6901234567908", "Infant Formula 900g", "tin", 198.00, 190.00, 1},
        {"G0003", "10003", "6901234567915", "Green Tea 500ml", "bottle", 4.50, 4.20, 0, 0, 1, 3.50, 0, 0,
         monthAgo, nextYear},
        {"G0004", "10004", "6901234567922", "Oat Biscuits 200g", "pack", 8.00, 7.50, 0, 0, 2, 5.00, 10, 7},
        {"G0005", "10005", "6901234567939", "Orange Juice 1L", "carton", 12.00, 11.00, 0, 0, 3, 9.90, 50, 0,
         monthAgo, nextYear},
        {"G0006", "10006", "6901234567946", "Olive Oil 750ml", "bottle", 56.00, 49.00},
        {"G0007", "10007", "6901234567953", "Cola 330ml", "can", 3.00, 2.80, 0, 0, 0, 0, 0, 0, {}, {}, 0, 0,
         0,       12,      33.00,           31.00},
        {"G0008",
         "10008",
         "6901234567960",
         "Rice 5kg",
         "bag",
         26.00,
         25.00,
         0,
         0,
         0,
         0,
         0,
         0,
         {},
         {},
         5,
         5.40,
         5.20},
        {"G0009", "12345", "2112345000001", "Pork Loin", "kg", 5.00, 4.80},
        {"G0010", "23456", "2123456000008", "Beef Brisket", "kg", 38.00, 36.00},
        {"G0011", "10011", "6909999999990", "Discontinued Tea", "box", 15.00, 14.00, 0, 1},
        {"G0012", "10012", "6921168509256", "可口可乐 330ml", "罐", 3.50, 3.20},
        {"G0013", "10013", "6920202888883", "康师傅 红烧牛肉面", "包", 4.50, 4.00},
        {"G0014", "10014", "6901234567977", "Sparkling Water 550ml", "bottle", 3.00, 2.70},
        {"G0015", "10015", "6901234567984", "Summer Sale Chocolate", "bar", 10.00, 9.00, 0, 0, 1, 6.00, 0, 0,
         daysFromToday(10), endOfDay(40)},
    };
    int stamp = 1;
    for (const Goods& g : goods)
        insertGoods(db, g, stamp++);
    // Second bar codes of goods that have one already. UnitType 2 stands on G0007, which has big
    // unit prices, and UnitType 1 on G0008, which has small unit prices; G0001 has neither and
    // gets 0. Keep the type in step with the unit prices in the list above.
    insertRow(db, "JBGoodsBarCode", {{"GoodsNo", "G0001"}, {"BarCode", "6901234500001"}, {"UnitType", 0}});
    insertRow(db, "JBGoodsBarCode", {{"GoodsNo", "G0007"}, {"BarCode", "6901234500124"}, {"UnitType", 2}});
    insertRow(db, "JBGoodsBarCode", {{"GoodsNo", "G0008"}, {"BarCode", "6901234500018"}, {"UnitType", 1}});
}

void loadCards(const QSqlDatabase& db) {
    struct Card {
        const char *no, *code, *holder, *phone, *type, *salesType;
        double discount, amount, points;
        QString password;
        int stop;
        QDateTime validUntil;
    };
    // Hashed once, outside the list, because a single card uses it; the others have no password.
    const QString pin = HashPassword(QStringLiteral("123"));
    // Saving cards hold an amount and common cards have 0. Between them the cards cover all three
    // sales types used here, with and without a password and with and without a date. The fifth
    // card's date ended yesterday and the sixth has its stop flag set, so these two are the ones
    // to try a refusal with. As with Goods, the values are matched to the fields by position.
    const QList<Card> cards{
        {"000001",
         "80000001",
         "Aldo Finch",
         "5550001",
         "Common card",
         "Consume at member price",
         100,
         0,
         120,
         {},
         0,
         {}},
        {"000002", "80000002", "Bea Lund", "5550002", "Saving card", "User-define discount", 95, 500, 40, pin,
         0, endOfDay(365)},
        {"000003",
         "80000003",
         "Cai Wen",
         "5550003",
         "Saving card",
         "Consume at member price",
         100,
         100,
         0,
         {},
         0,
         {}},
        {"000004",
         "80000004",
         "Dora Pike",
         "5550004",
         "Common card",
         "Total consumption discount",
         100,
         0,
         350,
         {},
         0,
         endOfDay(90)},
        {"000005",
         "80000005",
         "Emil Haas",
         "5550005",
         "Common card",
         "User-define discount",
         90,
         0,
         10,
         {},
         0,
         endOfDay(-1)},
        {"000006",
         "80000006",
         "Fenna Roos",
         "5550006",
         "Saving card",
         "User-define discount",
         90,
         80,
         0,
         {},
         1,
         {}},
    };
    int stamp = 1;
    // A card without a date is bound as a null of the date type, not as an invalid QDateTime. Both
    // arms of each conditional are wrapped in QVariant because the operator needs one common type.
    for (const Card& c : cards)
        insertRow(db, "QTCards",
                  {{"CardNo", c.no},
                   {"CardsCode", c.code},
                   {"HolderNAme", c.holder},
                   {"Telephone", c.phone},
                   {"CardType", c.type},
                   {"SalesType", c.salesType},
                   {"Discount", c.discount},
                   {"Amount", c.amount},
                   {"PointTotal", c.points},
                   {"TotalSaleAmount", 0.0},
                   {"TotalSaleCount", 0},
                   {"Password", c.password.isEmpty() ? QVariant(QString()) : QVariant(c.password)},
                   {"StopFlag", c.stop},
                   {"SendOperator", "Solvad"},
                   {"SendDate", daysFromToday(-100)},
                   {"BeginDate", c.validUntil.isValid() ? QVariant(c.validUntil)
                                                        : QVariant(QMetaType(QMetaType::QDateTime))},
                   {"DownLogNo", stamp++}});
    // The three bands follow on from each other in whole numbers, 0 to 299, 300 to 999 and 1000 to
    // 999999, and the Discount value falls from 98 to 95 to 90.
    insertRow(db, "QTCardDiscount",
              {{"IntegralNo", "01"}, {"DownAmount", 0.0}, {"UpAmount", 299.0}, {"Discount", 98.0}});
    insertRow(db, "QTCardDiscount",
              {{"IntegralNo", "02"}, {"DownAmount", 300.0}, {"UpAmount", 999.0}, {"Discount", 95.0}});
    insertRow(db, "QTCardDiscount",
              {{"IntegralNo", "03"}, {"DownAmount", 1000.0}, {"UpAmount", 999999.0}, {"Discount", 90.0}});
}

// The first two vouchers are valid from ten days ago and differ in amount and in IsBack. The third
// begins in twenty days, so on the day of loading it is not yet valid.
void loadVouchers(const QSqlDatabase& db) {
    insertRow(db, "QTVoucher",
              {{"VoucherNo", "V001"},
               {"VoucherCode", "VC100001"},
               {"Amount", 20.0},
               {"IsBack", 0},
               {"BeginDate", daysFromToday(-10)},
               {"EndDate", endOfDay(60)},
               {"DownLogNo", 1}});
    insertRow(db, "QTVoucher",
              {{"VoucherNo", "V002"},
               {"VoucherCode", "VC100002"},
               {"Amount", 50.0},
               {"IsBack", 1},
               {"BeginDate", daysFromToday(-10)},
               {"EndDate", endOfDay(60)},
               {"DownLogNo", 2}});
    insertRow(db, "QTVoucher",
              {{"VoucherNo", "V003"},
               {"VoucherCode", "VC100003"},
               {"Amount", 30.0},
               {"IsBack", 0},
               {"BeginDate", daysFromToday(20)},
               {"EndDate", endOfDay(80)},
               {"DownLogNo", 3}});
}

// A single row holds all settings. The switches are the texts "1" and "0", while AmountPoint and
// PerJFAmount are numbers. Header repeats the name of shop S001 from loadShops.
void loadSettings(const QSqlDatabase& db) {
    insertRow(db, "QTSysSet",
              {{"SysSetNo", "01"},
               {"AmountPoint", 2},
               {"PerJFAmount", 10.0},
               {"Voucher", "1"},
               {"SPNotDiscount", "1"},
               {"VIPNotDiscount", "0"},
               {"PrintDiscount", "1"},
               {"PrintCardNo", "1"},
               {"PrintOrderNo", "1"},
               {"PrintDisAmount", "1"},
               {"PrintPOSEmployee", "1"},
               {"Header", "Riverside Shop"},
               {"HeaderExplain", "Fresh every day"},
               {"Footer", "Thank you for shopping with us"},
               {"FooterExplain", "Keep your receipt for returns"},
               {"PrintContent", "Name+Qty+Price+Amount"}});
}

} // namespace

// One transaction around all the loaders, so an insert that throws does not leave half a shop
// behind. The inserts are plain and look for no earlier rows: a second load into the same database
// would either double the rows or fail on their keys.
void LoadDemoMasterData(QSqlDatabase db) {
    InTransaction(db, [&] {
        loadShops(db);
        loadStaff(db);
        loadGoods(db);
        loadCards(db);
        loadVouchers(db);
        loadSettings(db);
    });
}

void LoadDemoServerData(QSqlDatabase db) {
    InTransaction(db, [&] {
        insertRow(db, "JBUser", {{"UserNo", "U001"}, {"UserName", "Back office"}});
        // The notice names green tea and orange juice, which are G0003 and G0005, the two goods
        // whose promotion runs from a month ago. The notices have different dates, so a list
        // sorted by date has a fixed order.
        insertRow(db, "FZAffiche",
                  {{"AfficheNo", "A001"},
                   {"AfficheMan", "Head office"},
                   {"AfficheSubject", "Weekend promotion"},
                   {"AfficheContent", "Green tea and orange juice are on promotion this month."},
                   {"AfficheDate", daysFromToday(-2)}});
        insertRow(db, "FZAffiche",
                  {{"AfficheNo", "A002"},
                   {"AfficheMan", "Head office"},
                   {"AfficheSubject", "Stock count"},
                   {"AfficheContent", "Stock count on the last Sunday of the month after closing."},
                   {"AfficheDate", daysFromToday(-1)}});
        // Every article of loadGoods except the stopped G0011, which has no stock row. A new
        // article needs an entry here to have stock; only ST01 gets any.
        const char* goods[] = {"G0001", "G0002", "G0003", "G0004", "G0005", "G0006", "G0007",
                               "G0008", "G0009", "G0010", "G0012", "G0013", "G0014", "G0015"};
        // Each article gets a different quantity, so a mix-up of rows shows: 24 for G0001, 31 for
        // G0002 and so on, up to 115 for G0015.
        double quantity = 24;
        for (const char* g : goods) {
            insertRow(db, "CKCurrStore", {{"StoreNo", "ST01"}, {"GoodsNo", g}, {"Quantity", quantity}});
            quantity += 7;
        }
    });
}
