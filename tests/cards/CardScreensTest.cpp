/*
 * Drives the member card dialogs through their own keys and buttons against a demonstration
 * database, and checks the text on screen, the terminal's context and the stored cards. Each test
 * builds a CardFixture, lists the expected dialogs in order in a ModalScript, and then calls exec,
 * which blocks while the script's steps act on the open windows. A key that opens another dialog
 * ends its step, and the next step names the dialog that appears. Messages to the cashier are
 * collected in t.prompter, so they are checked as a list and not as windows. Tests on the linked
 * account book call REQUIRE_PG before they build the fixture, since its constructor throws when no
 * server connection can be made.
 */
#include "CardFixture.h"
#include "cards/uChangeCardPSW.h"
#include "cards/uQTAddCards.h"
#include "cards/uSelectCards.h"
#include "data/PasswordHash.h"
#include "support/ModalScript.h"
#include "ui/DateField.h"

#include <QComboBox>
#include <QLabel>
#include <QStyle>

using S = ModalScript;

namespace {

QString label(QWidget* d, const char* name) {
    return S::child<QLabel>(d, name)->text();
}

// Qt reports a widget as visible only while its window is shown too, so this has to be asked
// inside a script step, while the dialog is open; after exec has returned it would be false for
// every child.
bool shown(QWidget* d, const char* name) {
    return S::child<QWidget>(d, name)->isVisible();
}

// Types a code into the selection dialog and presses Enter.
void lookUp(QWidget* d, const QString& code) {
    // The same field takes a card code or a telephone number; the tests pass both through here.
    S::type(d, "suiEdtCardCode", code);
    S::key(d, Qt::Key_Return);
}

} // namespace

// The lookup is refused in four ways while another card is already selected for the bill. Each
// refusal gives exactly one hint, fills no labels and leaves the earlier card in the context, so a
// mistyped code can't take a valid card off the bill.
TEST(SelectCardsDialog, RefusalsKeepTheCardAndSelectTheCode) {
    CardFixture t;
    t.ctx->CurrentCard.CardCode = "80000001"; // selected earlier on this bill
    struct Case {
        QString code, hint;
    };
    // The blank case is two spaces, not an empty string: the hint treats it as no input, yet the
    // field must still hold both spaces afterwards. The last two codes exist among the
    // demonstration cards but are refused for different reasons, expiry and a state that forbids
    // use.
    const QList<Case> cases{
        {"  ", "You have not input the number of the member card!"},
        {"99999999", "The member card number input is wrong!"},
        {"80000005", "The number of the member card input has expired!"},
        {"80000006", "The number of the member card input can not be used now!"},
    };
    TfrmSelectCards dialog(*t.ctx);
    ModalScript script;
    script.on("TfrmSelectCards", [&](QWidget* d) {
        for (const Case& c : cases) {
            // Cleared for each case so that the list compared below holds this case's message
            // alone; a second message for the same code would fail the test as well.
            t.prompter.shown.clear();
            lookUp(d, c.code);
            EXPECT_EQ(t.prompter.texts(), QStringList{c.hint});
            EXPECT_EQ(t.prompter.shown.value(0).caption, "Hint!");
            auto* code = S::child<QLineEdit>(d, "suiEdtCardCode");
            EXPECT_EQ(d->focusWidget(), code);
            EXPECT_EQ(code->text(), c.code);
            // The refused code stays selected as a whole, so the next code typed or swiped
            // replaces it instead of being appended to it.
            EXPECT_EQ(code->selectedText(), c.code);
            EXPECT_EQ(label(d, "lblCardType"), "");
        }
        // Leaving with Escape after the refusals must not count as a choice: blnSave stays false,
        // and the card set before the dialog opened is still current.
        S::key(d, Qt::Key_Escape);
    });
    // The script has to be filled before this call, because exec returns only when the dialog has
    // closed, and it is the script's last step that closes it.
    dialog.exec();
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(dialog.blnSave);
    EXPECT_EQ(t.ctx->CurrentCard.CardCode, "80000001");
}

