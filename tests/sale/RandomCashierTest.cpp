// A cashier with random rights pressing random keys of the sale screen and of every dialog it
// opens, with random figures, bill after bill. After every stored bill its money must add up; at the
// end the shift and the cards must agree with the stored bills.
//
// TAVIX_RANDOM_SEED repeats a run; TAVIX_RANDOM_BILLS sets how many bills each engine rings up.

#include "SaleScreenFixture.h"
#include "data/Money.h"
#include "payment/uQTXSPay.h"

#include <QLineEdit>
#include <QPushButton>
#include <random>

using S = ModalScript;
using namespace DemoGoods;

namespace {

// checkTotals compares the balances of these cards with the stored bills. The constructor of
// RandomCashier sets the same three to 300, so a card added here must be added there too.
const QStringList savingCards{"80000002", "80000003", "80000006"};
// Rights a cashier may lack. The checks depend on three of them: 8 for discounts, 10 for returns
// and 15 for deductions.
const QStringList optionalRights{"8", "9", "10", "11", "13", "15"};

// What a cashier may type: a sign or a point alone, zero, fractions of a cent, huge and plain figures.
QString randomFigure(std::mt19937& rng) {
    static const QStringList odd{"-",     ".",      "-.",     "0",         "-0",  "0.004", "0.005",
                                 "2.675", "7.0219", "1e20",   "999999999", "-56", "150",   "100",
                                 "50",    "87.35",  "-20.35", "x",         ""};
    // Half of the figures come from the list of awkward ones, so edge cases turn up far more often
    // than pure chance would bring them.
    if (rng() % 2)
        return odd[static_cast<int>(rng() % odd.size())];
    // Gives -3000 to 26999 cents, that is -30.00 to 269.99, so about one plain figure in ten is
    // negative. One in four is then typed with a third decimal.
    const int cents = static_cast<int>(rng() % 30000) - 3000;
    return QString::number(cents / 100.0, 'f', rng() % 4 == 0 ? 3 : 2);
}

bool wholeCents(double value) {
    return RoundAmount(value, 2) == value;
}

// Plays every modal dialog that opens with random keys and figures; each is closed in the end.
class RandomDialogs : public QObject {
  public:
    RandomDialogs(std::mt19937& rng, QStringList& log) : log(log), rng(rng) {
        timer.setInterval(1);
        // The timer slot just queues the work. Qt does not fire a timer again while its slot is
        // still running, and tick may press a key that opens another modal dialog and returns when
        // that one has closed. Called directly, it would leave the inner dialog without any keys
        // and the run would hang.
        connect(&timer, &QTimer::timeout, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { tick(); }, Qt::QueuedConnection);
        });
        timer.start();
    }
    QStringList& log; // what was done, for the failure report

  private:
    int roll(int n) { return static_cast<int>(rng() % n); }

    // Types key by key, as a cashier does: a read-only field takes nothing.
    void typeInto(QWidget* d, const char* name, const QString& text) {
        // A field that is missing or disabled is passed over without a log entry, since random
        // play often reaches a dialog in such a state.
        auto* field = S::child<QLineEdit>(d, name);
        if (!field || !field->isEnabled())
            return;
        field->setFocus();
        // Selects and deletes the old text first, so the new figure replaces it and is not added
        // to its end.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        log << QStringLiteral("%1.%2 '%3'").arg(d->objectName(), QLatin1String(name), text);
    }
    void press(QWidget* d, Qt::Key key) {
        // Logged before the key is sent, because the key may open further dialogs whose entries
        // must follow it in the trace.
        log << QStringLiteral("%1 key %2").arg(d->objectName()).arg(key, 0, 16);
        S::key(d, key);
    }

    void tick() {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog counts as busy while one of its keys is still being handled. If that key opened
        // a second dialog, ticks go on to serve the second one, and the first gets no more keys
        // until the call has returned.
        if (!modal || busy.contains(modal))
            return;
        busy.append(modal);
        // A dialog that has taken many keys is left with Esc, and then closed for good. The count
        // lives on the dialog: a new one may take the address of one gone.
        const int acts = modal->property("randomActs").toInt() + 1;
        modal->setProperty("randomActs", acts);
        // Three stages keep a dialog from blocking the run: 40 random acts, then 20 times Esc, and
        // from the 61st act on a direct reject for a dialog that does not yield to Esc.
        if (acts > 60)
            QMetaObject::invokeMethod(modal, "reject");
        else if (acts > 40)
            press(modal, Qt::Key_Escape);
        else
            act(modal);
        // The dialog may have been destroyed by its own key; the pointer is merely compared here
        // and not followed.
        busy.removeOne(modal);
    }

    void act(QWidget* d) {
        const QString name = d->objectName();
        // The longer a payment takes, the likelier OK gets.
        const int r = qMin(99, roll(100) + d->property("randomActs").toInt() * 2);
        if (name == QLatin1String("TfrmQTXSPay")) {
            if (r < 12)
                press(d, Qt::Key_F5);
            else if (r < 27)
                press(d, Qt::Key_F4);
            else if (r < 37)
                press(d, Qt::Key_F2);
            else if (r < 60)
                typeInto(d, "suiEdtReciveAmount", randomFigure(rng));
            else if (r < 70)
                press(d, Qt::Key_Return);
            else if (r < 97)
                press(d, Qt::Key_F12);
            else
                press(d, Qt::Key_Escape);
        } else if (name == QLatin1String("TfrmRootInput")) {
            // The shift of r works towards cancelling here: on the 20th act it adds 40, so rolls
            // from 45 upwards take the cancel button.
            if (r < 85) {
                typeInto(d, "suiEdtInput", randomFigure(rng));
                press(d, Qt::Key_Return);
            } else {
                S::click(d, "suibtCancel");
            }
        } else if (name == QLatin1String("TfrmBankCardPay")) {
            const char* fields[] = {"suEdtCashCard", "suiEdtCardPay", "suiEdtCash"};
            if (r < 45)
                typeInto(d, fields[roll(3)], randomFigure(rng));
            else if (r < 60)
                press(d, Qt::Key_Return);
            else if (r < 68)
                S::click(d, "suiBtNo");
            else if (r < 90)
                press(d, Qt::Key_F5);
            else
                press(d, Qt::Key_Escape);
        } else if (name == QLatin1String("TfrmVoucherCode")) {
            // Codes are drawn with repetition, so one payment may see the same voucher twice, an
            // unknown text or an empty field.
            const QStringList codes{"VC100001", "VC100002", "nope", ""};
            if (r < 85) {
                typeInto(d, "suiEdtInput", codes[roll(codes.size())]);
                press(d, Qt::Key_Return);
            } else {
                S::click(d, "suibtCancel");
            }
        } else if (name == QLatin1String("TfrmCardPay")) {
            if (r < 30)
                typeInto(d, "suiEdtCardPay", randomFigure(rng));
            else if (r < 45)
                typeInto(d, "suiEdtCash", randomFigure(rng));
            else if (r < 60)
                press(d, Qt::Key_Return);
            else if (r < 90)
                S::click(d, "suibtSave");
            else
                S::click(d, "suibtCancel");
        } else if (name == QLatin1String("TfrmSelectCards")) {
            // 80000001 and 80000004 are not in savingCards, so they can be selected here but their
            // balances are not compared at the end.
            const QStringList codes{"80000001", "80000002", "80000003", "80000004", "80000006"};
            if (r < 60) {
                typeInto(d, "suiEdtCardCode", codes[roll(codes.size())]);
                press(d, Qt::Key_Return);
            } else if (r < 85) {
                press(d, Qt::Key_F12);
            } else {
                press(d, Qt::Key_Escape);
            }
        } else if (name == QLatin1String("TfrmCardPSWInput")) {
            // One roll decides both lines: below 70 the first text is sent with Return, from 70 to
            // 89 the second one is, and from 90 the second one is typed but left with Esc.
            typeInto(d, "suiEdtInput", r < 70 ? QStringLiteral("123") : QStringLiteral("9"));
            press(d, r < 90 ? Qt::Key_Return : Qt::Key_Escape);
        } else {
            // A dialog without a branch of its own is closed at once, so a new kind of dialog
            // cannot stall the run; the log shows that it appeared.
            log << QStringLiteral("%1 closed").arg(name);
            QMetaObject::invokeMethod(d, "reject");
        }
    }

    // Shared by reference with the cashier, so screen keys and dialog keys draw from one sequence
    // and a single seed fixes both.
    std::mt19937& rng;
    QTimer timer;
    // A list and not a single pointer, because dialogs open on top of each other and several can
    // be waiting for their key to return.
    QList<QWidget*> busy;
};

