#include "app/uMain.h"
#include "config/IniFile.h"
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "devices/DeviceText.h"
#include "sale/HaltBills.h"
#include "shift/Shift.h"
#include "shift/uShowOverMsg.h"
#include "support/MenuFixture.h"
#include "support/ModalScript.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

namespace {

using S = ModalScript;

struct ShiftMenu : MenuFixture {
    // Reads the table afresh on each call, so a result kept in a variable serves as a snapshot to
    // compare with later. The query has no ORDER BY, so row 0 is a sure choice only while the
    // table holds a single shift.
    RecordSet shifts() const { return RecordSet::Open(ctx->dm.conClient(), "SELECT * FROM QTOnOverOrder"); }
    // F2 on the menu with the drawer's cash counted; true when the take-over dialog was played.
    bool takeOver(const QString& drawer) {
        // The script is local to the call, so its handler is gone before a test sets up the next
        // script for the hand-over.
        ModalScript take;
        take.on("TfrmGetBoxMoney", [drawer](QWidget* d) {
            S::type(d, "suiEdtInput", drawer);
            S::click(d, "suibtSave");
        });
        press(Qt::Key_F2);
        return take.finished();
    }
};

} // namespace

TEST(ShiftScreens, TakeOverRefusalsAndRestartDuringTheShift) {
    ShiftMenu t;
    // The take-over dialog offers this stored amount. It has to be in the file before F2, and it
    // differs from the 500 typed later so that the two cannot be confused.
    WriteIniValue(t.ctx->IniFilePath, "SysSet", "OnverBoxAmount", "312.5");
    ModalScript script;
    script.on("TfrmGetBoxMoney", [](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "Input amount in cash drawer");
        EXPECT_EQ(S::child<QLineEdit>(d, "suiEdtInput")->text(), "312.5"); // the last hand-over's drawer
        EXPECT_EQ(S::child<QLineEdit>(d, "suiEdtInput")->selectedText(), "312.5");
        // Both attempts are made in one handler call, as the refusal keeps the same dialog open.
        // If it closed on the bad text, the second entry would find no dialog to type into.
        S::type(d, "suiEdtInput", "five hundred");
        S::key(d, Qt::Key_Return); // refused: stays open
        S::type(d, "suiEdtInput", "500");
        S::click(d, "suibtSave");
    });
    t.press(Qt::Key_F2);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(t.prompter.texts(), (QStringList{"The amount in cash drawer must be a number!",
                                               "Taking over the shift has finished,you can begin to sell"}));
    ASSERT_EQ(t.shifts().rowCount(), 1);
    EXPECT_DOUBLE_EQ(t.shifts().value(0, "OnBoxAmount").toDouble(), 500);
    // The expected drawer starts at the counted amount: 500 + 0 cash - 0 taken out = 500.
    EXPECT_DOUBLE_EQ(t.shifts().value(0, "OverAmount").toDouble(), 500);

    // Every cashier is refused while the shift is open, the one on duty included.
    t.prompter.shown.clear();
    t.press(Qt::Key_F2);
    EXPECT_EQ(t.prompter.texts(),
              QStringList{"Someone haven't handed over the shift,you can not take over the "
                          "shift!\r\n The cashier who is on duty,is: Solvad !"});

    // A restart in the middle of the shift carries on with it.
    const QString shiftNo = t.ctx->Shift.OnOverOrderNo;
    // The menu goes first, before the context it was working on is replaced. The new context
    // starts with no shift in memory, so the open flag and the number checked below can only come
    // from what was stored on disk.
    t.menu.reset();
    t.ctx = std::make_unique<TerminalContext>();
    t.ctx->prompter = &t.prompter;
    t.ctx->SetHome(t.dir.path());
    t.start();
    EXPECT_EQ(t.ctx->Shift.OverFlag, 0);
    EXPECT_EQ(t.ctx->Shift.OnOverOrderNo, shiftNo);
    t.press(Qt::Key_F6);
    EXPECT_TRUE(t.prompter.shown.isEmpty()); // selling is allowed
}

