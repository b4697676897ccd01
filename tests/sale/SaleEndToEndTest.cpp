// Whole sales through the sale screen and the payment dialogs, from the scan to the stored rows.

#include "SaleScreenFixture.h"
#include "config/IniFile.h"
#include "config/PasswordScrambler.h"
#include "devices/PoleDisplay.h"
#include "support/PtyPair.h"
#include "sync/Upload.h"
#include "sync/uDownloadOptions.h"

#include <QLineEdit>

using S = ModalScript;
using namespace DemoGoods;

namespace {

// Clears the field before typing, so a figure the dialog has put there is replaced and not added
// to. All the text goes to this one field, unlike the screen fixture's type(), which looks up the
// focus again for each character.
void typeInto(QWidget* d, const char* name, const QString& typed) {
    auto* field = S::child<QLineEdit>(d, name);
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, typed);
}

// Pays cash: the amount handed over, Enter to OK, Enter on OK.
ModalScript::Action payCash(const QString& handedOver) {
    // The amount is captured by value because the action runs later, when the payment dialog
    // opens, and payCash has returned by then.
    return [handedOver](QWidget* d) {
        typeInto(d, "suiEdtReciveAmount", handedOver);
        S::key(d, Qt::Key_Return);
        S::key(d, Qt::Key_Return);
    };
}

// The connection passed in decides which database is searched, so the same call can show that a
// bill is on the terminal and gone from the server, or the reverse. A bill that was not stored
// gives a set with no rows, which the tests check through rowCount().
RecordSet storedBill(const QSqlDatabase& db, const QString& orderNo) {
    return RecordSet::Open(db, "SELECT * FROM QTSaleOrder WHERE OrderNo = ?", {orderNo});
}

// COUNT(*) yields one row even when nothing matches, so reading value(0, 0) needs no check and an
// unknown order number gives 0.
int storedLines(const QSqlDatabase& db, const QString& orderNo) {
    return RecordSet::Open(db, "SELECT COUNT(*) FROM QTSaleOrderDetail WHERE OrderNo = ?", {orderNo})
        .value(0, 0)
        .toInt();
}

// The expected bytes are built with PoleDisplayMessages, so a comparison pins which amounts are
// sent and in what order. It does not pin the byte sequences of the display itself.
QByteArray poleBytes(int kind, double amount) {
    QByteArray bytes;
    for (const QByteArray& message : PoleDisplayMessages("LCD-DSP440", kind, amount))
        bytes += message;
    return bytes;
}

} // namespace

