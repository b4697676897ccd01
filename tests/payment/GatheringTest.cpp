/*
 * Plays the payment dialog key by key, with ModalScript answering each nested dialog, and then
 * compares what reached the database and the shift with expected figures. Till rings up a bill and
 * reads back the stored row, shift, card balance and voucher; expectBooked ties these together.
 * Many tests run once off-net and once linked to a PostgreSQL book. A usual round is newBill, a
 * reading of the shift, a dialog, its script, play, then the checks; the shift must be read before
 * the payment because its totals grow from bill to bill.
 */
#include "../cards/CardFixture.h"
#include "cards/Cards.h"
#include "config/IniFile.h"
#include "data/Money.h"
#include "data/ServerWatch.h"
#include "data/StoredDate.h"
#include "devices/DeviceText.h"
#include "devices/PoleDisplay.h"
#include "devices/Receipt.h"
#include "payment/PaymentFigures.h"
#include "payment/uBankCardPay.h"
#include "payment/uQTXSPay.h"
#include "sale/SaleFixture.h"
#include "shift/Shift.h"
#include "support/ModalScript.h"
#include "support/PtyPair.h"
#include "support/StoppedServer.h"
#include "sync/Upload.h"
#include "terminal/Connections.h"

#include <QLabel>
#include <future>

using S = ModalScript;

namespace {

// The demonstration till with an open shift; linked-net on its own demonstration account book when
// asked.
struct Till : CardFixture {
    // The dialog works on this object directly, so tests read it afterwards to see whether a
    // refused or cancelled payment left traces.
    SaleBill bill;
    ScriptedChooser chooser;

    explicit Till(bool linked = false, const QString& cashierNo = "1111000001")
        : CardFixture(linked, cashierNo) {
        ctx->ShopOpts.PerJFAmount = 1;
        // Payments are added to the open shift, and shift() looks up its row by the number set
        // here.
        if (!TakeOverShift(*ctx, 500))
            throw std::runtime_error("no shift");
        OpenSaleBill(*ctx, bill);
    }
    // A new bill of one line at the price given (a return when negative), with the member card named
    // put on it first.
    void newBill(double amount, const QString& cardCode = QString()) {
        // Lets one till serve a whole table of cases: the old lines go, the header gets a new
        // number, and the previous bill stays stored under its own.
        ClearBillLines(bill);
        if (!SetdtsMainValue(*ctx, bill))
            throw std::runtime_error("no bill number");
        if (!cardCode.isEmpty()) {
            RecordSet card;
            if (!FindCard(*ctx, cardCode, card))
                throw std::runtime_error("no card");
            // The card has to be in both places: the context holds it as the current card and the
            // header carries its code.
            MakeCardCurrent(*ctx, card);
            bill.dtsMain.setValue(0, "CardCode", cardCode);
        }
        int serialNo = 1;
        // The price is passed without its sign and the sign goes into the quantity: -20.35 becomes
        // a price of 20.35 and a quantity of -1.
        ScanGoods(*ctx, "6901234567892", serialNo, bill, 100, std::abs(amount), amount < 0 ? -1 : 1, chooser);
        CalcBillTotals(*ctx, bill);
        // The comparison is exact on purpose. A discount or rounding that changed the total would
        // make each expected figure of the test wrong, so the test stops here instead.
        if (bill.dtsMain.value(0, "RealAmount").toDouble() != amount)
            throw std::runtime_error("the bill's total is not the amount asked for");
        // Long ago: the payment writes its own time.
        bill.dtsMain.setValue(0, "OrderDate", QDateTime(QDate(2001, 1, 1), QTime(9, 0)));
        // Messages shown while ringing up are forgotten, so tests can count the messages of the
        // payment alone.
        prompter.shown.clear();
    }
    QString orderNo() const { return bill.dtsMain.value(0, "OrderNo").toString(); }
    // Takes the side by name for tests that change the work mode half way, where the bill may land
    // in the other database.
    RecordSet stored(Side side) const {
        return RecordSet::Open(db(side), "SELECT * FROM QTSaleOrder WHERE OrderNo = ?", {orderNo()});
    }
    RecordSet stored() const { return stored(linked() ? Side::Server : Side::Local); }
    // The shift is read from the local database in both modes, so the same check serves linked-net
    // and off-net payments.
    RecordSet shift() const {
        return RecordSet::Open(db(Side::Local), "SELECT * FROM QTOnOverOrder WHERE OrderNo = ?",
                               {ctx->Shift.OnOverOrderNo});
    }
    // Read from the side the till was set up for, as that is where a payment made in that mode
    // takes the money from.
    double cardBalance(const QString& code) const {
        return cardValue(linked() ? Side::Server : Side::Local, code, "Amount").toDouble();
    }
    // Gives 0 for an unused voucher and 1 once a payment has consumed it.
    int voucherUsed(const QString& code) const {
        return RecordSet::Open(db(linked() ? Side::Server : Side::Local),
                               "SELECT IsBack FROM QTVoucher WHERE VoucherCode = ?", {code})
            .value(0, 0)
            .toInt();
    }
};

QLineEdit* edit(QWidget* d, const char* name) {
    return S::child<QLineEdit>(d, name);
}

// Looks for an input field first and falls back to a label, so checks need not know which of the
// two a name is. The name must exist as one of them, since the label is used without a test.
QString text(QWidget* d, const char* name) {
    if (auto* field = edit(d, name))
        return field->text();
    return S::child<QLabel>(d, name)->text();
}

// focusWidget() reports the child that has or would get the focus inside this window, so the
// answer does not depend on the test window being the active one.
QString focused(QWidget* d) {
    return d->focusWidget() ? d->focusWidget()->objectName() : QString();
}

// Types into a field key by key, as the cashier does, after emptying it.
void typeInto(QWidget* d, const char* name, const QString& typed) {
    // Real key events are sent because setText would bypass the key handling that refuses letters
    // and misplaced signs. The focus is set first, as it is when the cashier types.
    QLineEdit* field = edit(d, name);
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, typed);
}

void typeReceived(QWidget* d, const QString& typed) {
    typeInto(d, "suiEdtReciveAmount", typed);
}

// Return goes through the dialog helper, so it takes the same way as a key pressed in the dialog
// and not just a text change.
void enter(QWidget* d, const char* name, const QString& typed) {
    typeInto(d, name, typed);
    S::key(d, Qt::Key_Return);
}

// Several labels act as buttons, so they are clicked like one; the centre of the rectangle is sure
// to hit them.
void clickLabel(QWidget* d, const char* name) {
    QLabel* label = S::child<QLabel>(d, name);
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
}

// Shows the dialog modally while the script plays it; every step must have been played.
void play(TfrmQTXSPay& dialog, ModalScript& script, const std::string& what = std::string()) {
    // exec() returns only when the dialog closes, so the steps must be registered before this
    // call. A step that never ran and a dialog nobody expected both fail the test here.
    dialog.exec();
    EXPECT_TRUE(script.finished()) << what;
    EXPECT_TRUE(script.unexpected.isEmpty()) << what << ": " << script.unexpected.join(",").toStdString();
}

// What a saved bill holds, and what its payment added to the shift.
struct Booked {
    // Filled by position, so the order counts. Cash, card, bank and voucher add up to real: 17.35
    // + 0 + 50 + 20 = 87.35. A deduction is already taken out of real, and back is the change,
    // which is not part of the sum.
    double real, cash, card, bank, voucher, adjust, back;
    QString voucherCode;
};

// Checks a payment in two places, the stored bill and the growth of the shift, so a part written
// to one but not the other is noticed.
void expectBooked(const Till& t, const RecordSet& shiftBefore, const Booked& b, const std::string& what) {
    const RecordSet row = t.stored();
    // A failed ASSERT leaves only this helper; the calling test goes on with its next case.
    ASSERT_EQ(row.rowCount(), 1) << what;
    EXPECT_DOUBLE_EQ(row.value(0, "RealAmount").toDouble(), b.real) << what;
    EXPECT_DOUBLE_EQ(row.value(0, "CashAmount").toDouble(), b.cash) << what;
    EXPECT_DOUBLE_EQ(row.value(0, "CardAmount").toDouble(), b.card) << what;
    EXPECT_DOUBLE_EQ(row.value(0, "BankCardAmount").toDouble(), b.bank) << what;
    EXPECT_DOUBLE_EQ(row.value(0, "Card1Amount").toDouble(), b.voucher) << what;
    EXPECT_DOUBLE_EQ(row.value(0, "AdjustAmount").toDouble(), b.adjust) << what;
    EXPECT_DOUBLE_EQ(row.value(0, "BackAmount").toDouble(), b.back) << what;
    EXPECT_EQ(row.value(0, "CardNo1").toString(), b.voucherCode) << what;
    // No number is expected here, so a bill paid with a known bank card number needs its own
    // checks, as in the masking test.
    EXPECT_TRUE(row.value(0, "BankCardNo").toString().isEmpty()) << what;
    // newBill dates the bill 2001, so a time within two minutes of now can only come from the
    // payment.
    const QDateTime orderDate = StoredDateTime(row.value(0, "OrderDate"));
    EXPECT_LT(std::abs(orderDate.secsTo(QDateTime::currentDateTime())), 120)
        << what << " " << orderDate.toString().toStdString();
    const RecordSet shift = t.shift();
    // The shift holds running totals, so what counts is the difference to the reading taken
    // before: on the second bill of 87.35 the total is higher, but the difference is 87.35 again.
    const auto added = [&](const char* column) {
        return shift.value(0, column).toDouble() - shiftBefore.value(0, column).toDouble();
    };
    // Subtracting two running totals can leave a tiny binary remainder, hence a tolerance instead
    // of an exact match.
    EXPECT_NEAR(added("CashAmount"), b.cash, 1e-9) << what;
    EXPECT_NEAR(added("CardAmount"), b.card, 1e-9) << what;
    EXPECT_NEAR(added("BankCardAmount"), b.bank, 1e-9) << what;
    EXPECT_NEAR(added("Card1Amount"), b.voucher, 1e-9) << what;
    EXPECT_NEAR(added("SaleAmount"), b.real, 1e-9) << what;
}