// The counted cash is money typed as in the payment fields: within their limit and in cents by the
// one rounding, whatever the decimals of the shift's sums (3 with the shipped AmountPoint).
TEST(ShiftScreens, TheDrawerCountIsTypedMoneyLikeAnyOther) {
    struct Case {
        QString typed;
        double stored;
    };
    for (const Case& c : QList<Case>{{"2.675", 2.67}, {"0.005", 0.01}, {"7.0219", 7.02}}) {
        SCOPED_TRACE(c.typed.toStdString());
        ShiftMenu t;
        t.ctx->ShopOpts.AmountPoint = 3;
        ModalScript script;
        script.on("TfrmGetBoxMoney", [&](QWidget* d) {
            S::type(d, "suiEdtInput", "1000000000"); // a slip of the keys
            S::key(d, Qt::Key_Return);               // refused: stays open
            S::type(d, "suiEdtInput", c.typed);
            S::click(d, "suibtSave");
        });
        t.press(Qt::Key_F2);
        EXPECT_TRUE(script.finished());
        EXPECT_EQ(t.prompter.texts(),
                  (QStringList{"The amount in cash drawer must be a number!",
                               "Taking over the shift has finished,you can begin to sell"}));
        ASSERT_EQ(t.shifts().rowCount(), 1);
        EXPECT_DOUBLE_EQ(t.shifts().value(0, "OnBoxAmount").toDouble(), c.stored);
        EXPECT_DOUBLE_EQ(t.shifts().value(0, "OverAmount").toDouble(), c.stored);
    }
}

TEST(ShiftScreens, HandOverClosesTheShiftAndAsksForANewLogin) {
    ShiftMenu t;
    // Without a shift the refusal comes before any question or dialog, so neither an answer nor a
    // script is prepared.
    t.press(Qt::Key_F7); // no shift yet
    EXPECT_EQ(t.prompter.texts(),
              QStringList{"You didn't take over the shift,unable to  hand over the shift!"});

    t.takeOver("500");
    const QString shiftNo = t.ctx->Shift.OnOverOrderNo;
    // The sums are set directly and agree with each other: sales are 87.35 + 60 = 147.35, and the
    // drawer is 500 + 87.35 - 50 = 537.35. The card money counts as a sale but never reaches the
    // drawer.
    ExecOrThrow(t.ctx->dm.conClient(),
                "UPDATE QTOnOverOrder SET CashAmount = 87.35, CardAmount = 60, SaleAmount = 147.35, "
                "GetAmount = 50, OverAmount = 537.35 WHERE OrderNo = ?",
                {shiftNo});
    // One row here is enough to bring up the second question during the hand-over.
    ExecOrThrow(t.ctx->dm.conClient(), "INSERT INTO QTHalSaleOrder(OrderNo) VALUES('XS-halted')");

    t.prompter.shown.clear();
    t.prompter.answers = {Answer::No};
    t.press(Qt::Key_F7); // No to the question: nothing happens
    EXPECT_EQ(t.prompter.texts(), QStringList{" Do you want to hand over the shift?"});
    EXPECT_EQ(t.ctx->Shift.OverFlag, 0);
    t.prompter.shown.clear();
    // Answers are used in the order of the questions: Yes hands the shift over, No leaves the
    // halted bill in place.
    t.prompter.answers = {Answer::Yes, Answer::No}; // keep the halted bill
    QStringList shown;
    ModalScript hand;
    hand.on("TfrmShowOverMsg",
            [&](QWidget* d) {
                EXPECT_EQ(d->windowTitle(), "Hand over mesage");
                for (const char* label :
                     {"lblCashierName", "lblOnAmount", "lblSaleAmount", "lblGetAmount", "lblOverAmount",
                      "lblCashAmount", "lblCardAmount", "lblBankAmount", "lblVoucherAmount"})
                    shown << S::child<QLabel>(d, label)->text();
                // The lines are taken inside the handler, while the dialog still exists; the click
                // on exit below ends it.
                const QStringList lines = static_cast<TfrmShowOverMsg*>(d)->PrintLines();
                EXPECT_EQ(lines.size(), 28);
                EXPECT_EQ(lines[18], "cashbox amount while handing over:537.35");
                EXPECT_EQ(lines[10], "                       Bank Card：");
                S::click(d, "suibtExit");
            })
        .on("TfrmConnectToServer", MenuFixture::login);
    t.press(Qt::Key_F7);
    EXPECT_TRUE(hand.finished());
    EXPECT_EQ(t.prompter.texts(), (QStringList{" Do you want to hand over the shift?",
                                               "Halt bill exists, do you want to cancel it?"}));
    // The last two figures, bank card and voucher, are empty rather than 0 because nothing was
    // stored in those columns during this shift.
    EXPECT_EQ(shown, (QStringList{"Solvad", "500", "147.35", "50", "537.35", "87.35", "60", "", ""}));
    EXPECT_TRUE(HaltBillExists(*t.ctx));
    EXPECT_EQ(t.ctx->Shift.OverFlag, 1);
    EXPECT_EQ(t.shifts().value(0, "OverFlag").toInt(), 1);
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OverFlag"), "1");
    // The closing drawer becomes the amount offered at the next take-over, which the second half
    // of this test relies on.
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OnverBoxAmount"), "537.35");
    EXPECT_TRUE(t.menu->isVisible()); // logged in again

    // Selling needs a shift again; a login that is cancelled after a hand-over ends the program.
    t.prompter.shown.clear();
    t.press(Qt::Key_F6);
    EXPECT_EQ(t.prompter.texts(), QStringList{"You didn't take over the shift ,unable to sell"});
    ModalScript again;
    again.on("TfrmGetBoxMoney", [](QWidget* d) { S::click(d, "suibtSave"); }); // the offered 537.35
    t.press(Qt::Key_F2);
    // The row is looked up by its number because the table now holds two shifts, and row 0 could
    // be the closed one.
    EXPECT_DOUBLE_EQ(RecordSet::Open(t.ctx->dm.conClient(),
                                     "SELECT OnBoxAmount FROM QTOnOverOrder WHERE OrderNo = ?",
                                     {t.ctx->Shift.OnOverOrderNo})
                         .value(0, 0)
                         .toDouble(),
                     537.35);
    // The halted bill kept by the first hand-over is still there, so both questions come again;
    // this time the second Yes removes it.
    t.prompter.answers = {Answer::Yes, Answer::Yes};
    ModalScript end;
    end.on("TfrmShowOverMsg", [](QWidget* d) { S::click(d, "suibtExit"); })
        .on("TfrmConnectToServer", [](QWidget* d) { S::click(d, "suiLgCancel"); });
    t.press(Qt::Key_F7);
    EXPECT_TRUE(end.finished());
    EXPECT_FALSE(HaltBillExists(*t.ctx)); // Yes to the second question
    EXPECT_FALSE(t.menu->isVisible());
}