TEST(SaleEndToEnd, CashSaleIsStoredCountedAndShownOnThePoleDisplay) {
    // Declared before the fixture, so it is destroyed after it: the display's end of the pair
    // outlives the terminal that writes to it.
    PtyPair pty;
    ASSERT_TRUE(pty.reader.isOpen());
    SaleScreenFixture t;
    // The pair's display end takes the first of the four device entries, and the ini lines below
    // name Com1 as the screen's port.
    t.ctx->Settings.ComDevices = {pty.displayEnd, "", "", ""};
    for (const auto& [key, value] : QList<QPair<QString, QString>>{{"HaveScreen", "Y"},
                                                                   {"ScreenType", "LCD-DSP440"},
                                                                   {"ScreenPort", "Com1"},
                                                                   {"HaveCashBox", "N"},
                                                                   {"HavePrinter", "N"}})
        WriteIniValue(t.ctx->IniFilePath, "HardWareSet", key, value);
    // Runs after the device list and the HardWareSet lines are in place, since they describe the
    // display it has to set up.
    InitPoleDisplay(*t.ctx);
    const double shiftSalesBefore = 0;

    for (const QString& code : {Water, Oil, Sparkling})
        t.enter(code);
    // Read before F12: once the sale is stored, the label already carries the number of the next
    // bill.
    const QString orderNo = t.label("lblOrderNo");
    EXPECT_EQ(t.label("lblAmount"), "61.00");
    ModalScript script;
    // The action has to be registered before F12 is pressed, because the key press returns after
    // the payment dialog has been dealt with. The checks that follow rely on the sale being
    // finished by then.
    script.on("TfrmQTXSPay", payCash("100"));
    t.press(Qt::Key_F12);
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();

    const RecordSet bill = storedBill(t.ctx->dm.conClient(), orderNo);
    ASSERT_EQ(bill.rowCount(), 1);
    EXPECT_DOUBLE_EQ(bill.value(0, "RealAmount").toDouble(), 61);
    // The cash column holds what stays in the till, not what was handed over: 100 received less 39
    // change is 61.
    EXPECT_DOUBLE_EQ(bill.value(0, "CashAmount").toDouble(), 61);
    EXPECT_DOUBLE_EQ(bill.value(0, "BackAmount").toDouble(), 39);
    EXPECT_EQ(storedLines(t.ctx->dm.conClient(), orderNo), 3);
    const RecordSet shift = RecordSet::Open(
        t.ctx->dm.conClient(), "SELECT SaleAmount, CashAmount FROM QTOnOverOrder WHERE OrderNo = ?",
        {t.ctx->Shift.OnOverOrderNo});
    // The 500 the fixture passes to TakeOverShift appears in neither column; both hold just this
    // sale's 61.
    EXPECT_DOUBLE_EQ(shift.value(0, 0).toDouble(), shiftSalesBefore + 61);
    EXPECT_DOUBLE_EQ(shift.value(0, 1).toDouble(), 61);

    // The screen is on the next bill and shows the last one's figures.
    EXPECT_EQ(t.lines().rowCount(), 0);
    EXPECT_NE(t.label("lblOrderNo"), orderNo);
    EXPECT_EQ(t.label("lblAmount"), "0.00");
    EXPECT_EQ(t.label("lblPRealAmount"), "61.00");
    EXPECT_EQ(t.label("lblPClientAmount"), "100.00"); // in the screen's one format, not as typed
    EXPECT_EQ(t.label("lblPChangeAmount"), "39.00");
    EXPECT_EQ(t.screen->focusWidget(), t.screen->suiEdtGoods);

    // The pole display followed: the running total after each scan, then received and change.
    QByteArray expected;
    // Water makes 2, oil brings it to 58 and sparkling water to 61. The second 61 is the total
    // sent once more, between the last scan and the received amount.
    for (double total : {2.0, 58.0, 61.0, 61.0})
        expected += poleBytes(PoleTotal, total);
    expected += poleBytes(PoleReceived, 100) + poleBytes(PoleChange, 39);
    const QByteArray got = pty.read(expected.size());
    EXPECT_EQ(got, expected);
}

TEST(SaleEndToEnd, StoredValueCardPaysPartOfTheBill) {
    SaleScreenFixture t;
    ModalScript script;
    // The actions are listed in the order the dialogs open: the card choice on F4, then on F12 the
    // split between card and cash, followed by the payment dialog.
    script
        .on("TfrmSelectCards",
            [](QWidget* d) {
                S::type(d, "suiEdtCardCode", "80000003"); // saving card, member prices, balance 100
                S::key(d, Qt::Key_Return);
                S::key(d, Qt::Key_F12);
            })
        .on("TfrmCardPay",
            [](QWidget* d) {
                // 40 of the 49 due goes on the card, which leaves 9 for cash. The balance of 100
                // would have covered the whole bill, so the split comes from the typed figure.
                typeInto(d, "suiEdtCardPay", "40");
                S::key(d, Qt::Key_Return);
                S::key(d, Qt::Key_Return); // the cash part stays as split
                S::key(d, Qt::Key_Return); // OK
            })
        .on("TfrmQTXSPay", [](QWidget* d) {
            // With a card share in the payment the received amount cannot be typed, so F12
            // confirms the dialog as it stands.
            EXPECT_TRUE(S::child<QLineEdit>(d, "suiEdtReciveAmount")->isReadOnly());
            S::key(d, Qt::Key_F12);
        });
    // The card comes before the first scan; the screen refuses F4 once the bill has a line.
    t.press(Qt::Key_F4);
    EXPECT_EQ(t.label("lblPriceType"), "Consume at member price");
    t.enter(Oil); // member price 49
    const QString orderNo = t.label("lblOrderNo");
    t.press(Qt::Key_F12);
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    const RecordSet bill = storedBill(t.ctx->dm.conClient(), orderNo);
    ASSERT_EQ(bill.rowCount(), 1);
    EXPECT_EQ(bill.value(0, "CardCode").toString(), "80000003");
    EXPECT_DOUBLE_EQ(bill.value(0, "RealAmount").toDouble(), 49);
    EXPECT_DOUBLE_EQ(bill.value(0, "CardAmount").toDouble(), 40);
    EXPECT_DOUBLE_EQ(bill.value(0, "CashAmount").toDouble(), 9);
    // The payment is taken off the stored balance: 100 less 40.
    EXPECT_DOUBLE_EQ(t.cardValue(Side::Local, "80000003", "Amount").toDouble(), 60);
    EXPECT_EQ(t.label("lblCardCode"), ""); // the next bill has no card
    // The label and the terminal's current card are separate state, and both have to be emptied
    // when the next bill starts.
    EXPECT_TRUE(t.ctx->CurrentCard.CardCode.isEmpty());
}