// Follows one successful selection from end to end: lookup by telephone, a wrong and then a right
// password, the filled labels, and F12 to accept. The context is checked after exec, so the test
// covers what the bill receives as well as what the dialog shows.
TEST(SelectCardsDialog, TelephoneAndPasswordSelectTheCardAndFillTheLabels) {
    CardFixture t;
    TfrmSelectCards dialog(*t.ctx);
    ModalScript script;
    script
        .on("TfrmSelectCards",
            [&](QWidget* d) {
                EXPECT_EQ(d->windowTitle(), "Member Card");
                EXPECT_FALSE(shown(d, "suibtAddAmount"));
                lookUp(d, "5550002"); // Bea Lund's telephone; her card has a password
            })
        .on("TfrmCardPSWInput",
            [&](QWidget* d) {
                EXPECT_EQ(d->windowTitle(), "Input member card password");
                auto* field = S::child<QLineEdit>(d, "suiEdtInput");
                EXPECT_EQ(field->echoMode(), QLineEdit::Password);
                // The mask character comes from the widget's style and not from its echo mode, so
                // it is asked of the field's own style, with the field passed in.
                EXPECT_EQ(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field),
                          '*');
                S::type(d, "suiEdtInput", "999");
                S::key(d, Qt::Key_Return);
                EXPECT_EQ(t.prompter.texts().value(0), "The  password you input is wrong! ");
                EXPECT_TRUE(d->isVisible()); // stays open for another try
                S::type(d, "suiEdtInput", "123");
                S::key(d, Qt::Key_Return);
            })
        .on("TfrmSelectCards", [&](QWidget* d) {
            EXPECT_EQ(label(d, "lblCardType"), "Saving card");
            EXPECT_EQ(label(d, "lblCardDiscountType"), "User-define discount");
            EXPECT_EQ(label(d, "lblHoldeNAme"), "Bea Lund");
            EXPECT_EQ(label(d, "lblSendName"), "Solvad");
            // Both dates are counted from today, because the demonstration cards are dated
            // relative to the current day; fixed dates here would fail from the next day on.
            EXPECT_EQ(label(d, "lblSendDate"), QDate::currentDate().addDays(-100).toString("yyyy-MM-dd"));
            EXPECT_EQ(label(d, "lblValidate"), QDate::currentDate().addDays(365).toString("yyyy-MM-dd"));
            EXPECT_EQ(label(d, "lblDiscount2"), "95");
            EXPECT_EQ(label(d, "lblAmount2"), "500");
            EXPECT_EQ(label(d, "lblPointCount2"), "40");
            EXPECT_TRUE(shown(d, "suibtAddAmount"));
            EXPECT_FALSE(shown(d, "suibtADDPoint")); // only for points-band cards
            // With the card loaded, focus moves to the save button, so the cashier can confirm
            // without reaching for the mouse.
            EXPECT_EQ(d->focusWidget()->objectName(), "suibtSave");
            S::key(d, Qt::Key_F12);
        });
    dialog.exec();
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    EXPECT_TRUE(dialog.blnSave);
    EXPECT_EQ(t.ctx->CurrentCard.CardCode, "80000002");
    // The discount of 95 on the label must arrive in the context as the number 95, together with
    // the card's kind and the discount mode that goes with a user-defined discount.
    EXPECT_EQ(t.ctx->CurrentCard.CardKind, 2);
    EXPECT_DOUBLE_EQ(t.ctx->CurrentCard.Discount, 95);
    EXPECT_EQ(t.ctx->DiscountMode, 1);
}