// One cashier on one engine: random rights, random keys, and the checks.
class RandomCashier {
  public:
    RandomCashier(SaleScreenFixture& t, std::mt19937& rng) : t(t), rng(rng), dialogs(rng, keys) {
        // Each right is taken away with a chance of one in three and noted in missing, which tells
        // the checks what this cashier must not achieve.
        for (const QString& right : optionalRights)
            if (rng() % 3 == 0) {
                t.withoutRight(right.toInt());
                missing << right.toInt();
            }
        t.everywhere(
            "UPDATE QTCards SET Amount = 300 WHERE CardsCode IN ('80000002', '80000003', '80000006')");
    }

    // Rings up bills until `bills` were stored.
    void run(int bills) {
        int steps = 0;
        // Stops at the first failure, so the trace ends close to its cause. The limit of 200 steps
        // per bill, 1600 for 8 bills, ends a run that no longer gets bills stored, and the check
        // after the loop then reports it.
        while (stored < bills && !::testing::Test::HasFatalFailure() && ++steps < bills * 200) {
            step();
            if (::testing::Test::HasFailure())
                return;
        }
        EXPECT_EQ(stored, bills) << "the cashier stored too few bills in " << steps << " keys";
    }

    // The shift and the cards against every stored bill.
    void checkTotals() {
        const QSqlDatabase bills = t.ctx->workConnection();
        // COALESCE turns the NULL that SUM gives for no rows into 0. The columns stand in the same
        // order as in the shift query below, because the loop compares them by index.
        const RecordSet sums = RecordSet::Open(
            bills,
            "SELECT COALESCE(SUM(CashAmount),0), COALESCE(SUM(CardAmount),0), "
            "COALESCE(SUM(BankCardAmount),0), COALESCE(SUM(Card1Amount),0), COALESCE(SUM(RealAmount),0) "
            "FROM QTSaleOrder WHERE OnOverOrderNo = ?",
            {t.ctx->Shift.OnOverOrderNo});
        const RecordSet shift = RecordSet::Open(
            t.ctx->dm.conClient(),
            "SELECT CashAmount, CardAmount, BankCardAmount, Card1Amount, SaleAmount FROM QTOnOverOrder "
            "WHERE OrderNo = ?",
            {t.ctx->Shift.OnOverOrderNo});
        // Both sides are rounded to cents, since adding many doubles leaves tiny remainders that
        // are not errors. The last column compares SaleAmount with the sum of RealAmount.
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(RoundAmount(shift.value(0, c).toDouble(), 2),
                      RoundAmount(sums.value(0, c).toDouble(), 2))
                << "shift column " << c;
        for (const QString& card : savingCards) {
            const double spent = RecordSet::Open(bills,
                                                 "SELECT COALESCE(SUM(CardAmount),0) FROM QTSaleOrder "
                                                 "WHERE CardCode = ? AND CardKind = 2",
                                                 {card})
                                     .value(0, 0)
                                     .toDouble();
            // With a server link the server's balance counts, otherwise the local one.
            const double balance =
                t.cardValue(t.linked() ? Side::Server : Side::Local, card, "Amount").toDouble();
            // A card that paid 87.35 in total must be left with 300 - 87.35 = 212.65. A payment
            // taken twice, or taken for a bill that was then cancelled, would show here.
            EXPECT_EQ(RoundAmount(balance, 2), RoundAmount(300 - spent, 2)) << card.toStdString();
            EXPECT_GE(RoundAmount(balance, 2), 0) << card.toStdString();
        }
    }