// The off-net round runs on any machine; the linked one joins in only where a PostgreSQL server is
// available, so these tests are not skipped without it.
QList<bool> engines() {
    return PgCluster::Available() ? QList<bool>{false, true} : QList<bool>{false};
}

// These are compared as whole strings with what the dialog shows, so its spelling and punctuation
// are kept exactly.
const QString tooLittle = "The amount of client payment input can not be less than the account receivable!";
const QString notAFigure = "The client's payment: of you input is not a figure!";
const QString saveFailed = "Saving the bill has failed!";

} // namespace

TEST(Gathering, OpensOnTheAmountDueAndCancelLeavesTheBillAsItWas) {
    Till t;
    t.newBill(87.35);
    // Taken once before both rounds, so the comparison at the end covers Esc and the cancel button
    // together.
    const RecordSet before = t.bill.dtsMain;
    for (const bool escape : {true, false}) {
        TfrmQTXSPay dialog(*t.ctx, t.bill);
        ModalScript script;
        script.on("TfrmQTXSPay", [&](QWidget* d) {
            EXPECT_EQ(d->windowTitle(), "Gathering");
            EXPECT_EQ(text(d, "Label1"), "  Account Receivable:");
            EXPECT_EQ(text(d, "Label2"), "   Client's Payment:");
            EXPECT_EQ(text(d, "Label3"), "Change:");
            EXPECT_EQ(text(d, "Label6"), "Bank Card Payment/Voucher      [F4]");
            EXPECT_EQ(text(d, "Label4"), "Decimal Deduction       [F5]");
            EXPECT_EQ(text(d, "lblCardPay"), "Saving Card Payment   [F2]");
            // The bill has no stored-value card, so the label for F2 stays hidden and the key must
            // do nothing. A card dialog opened all the same would count as unexpected in play().
            EXPECT_FALSE(S::child<QLabel>(d, "lblCardPay")->isVisible());
            EXPECT_EQ(S::child<QPushButton>(d, "suiBtSave")->text(), "OK [F12]");
            EXPECT_EQ(S::child<QPushButton>(d, "suiBtCancel")->text(), "Cance [Esc]");
            for (const char* name : {"suiEdtAmount", "suiEdtReciveAmount", "suiEdtBackAmount"}) {
                EXPECT_TRUE(edit(d, name)->font().bold()) << name;
                EXPECT_GE(edit(d, name)->font().pointSize(), 20) << name;
            }
            EXPECT_TRUE(edit(d, "suiEdtAmount")->isReadOnly());
            EXPECT_TRUE(edit(d, "suiEdtBackAmount")->isReadOnly());
            EXPECT_FALSE(edit(d, "suiEdtReciveAmount")->isReadOnly());
            // Amounts the dialog writes are filled with blanks to seven characters: "87.35" gets
            // two and "-37.35" gets one. Typed text is left as typed.
            EXPECT_EQ(text(d, "suiEdtAmount"), "87.35  ");
            EXPECT_EQ(text(d, "suiEdtReciveAmount"), "");
            EXPECT_EQ(text(d, "suiEdtBackAmount"), "");
            EXPECT_EQ(focused(d), "suiEdtReciveAmount");
            S::key(d, Qt::Key_F2); // no stored-value card: no card dialog
            typeReceived(d, "50");
            // The change follows each key: 50 - 87.35 = -37.35, negative while the money is short.
            EXPECT_EQ(text(d, "suiEdtBackAmount"), "-37.35 ");
            if (escape)
                S::key(d, Qt::Key_Escape);
            else
                S::click(d, "suiBtCancel");
        });
        play(dialog, script);
        EXPECT_FALSE(dialog.blnFinish);
    }
    EXPECT_TRUE(t.prompter.shown.isEmpty());
    // Cancelling must leave neither a message nor a stored bill, and the header must match column
    // by column, including the old date.
    EXPECT_EQ(t.stored().rowCount(), 0);
    for (int column = 0; column < before.columnCount(); ++column)
        EXPECT_EQ(t.bill.dtsMain.value(0, column), before.value(0, column))
            << before.columns()[column].name.toStdString();
}

TEST(Gathering, CashPaymentsOnBothDatabases) {
    struct Case {
        const char* what;
        QString typed; // empty: OK is pressed on the empty field
        QString received, change;
        // back is what the bill and the context hold in the end, while lastReceived is the rounded
        // figure: 87.346 typed leaves 87.35 there.
        double back, lastReceived;
    };
    // 87.346 rounds to 87.35 and so is enough. The field keeps the text as typed even though the
    // rounded figure is booked.
    const QList<Case> cases{
        {"nothing typed: the first OK fills in the amount due", "", "87.35  ", "0.00   ", 0, 87.35},
        {"100 handed over", "100", "100", "12.65  ", 12.65, 100},
        {"the amount due", "87.35", "87.35", "0.00   ", 0, 87.35},
        {"short by less than half a cent", "87.346", "87.346", "0.00   ", 0, 87.35},
    };
    for (const bool linked : engines()) {
        Till t(linked);
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (linked ? " (linked-net)" : " (off-net)");
            t.newBill(87.35);
            // Read anew for each case, because the same till and shift take all of them.
            const RecordSet shiftBefore = t.shift();
            TfrmQTXSPay dialog(*t.ctx, t.bill);
            ModalScript script;
            script.on("TfrmQTXSPay", [&](QWidget* d) {
                if (!c.typed.isEmpty()) {
                    typeReceived(d, c.typed);
                    EXPECT_EQ(text(d, "suiEdtBackAmount"), c.change) << what;
                    // The context is updated while typing, before anything is saved, as the sale
                    // screen shows these figures.
                    EXPECT_DOUBLE_EQ(t.ctx->LastReceivedAmount, RoundAmount(c.typed.toDouble(), 2)) << what;
                }
                // The first Return only moves the focus from the field to OK; it must not pay yet.
                S::key(d, Qt::Key_Return); // to OK
                EXPECT_EQ(focused(d), "suiBtSave") << what;
                // An empty field needs one more Return: this OK fills in the amount due and
                // selects it, but stores nothing, so the cashier can still type over it.
                if (c.typed.isEmpty()) {
                    S::key(d, Qt::Key_Return);
                    EXPECT_TRUE(d->isVisible()) << what;
                    EXPECT_EQ(text(d, "suiEdtReciveAmount"), c.received) << what;
                    EXPECT_EQ(edit(d, "suiEdtReciveAmount")->selectedText(), c.received) << what;
                    EXPECT_EQ(text(d, "suiEdtBackAmount"), c.change) << what;
                    EXPECT_EQ(t.stored().rowCount(), 0) << what;
                }
                S::key(d, Qt::Key_Return); // saves
            });
            play(dialog, script, what);
            EXPECT_TRUE(dialog.blnFinish) << what;
            EXPECT_TRUE(t.prompter.shown.isEmpty()) << what << t.prompter.texts().join("|").toStdString();
            // What the sale screen shows of the last bill.
            EXPECT_EQ(dialog.suiEdtAmount->text(), "87.35  ") << what;
            EXPECT_EQ(dialog.suiEdtReciveAmount->text(), c.received) << what;
            EXPECT_EQ(dialog.suiEdtBackAmount->text(), c.change) << what;
            EXPECT_DOUBLE_EQ(t.ctx->LastReceivedAmount, c.lastReceived) << what;
            EXPECT_DOUBLE_EQ(t.ctx->LastChangeAmount, c.back) << what;
            // The booked cash is what stays in the drawer: 100 handed over less 12.65 change is
            // 87.35, the same as in the other cases.
            expectBooked(t, shiftBefore, {87.35, 87.35, 0, 0, 0, 0, c.back, ""}, what);
        }
    }
}

TEST(Gathering, TooLittleHandedOverIsRefused) {
    struct Case {
        const char* what;
        QString typed, change;
    };
    // 87.345 counts as 87.34 and is a cent short, whereas the cash test accepts 87.346 as 87.35.
    // The two together pin down where the rounding turns.
    const QList<Case> cases{
        {"short by half a cent", "87.345", "-0.01  "},
        {"short by a cent", "87.34", "-0.01  "},
        {"short by 0.35", "87", "-0.35  "},
    };
    Till t;
    for (const Case& c : cases) {
        t.newBill(87.35);
        const RecordSet shiftBefore = t.shift();
        TfrmQTXSPay dialog(*t.ctx, t.bill);
        ModalScript script;
        script.on("TfrmQTXSPay", [&](QWidget* d) {
            typeReceived(d, c.typed);
            EXPECT_EQ(text(d, "suiEdtBackAmount"), c.change) << c.what;
            S::key(d, Qt::Key_Return);
            S::key(d, Qt::Key_Return); // OK
            EXPECT_EQ(t.prompter.texts(), QStringList{tooLittle}) << c.what;
            EXPECT_TRUE(d->isVisible()) << c.what;
            // The focus returns to the field with its whole text selected, so the next digit
            // replaces the refused amount instead of being added to it.
            EXPECT_EQ(focused(d), "suiEdtReciveAmount") << c.what;
            EXPECT_EQ(edit(d, "suiEdtReciveAmount")->selectedText(), c.typed) << c.what;
            // F12 must run the same check as the OK button: the second message proves it was not
            // passed by.
            S::key(d, Qt::Key_F12);
            EXPECT_EQ(t.prompter.texts().size(), 2) << c.what;
            S::key(d, Qt::Key_Escape);
        });
        play(dialog, script, c.what);
        EXPECT_FALSE(dialog.blnFinish) << c.what;
        EXPECT_EQ(t.stored().rowCount(), 0) << c.what;
        EXPECT_EQ(t.shift().value(0, "SaleAmount"), shiftBefore.value(0, "SaleAmount")) << c.what;
        // The refusal has to come before the header is written. Cash still at 0 and the year 2001
        // set by newBill show that it did.
        EXPECT_DOUBLE_EQ(t.bill.dtsMain.value(0, "CashAmount").toDouble(), 0) << c.what; // nothing written
        EXPECT_EQ(t.bill.dtsMain.value(0, "OrderDate").toDateTime().date().year(), 2001) << c.what;
    }
}