TEST(SaleEndToEnd, CancelledPaymentLeavesTheBillWhole) {
    SaleScreenFixture t;
    t.enter(Water);
    t.enter(Oil);
    const QString orderNo = t.label("lblOrderNo");
    ModalScript script;
    // Esc leaves the payment dialog without paying. The bill must then be as it was before F12:
    // same lines, same number, same total, and no header row in the database.
    script.on("TfrmQTXSPay", [](QWidget* d) { S::key(d, Qt::Key_Escape); });
    t.press(Qt::Key_F12);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(t.lines().rowCount(), 2);
    EXPECT_EQ(t.label("lblOrderNo"), orderNo);
    EXPECT_EQ(t.label("lblAmount"), "58.00");
    EXPECT_EQ(storedBill(t.ctx->dm.conClient(), orderNo).rowCount(), 0);
}

TEST(SaleEndToEnd, ServerLostAtPaymentTheBillIsSavedLocally) {
    REQUIRE_PG();
    SaleScreenFixture t(true);
    t.enter(Water);
    t.enter(Oil);
    const QString orderNo = t.label("lblOrderNo");
    ModalScript script;
    script.on("TfrmQTXSPay", [&](QWidget* d) {
        // New connections are forbidden first and the open ones cut after that. Cutting alone
        // would let the till connect again and stay on the linked net.
        AsServerAdmin(QString("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS false").arg(t.book));
        CutSessions(t.book);
        // payCash returns an action, which is called here at once on the open dialog. 60 is handed
        // over for 58.00.
        payCash("60")(d);
        EXPECT_TRUE(d->isVisible()); // not saved: the till went off-net meanwhile
        EXPECT_EQ(t.ctx->Mode, WorkMode::OffNet);
        S::key(d, Qt::Key_F12); // saves on the local database now
    });
    t.press(Qt::Key_F12);
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    EXPECT_TRUE(t.hints().contains("Network fault! The system will switch to [off-net sale] automatically!"))
        << t.hints().join("|").toStdString();
    EXPECT_EQ(t.label("lblConnectSever"), "off-net sale");
    // Looked up on the terminal's own database, since the server no longer takes connections.
    const RecordSet bill = storedBill(t.ctx->dm.conClient(), orderNo);
    ASSERT_EQ(bill.rowCount(), 1);
    // 60 handed over less 58 due. The amount typed before the network fault still counts, as F12
    // alone finished the payment.
    EXPECT_DOUBLE_EQ(bill.value(0, "BackAmount").toDouble(), 2);
    EXPECT_EQ(storedLines(t.ctx->dm.conClient(), orderNo), 2);

    // The next bill is rung up and saved off-net too.
    t.enter(Sparkling);
    const QString nextNo = t.label("lblOrderNo");
    // The finished script takes a further action, so one ModalScript can serve several dialogs
    // that open one after another.
    script.on("TfrmQTXSPay", payCash("3"));
    t.press(Qt::Key_F12);
    EXPECT_EQ(storedBill(t.ctx->dm.conClient(), nextNo).rowCount(), 1);
    // Undoes the ALTER DATABASE above. It comes last, so that the second bill is also rung up
    // while the server refuses connections.
    AsServerAdmin(QString("ALTER DATABASE \"%1\" ALLOW_CONNECTIONS true").arg(t.book));
}