TEST(ShiftScreens, HandOverPrintoutGoesToThePrinterPort) {
    ShiftMenu t;
    const QString port = t.dir.filePath("lpt1");
    QFile(port).open(QIODevice::WriteOnly); // the device stands there, as /dev/lp0 would
    // Index 0 stands for LPT1, the port chosen in the settings below, so the printout lands in a
    // plain file that can be read back.
    t.ctx->Settings.LptDevices[0] = port;
    // The first pair is spelled out so that the compiler can deduce the element type of the list;
    // the braced ones after it convert to that type.
    for (const auto& [key, value] :
         {std::pair{"HavePrinter", "Y"}, {"PrintModel", "0"}, {"PrintPort", "LPT1"}})
        WriteIniValue(t.ctx->IniFilePath, "HardWareSet", key, value);
    t.takeOver("500");
    t.prompter.answers = {Answer::Yes};
    QStringList lines;
    ModalScript hand;
    hand.on("TfrmShowOverMsg",
            [&](QWidget* d) {
                // The lines must be copied before the click, since printing also closes the
                // dialog.
                lines = static_cast<TfrmShowOverMsg*>(d)->PrintLines();
                S::click(d, "suibtPrint"); // prints and closes
            })
        .on("TfrmConnectToServer", MenuFixture::login);
    t.press(Qt::Key_F7);
    EXPECT_TRUE(hand.finished());
    QFile printed(port);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    // The comparison is byte for byte: lines joined by CR LF, one more CR LF at the end, and
    // nothing before or after them.
    EXPECT_EQ(printed.readAll(), EncodeForDevice(lines.join("\r\n") + "\r\n", "GB18030")); // "：" in GB18030
    EXPECT_EQ(lines[4], "Cashbox amount while taking over: 500");
}

// Cash bills of 1.10 and 2.20 and a return of 3.30 on an empty drawer: the hand-over shows,
// prints and offers 0, never the residue of adding doubles; the time has seconds and the year.
TEST(ShiftScreens, HandOverFiguresAreRoundedAndTheTimeIsWhole) {
    ShiftMenu t;
    ASSERT_TRUE(t.takeOver("0"));
    // As doubles, 1.10 + 2.20 gives 3.3000000000000003, so taking off 3.30 would leave about
    // 4.4e-16 instead of 0. The true flag counts each amount in SaleAmount as well, so that sum is
    // exposed to the same residue.
    for (const double amount : {1.10, 2.20, -3.30})
        AddShiftAmount(*t.ctx, t.ctx->Shift.OnOverOrderNo, "CashAmount", true, amount);

    t.prompter.answers = {Answer::Yes};
    QStringList shown, lines;
    QString time;
    ModalScript hand;
    hand.on("TfrmShowOverMsg",
            [&](QWidget* d) {
                for (const char* label : {"lblOnAmount", "lblSaleAmount", "lblCashAmount", "lblGetAmount",
                                          "lblOverAmount", "lblTimeTotal"})
                    shown << S::child<QLabel>(d, label)->text();
                time = S::child<QLabel>(d, "lblTime")->text();
                lines = static_cast<TfrmShowOverMsg*>(d)->PrintLines();
                S::click(d, "suibtExit");
            })
        .on("TfrmConnectToServer", MenuFixture::login);
    t.press(Qt::Key_F7);
    EXPECT_TRUE(hand.finished());
    EXPECT_EQ(shown, (QStringList{"0", "0", "0", "0", "0", "0Hour 0Minute"}));
    ASSERT_EQ(lines.size(), 28);
    EXPECT_EQ(lines[8], "                            Cash:0");
    EXPECT_EQ(lines[18], "cashbox amount while handing over:0");
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OnverBoxAmount"), "0");
    // The time shown and printed is the one stored with the closed shift.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(time).hasMatch())
        << time.toStdString();
    // Both sides pass through the same formatting to whole seconds, so milliseconds in the stored
    // time make no difference.
    EXPECT_EQ(time, ShiftTimeText(t.shifts().value(0, "OverTime").toDateTime()));
    EXPECT_EQ(lines[22], time);

    ModalScript again;
    again.on("TfrmGetBoxMoney", [](QWidget* d) {
        EXPECT_EQ(S::child<QLineEdit>(d, "suiEdtInput")->text(), "0"); // the drawer offered
        S::click(d, "suibtCancel");
    });
    t.press(Qt::Key_F2);
    EXPECT_TRUE(again.finished());
}