TEST(Gathering, TheReceivedFieldTakesFiguresOnly) {
    Till t;
    t.newBill(87.35);
    TfrmQTXSPay dialog(*t.ctx, t.bill);
    ModalScript script;
    script.on("TfrmQTXSPay", [&](QWidget* d) {
        typeReceived(d, "12");
        EXPECT_EQ(text(d, "suiEdtBackAmount"), "-75.35 ");
        // A letter is refused at its key, without a box: the keys typed after it still count.
        QTest::keyClicks(edit(d, "suiEdtReciveAmount"), "a3-.5.0");
        EXPECT_TRUE(t.prompter.texts().isEmpty()) << t.prompter.texts().join("|").toStdString();
        // Behind "12" the keys a, 3, -, ., 5, ., 0 were pressed. The letter, the inner sign and
        // the second point are dropped, which leaves 123.50 and a change of 123.50 - 87.35 =
        // 36.15.
        EXPECT_EQ(text(d, "suiEdtReciveAmount"), "123.50");
        EXPECT_EQ(text(d, "suiEdtBackAmount"), "36.15  ");
        EXPECT_EQ(focused(d), "suiEdtReciveAmount");
        // A sign or a point on its own is a figure being typed.
        typeReceived(d, "-");
        // With no figure to reckon with, the change is blank rather than 0 or a stale amount.
        EXPECT_EQ(text(d, "suiEdtBackAmount"), "");
        EXPECT_TRUE(t.prompter.texts().isEmpty());
        S::key(d, Qt::Key_F12); // but it is no payment
        EXPECT_EQ(t.prompter.texts(), QStringList{notAFigure});
        EXPECT_EQ(t.prompter.shown.value(0).caption, "Hint!");
        // After the message the field is emptied, so the lone sign does not stay in front of the
        // next entry.
        EXPECT_EQ(text(d, "suiEdtReciveAmount"), "");
        typeReceived(d, ".5");
        // A leading point is read as 0.5, and 0.5 - 87.35 = -86.85.
        EXPECT_EQ(text(d, "suiEdtBackAmount"), "-86.85 ");
        EXPECT_DOUBLE_EQ(t.ctx->LastReceivedAmount, 0.5);
        EXPECT_DOUBLE_EQ(t.ctx->LastChangeAmount, -86.85);
        // Blanks around a figure do not matter, since the dialog's own texts carry them too.
        typeReceived(d, " 100 ");
        EXPECT_EQ(text(d, "suiEdtBackAmount"), "12.65  ");
        EXPECT_DOUBLE_EQ(t.ctx->LastReceivedAmount, 100);
        EXPECT_DOUBLE_EQ(t.ctx->LastChangeAmount, 12.65);
        S::key(d, Qt::Key_Escape);
    });
    play(dialog, script);
    // The only message is the one for the lone sign; none of the refused keys may add another.
    EXPECT_EQ(t.prompter.texts().size(), 1);
    EXPECT_EQ(t.stored().rowCount(), 0);
}

// The dialog pads what it writes; a digit typed behind that padding would read as more decimals of
// the amount ("423.28 9" as 423.289): it is refused, and the figure stays the one shown.
TEST(Gathering, TheDialogsPaddingNeverBecomesPartOfAFigure) {
    Till t;
    t.newBill(87.35);
    TfrmQTXSPay dialog(*t.ctx, t.bill);
    ModalScript script;
    script.on("TfrmQTXSPay", [&](QWidget* d) {
        // This is how the padded text gets into the field: the first OK writes "87.35  " and
        // leaves the dialog open.
        S::key(d, Qt::Key_F12); // an empty field takes the amount due
        QLineEdit* received = edit(d, "suiEdtReciveAmount");
        ASSERT_EQ(received->text(), "87.35  ");
        // Moves the cursor behind the two blanks, where a typed 9 would give "87.35  9".
        received->end(false);
        QTest::keyClicks(received, "9");
        EXPECT_EQ(received->text(), "87.35  ");
        // The figure is five characters long, so position 5 is the edge between it and the blanks.
        // A letter there is refused as well.
        received->setCursorPosition(5); // right behind the figure, before the padding
        QTest::keyClicks(received, "x");
        EXPECT_EQ(received->text(), "87.35  ");
        EXPECT_EQ(text(d, "suiEdtBackAmount"), "0.00   ");
        // The figure kept in the context must not have moved either, as it is more than what the
        // field displays.
        EXPECT_DOUBLE_EQ(t.ctx->LastReceivedAmount, 87.35);
        EXPECT_TRUE(t.prompter.texts().isEmpty()) << t.prompter.texts().join("|").toStdString();
        // The field now holds the amount due, so this OK saves; the stored cash and change confirm
        // the untouched figure.
        S::key(d, Qt::Key_F12);
    });
    play(dialog, script);
    ASSERT_TRUE(dialog.blnFinish) << t.prompter.texts().join("|").toStdString();
    EXPECT_DOUBLE_EQ(t.stored().value(0, "BackAmount").toDouble(), 0);
    EXPECT_DOUBLE_EQ(t.stored().value(0, "CashAmount").toDouble(), 87.35);
}

TEST(Gathering, DeductionsAreTakenFromTheBillsAmount) {
    struct Case {
        const char* what;
        double amount;
        QStringList deductions; // empty text: the input dialog is cancelled
        QString due;
        double adjust;
        QString hint;
    };
    const QString outside = "The deduction must lie between 0 and the account receivable!";
    // A deduction may run from 0 to the full amount, both ends included. On a return the range is
    // mirrored: from -20.35 up to 0. Values are rounded first, so 0.346 takes off 0.35 and 30.35
    // becomes 30.00.
    const QList<Case> cases{
        {"0.35 off 87.35", 87.35, {"0.35"}, "87.00  ", 0.35, ""},
        {"a second deduction replaces the first", 87.35, {"0.35", "0.50"}, "86.85  ", 0.5, ""},
        {"a cancelled input changes nothing", 87.35, {""}, "87.35  ", 0, ""},
        {"0 changes nothing", 87.35, {"0"}, "87.35  ", 0, ""},
        {"a negative deduction would raise the amount due", 87.35, {"-0.65"}, "87.35  ", 0, outside},
        {"35 off 30.35 would turn the amount due round", 30.35, {"35"}, "30.35  ", 0, outside},
        {"the whole amount", 30.35, {"30.35"}, "0.00   ", 30.35, ""},
        {"fractions of a cent are rounded where typed", 30.35, {"0.346"}, "30.00  ", 0.35, ""},
        {"a refused deduction leaves the one before", 30.35, {"0.35", "31"}, "30.00  ", 0.35, outside},
        {"-0.35 off a return of -20.35", -20.35, {"-0.35"}, "-20.00 ", -0.35, ""},
        {"-25 off a return of -20.35", -20.35, {"-25"}, "-20.35 ", 0, outside},
        {"5 off a return would pay more out", -20.35, {"5"}, "-20.35 ", 0, outside},
    };
    Till t;
    for (const Case& c : cases) {
        t.newBill(c.amount);
        const RecordSet shiftBefore = t.shift();
        TfrmQTXSPay dialog(*t.ctx, t.bill);
        ModalScript script;
        script.on("TfrmQTXSPay", [&](QWidget* d) {
            for (int i = 0; i < c.deductions.size(); ++i) {
                // The first deduction is opened by mouse and a further one by F5, so both ways in
                // are covered. Each call returns when the input dialog has closed, and the checks
                // after the loop see the final state.
                if (i == 0)
                    clickLabel(d, "Label4");
                else
                    S::key(d, Qt::Key_F5);
            }
            EXPECT_EQ(text(d, "suiEdtAmount"), c.due) << c.what;
            // A refused deduction gives one hint and keeps the amount reached before it: after
            // 0.35 and then 31 off 30.35, the due stays 30.00.
            EXPECT_EQ(t.prompter.texts(), c.hint.isEmpty() ? QStringList() : QStringList{c.hint}) << c.what;
            S::key(d, Qt::Key_F12); // fills in the amount due
            S::key(d, Qt::Key_F12); // saves
        });
        // One step per entry, registered in the order the loop above opens the input dialogs.
        for (const QString& deduction : c.deductions)
            script.on("TfrmRootInput", [&](QWidget* d) {
                EXPECT_EQ(d->windowTitle(), "decimal deduction");
                EXPECT_EQ(text(d, "lblMsg"), "Amount");
                if (deduction.isEmpty())
                    S::click(d, "suibtCancel");
                else
                    enter(d, "suiEdtInput", deduction);
            });
        play(dialog, script, c.what);
        ASSERT_TRUE(dialog.blnFinish) << c.what;
        double due = 0;
        // Turns the padded text of the table back into a number, so the amount due is written only
        // once per case.
        ReadPayField(c.due, due);
        // The field was filled with the amount due, so real and cash are equal and there is no
        // change, for returns too: -20 and -20.
        expectBooked(t, shiftBefore, {due, due, 0, 0, 0, c.adjust, 0, ""}, c.what);
        // Amount keeps the value before the deduction while RealAmount carries the one after it;
        // 87.35 stays next to 87.00 and 0.35.
        EXPECT_DOUBLE_EQ(t.stored().value(0, "Amount").toDouble(), c.amount) << c.what;
    }
}