// Every amount of the sale screen is in one format, the line amount's decimals (never fewer than
// cents): the total, and the bill before with what was handed over as typed ("99.5").
TEST(SaleEndToEnd, TheScreensAmountsShareOneFormat) {
    SaleScreenFixture t;
    // Changed after the fixture has built the screen, so the labels have to follow the setting at
    // the time they are written.
    t.ctx->ShopOpts.AmountPoint = 3;
    t.enter(Water);
    t.enter(Oil);
    EXPECT_EQ(t.label("lblAmount"), "58.000");
    ModalScript script;
    script.on("TfrmQTXSPay", payCash("99.5"));
    t.press(Qt::Key_F12);
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    const QStringList shown{t.label("lblAmount"), t.label("lblPRealAmount"), t.label("lblPClientAmount"),
                            t.label("lblPChangeAmount")};
    // The next bill's total comes first, then the bill just paid: 58 due, 99.5 received and 41.5
    // back, all padded to three decimals.
    EXPECT_EQ(shown, (QStringList{"0.000", "58.000", "99.500", "41.500"}));
}

TEST(SaleEndToEnd, CtrlSSendsTheBillsRungUpOffNet) {
    REQUIRE_PG();
    SaleScreenFixture t(true);
    // Only the mode is changed; the server connection stays usable, so the upload further down has
    // somewhere to go.
    t.ctx->Mode = WorkMode::OffNet; // as after a network fault
    t.enter(Water);
    const QString orderNo = t.label("lblOrderNo");
    ModalScript script;
    script.on("TfrmQTXSPay", payCash("2"));
    t.press(Qt::Key_F12);
    // Makes sure the bill is on the terminal first, otherwise its absence there after the upload
    // would prove nothing.
    ASSERT_EQ(storedBill(t.ctx->dm.conClient(), orderNo).rowCount(), 1);
    t.ctx->Mode = WorkMode::LinkedNet; // back on the server
    t.press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(storedBill(t.ctx->dm.conServer(), orderNo).rowCount(), 1);
    EXPECT_EQ(storedLines(t.ctx->dm.conServer(), orderNo), 1);
    // An uploaded bill is moved, not copied: its header is gone from the terminal, so another
    // upload does not find it again.
    EXPECT_EQ(storedBill(t.ctx->dm.conClient(), orderNo).rowCount(), 0);
    // The upload ends saying what went where.
    const QSqlDatabase server = t.ctx->dm.conServer();
    // Comparing the whole list also shows that the upload gave one message and nothing else.
    EXPECT_EQ(t.hints(), QStringList{QString("Up-sent 1 of 1 Pos Bill and 0 of 0 Shift msg to the account "
                                             "book %1 on %2.")
                                         .arg(server.databaseName(), server.hostName())});
}

TEST(SaleEndToEnd, SwitchingBackToLinkedNetSendsTheBillsRungUpOffNetFirst) {
    REQUIRE_PG();
    SaleScreenFixture t(true);
    const ServerConnInfo info = PgCluster::Info();
    // The connection data the till needs to come back to the server by itself. The password goes
    // into the ini file scrambled.
    WriteIniValue(t.ctx->IniFilePath, "ConnectSet", "ServerName", info.serverName());
    WriteIniValue(t.ctx->IniFilePath, "ConnectSet", "DBAName", info.user);
    WriteIniValue(t.ctx->IniFilePath, "ConnectSet", "DBAPSW", ScramblePassword(info.password));
    // The same key combination goes both ways, so the mode before the press decides where it
    // leads.
    const auto switchMode = [&] { t.press(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier); };
    switchMode();
    ASSERT_EQ(t.ctx->Mode, WorkMode::OffNet);
    t.enter(Water);
    const QString orderNo = t.label("lblOrderNo");
    ModalScript script;
    script.on("TfrmQTXSPay", payCash("2"));
    t.press(Qt::Key_F12);
    ASSERT_EQ(storedBill(t.ctx->dm.conClient(), orderNo).rowCount(), 1);
    // Drops the texts gathered so far, so the check below sees those of the switch back to the
    // server.
    t.prompter.busyTexts.clear();
    switchMode();
    ASSERT_EQ(t.ctx->Mode, WorkMode::LinkedNet) << t.hints().join("|").toStdString();
    EXPECT_EQ(t.label("lblConnectSever"), "Linked-Net Sale");
    EXPECT_TRUE(t.prompter.busyTexts.contains(
        "Up-sending local data to server, Please wait... \r\n Total: (1)Pos Bill,(0)Shift msg"))
        << t.prompter.busyTexts.join("|").toStdString();
    EXPECT_EQ(storedBill(t.ctx->dm.conServer(), orderNo).rowCount(), 1);
    EXPECT_EQ(storedBill(t.ctx->dm.conClient(), orderNo).rowCount(), 0);
    // With nothing waiting the switch sends nothing.
    t.prompter.busyTexts.clear();
    // Two presses go off-net and back again, so the till ends linked after a full round with no
    // bills waiting.
    switchMode();
    switchMode();
    EXPECT_EQ(t.ctx->Mode, WorkMode::LinkedNet);
    EXPECT_FALSE(t.prompter.busyTexts.join("|").contains("Up-sending"))
        << t.prompter.busyTexts.join("|").toStdString();
    // The one upload said what went where; nothing else was said.
    EXPECT_EQ(t.hints(), QStringList{UploadSummary({1, 1, 0, 0}, t.ctx->dm.conServer())});
}