    // The last 80 entries are enough to follow a failure, because the run stops right after it.
    QString trace() const { return keys.mid(qMax(0, keys.size() - 80)).join("\n"); }

  private:
    int roll(int n) { return static_cast<int>(rng() % n); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        keys << QStringLiteral("screen key %1 %2").arg(key, 0, 16).arg(int(modifiers), 0, 16);
        t.press(key, modifiers);
    }
    void type(const QString& text) {
        keys << QStringLiteral("screen type '%1'").arg(text);
        t.type(text);
    }
    QString billNo() const { return t.screen->bill.dtsMain.value(0, "OrderNo").toString(); }

    // One random action of the cashier. Out of 100 rolls, 25 scan goods, 35 type into fields or
    // the grid and 16 go to the payment; the rest change, click, delete or drop things.
    void step() {
        // A closed dialog leaves no active window on the offscreen platform: the cashier's keys go
        // to the sale screen again.
        QApplication::setActiveWindow(t.screen.get());
        const int r = roll(100);
        const QStringList goods{Water, Oil, Sparkling, Formula};
        if (r < 25) {
            press(Qt::Key_F5);
            type(goods[roll(goods.size())]);
            press(Qt::Key_Return);
        } else if (r < 45) {
            const Qt::Key fieldKeys[] = {Qt::Key_F6, Qt::Key_F7, Qt::Key_F8, Qt::Key_F3};
            press(fieldKeys[roll(4)]);
            type(randomFigure(rng));
            press(Qt::Key_Return);
        } else if (r < 60) {
            const Qt::Key gridKeys[] = {Qt::Key_Up, Qt::Key_Right, Qt::Key_Down};
            press(gridKeys[roll(3)]);
            type(randomFigure(rng));
            press(roll(2) ? Qt::Key_Return : Qt::Key_Tab);
        } else if (r < 64) {
            press(Qt::Key_F9);
        } else if (r < 67) {
            press(Qt::Key_B, Qt::ControlModifier);
            press(Qt::Key_Delete);
            press(Qt::Key_Tab);
        } else if (r < 71) {
            // A click where a figure may be typed, then a figure.
            QLineEdit* field = roll(2) ? t.screen->suiEdtPrice : t.screen->suiEdtDiscount;
            keys << QStringLiteral("screen click %1").arg(field->objectName());
            QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
            type(randomFigure(rng));
            press(Qt::Key_Return);
        } else if (r < 74) {
            press(Qt::Key_Q, Qt::ControlModifier);
        } else if (r < 80) {
            press(Qt::Key_F4);
        } else if (r < 82) {
            press(Qt::Key_Tab);
        } else if (r < 84) {
            // The bill is dropped: nothing of it may be stored.
            t.prompter.answers = {Answer::Yes};
            press(Qt::Key_Delete, Qt::ControlModifier);
            // Takes back an answer that was not used, as it would otherwise confirm some later
            // question.
            t.prompter.answers.clear();
        } else {
            gathering();
        }
        // Runs after every action, the payment included, so a forbidden value is caught at the
        // step that put it there.
        checkLines();
    }