TEST(Gathering, NoDeductionWithoutTheRight) {
    // A second cashier of the demonstration data is used because the default one may deduct.
    Till t(false, "1111000002"); // rights 1-3 only
    t.newBill(87.35);
    TfrmQTXSPay dialog(*t.ctx, t.bill);
    ModalScript script;
    script.on("TfrmQTXSPay", [&](QWidget* d) {
        S::key(d, Qt::Key_F5);
        clickLabel(d, "Label4");
        EXPECT_EQ(text(d, "suiEdtAmount"), "87.35  ");
        S::key(d, Qt::Key_Escape);
    });
    play(dialog, script);
    // The key and the label each check the right, so the message comes twice. No input dialog is
    // scripted, so one that opened would fail the test.
    EXPECT_EQ(t.prompter.texts(), QStringList(2, "Sorry, You are not authorized to decimal deduction!"));
}

TEST(Gathering, StoredValueCardBillsOnBothDatabases) {
    struct Case {
        const char* what;
        QString cardPart; // typed in the card dialog opened by F2; empty: no F2
        QString deduction;
        double real, card, cash, adjust;
        QString change;
        double back;
    };
    // With 0.35 off, 87.00 is due but the field still reads 87.35, so 0.35 goes back as change.
    // Cash booked is then 87.35 - 0.35 - 60 = 27.
    const QList<Case> cases{
        {"card 60 and cash 27.35 from the sale screen", "", "", 87.35, 60, 27.35, 0, "0.00   ", 0},
        {"F2 splits again: card 50", "50", "", 87.35, 50, 37.35, 0, "0.00   ", 0},
        {"a deduction and its change are booked on a card bill too", "", "0.35", 87, 60, 27, 0.35, "0.35   ",
         0.35},
    };
    for (const bool linked : engines()) {
        Till t(linked);
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (linked ? " (linked-net)" : " (off-net)");
            t.newBill(87.35, "80000003");
            // The F2 part appears for this kind of card, so a change in the demonstration data is
            // caught here and not by a confusing failure later.
            ASSERT_EQ(t.ctx->CurrentCard.CardKind, 2);
            const double balance = t.cardBalance("80000003");
            const RecordSet shiftBefore = t.shift();
            TfrmQTXSPay dialog(*t.ctx, t.bill);
            // The dialog opens with a split already made: 60 + 27.35 = 87.35. The test sets it as
            // the caller would.
            dialog.CardPayAmount = 60; // the sale screen's card dialog
            dialog.CashAmount = 27.35;
            ModalScript script;
            script.on("TfrmQTXSPay", [&](QWidget* d) {
                EXPECT_TRUE(S::child<QLabel>(d, "lblCardPay")->isVisible()) << what;
                // The received amount is the sum of the parts here, so typing into it is blocked;
                // otherwise it would no longer match them.
                EXPECT_TRUE(edit(d, "suiEdtReciveAmount")->isReadOnly()) << what;
                EXPECT_EQ(text(d, "suiEdtReciveAmount"), "87.35  ") << what;
                EXPECT_EQ(text(d, "suiEdtBackAmount"), "0.00   ") << what;
                QTest::keyClicks(edit(d, "suiEdtReciveAmount"), "5"); // read-only
                EXPECT_EQ(text(d, "suiEdtReciveAmount"), "87.35  ") << what;
                if (!c.cardPart.isEmpty())
                    S::key(d, Qt::Key_F2);
                if (!c.deduction.isEmpty())
                    S::key(d, Qt::Key_F5);
                EXPECT_EQ(text(d, "suiEdtBackAmount"), c.change) << what;
                S::key(d, Qt::Key_Return); // to OK
                S::key(d, Qt::Key_Return);
            });
            if (!c.cardPart.isEmpty())
                script.on("TfrmCardPay", [&](QWidget* d) {
                    // The card dialog offers the whole 87.35 again, not the 27.35 left after the
                    // first split, because F2 starts the split anew.
                    EXPECT_EQ(text(d, "lblRealAmount"), "87.35") << what; // what is due
                    enter(d, "suiEdtCardPay", c.cardPart);
                    S::click(d, "suibtSave");
                });
            if (!c.deduction.isEmpty())
                script.on("TfrmRootInput", [&](QWidget* d) { enter(d, "suiEdtInput", c.deduction); });
            play(dialog, script, what);
            ASSERT_TRUE(dialog.blnFinish) << what;
            EXPECT_TRUE(t.prompter.shown.isEmpty()) << what << t.prompter.texts().join("|").toStdString();
            // The dialog's own cash part follows the new split: with 50 from the card it is 37.35.
            EXPECT_DOUBLE_EQ(dialog.CashAmount, c.cash) << what;
            expectBooked(t, shiftBefore, {c.real, c.cash, c.card, 0, 0, c.adjust, c.back, ""}, what);
            // Only the card part may leave the balance, whatever the bill's total is.
            EXPECT_DOUBLE_EQ(t.cardBalance("80000003"), balance - c.card) << what;
            // Puts the balance back, so the next case starts from 100 and never runs short of
            // money.
            t.everywhere("UPDATE QTCards SET Amount = 100 WHERE CardsCode = '80000003'");
        }
    }
}

TEST(Gathering, BankCardVoucherAndCashOnBothDatabases) {
    for (const bool linked : engines()) {
        const std::string what = linked ? "linked-net" : "off-net";
        Till t(linked);
        // With this on, F6 in the bank card dialog asks for a voucher code. Other tests turn it
        // off and type the voucher's amount by hand.
        t.ctx->ShopOpts.VoucherAllowed = true;
        t.newBill(87.35);
        const RecordSet shiftBefore = t.shift();
        TfrmQTXSPay dialog(*t.ctx, t.bill);
        ModalScript script;
        // The bank card dialog is named in two steps: the first ends with F6, the second goes on
        // after the voucher's own dialog.
        script
            .on("TfrmQTXSPay",
                [&](QWidget* d) {
                    if (linked)
                        clickLabel(d, "Label6");
                    else
                        S::key(d, Qt::Key_F4);
                    // 50 from the bank card, 20 from the voucher and 20 in cash make 90, which is
                    // 2.65 more than the 87.35 due.
                    EXPECT_EQ(text(d, "suiEdtReciveAmount"), "90.00  ") << what;
                    EXPECT_EQ(text(d, "suiEdtBackAmount"), "2.65   ") << what;
                    EXPECT_EQ(dialog.VoucherCode, "VC100001") << what;
                    S::key(d, Qt::Key_F12);
                })
            .on("TfrmBankCardPay",
                [&](QWidget* d) {
                    EXPECT_EQ(text(d, "lblRealAmount"), "87.35  ") << what;
                    S::key(d, Qt::Key_F6);
                })
            .on("TfrmVoucherCode", [&](QWidget* d) { enter(d, "suiEdtInput", "VC100001"); })
            .on("TfrmBankCardPay", [&](QWidget* d) {
                enter(d, "suiEdtCardPay", "50");
                // After the bank card amount is entered, the cash field offers the rest: 87.35 -
                // 20 - 50 = 17.35. The cashier then overwrites it with the 20 handed over.
                EXPECT_EQ(text(d, "suiEdtCash"), "17.35  ") << what;
                typeInto(d, "suiEdtCash", "20");
                S::key(d, Qt::Key_F5);
            });
        play(dialog, script, what);
        ASSERT_TRUE(dialog.blnFinish) << what;
        EXPECT_TRUE(t.prompter.shown.isEmpty()) << what << t.prompter.texts().join("|").toStdString();
        EXPECT_DOUBLE_EQ(dialog.BankCardAmount, 50);
        EXPECT_DOUBLE_EQ(dialog.CashCardAmount, 20);
        EXPECT_DOUBLE_EQ(dialog.CashAmount, 20); // the cash handed over
        EXPECT_TRUE(dialog.BankCardNo.isEmpty());
        EXPECT_DOUBLE_EQ(t.ctx->LastReceivedAmount, 90);
        EXPECT_DOUBLE_EQ(t.ctx->LastChangeAmount, 2.65);
        // The bill gets the cash less the change, 20 - 2.65 = 17.35, although the dialog's
        // CashAmount still says 20.
        expectBooked(t, shiftBefore, {87.35, 17.35, 0, 50, 20, 0, 2.65, "VC100001"}, what);
        EXPECT_EQ(t.voucherUsed("VC100001"), 1) << what;
    }
}