TEST(SaleEndToEnd, CtrlXDownloadsTheKindChosenAndTheDialogStaysWhileItRuns) {
    REQUIRE_PG();
    SaleScreenFixture t(true);
    // The name is changed on the server alone, so finding it in the terminal's table shows that
    // goods data came down.
    ExecOrThrow(t.ctx->dm.conServer(), "UPDATE JBGoods SET GoodsName = 'Glacier water' WHERE BarCode = ?",
                {Water});
    struct Case {
        Qt::Key key;
        const char* focus; // the radio button Enter is pressed on
        int strayRows;     // an entire download drops what the server does not have
    };
    // F4 and the add button keep the stray row, so they expect 1; F5 and the entire button remove
    // it, so they expect 0.
    for (const Case& c : {Case{Qt::Key_F4, nullptr, 1}, Case{Qt::Key_Return, "suiRdbAllLoad", 0},
                          Case{Qt::Key_Return, "suiRdbAddLoad", 1}, Case{Qt::Key_F5, nullptr, 0}}) {
        // Puts the stray row back after an entire download has dropped it. NOT EXISTS avoids a
        // second copy after a round that kept it, such as the first.
        ExecOrThrow(t.ctx->dm.conClient(),
                    "INSERT INTO JBGoods(GoodsNo, GoodsName) SELECT 'LOCAL-ONLY', 'Stray' "
                    "WHERE NOT EXISTS (SELECT 1 FROM JBGoods WHERE GoodsNo = 'LOCAL-ONLY')");
        // Starts as true so that the check after the dialog fails if the action was never run.
        bool closedWhileRunning = true;
        ModalScript script;
        script.on("TfrmDownloadOptions", [&](QWidget* dialog) {
            auto* options = static_cast<TfrmDownloadOptions*>(dialog);
            // The flag is set by hand to hold the dialog in its busy state while Esc is tried. It
            // is cleared again before the real key, which has to start a download.
            options->blnDown = true; // as while a download runs
            ModalScript::key(dialog, Qt::Key_Escape);
            closedWhileRunning = !dialog->isVisible();
            options->blnDown = false;
            if (c.focus)
                ModalScript::child<QWidget>(dialog, c.focus)->setFocus();
            ModalScript::key(dialog, c.key);
        });
        t.press(Qt::Key_X, Qt::ControlModifier);
        EXPECT_TRUE(script.finished());
        EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join("|").toStdString();
        EXPECT_FALSE(closedWhileRunning);
        EXPECT_EQ(
            RecordSet::Open(t.ctx->dm.conClient(), "SELECT GoodsName FROM JBGoods WHERE BarCode = ?", {Water})
                .value(0, 0)
                .toString(),
            "Glacier water");
        EXPECT_EQ(RecordSet::Open(t.ctx->dm.conClient(),
                                  "SELECT COUNT(*) FROM JBGoods WHERE GoodsNo = 'LOCAL-ONLY'")
                      .value(0, 0)
                      .toInt(),
                  c.strayRows);
        EXPECT_TRUE(t.hints().isEmpty()) << t.hints().join("|").toStdString();
    }
}