    // No line may reach what the rights forbid, whatever path put it there.
    void checkLines() {
        const RecordSet& lines = t.lines();
        for (int row = 0; row < lines.rowCount(); ++row) {
            const double price = lines.value(row, "Price").toDouble();
            const double discount = lines.value(row, "Discount").toDouble();
            const double quantity = lines.value(row, "Quantity").toDouble();
            EXPECT_GE(price, 0) << "a negative price on a line";
            // Holds for every line whatever the rights are; a NaN fails both comparisons and is
            // reported as well.
            EXPECT_TRUE(discount >= 1 && discount <= 100) << "discount " << discount;
            if (missing.contains(10)) {
                EXPECT_GT(quantity, 0) << "a return without the right";
            }
            if (missing.contains(8)) {
                // A customer card may bring a discount of its own, so a value below 100 counts as
                // a breach only while no card is attached.
                EXPECT_TRUE(discount == 100 || !t.ctx->CurrentCard.CardCode.isEmpty())
                    << "a discount without the right";
            }
        }
    }

    void gathering() {
        // Must be read before F12, because a stored bill is followed by a new one with another
        // number. That change of number is how a finished payment is told from a cancelled one.
        const QString before = billNo();
        const bool hadLines = t.lines().rowCount() > 0;
        // Returns after the payment dialogs have closed; RandomDialogs works them from its timer
        // in the meantime.
        press(Qt::Key_F12);
        const RecordSet bill =
            RecordSet::Open(t.ctx->workConnection(), "SELECT * FROM QTSaleOrder WHERE OrderNo = ?", {before});
        const bool finished = billNo() != before;
        // Checks both directions: a finished payment leaves exactly one record under the old
        // number, a cancelled one leaves none.
        ASSERT_EQ(bill.rowCount(), finished ? 1 : 0) << "a bill stored for a cancelled payment, or lost";
        if (!finished)
            return;
        ASSERT_TRUE(hadLines);
        ++stored;
        checkBill(bill);
    }

