/*
 * Takes a new book through the whole setup of a chain and ends with a sale on a new till, calling
 * the tool's functions directly instead of starting the program. Owner rights are used to load the
 * sample and create the till login; from then on the terminal works with that login alone. Each
 * stage needs the one before it: the login needs its shop, the terminal its server settings, and
 * the sale a cashier who has logged in and taken over a shift.
 */
#include "Import.h"
#include "TillLogins.h"
#include "app/uMain.h"
#include "bill/SaveBill.h"
#include "config/IniFile.h"
#include "data/RecordSet.h"
#include "sale/SaleFixture.h"
#include "shift/Shift.h"
#include "support/Fixtures.h"
#include "support/ModalScript.h"

#include <QDir>

namespace {

using S = ModalScript;

} // namespace

// A chain set up by the README's steps: a new book, the sample's files loaded in order, a till
// login. A new till then chooses its shop, its cashier logs in, takes over and sells, on nothing but
// what the import brought.
TEST(ChainSetup, ANewTillSellsOnABookLoadedFromTheSample) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const ServerConnInfo owner = PgCluster::Info();
    const QString book = PgCluster::CreateBook("Chain", true);
    const QDir samples(QStringLiteral(TAVIX_SOURCE_DIR "/samples/chain"));
    // The files are taken by name, and their leading numbers give the order: rows that others
    // refer to, such as shops and goods types, must come first. The table's name is the part
    // between the first hyphen and the dot.
    for (const QString& name : samples.entryList({"*.csv"}, QDir::Files, QDir::Name))
        ASSERT_EQ(ImportCsv(owner, book, name.section('-', 1).section('.', 0, 0), samples.filePath(name)), 0)
            << name.toStdString();
    const QString login = PgCluster::UniqueName("chaintill").toLower();
    ASSERT_EQ(AddTillLogin(owner, book, "H001", login, "till secret"), 0);
    {
        TerminalFixture t(false, false);
        // The same server, but with the till's login, so a right missing from the till role would
        // show up below.
        ServerConnInfo till = owner;
        till.user = login;
        till.password = "till secret";
        ASSERT_EQ(SetServer(t.dir.path(), till), 0);
        t.prompter.answers = {Answer::Yes}; // the shop confirmation
        // The dialogs open inside IniMain, which does not return until they are closed, so their
        // handlers are set up beforehand. finished() then shows that none of the three was left
        // out.
        ModalScript script;
        script.on("TfrmLoginOptions", [](QWidget* d) { S::key(d, Qt::Key_F4); })
            .on("TfrmSelectShop", [](QWidget* d) { S::click(d, "suibtOk"); })
            .on("TfrmConnectToServer", [](QWidget* d) {
                S::type(d, "suiEdiCode", "001");
                S::type(d, "suidbPassWord", "harbour-1");
                S::key(d, Qt::Key_Return);
            });
        TfrmMain menu(*t.ctx);
        ASSERT_TRUE(menu.IniMain()) << t.prompter.texts().join("|").toStdString();
        EXPECT_TRUE(script.finished());
        TerminalContext& ctx = *t.ctx;
        ASSERT_EQ(ctx.Mode, WorkMode::LinkedNet);
        EXPECT_EQ(ctx.TerminalShop.ShopNo, "H001");
        EXPECT_EQ(ctx.TerminalShop.StoreName, "Harbour Warehouse");
        EXPECT_EQ(ctx.LoginCashier.CashierNo, "C0001");
        EXPECT_EQ(ctx.LoginCashier.CashierName, "Aldo Wren");
        EXPECT_TRUE(t.prompter.shown.first().text.startsWith("You are choosing the shop[Harbour Shop]"));
        // The download after the login brought the imported rows into the till's own copy.
        EXPECT_EQ(RecordSet::Open(ctx.dm.conClient(), "SELECT COUNT(*) FROM JBGoods").value(0, 0).toInt(), 4);
        EXPECT_EQ(
            RecordSet::Open(ctx.dm.conClient(), "SELECT COUNT(*) FROM QTCashierRight").value(0, 0).toInt(),
            40);

        ASSERT_TRUE(TakeOverShift(ctx, 100));
        SaleBill bill;
        OpenSaleBill(ctx, bill);
        ASSERT_TRUE(SetdtsMainValue(ctx, bill));
        ScriptedChooser chooser;
        int serialNo = 1;
        ScanGoods(ctx, "6970000000028", serialNo, bill, 100, 0, 1, chooser); // oolong, on promotion
        ScanGoods(ctx, "6970000000103", serialNo, bill, 100, 0, 2, chooser); // water, its second bar code
        CalcBillTotals(ctx, bill);
        // The tender is the exact total: one oolong at its promotion price of 3.50 and two waters
        // at 2.50 make 8.50. The stored Amount is checked against the same sum.
        SetTenders(ctx, bill, {8.5, 0, {}, 0, {}, 0});
        ASSERT_TRUE(SavePosBill(ctx, bill.dtsMain, bill.dtsDetail, true))
            << t.prompter.texts().join("|").toStdString();
        const QString orderNo = bill.dtsMain.value(0, "OrderNo").toString();
        // The bill is read from the server and not from the till's own copy, which shows that it
        // reached the book under the shop, warehouse and cashier of this login.
        const RecordSet stored = RecordSet::Open(
            ctx.dm.conServer(),
            "SELECT ShopNo, StoreNo, CashierNo, Amount FROM QTSaleOrder WHERE OrderNo = ?", {orderNo});
        ASSERT_EQ(stored.rowCount(), 1);
        EXPECT_EQ(stored.value(0, "ShopNo").toString(), "H001");
        EXPECT_EQ(stored.value(0, "StoreNo").toString(), "W01");
        EXPECT_EQ(stored.value(0, "CashierNo").toString(), "C0001");
        EXPECT_DOUBLE_EQ(stored.value(0, "Amount").toDouble(), 3.5 + 2 * 2.5);
        const RecordSet lines = RecordSet::Open(
            ctx.dm.conServer(),
            "SELECT GoodsNo, PriceFlag FROM QTSaleOrderDetail WHERE OrderNo = ? ORDER BY SerialNo",
            {orderNo});
        ASSERT_EQ(lines.rowCount(), 2);
        EXPECT_EQ(lines.value(0, "GoodsNo").toString(), "G0002");
        EXPECT_EQ(lines.value(0, "PriceFlag").toInt(), 1);
        // The second bar code of the water must lead to its goods number G0001, not to goods of
        // its own.
        EXPECT_EQ(lines.value(1, "GoodsNo").toString(), "G0001");
    }
    PgCluster::DropDatabase(book);
}