// A password stored as typed can never be verified: the cashier is told why instead of "wrong".
TEST(SelectCardsDialog, APasswordThatIsNoHashSaysItMustBeSetAgain) {
    CardFixture t;
    // Stores the plain text that is typed below. Even an exact match of the two strings must be
    // refused, because verification needs a stored hash.
    t.everywhere("UPDATE QTCards SET Password = '123' WHERE CardsCode = '80000002'");
    TfrmSelectCards dialog(*t.ctx);
    ModalScript script;
    script.on("TfrmSelectCards", [&](QWidget* d) { lookUp(d, "80000002"); })
        .on("TfrmCardPSWInput",
            [&](QWidget* d) {
                S::type(d, "suiEdtInput", "123");
                S::key(d, Qt::Key_Return);
            })
        .on("TfrmSelectCards", [&](QWidget* d) { S::key(d, Qt::Key_Escape); });
    dialog.exec();
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    EXPECT_EQ(t.prompter.texts(),
              QStringList{"The password of the member card [80000002] must be set again at head office."});
    EXPECT_FALSE(dialog.blnSave);
    EXPECT_TRUE(t.ctx->CurrentCard.CardCode.isEmpty());
}

// Runs the same two keys for a cashier with all rights and for one without. Both are off net, yet
// the second gets the authorization messages and not the mode message, which fixes the order of
// the checks: rights first, then the sale mode.
TEST(SelectCardsDialog, OffNetAndWithoutRightsTheCardActionsAreRefused) {
    for (const char* cashier : {"1111000001", "1111000002"}) {
        // The fixture is built anew in each round, so the second cashier starts with an empty
        // message list and untouched cards.
        CardFixture t(false, cashier);
        const bool allRights = QString(cashier) == "1111000001";
        TfrmSelectCards dialog(*t.ctx);
        ModalScript script;
        script.on("TfrmSelectCards", [&](QWidget* d) {
            lookUp(d, "80000004"); // points-band card: its points can be offset
            ASSERT_TRUE(shown(d, "suibtADDPoint"));
            S::key(d, Qt::Key_F4);
            S::key(d, Qt::Key_F9);
            const QString offNet = "This function should be used under the [linked-net sale] mode!";
            const QStringList expected =
                allRights ? QStringList{offNet, offNet}
                          : QStringList{"Soryy,You are not authorized to use this operation!",
                                        "You are not authorized to use this operation!"};
            EXPECT_EQ(t.prompter.texts(), expected);
            S::key(d, Qt::Key_Escape);
        });
        dialog.exec();
        EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
        // The refused actions must leave the card as it was: its 350 points are read from the
        // local database, the one side that holds cards in this mode.
        EXPECT_DOUBLE_EQ(t.cardValue(Side::Local, "80000004", "PointTotal").toDouble(), 350);
    }
}