    void checkBill(const RecordSet& bill) {
        const auto money = [&](const char* field) { return bill.value(0, QLatin1String(field)).toDouble(); };
        const QString orderNo = bill.value(0, "OrderNo").toString();
        const double lines =
            RecordSet::Open(t.ctx->workConnection(),
                            "SELECT COALESCE(SUM(Amount),0) FROM QTSaleOrderDetail WHERE OrderNo = ?",
                            {orderNo})
                .value(0, 0)
                .toDouble();
        // Line and bill amounts follow the shop's number of decimals, whereas the tenders below
        // are compared in cents.
        const int decimals = t.ctx->ShopOpts.AmountPoint;
        EXPECT_EQ(RoundAmount(lines, decimals), RoundAmount(money("Amount"), decimals))
            << "lines against the bill";
        // The four ways to pay must cover the amount charged exactly, without the change: 40 by
        // card and 60 in cash for a bill of 100, even if a 100 note was handed over and 40 came
        // back.
        const double tenders =
            money("CashAmount") + money("CardAmount") + money("BankCardAmount") + money("Card1Amount");
        EXPECT_EQ(RoundAmount(tenders, 2), RoundAmount(money("RealAmount"), 2))
            << "tenders against the amount charged";
        // The amount charged is the bill less its deduction: 100.50 with 0.50 taken off must be
        // charged as 100.00.
        EXPECT_EQ(RoundAmount(money("Amount") - money("AdjustAmount"), decimals),
                  RoundAmount(money("RealAmount"), decimals))
            << "the deduction";
        // Typed figures such as 0.004 or 7.0219 may not survive as fractions of a cent in the
        // stored bill.
        for (const char* field :
             {"RealAmount", "CashAmount", "CardAmount", "BankCardAmount", "Card1Amount", "BackAmount"})
            EXPECT_TRUE(wholeCents(money(field))) << field << " " << money(field);
        if (missing.contains(10)) {
            EXPECT_GE(money("Amount"), 0) << "a negative bill without the return right";
        }
        if (missing.contains(15)) {
            EXPECT_EQ(RoundAmount(money("Amount"), 2), money("RealAmount"))
                << "a deduction without its right";
        }
        // The change never pays out what did not come in: on a sale the cash handed over (the cash
        // kept and the change) is never below 0, so the card, bank card and voucher parts never
        // exceed what was handed over in all.
        EXPECT_GE(RoundAmount(money("BackAmount"), 2), 0) << "negative change";
        // Bills below zero are left out, because on a return cash rightly goes out. On a sale, -20
        // of cash kept with 10 of change would mean -10 handed over, and fails.
        if (RoundAmount(money("RealAmount"), 2) >= 0) {
            EXPECT_GE(RoundAmount(money("CashAmount") + money("BackAmount"), 2), 0) << "cash out of nothing";
        }
    }

    SaleScreenFixture& t;
    std::mt19937& rng;
    // Declared before dialogs, which holds a reference to it: members are built in this order and
    // destroyed in reverse, so the log outlives its writer.
    QStringList keys; // every key of the screen and its dialogs, for the failure report
    RandomDialogs dialogs;
    QList<int> missing;
    int stored = 0;
};

int billsPerEngine() {
    const int asked = qEnvironmentVariableIntValue("TAVIX_RANDOM_BILLS");
    // An unset or unreadable variable reads as 0, so that and negative numbers fall back to 24.
    return asked > 0 ? asked : 24;
}

unsigned seedOfRun() {
    bool ok = false;
    const unsigned asked = qEnvironmentVariable("TAVIX_RANDOM_SEED").toUInt(&ok);
    // The flag tells a seed of 0 from a variable that is unset or not a number; in the latter
    // cases the run takes a random seed.
    return ok ? asked : std::random_device{}();
}

} // namespace

TEST(RandomCashier, MoneyAddsUpWhateverIsPressed) {
    const unsigned seed = seedOfRun();
    const int bills = billsPerEngine();
    for (const bool linked : {false, true}) {
        // Without a PostgreSQL server the linked half is left out and the off-net half still
        // counts.
        if (linked && !PgCluster::Available())
            continue;
        // Three cashiers per engine, each with rights of its own.
        for (int cashier = 0; cashier < 3; ++cashier) {
            // Cashiers get neighbouring seeds and the linked engine an offset of 1000, so the six
            // runs differ and yet all follow from the one seed printed in the trace.
            const unsigned runSeed = seed + (linked ? 1000u : 0u) + static_cast<unsigned>(cashier);
            SCOPED_TRACE(QStringLiteral("TAVIX_RANDOM_SEED=%1 (%2, cashier %3)")
                             .arg(seed)
                             .arg(linked ? "linked-net" : "off-net")
                             .arg(cashier)
                             .toStdString());
            std::mt19937 rng(runSeed);
            SaleScreenFixture t(linked);
            // Drawn from the same generator before the cashier exists; moving this line would
            // change every later draw and make a noted seed replay something else.
            t.ctx->ShopOpts.VoucherAllowed = rng() % 2;
            RandomCashier cashierAtWork(t, rng);
            // Shares the bills among three cashiers and rounds up: 24 gives 8 each, 25 gives 9.
            cashierAtWork.run((bills + 2) / 3);
            // After a failure the totals are skipped, since their differences would be mere
            // consequences and hide the first cause.
            if (!::testing::Test::HasFailure())
                cashierAtWork.checkTotals();
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "last keys:\n"
                              << cashierAtWork.trace().toStdString() << "\nlast messages:\n"
                              << t.prompter.texts()
                                     .mid(qMax(0, t.prompter.texts().size() - 200))
                                     .join("\n")
                                     .toStdString();
                // Ends the whole test, because HasFailure stays true and would stop the following
                // cashiers after their first step.
                return;
            }
        }
    }
}