TEST(Gathering, BankCardAndVoucherPartsOfAStoredValueCardBillAreBooked) {
    for (const bool linked : engines()) {
        // The second round presses F2 after the bank card and voucher parts have been taken, to
        // see that they are given up and not booked on top of the card.
        for (const bool splitAgain : {false, true}) {
            const std::string what = std::string(linked ? "linked-net" : "off-net") +
                                     (splitAgain ? ", F2 after F4" : ", card, voucher, bank card, cash");
            Till t(linked);
            t.ctx->ShopOpts.VoucherAllowed = true;
            t.newBill(87.35, "80000003");
            const RecordSet shiftBefore = t.shift();
            TfrmQTXSPay dialog(*t.ctx, t.bill);
            // Starts from the sale screen's split of 60 and 27.35, so the bank card dialog has
            // only the latter to cover.
            dialog.CardPayAmount = 60;
            dialog.CashAmount = 27.35;
            ModalScript script;
            script
                .on("TfrmQTXSPay",
                    [&](QWidget* d) {
                        S::key(d, Qt::Key_F4);
                        // The parts are now 60 from the card, 20 voucher, 5 bank card and 5 cash,
                        // which is 90 in all.
                        EXPECT_EQ(text(d, "suiEdtReciveAmount"), "90.00  ") << what;
                        EXPECT_EQ(text(d, "suiEdtBackAmount"), "2.65   ") << what;
                        if (splitAgain) {
                            S::key(d, Qt::Key_F2);
                            // Splitting again drops the voucher, the bank card and the extra cash,
                            // so the received amount falls back from 90 to the amount due.
                            EXPECT_EQ(text(d, "suiEdtReciveAmount"), "87.35  ") << what;
                            EXPECT_EQ(text(d, "suiEdtBackAmount"), "0.00   ") << what;
                        }
                        S::key(d, Qt::Key_F12);
                    })
                .on("TfrmBankCardPay",
                    [&](QWidget* d) {
                        // What the card does not pay.
                        EXPECT_EQ(text(d, "lblRealAmount"), "27.35  ") << what;
                        S::key(d, Qt::Key_F6);
                    })
                .on("TfrmVoucherCode", [&](QWidget* d) { enter(d, "suiEdtInput", "VC100001"); })
                .on("TfrmBankCardPay", [&](QWidget* d) {
                    enter(d, "suiEdtCardPay", "5");
                    // Of the 27.35 open, 20 and 5 are covered, which leaves 2.35 for the cash
                    // field.
                    EXPECT_EQ(text(d, "suiEdtCash"), "2.35   ") << what;
                    typeInto(d, "suiEdtCash", "5");
                    S::key(d, Qt::Key_F5);
                });
            if (splitAgain)
                script.on("TfrmCardPay", [&](QWidget* d) { S::click(d, "suibtSave"); }); // all from the card
            play(dialog, script, what);
            ASSERT_TRUE(dialog.blnFinish) << what;
            EXPECT_TRUE(t.prompter.shown.isEmpty()) << what << t.prompter.texts().join("|").toStdString();
            if (splitAgain) {
                // The card took the whole bill, as its balance of 100 allows. The dropped voucher
                // must stay unused, or the client would lose it without having paid with it.
                expectBooked(t, shiftBefore, {87.35, 0, 87.35, 0, 0, 0, 0, ""}, what);
                EXPECT_EQ(t.voucherUsed("VC100001"), 0) << what;
                EXPECT_DOUBLE_EQ(t.cardBalance("80000003"), 100 - 87.35) << what;
            } else {
                // The cash kept is the cash handed over less the change.
                expectBooked(t, shiftBefore, {87.35, 2.35, 60, 5, 20, 0, 2.65, "VC100001"}, what);
                // On a card bill the dialog's CashAmount ends up without the change, 5 - 2.65 =
                // 2.35, unlike the bill without a card above, where it stays at the cash handed
                // over.
                EXPECT_DOUBLE_EQ(dialog.CashAmount, 2.35) << what;
                EXPECT_EQ(t.voucherUsed("VC100001"), 1) << what;
                EXPECT_DOUBLE_EQ(t.cardBalance("80000003"), 40) << what;
            }
        }
    }
}

// A failing save keeps the dialog open and the bill unpaid; the next OK saves.
TEST(Gathering, AFailedSaveKeepsTheDialogOpen) {
    for (const bool linked : engines()) {
        const std::string what = linked ? "linked-net" : "off-net";
        Till t(linked);
        t.newBill(87.35);
        const RecordSet shiftBefore = t.shift();
        // The connection the save will use in this mode, so that the blocking row is planted in
        // the right database.
        const QSqlDatabase target = t.ctx->workConnection();
        // Another bill holds the number already.
        ExecOrThrow(target, "INSERT INTO QTSaleOrder (OrderNo, Amount) VALUES (?, 1)", {t.orderNo()});
        int faults = 0;
        TfrmQTXSPay dialog(*t.ctx, t.bill);
        // Counted to show later that a save refused by a working database is not treated as a lost
        // server.
        dialog.onNetworkFault = [&] { ++faults; };
        ModalScript script;
        script.on("TfrmQTXSPay", [&](QWidget* d) {
            typeReceived(d, "100");
            S::key(d, Qt::Key_F12);
            // Two boxes are expected in this order: the save reports the cause, then the dialog
            // reports that the bill was not saved.
            ASSERT_EQ(t.prompter.shown.size(), 2) << what;
            EXPECT_TRUE(t.prompter.shown[0].text.contains("Saving pos bill has failed! Reason:")) << what;
            EXPECT_EQ(t.prompter.shown[1].text, saveFailed) << what;
            EXPECT_EQ(t.prompter.shown[1].caption, "Error!") << what;
            EXPECT_TRUE(d->isVisible()) << what;
            EXPECT_FALSE(dialog.blnFinish) << what;
            // The bill and the shift must fail together; a shift already raised would count the
            // sale twice after the second OK.
            EXPECT_EQ(t.shift().value(0, "SaleAmount"), shiftBefore.value(0, "SaleAmount")) << what;
            // The cause goes away; OK once more.
            ExecOrThrow(target, "DELETE FROM QTSaleOrder WHERE OrderNo = ? AND RealAmount IS NULL",
                        {t.orderNo()});
            // The delete just above takes only a row without a RealAmount, as the blocking one was
            // inserted, so it could not remove a bill that the first OK had stored after all.
            S::key(d, Qt::Key_F12);
        });
        play(dialog, script, what);
        EXPECT_TRUE(dialog.blnFinish) << what;
        EXPECT_EQ(faults, 0) << what; // the server answers
        EXPECT_EQ(t.prompter.shown.size(), 2) << what;
        expectBooked(t, shiftBefore, {87.35, 87.35, 0, 0, 0, 0, 12.65, ""}, what);
    }
}

// The book's commits wait for an advisory lock that a test holds, as a server that is slow to
// commit would: a till's commit that the test stops there is decided only when the server goes on
// (a cancel on the way is let pass, as it would come too late for a commit).
void holdCommits(const QSqlDatabase& book) {
    // Waits for the lock in a loop: a cancel lands in the handler and the wait starts over, and
    // only getting the lock leaves the loop. The lock belongs to the transaction, so it is
    // released when that ends.
    ExecOrThrow(book, "CREATE FUNCTION HoldCommit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN LOOP "
                      "BEGIN PERFORM pg_advisory_xact_lock(2842); EXIT; EXCEPTION WHEN query_canceled "
                      "THEN NULL; END; END LOOP; RETURN NULL; END $$");
    // Being initially deferred, the trigger fires at COMMIT and not at the INSERT. The bill is
    // fully written by then, and the till is stuck waiting for the answer to its commit.
    ExecOrThrow(book, "CREATE CONSTRAINT TRIGGER HoldCommit AFTER INSERT ON QTSaleOrder DEFERRABLE "
                      "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION HoldCommit()");
}