TEST(SelectCardsDialog, PointsAndTopUpShowTheCommittedValues) {
    REQUIRE_PG();
    CardFixture t(true);
    // Sets known starting figures on the server and in the local copy alike, so that a later
    // difference between the two can only come from the code under test.
    t.everywhere("UPDATE QTCards SET PointTotal = 200 WHERE CardsCode = '80000004'");
    t.everywhere("UPDATE QTCards SET Amount = 20 WHERE CardsCode = '80000003'");
    auto answer = [](const QString& title, const QString& value) {
        // Captures by value because the returned handler runs later, when the parameters title and
        // value no longer exist.
        return [=](QWidget* d) {
            EXPECT_EQ(d->windowTitle(), title);
            S::type(d, "suiEdtInput", value);
            S::key(d, Qt::Key_Return);
        };
    };
    TfrmSelectCards dialog(*t.ctx);
    ModalScript script;
    script.on("TfrmSelectCards", [&](QWidget* d) { lookUp(d, "80000004"); })
        .on("TfrmSelectCards", [&](QWidget* d) { S::key(d, Qt::Key_F4); })
        .on("TfrmRootInput", answer("Offsetting mark", "-30"))
        .on("TfrmSelectCards",
            [&](QWidget* d) {
                // 200 points less the 30 offset gives 170. The label shows the stored result,
                // while the context still holds 200 because the card has not been accepted for the
                // bill.
                EXPECT_EQ(label(d, "lblPointCount2"), "170");
                EXPECT_DOUBLE_EQ(t.ctx->CurrentCard.PointTotal, 200); // the bill's card keeps its figures
                EXPECT_DOUBLE_EQ(t.ctx->CurrentCard.Discount, 98);
                S::key(d, Qt::Key_F2);
                lookUp(d, "80000003");
            })
        .on("TfrmSelectCards", [&](QWidget* d) { S::key(d, Qt::Key_F5); })
        .on("TfrmRootInput", answer("Add money to saving card", "100"))
        .on("TfrmSelectCards", [&](QWidget* d) { S::key(d, Qt::Key_F5); })
        .on("TfrmRootInput", answer("Add money to saving card", "0")) // nothing happens
        .on("TfrmSelectCards",
            [&](QWidget* d) {
                // The balance was 20, the first top-up added 100 and the second, of 0, added
                // nothing, which leaves 120.
                EXPECT_EQ(label(d, "lblAmount2"), "120");
                S::key(d, Qt::Key_F5);
            })
        .on("TfrmRootInput",
            [&](QWidget* d) {
                // The server is lost: the box names the failure and the label keeps the balance.
                auto other = t.otherTerminal();
                // The process number is asked over the terminal's own server connection, so it
                // names exactly that session. The second connection then ends it while the amount
                // box is already open, which makes the top-up of 50 the first thing to meet the
                // lost server.
                QSqlQuery pid = ExecOrThrow(t.db(Side::Server), "SELECT pg_backend_pid()");
                pid.next();
                ExecOrThrow(other->db(), "SELECT pg_terminate_backend(?)", {pid.value(0)});
                answer("Add money to saving card", "50")(d);
            })
        .on("TfrmSelectCards", [&](QWidget* d) {
            // Still 120 and not 170: the label must not run ahead of a top-up that failed.
            EXPECT_EQ(label(d, "lblAmount2"), "120");
            S::key(d, Qt::Key_Escape);
        });
    dialog.exec();
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    // Asserted and not merely expected, because last() must not be called on an empty list.
    ASSERT_FALSE(t.prompter.shown.isEmpty());
    const Message last = t.prompter.shown.last();
    EXPECT_TRUE(last.text.startsWith("Adding money to saving card has failed! Reason: "))
        << last.text.toStdString();
    EXPECT_EQ(last.caption, "");
    EXPECT_EQ(last.icon, MessageIcon::Error);
    // Both values are read from the local copy, since the server session of this terminal was
    // ended above. The 120 also shows that the failed 50 was not written locally on its own.
    EXPECT_DOUBLE_EQ(t.cardValue(Side::Local, "80000003", "Amount").toDouble(), 120);
    EXPECT_DOUBLE_EQ(t.cardValue(Side::Local, "80000004", "PointTotal").toDouble(), 170);
}