// The database knows of a shift that this program does not (another program took it over, or
// a settings file was not written): the take-over is refused before the drawer is counted.
TEST(ShiftScreens, TakeOverRefusedForAShiftOpenInTheDatabase) {
    ShiftMenu t;
    ExecOrThrow(t.ctx->dm.conClient(),
                "INSERT INTO QTOnOverOrder(OrderNo, CashierNo, OnTime, OnBoxAmount, OverFlag) "
                "VALUES('JB-other', '1111000002', ?, 20, 0)",
                {QDateTime::currentDateTime()});
    // Memory still says that no shift is open, so the refusal below can only come from the row in
    // the database.
    ASSERT_EQ(t.ctx->Shift.OverFlag, 1);
    // With no handler registered, a dialog that opened would be listed in unexpected, which is
    // checked after the key press.
    ModalScript none; // no dialog may open
    t.press(Qt::Key_F2);
    EXPECT_TRUE(none.unexpected.isEmpty()) << none.unexpected.join(",").toStdString();
    EXPECT_EQ(t.prompter.texts(),
              QStringList{"Someone haven't handed over the shift,you can not take over the "
                          "shift!\r\n The cashier who is on duty,is: Brenna !"});
    EXPECT_EQ(t.shifts().rowCount(), 1);
}

// The shift was closed behind this program's back: the hand-over says so and the shift goes on
// here, without a new login.
TEST(ShiftScreens, HandOverOfAShiftClosedElsewhereIsRefused) {
    ShiftMenu t;
    t.takeOver("500");
    const QString shiftNo = t.ctx->Shift.OnOverOrderNo;
    // No WHERE is needed, as the table holds only this shift. The 900 milliseconds show that the
    // time in the message is cut and not rounded: 17:30:05.900 reads 17:30:05.
    ExecOrThrow(t.ctx->dm.conClient(), "UPDATE QTOnOverOrder SET OverFlag = 1, OverTime = ?",
                {QDateTime(QDate(2026, 12, 16), QTime(17, 30, 5, 900))});
    // Taken after the update above, so that the final comparison proves the refused hand-over did
    // not replace the closing time.
    const RecordSet before = t.shifts();
    t.prompter.shown.clear();
    t.prompter.answers = {Answer::Yes};
    QString cashier;
    ModalScript hand;
    // The dialog opens even though the closing is refused, with the cashier filled in but the
    // drawer and the time left blank. There is no handler for the login, so one being asked for
    // would show up in unexpected.
    hand.on("TfrmShowOverMsg", [&](QWidget* d) {
        cashier = S::child<QLabel>(d, "lblCashierName")->text();
        EXPECT_EQ(S::child<QLabel>(d, "lblOverAmount")->text(), "");
        EXPECT_EQ(S::child<QLabel>(d, "lblTime")->text(), "");
        S::click(d, "suibtExit");
    });
    t.press(Qt::Key_F7);
    EXPECT_TRUE(hand.finished());
    EXPECT_TRUE(hand.unexpected.isEmpty()); // no login asked
    EXPECT_EQ(
        t.prompter.texts(),
        (QStringList{" Do you want to hand over the shift?",
                     "The shift [" + shiftNo + "] has been handed over already, at 2026-12-16 17:30:05!"}));
    // A refused hand-over leaves memory and the settings file as they were, both still open,
    // although the database row is closed.
    EXPECT_EQ(t.ctx->Shift.OverFlag, 0);
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OverFlag"), "0");
    EXPECT_EQ(t.shifts().value(0, "OverTime"), before.value(0, "OverTime"));
    EXPECT_TRUE(t.menu->isVisible());
}