// Polls for up to 500 times 20 ms, about ten seconds. The watcher has to be another session than
// the one being looked for.
bool sessionGone(const QSqlDatabase& watcher, pid_t backend) {
    for (int i = 0; i < 500; ++i) {
        if (RecordSet::Open(watcher, "SELECT 1 FROM pg_stat_activity WHERE pid = ?", {backend}).isEmpty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The till's server process stops while the server commits its bill; the till gives the save up
// and cannot know whether the server stored it. Whether the server then stores it or not, and
// whether the cashier saves again linked-net (on the connection opened since) or off-net with an
// upload later, the bill is stored once and counted once in the shift.
TEST(Gathering, ASaveWhoseServerStopsIsNeverStoredTwice) {
    REQUIRE_PG();
    struct Case {
        bool serverStores, retryOffNet;
    };
    // All four pairs are played, since the till sees the same silence whether the server stores
    // the bill or not.
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        const std::string what = std::string(c.serverStores ? "stored" : "not stored") +
                                 (c.retryOffNet ? ", saved again off-net" : ", saved again linked-net");
        Till t(true);
        t.ctx->Settings.ServerCommandTimeout = 1;
        // The connection was opened before the shorter timeout was set, so the limit is applied to
        // it again.
        WatchServerAnswers(t.db(Side::Server), t.ctx->Settings.ServerAnswerTimeout());
        // A session of its own, which still answers while the till's server process is stopped.
        const std::unique_ptr<TemporaryServerConnection> watcher = t.otherTerminal();
        holdCommits(watcher->db());
        t.newBill(87.35);
        const RecordSet shiftBefore = t.shift();
        // Asked for now because the till's connection cannot answer once its process is stopped.
        const pid_t backend = BackendOf(t.db(Side::Server));
        std::unique_ptr<StoppedServer> stopped;
        std::promise<void> locked;
        std::string stopperFailure;
        // Needs its own thread, as the main one is blocked inside the dialog's save at the moment
        // the server process has to be stopped.
        std::thread stopper([&] {
            try {
                // Opened inside the thread because a Qt database connection may be used only in
                // the thread that created it.
                const std::unique_ptr<TemporaryServerConnection> holder = t.otherTerminal();
                // This lock belongs to the session, so it holds until the explicit unlock below
                // and makes the commit's trigger wait.
                ExecOrThrow(holder->db(), "SELECT pg_advisory_lock(2842)");
                locked.set_value();
                for (int i = 0; i < 500 && !stopped; ++i) { // until the till's commit waits for it
                    // A wait of type Lock shows that the till's process has reached the trigger
                    // inside its commit. Stopping it earlier would test a save that broke off
                    // before the commit.
                    if (RecordSet::Open(holder->db(),
                                        "SELECT wait_event_type FROM pg_stat_activity WHERE pid = ?",
                                        {backend})
                            .value(0, 0)
                            .toString() == "Lock")
                        stopped = std::make_unique<StoppedServer>(std::vector<pid_t>{backend});
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                // Released only after the stop. The stopped process cannot take the lock yet, but
                // finds it free as soon as it is resumed.
                ExecOrThrow(holder->db(), "SELECT pg_advisory_unlock(2842)");
            } catch (const std::exception& e) {
                stopperFailure = e.what();
            }
        });
        // The bill must not be saved before the lock is held, or the commit would run straight
        // through.
        locked.get_future().wait();
        int faults = 0;
        TfrmQTXSPay dialog(*t.ctx, t.bill);
        dialog.onNetworkFault = [&] { // as the sale screen does
            ++faults;
            // Stands in for the two outcomes on the sale screen: going off-net, or opening a new
            // connection and staying linked.
            if (c.retryOffNet)
                t.ctx->Mode = WorkMode::OffNet; // the server does not take a connection either
            else
                EXPECT_TRUE(ReopenServerConnection(*t.ctx, 5)) << what;
        };
        ModalScript script;
        script.on("TfrmQTXSPay", [&](QWidget* d) {
            typeReceived(d, "100");
            S::key(d, Qt::Key_F12); // the commit's answer never comes
            // Joined before stopped and stopperFailure are read, since the thread writes both.
            stopper.join();
            ASSERT_TRUE(stopped) << what << stopperFailure;
            // If the process had been let go early by the guard's own safety, the till might have
            // had its answer and the case would prove nothing.
            EXPECT_FALSE(stopped->resumedBySafety()) << what;
            EXPECT_EQ(faults, 1) << what;
            EXPECT_FALSE(dialog.blnFinish) << what;
            EXPECT_EQ(t.prompter.texts().value(1), saveFailed) << what;
            // The termination is requested while the process is still stopped and takes effect
            // when it resumes. It is no mere cancel, so the trigger's loop does not swallow it and
            // the transaction is lost.
            if (!c.serverStores)
                ExecOrThrow(watcher->db(), "SELECT pg_terminate_backend(?)", {backend});
            stopped->resume();
            // Once the old session is gone its commit is decided one way or the other, and the
            // second save meets a settled state.
            ASSERT_TRUE(sessionGone(watcher->db(), backend)) << what;
            t.prompter.shown.clear();
            S::key(d, Qt::Key_F12); // the cashier saves again
        });
        play(dialog, script, what);
        EXPECT_TRUE(dialog.blnFinish) << what;
        EXPECT_TRUE(t.prompter.shown.isEmpty()) << what << t.prompter.texts().join("|").toStdString();
        // Off-net the bill went to the local database, so the upload has to bring it over. One
        // bill counts as sent even if the server had stored it from the first attempt.
        if (c.retryOffNet) {
            ASSERT_TRUE(ReopenServerConnection(*t.ctx, 5)) << what;
            t.ctx->Mode = WorkMode::LinkedNet;
            EXPECT_EQ(UploadLocalData(*t.ctx).billsSent, 1) << what;
            EXPECT_TRUE(t.prompter.shown.isEmpty()) << what << t.prompter.texts().join("|").toStdString();
        }
        // One row on the server and none left on the till, whichever of the four ways was taken.
        EXPECT_EQ(t.stored(Side::Server).rowCount(), 1) << what;
        EXPECT_EQ(t.stored(Side::Local).rowCount(), 0) << what;
        // The shift grows by a single 87.35, although OK was pressed twice for this bill.
        EXPECT_NEAR(t.shift().value(0, "CashAmount").toDouble() -
                        shiftBefore.value(0, "CashAmount").toDouble(),
                    87.35, 1e-9)
            << what;
    }
}

TEST(Gathering, ALostServerIsHandedToTheSaleScreen) {
    REQUIRE_PG();
    Till t(true);
    t.newBill(87.35);
    const RecordSet shiftBefore = t.shift();
    // The process number is fetched before the connection is cut, and the query is finished so
    // that no open result remains on the till's connection.
    QSqlQuery pid = ExecOrThrow(t.db(Side::Server), "SELECT pg_backend_pid()");
    ASSERT_TRUE(pid.next());
    const int backend = pid.value(0).toInt();
    pid.finish();
    int faults = 0;
    TfrmQTXSPay dialog(*t.ctx, t.bill);
    dialog.onNetworkFault = [&] {
        ++faults;
        // The failure message must come before the fault is handed over, so it is the last text
        // shown at this moment.
        EXPECT_EQ(t.prompter.texts().value(t.prompter.texts().size() - 1), saveFailed);
        t.ctx->Mode = WorkMode::OffNet; // as the sale screen does when it cannot reconnect
    };
    ModalScript script;
    script.on("TfrmQTXSPay", [&](QWidget* d) {
        typeReceived(d, "100");
        // The session is ended after the amount is typed, so the save is the first to run into the
        // dead connection.
        ExecOrThrow(t.otherTerminal()->db(), "SELECT pg_terminate_backend(?)", {backend});
        S::key(d, Qt::Key_F12);
        // The callback ran once and the dialog is still open and unpaid, with the mode now
        // switched to off-net.
        EXPECT_EQ(faults, 1);
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(dialog.blnFinish);
        S::key(d, Qt::Key_F12); // saves off-net now
    });
    play(dialog, script);
    EXPECT_TRUE(dialog.blnFinish);
    EXPECT_EQ(faults, 1);
    // Read from the local side by name, because the default would still look at the server this
    // till was linked to.
    const RecordSet local = t.stored(Side::Local);
    ASSERT_EQ(local.rowCount(), 1);
    EXPECT_DOUBLE_EQ(local.value(0, "CashAmount").toDouble(), 87.35);
    EXPECT_DOUBLE_EQ(local.value(0, "BackAmount").toDouble(), 12.65);
    EXPECT_NEAR(t.shift().value(0, "CashAmount").toDouble() - shiftBefore.value(0, "CashAmount").toDouble(),
                87.35, 1e-9);
    // The first attempt must have left nothing on the server, or a later upload would meet a
    // second copy.
    EXPECT_EQ(
        RecordSet::Open(t.otherTerminal()->db(), "SELECT COUNT(*) FROM QTSaleOrder").value(0, 0).toInt(), 0);
}

// After the save any key closes the dialog, and never saves twice.
TEST(Gathering, AfterTheSaveAnyKeyClosesWithoutASecondSave) {
    // Each entry is one way to press on after the save, among them keys that would otherwise pay,
    // cancel or open another dialog.
    struct Case {
        const char* what;
        std::function<void(QWidget*)> close;
    };
    const QList<Case> cases{
        {"a digit", [](QWidget* d) { S::key(d, Qt::Key_5); }},
        {"F12", [](QWidget* d) { S::key(d, Qt::Key_F12); }},
        {"Enter", [](QWidget* d) { S::key(d, Qt::Key_Return); }},
        {"Esc", [](QWidget* d) { S::key(d, Qt::Key_Escape); }},
        {"F4", [](QWidget* d) { S::key(d, Qt::Key_F4); }},
        {"the OK button", [](QWidget* d) { S::click(d, "suiBtSave"); }},
        {"a click on the deduction", [](QWidget* d) { clickLabel(d, "Label4"); }},
    };
    Till t;
    // The receipt printer's device is missing: the device step fails after the save.
    WriteIniValue(t.ctx->IniFilePath, "HardWareSet", "HavePrinter", "Y");
    // The printer is switched on but its port leads to a path that does not exist. The resulting
    // error keeps the dialog open after the save, which gives the closing key something to close.
    WriteIniValue(t.ctx->IniFilePath, "HardWareSet", "PrintModel", "0");
    WriteIniValue(t.ctx->IniFilePath, "HardWareSet", "PrintPort", "LPT1");
    t.ctx->Settings.LptDevices = {t.dir.filePath("missing/lp0"), "", ""};
    for (const Case& c : cases) {
        t.newBill(87.35);
        const RecordSet shiftBefore = t.shift();
        TfrmQTXSPay dialog(*t.ctx, t.bill);
        ModalScript script;
        script.on("TfrmQTXSPay", [&](QWidget* d) {
            typeReceived(d, "100");
            S::key(d, Qt::Key_F12);
            // The only message is the device's error. The bill is already stored and blnFinish is
            // set, so the failure concerns the receipt and not the payment.
            ASSERT_EQ(t.prompter.shown.size(), 1) << c.what;
            EXPECT_EQ(t.prompter.shown[0].caption, "Error!") << c.what;
            EXPECT_TRUE(d->isVisible()) << c.what;
            EXPECT_TRUE(dialog.blnFinish) << c.what;
            EXPECT_EQ(t.stored().rowCount(), 1) << c.what;
            c.close(d);
        });
        play(dialog, script, c.what);
        EXPECT_FALSE(dialog.isVisible()) << c.what;
        EXPECT_TRUE(dialog.blnFinish) << c.what;
        // The closing key may not bring another message, and the shift must have grown by one sale
        // only.
        EXPECT_EQ(t.prompter.shown.size(), 1) << c.what << t.prompter.texts().join("|").toStdString();
        expectBooked(t, shiftBefore, {87.35, 87.35, 0, 0, 0, 0, 12.65, ""}, c.what);
        // The digit that closes the dialog must not end up in the received amount either; it stays
        // at 100.
        EXPECT_DOUBLE_EQ(t.ctx->LastReceivedAmount, 100) << c.what;
    }
}

// After the save: the received amount on the pole display, the drawer, the receipt, the change.
TEST(Gathering, DevicesAfterTheSaveInTheirOrder) {
    // Display, drawer and receipt all write to this one pseudo-terminal, so the order of the bytes
    // read from it is the order of the steps.
    PtyPair pty;
    ASSERT_TRUE(pty.reader.isOpen());
    struct Case {
        const char* what;
        QString haveCashBox, havePrinter, printPort;
        bool drawer, receipt, change;
    };
    // The last case fails at the receipt, so the change never reaches the display. The third shows
    // that a small y leaves the drawer and the printer off while the rest goes on.
    const QList<Case> cases{
        {"display, receipt, display; no drawer", "N", "Y", "Com1", false, true, true},
        {"with the drawer", "Y", "Y", "Com1", true, true, true},
        {"only \"Y\" switches a device on", "y", "y", "Com1", false, false, true},
        {"a failing printer stops the steps after it", "N", "Y", "LPT1", false, false, false},
    };
    Till t;
    // Only the first serial port leads to the pseudo-terminal, and the parallel one points to a
    // missing path for the failing case.
    t.ctx->Settings.ComDevices = {pty.displayEnd, "", "", ""};
    t.ctx->Settings.LptDevices = {t.dir.filePath("missing/lp0"), "", ""};
    const auto hardware = [&](const char* key, const QString& value) {
        WriteIniValue(t.ctx->IniFilePath, "HardWareSet", QLatin1String(key), value);
    };
    hardware("ScreenType", "LCD-DSP440");
    hardware("ScreenPort", "Com1");
    hardware("CashBoxPort", "2");
    // The command lists byte values in decimal: 2 and 77 go out as 02 and 4D, which the expected
    // bytes below contain.
    hardware("CashBoxCommand", "2+77");
    hardware("PrintModel", "0");
    hardware("PaperType", "0");
    for (const Case& c : cases) {
        // Kept off while the bill is rung up, so that the scan writes nothing into the stream that
        // is compared later.
        hardware("HaveScreen", "N");
        t.newBill(87.35);
        // Switched on after the bill was rung up; the drawer and the printer only right before OK.
        hardware("HaveScreen", "Y");
        // Off at first and set to the case's values inside the script, which shows that the
        // settings are read at the save and not when the dialog opens.
        hardware("HaveCashBox", "N");
        hardware("HavePrinter", "N");
        InitPoleDisplay(*t.ctx);
        TfrmQTXSPay dialog(*t.ctx, t.bill);
        ModalScript script;
        script.on("TfrmQTXSPay", [&](QWidget* d) {
            typeReceived(d, "100");
            hardware("HaveCashBox", c.haveCashBox);
            hardware("HavePrinter", c.havePrinter);
            hardware("PrintPort", c.printPort);
            S::key(d, Qt::Key_F12);
            // With working devices the dialog closes by itself after the save; it is still open
            // only when a device step failed.
            if (d->isVisible()) // a device failed: the next key closes
                S::key(d, Qt::Key_Space);
        });
        play(dialog, script, c.what);
        EXPECT_TRUE(dialog.blnFinish) << c.what;
        EXPECT_EQ(t.stored().rowCount(), 1) << c.what;
        // The received amount comes first in each case and has two decimals, although only 100 was
        // typed.
        QByteArray expected = "\x1BQA100.00\r";
        if (c.drawer)
            expected += "\x02\x4D";
        // Built after the payment from the same bill, so it already contains the tenders and the
        // change. It is encoded in the device's code page like the real output.
        if (c.receipt)
            expected += EncodeForDevice(
                TextReceiptLines(*t.ctx, 40, t.bill.dtsMain, t.bill.dtsDetail).join("\r\n") + "\r\n",
                t.ctx->Settings.DeviceCodePage);
        if (c.change)
            expected += "\x1BQA12.65\r";
        const QByteArray got = pty.read(expected.size());
        EXPECT_EQ(got, expected) << c.what;
        if (c.receipt) {
            EXPECT_TRUE(got.contains("Client Payment: 100  Change: 12.65\r\n")) << c.what;
        }
        // The change is the last step, so its absence means that an earlier one failed, and that
        // failure is shown in exactly one box.
        EXPECT_EQ(t.prompter.shown.size(), c.change ? 0 : 1) << c.what;
    }
}

// What the logic throws is shown in an error box; the dialog goes on.
TEST(Gathering, FailuresOfTheLogicAreShownAndThePaymentGoesOn) {
    Till t;
    t.newBill(87.35);
    // With the table gone, asking for the deduction right throws instead of answering no, which is
    // the failure wanted here.
    ExecOrThrow(t.db(Side::Local), "ALTER TABLE QTCashierRight RENAME TO QTCashierRightGone");
    TfrmQTXSPay dialog(*t.ctx, t.bill);
    ModalScript script;
    script.on("TfrmQTXSPay", [&](QWidget* d) {
        S::key(d, Qt::Key_F5);
        clickLabel(d, "Label4");
        // F5 and the label each run into the missing table. Neither error may escape from the
        // dialog or close it.
        ASSERT_EQ(t.prompter.shown.size(), 2);
        EXPECT_EQ(t.prompter.shown[0].caption, "Error!");
        EXPECT_TRUE(t.prompter.shown[0].text.contains("QTCashierRight"))
            << t.prompter.shown[0].text.toStdString();
        EXPECT_TRUE(d->isVisible());
        typeReceived(d, "100");
        // Paying does not need the missing table, so the same dialog can still finish the bill.
        S::key(d, Qt::Key_F12);
    });
    play(dialog, script);
    EXPECT_TRUE(dialog.blnFinish);
    EXPECT_DOUBLE_EQ(t.stored().value(0, "BackAmount").toDouble(), 12.65);
}

// Whatever the order of F2 and F5, the card never pays more than is due: what it would pay beyond
// would go out of the drawer as change.
TEST(Gathering, TheCardNeverPaysMoreThanIsDue) {
    struct Case {
        const char* what;
        QList<Qt::Key> keys;
    };
    const QList<Case> cases{
        {"a deduction after the card part", {Qt::Key_F5}},
        {"F2 after a deduction splits what is due", {Qt::Key_F5, Qt::Key_F2}},
        {"F2, then a deduction", {Qt::Key_F2, Qt::Key_F5}},
    };
    for (const bool linked : engines()) {
        Till t(linked);
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (linked ? " (linked-net)" : " (off-net)");
            // A balance of 500 is far above the bill, so it cannot be the balance that limits the
            // card part. It is set again for each case, as the payment lowers it.
            t.everywhere("UPDATE QTCards SET Amount = 500 WHERE CardsCode = '80000003'");
            t.newBill(87.35, "80000003");
            const RecordSet shiftBefore = t.shift();
            TfrmQTXSPay dialog(*t.ctx, t.bill);
            dialog.CardPayAmount = 87.35; // the sale screen's card dialog: all from the card
            ModalScript script;
            script.on("TfrmQTXSPay", [&](QWidget* d) {
                for (const Qt::Key key : c.keys)
                    S::key(d, key);
                // 87.35 less the deduction of 50 leaves 37.35. The card part of 87.35 must shrink
                // with it, so no change is due; otherwise 50 would be paid out in cash.
                EXPECT_EQ(text(d, "suiEdtAmount"), "37.35  ") << what;
                EXPECT_EQ(text(d, "suiEdtReciveAmount"), "37.35  ") << what;
                EXPECT_EQ(text(d, "suiEdtBackAmount"), "0.00   ") << what;
                S::key(d, Qt::Key_F12);
            });
            // The steps below capture this by reference and run later, so the card dialog sees
            // whether the deduction was made before it opened.
            bool deducted = false;
            // Each key opens one dialog, so registering the steps in the order of the keys matches
            // the order of the dialogs.
            for (const Qt::Key key : c.keys) {
                if (key == Qt::Key_F5)
                    script.on("TfrmRootInput", [&](QWidget* d) {
                        enter(d, "suiEdtInput", "50");
                        deducted = true;
                    });
                else
                    script.on("TfrmCardPay", [&](QWidget* d) {
                        // F2 before F5 still offers 87.35, whereas F2 after it offers 37.35.
                        const QString due = deducted ? "37.35" : "87.35";
                        EXPECT_EQ(text(d, "lblRealAmount"), due) << what;
                        EXPECT_EQ(text(d, "suiEdtCardPay").trimmed(), due) << what;
                        S::click(d, "suibtSave");
                    });
            }
            play(dialog, script, what);
            ASSERT_TRUE(dialog.blnFinish) << what;
            EXPECT_TRUE(t.prompter.shown.isEmpty()) << what << t.prompter.texts().join("|").toStdString();
            expectBooked(t, shiftBefore, {37.35, 0, 37.35, 0, 0, 50, 0, ""}, what);
            // Only the reduced part may leave the balance: 500 - 37.35 = 462.65.
            EXPECT_DOUBLE_EQ(t.cardBalance("80000003"), 500 - 37.35) << what;
        }
    }
}

// An OK writes every payment column: nothing an earlier attempt left in the header is booked.
TEST(Gathering, EveryOKWritesEveryPaymentColumn) {
    Till t;
    t.newBill(87.35);
    // The shift is read before the header is filled with leftovers, so any of them that gets
    // booked shows up in the difference.
    const RecordSet shiftBefore = t.shift();
    for (const char* column : {"CardAmount", "BankCardAmount", "Card1Amount", "AdjustAmount", "BackAmount"})
        t.bill.dtsMain.setValue(0, column, 60.0);
    // Leftover codes count as well as amounts: a voucher code or bank card number still in the
    // header would be stored with a bill paid in cash.
    t.bill.dtsMain.setValue(0, "CardNo1", "VC100001");
    t.bill.dtsMain.setValue(0, "BankCardNo", "6222");
    TfrmQTXSPay dialog(*t.ctx, t.bill);
    ModalScript script;
    script.on("TfrmQTXSPay", [&](QWidget* d) {
        typeReceived(d, "100");
        S::key(d, Qt::Key_F12);
    });
    play(dialog, script);
    ASSERT_TRUE(dialog.blnFinish);
    // A plain cash payment is expected, with zeros in each column that was set to 60 and no
    // voucher code or bank card number.
    expectBooked(t, shiftBefore, {87.35, 87.35, 0, 0, 0, 0, 12.65, ""}, "cash after a card attempt");
}

// The server's time is asked for before the header is touched: without it, the paid bill keeps its
// number and its tenders.
TEST(Gathering, ANewBillWithoutTheServersTimeLeavesTheHeaderAsItWas) {
    REQUIRE_PG();
    Till t(true);
    t.newBill(87.35);
    // A tender in the header makes it visible if the header is cleared before the server's time
    // has been fetched.
    t.bill.dtsMain.setValue(0, "CardAmount", 60.0);
    const RecordSet before = t.bill.dtsMain;
    QSqlQuery pid = ExecOrThrow(t.db(Side::Server), "SELECT pg_backend_pid()");
    ASSERT_TRUE(pid.next());
    const int backend = pid.value(0).toInt();
    pid.finish();
    // Cuts the till's connection from another session, so the till learns of it only when it next
    // asks the server.
    ExecOrThrow(t.otherTerminal()->db(), "SELECT pg_terminate_backend(?)", {backend});
    // The till's reading of the book's clock has gone stale (the scans' answers gave it one).
    t.ctx->ServerTime = ServerClock();
    // With the clock reading reset as well, there is no time left to fall back on and the call has
    // to throw instead of numbering the bill.
    EXPECT_ANY_THROW(SetdtsMainValue(*t.ctx, t.bill));
    // Comparing all columns covers the number, the date and the tender at once.
    for (int column = 0; column < before.columnCount(); ++column)
        EXPECT_EQ(t.bill.dtsMain.value(0, column), before.value(0, column))
            << before.columns()[column].name.toStdString();
}

// Non-cash parts beyond what was handed over would book cash that never came in.
TEST(Gathering, NonCashPartsAboveTheReceivedAmountAreRefused) {
    const QString beyond =
        "The client's payment can not be less than the card, bank card and voucher payments!";
    struct Case {
        const char* what;
        double amount;
        bool card;
        QString voucher, bank, cash, received; // received: typed after F4, when not empty
    };
    // The negative cash makes the parts add up to the bill: 9.50 + 20 + 116.33 - 136.33 = 9.50.
    // The received amount then looks sufficient, although the other parts alone exceed it. In the
    // last case 100 covers the 56.27 due but not the 148.93 from the bank card.
    const QList<Case> cases{
        {"card 9.50, bank card 116.33 and voucher 20 on 9.50", 9.5, true, "20", "116.33", "-136.33", ""},
        {"bank card 148.93 on 56.27", 56.27, false, "0", "148.93", "-92.66", ""},
        {"bank card 148.93 on 56.27, then 100 typed", 56.27, false, "0", "148.93", "-92.66", "100"},
    };
    for (const Case& c : cases) {
        Till t;
        // The voucher is then an amount typed into the bank card dialog, which the cases need to
        // enter free figures.
        t.ctx->ShopOpts.VoucherAllowed = false; // vouchers typed by hand
        t.everywhere("UPDATE QTCards SET Amount = 500 WHERE CardsCode = '80000003'");
        t.newBill(c.amount, c.card ? "80000003" : QString());
        const RecordSet shiftBefore = t.shift();
        TfrmQTXSPay dialog(*t.ctx, t.bill);
        // Without this the dialog would start with no card part; the case wants the card to pay
        // the full bill already.
        if (c.card)
            dialog.CardPayAmount = c.amount;
        ModalScript script;
        script
            .on("TfrmQTXSPay",
                [&](QWidget* d) {
                    S::key(d, Qt::Key_F4);
                    if (!c.received.isEmpty())
                        typeReceived(d, c.received);
                    S::key(d, Qt::Key_F12);
                    // One message and an open dialog: the check runs at OK, when all parts and the
                    // typed amount are known.
                    EXPECT_EQ(t.prompter.texts(), QStringList{beyond}) << c.what;
                    EXPECT_TRUE(d->isVisible()) << c.what;
                    S::key(d, Qt::Key_Escape);
                })
            .on("TfrmBankCardPay", [&](QWidget* d) {
                typeInto(d, "suEdtCashCard", c.voucher);
                typeInto(d, "suiEdtCardPay", c.bank);
                typeInto(d, "suiEdtCash", c.cash);
                S::key(d, Qt::Key_F5);
            });
        play(dialog, script, c.what);
        EXPECT_FALSE(dialog.blnFinish) << c.what;
        EXPECT_EQ(t.stored().rowCount(), 0) << c.what;
        // The refused payment must leave the shift as it was, just as no bill is stored.
        EXPECT_EQ(t.shift().value(0, "CashAmount"), shiftBefore.value(0, "CashAmount")) << c.what;
    }
}

// Every part is in cents where it is typed, so the parts add up to the amount charged.
TEST(Gathering, PartsAreRoundedToCentsWhereTyped) {
    Till t;
    t.ctx->ShopOpts.VoucherAllowed = false; // vouchers typed by hand
    t.newBill(9.9);
    const RecordSet shiftBefore = t.shift();
    TfrmQTXSPay dialog(*t.ctx, t.bill);
    ModalScript script;
    script
        .on("TfrmQTXSPay",
            [&](QWidget* d) {
                S::key(d, Qt::Key_F4);
                // The cash field takes the rest of the rounded parts, 9.90 - 2.67 - 5.00 = 2.23,
                // so the received amount is exactly the amount due.
                EXPECT_EQ(text(d, "suiEdtReciveAmount"), "9.90   ");
                S::key(d, Qt::Key_F12);
            })
        .on("TfrmBankCardPay", [&](QWidget* d) {
            enter(d, "suEdtCashCard", "2.675");
            enter(d, "suiEdtCardPay", "5.0049");
            S::key(d, Qt::Key_F5);
        });
    play(dialog, script);
    ASSERT_TRUE(dialog.blnFinish) << t.prompter.texts().join("|").toStdString();
    // 2.675 is booked as 2.67 and 5.0049 as 5.00. Kept unrounded, the parts could miss the total
    // of 9.90 by a fraction once each column is stored in cents.
    expectBooked(t, shiftBefore, {9.9, 2.23, 0, 5, 2.67, 0, 0, ""}, "voucher 2.675, bank card 5.0049");
}

// A bank card number enters at the bank card dialog and is kept masked from there on: in the
// open bill, the stored bill (on the till or in the book) and on the receipt.
TEST(Gathering, ABankCardNumberIsKeptMaskedFromWhereItIsTaken) {
    for (const bool linked : engines()) {
        const std::string what = linked ? "linked-net" : "off-net";
        Till t(linked);
        t.newBill(87.35);
        TfrmQTXSPay dialog(*t.ctx, t.bill);
        ModalScript script;
        // The payment dialog has two steps: the first ends at F4, the other goes on once the bank
        // card dialog is done.
        script.on("TfrmQTXSPay", [&](QWidget* d) { S::key(d, Qt::Key_F4); })
            .on("TfrmBankCardPay",
                [&](QWidget* d) {
                    // The number is set on the dialog itself, unmasked and with blanks. The cast
                    // relies on the step's name, which picks this type of dialog.
                    static_cast<TfrmBankCardPay*>(d)->strBankNo = "6222 0212 3456 7890 123";
                    enter(d, "suiEdtCardPay", "87.35");
                    S::key(d, Qt::Key_F5);
                })
            .on("TfrmQTXSPay", [&](QWidget* d) {
                // The amount typed equals the bank card part, so neither cash nor change comes
                // into it.
                typeReceived(d, "87.35");
                S::key(d, Qt::Key_F12);
            });
        play(dialog, script, what);
        ASSERT_TRUE(dialog.blnFinish) << what;
        // The 19 digits keep the first six and the last four, with nine stars for the rest, and
        // the blanks are gone.
        const QString masked = "622202*********0123";
        EXPECT_EQ(dialog.BankCardNo, masked) << what;
        // Checked in the dialog, the database and the receipt, since each could carry the full
        // number on its own.
        EXPECT_EQ(t.stored().value(0, "BankCardNo").toString(), masked) << what;
        EXPECT_TRUE(
            TextReceiptLines(*t.ctx, 40, t.bill.dtsMain, t.bill.dtsDetail).contains("Bank Card: " + masked))
            << what;
    }
}