// F5's amount is checked by the payment's money rule: above 0 and within the figure limit, typed
// money in cents by the one rounding (10.955 and 2.675 as every payment field takes them); the
// record and both balances move by that figure.
TEST(SelectCardsDialog, TopUpsAreMoneyAsThePaymentTakesIt) {
    REQUIRE_PG();
    CardFixture t(true);
    // Starting from 0 makes the final balance equal to the sum of the accepted top-ups.
    t.everywhere("UPDATE QTCards SET Amount = 0 WHERE CardsCode = '80000003'");
    const auto topUp = [](const QString& typed) {
        return [=](QWidget* d) {
            EXPECT_EQ(d->windowTitle(), "Add money to saving card");
            S::type(d, "suiEdtInput", typed);
            S::key(d, Qt::Key_Return);
        };
    };
    const auto again = [](QWidget* d) { S::key(d, Qt::Key_F5); };
    TfrmSelectCards dialog(*t.ctx);
    ModalScript script;
    script.on("TfrmSelectCards", [&](QWidget* d) { lookUp(d, "80000003"); })
        .on("TfrmSelectCards", again)
        .on("TfrmRootInput", topUp("-100"))
        .on("TfrmSelectCards", again)
        .on("TfrmRootInput", topUp("0.004"))
        .on("TfrmSelectCards", again)
        .on("TfrmRootInput",
            [&](QWidget* d) {
                topUp("1e20")(d); // refused by the input dialog itself, which stays open
                topUp("10.955")(d);
            })
        .on("TfrmSelectCards", again)
        .on("TfrmRootInput", topUp("2.675"))
        .on("TfrmSelectCards", [&](QWidget* d) {
            // 10.955 is taken as 10.96 and 2.675 as 2.67, and together they make 13.63. One half
            // cent goes up and the other down, so these figures tell the shared rounding apart
            // from a plain round-half-up on the decimal digits.
            EXPECT_EQ(label(d, "lblAmount2"), "13.63");
            S::key(d, Qt::Key_Escape);
        });
    dialog.exec();
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    // In typing order: -100 is below zero, 0.004 becomes 0.00 in cents and so is not above zero
    // either, and 1e20 is stopped by the input dialog with its own message.
    EXPECT_EQ(t.prompter.texts(),
              (QStringList{"The amount must be greater than 0!", "The amount must be greater than 0!",
                           "You did not import figure!"}));
    // EndAmount holds the balance before the top-up, as the values 0 and 10.96 show. Since each
    // top-up raises the balance, sorting by it gives the order of entry. Two rows also prove that
    // the three refused amounts left no record.
    const RecordSet topUps = RecordSet::Open(
        t.db(Side::Server), "SELECT EndAmount, Amount FROM QTAddCardAmount ORDER BY EndAmount");
    ASSERT_EQ(topUps.rowCount(), 2);
    EXPECT_DOUBLE_EQ(topUps.value(0, "EndAmount").toDouble(), 0);
    EXPECT_DOUBLE_EQ(topUps.value(0, "Amount").toDouble(), 10.96);
    EXPECT_DOUBLE_EQ(topUps.value(1, "EndAmount").toDouble(), 10.96);
    EXPECT_DOUBLE_EQ(topUps.value(1, "Amount").toDouble(), 2.67);
    for (Side side : t.sides())
        EXPECT_DOUBLE_EQ(t.cardValue(side, "80000003", "Amount").toDouble(), 13.63);
}

// Changes the password of a card that has none, through both refusals to success. The new password
// must verify on the server and in the local copy, since either side may be asked for it later.
TEST(ChangeCardPasswordDialog, OpenedForTheCurrentCard) {
    REQUIRE_PG();
    CardFixture t(true);
    TfrmSelectCards dialog(*t.ctx);
    ModalScript script;
    script.on("TfrmSelectCards", [&](QWidget* d) { lookUp(d, "80000003"); })
        .on("TfrmSelectCards", [&](QWidget* d) { S::key(d, Qt::Key_F9); })
        .on("TfrmChangeCardPSW",
            [&](QWidget* d) {
                EXPECT_EQ(d->windowTitle(), "Change member card password");
                EXPECT_EQ(label(d, "lblCardCode"), "80000003");
                S::type(d, "suiEdtOldPsw", "x"); // the card has no password
                S::click(d, "suibtSave");
                EXPECT_EQ(t.prompter.texts().value(0), "The old password you input is wrong!");
                // For a card without a password the right old password is the empty one; from here
                // on the old password passes and the comparison of the two new entries is reached.
                S::type(d, "suiEdtOldPsw", "");
                S::type(d, "suiEdtNewPsw", "42");
                S::type(d, "suiEdtNewPswCon", "43");
                S::click(d, "suibtSave");
                EXPECT_EQ(t.prompter.texts().value(1),
                          "The new password and the confirm password are different!");
                EXPECT_EQ(d->focusWidget()->objectName(), "suiEdtNewPsw");
                // Only the confirmation is typed again: the refusal must have left the old and the
                // new password in their fields, or this save would fail.
                S::type(d, "suiEdtNewPswCon", "42");
                S::click(d, "suibtSave");
            })
        .on("TfrmSelectCards", [&](QWidget* d) { S::key(d, Qt::Key_Escape); });
    dialog.exec();
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    for (Side side : t.sides())
        EXPECT_TRUE(VerifyPassword(t.cardValue(side, "80000003", "Password").toString(), "42"));
}

// Saves one card after three refusals, then enters its code a second time. The messages pile up in
// the prompter during the first form, so value(0), value(1) and value(2) are the refusals in the
// order they were caused.
TEST(AddCardsForm, ChecksDefaultsAndOneCardPerCode) {
    REQUIRE_PG();
    CardFixture t(true);
    t.ctx->LoginCashier.CashierName = "Solvad";
    // Fills a complete, valid card. The two type choices are what make the Discount and Amount
    // fields appear, so the tests check visibility before and after this call.
    auto fill = [](TfrmQTAddCards* f, const QString& code) {
        static_cast<QLineEdit*>(f->Control("CardsCode"))->setText(code);
        static_cast<QComboBox*>(f->Control("CardType"))->setCurrentText("Saving card");
        static_cast<QComboBox*>(f->Control("SalesType"))->setCurrentText("User-define discount");
        static_cast<QLineEdit*>(f->Control("Discount"))->setText("88");
        static_cast<QLineEdit*>(f->Control("Amount"))->setText("200");
        static_cast<QLineEdit*>(f->Control("Password"))->setText("777");
    };
    // The cast is unchecked; it holds because the script hands this step a window of the class
    // named in on().
    auto form = [](QWidget* d) { return static_cast<TfrmQTAddCards*>(d); };
    ModalScript script;
    script.on("TfrmQTAddCards", [&](QWidget* d) {
        TfrmQTAddCards* f = form(d);
        EXPECT_EQ(d->windowTitle(), "Add member cards");
        EXPECT_EQ(static_cast<QLineEdit*>(f->Control("SendOperator"))->text(), "Solvad");
        EXPECT_TRUE(static_cast<QLineEdit*>(f->Control("SendOperator"))->isReadOnly());
        EXPECT_EQ(static_cast<DateField*>(f->Control("SendDate"))->value(), QDate::currentDate());
        EXPECT_FALSE(f->Control("Discount")->isVisible());
        EXPECT_FALSE(f->Control("Amount")->isVisible());
        EXPECT_FALSE(f->Control("IDCardNo")->isEnabled());
        S::key(d, Qt::Key_F5);
        EXPECT_EQ(t.prompter.texts().value(0), "The Member card ID can not be empty!");
        EXPECT_EQ(d->focusWidget(), f->Control("CardsCode"));
        fill(f, "90000001");
        EXPECT_TRUE(f->Control("Discount")->isVisible());
        EXPECT_TRUE(f->Control("Amount")->isVisible());
        // One day before the delivery date, which defaults to today, is refused. The same day is
        // accepted, as the save further down shows.
        static_cast<DateField*>(f->Control("BeginDate"))->setValue(QDate::currentDate().addDays(-1));
        S::key(d, Qt::Key_F5);
        EXPECT_EQ(t.prompter.texts().value(1),
                  "The Valid date can not be less than the date of delivering card");
        static_cast<DateField*>(f->Control("BeginDate"))->setValue(QDate::currentDate());
        static_cast<QLineEdit*>(f->Control("Discount"))->setText("abc");
        S::key(d, Qt::Key_F5);
        EXPECT_EQ(t.prompter.texts().value(2), "You did not import figure!");
        EXPECT_EQ(d->focusWidget(), f->Control("Discount"));
        static_cast<QLineEdit*>(f->Control("Discount"))->setText("88");
        S::key(d, Qt::Key_F5);
    });
    TfrmQTAddCards first(*t.ctx);
    EXPECT_EQ(first.exec(), QDialog::Accepted);
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    EXPECT_EQ(t.prompter.texts().last(), "Saving the data has succeeded!");
    const RecordSet stored =
        RecordSet::Open(t.db(Side::Server), "SELECT * FROM QTCards WHERE CardsCode = '90000001'");
    ASSERT_EQ(stored.rowCount(), 1);
    EXPECT_DOUBLE_EQ(stored.value(0, "Discount").toDouble(), 88);
    EXPECT_DOUBLE_EQ(stored.value(0, "Amount").toDouble(), 200);
    EXPECT_EQ(stored.value(0, "SendOperator").toString(), "Solvad");
    EXPECT_EQ(stored.value(0, "BeginDate").toDateTime().date(), QDate::currentDate());
    // The stored password is checked by verification and not by comparison, because the column
    // holds a hash of 777.
    EXPECT_TRUE(VerifyPassword(stored.value(0, "Password").toString(), "777"));

    // The same code again: the error box, the form stays open; switching to member prices hides
    // the discount and stores none.
    t.prompter.shown.clear();
    // A fresh script for the second form; the prompter was cleared as well, so message positions
    // count from 0 again.
    ModalScript again;
    again.on("TfrmQTAddCards", [&](QWidget* d) {
        TfrmQTAddCards* f = form(d);
        fill(f, "90000001");
        static_cast<QComboBox*>(f->Control("SalesType"))->setCurrentText("Consume at member price");
        EXPECT_FALSE(f->Control("Discount")->isVisible());
        S::click(d, "suibtSave");
        EXPECT_EQ(t.prompter.texts(), QStringList{"saving data has failed. The same code exists!"});
        EXPECT_EQ(t.prompter.shown.value(0).caption, "Error!");
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->focusWidget(), f->Control("CardsCode"));
        // Another refusal of the book: its reason, as the book words it.
        static_cast<QLineEdit*>(f->Control("CardsCode"))->setText(QString(41, '9'));
        S::click(d, "suibtSave");
        EXPECT_EQ(t.prompter.texts().value(1), "saving data has failed. Reason: The field [cardscode] of the "
                                               "member card is longer than 40 characters!");
        EXPECT_TRUE(d->isVisible());
        static_cast<QLineEdit*>(f->Control("CardsCode"))->setText("90000002");
        S::click(d, "suibtSave");
    });
    TfrmQTAddCards second(*t.ctx);
    EXPECT_EQ(second.exec(), QDialog::Accepted);
    EXPECT_TRUE(again.finished()) << again.unexpected.join(",").toStdString();
    // The hidden field had been filled with 88, so a null here proves that the discount is dropped
    // on saving and not merely hidden from view.
    EXPECT_TRUE(t.cardValue(Side::Server, "90000002", "Discount").isNull());
    EXPECT_TRUE(VerifyPassword(t.cardValue(Side::Server, "90000002", "Password").toString(), "777"));
}

// The opening balance is typed money as in the payment fields: within the figure limit, in cents.
TEST(AddCardsForm, TheOpeningBalanceIsTypedMoney) {
    REQUIRE_PG();
    CardFixture t(true);
    ModalScript script;
    script.on("TfrmQTAddCards", [&](QWidget* d) {
        auto* f = static_cast<TfrmQTAddCards*>(d);
        static_cast<QLineEdit*>(f->Control("CardsCode"))->setText("90000003");
        static_cast<QComboBox*>(f->Control("CardType"))->setCurrentText("Saving card");
        static_cast<QComboBox*>(f->Control("SalesType"))->setCurrentText("Consume at member price");
        // The amount is refused for its size alone, as it is a well-formed number; focus returns
        // to the field so that it can be corrected.
        static_cast<QLineEdit*>(f->Control("Amount"))->setText("1000000000");
        S::key(d, Qt::Key_F5);
        EXPECT_EQ(t.prompter.texts(), QStringList{"You did not import figure!"});
        EXPECT_EQ(d->focusWidget(), f->Control("Amount"));
        static_cast<QLineEdit*>(f->Control("Amount"))->setText("10.955");
        S::key(d, Qt::Key_F5);
    });
    TfrmQTAddCards form(*t.ctx);
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    // 10.955 becomes 10.96, the same figure that a top-up of that amount gives.
    EXPECT_DOUBLE_EQ(t.cardValue(Side::Server, "90000003", "Amount").toDouble(), 10.96);
}
