/*
 * Drives the payment dialogs by scripted key presses and checks the figures they show, the
 * refusals they raise and the amounts left in their public fields. Script steps are registered
 * before exec(), because exec() blocks until the dialog closes and the steps run meanwhile.
 * Refusals gather in the fixture's prompter in the order raised, so the expected lists follow the
 * order of the typed entries. The frame test needs no script: it shows a dialog without exec() and
 * reads its pixels.
 */
#include "../cards/CardFixture.h"
#include "payment/uBankCardPay.h"
#include "payment/uCardPay.h"
#include "support/ModalScript.h"

#include <QLabel>

using S = ModalScript;

namespace {

// Tries a line edit of that name first and falls back to a label, so one call reads editable and
// display-only figures. The name has to belong to one of the two.
QString text(QWidget* d, const char* name) {
    if (auto* edit = S::child<QLineEdit>(d, name))
        return edit->text();
    return S::child<QLabel>(d, name)->text();
}

// Return is what makes the dialog judge the field and move on; typing alone does not recompute the
// other figures.
void enter(QWidget* d, const char* field, const QString& value) {
    S::type(d, field, value);
    S::key(d, Qt::Key_Return);
}

} // namespace

TEST(CardPayDialog, SplitsRefusalsAndTheConfirmedParts) {
    CardFixture t;
    t.ctx->CurrentCard.CardCode = "80000003";
    t.ctx->CurrentCard.Discount = 100;
    // A balance below the amount due forces a split: 60.00 on the card and 87.35 - 60 = 27.35 in
    // cash.
    t.everywhere("UPDATE QTCards SET Amount = 60 WHERE CardsCode = '80000003'");
    TfrmCardPay dialog(*t.ctx);
    dialog.fltRealAmount = 87.35;
    ModalScript script;
    script.on("TfrmCardPay", [&](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "Saving Card Payment");
        EXPECT_EQ(text(d, "lblRealAmount"), "87.35");
        EXPECT_EQ(text(d, "lblCardCode"), "80000003");
        EXPECT_EQ(text(d, "lblAmount"), "60.00"); // the balance, in cents as the fields below it
        // The payment fields pad a figure to seven characters, hence the two blanks after 60.00;
        // the plain labels above carry none.
        EXPECT_EQ(text(d, "suiEdtCardPay"), "60.00  ");
        EXPECT_EQ(text(d, "suiEdtCash"), "27.35  ");
        EXPECT_EQ(text(d, "lblPayToTal"), "87.35  ");
        // Letters never reach the field.
        auto* card = S::child<QLineEdit>(d, "suiEdtCardPay");
        card->setFocus();
        card->clear();
        QTest::keyClicks(card, "5x0");
        EXPECT_EQ(card->text(), "50");
        S::key(d, Qt::Key_Return);
        EXPECT_EQ(text(d, "suiEdtCash"), "37.35  ");
        EXPECT_EQ(d->focusWidget()->objectName(), "suiEdtCash");
        // 70 is within the 87.35 due but above the balance of 60. It still stands in the field
        // when suibtSave is clicked, so the same refusal comes twice.
        enter(d, "suiEdtCardPay", "70");
        S::key(d, Qt::Key_Escape); // no effect: only Cancel leaves
        S::click(d, "suibtSave");  // OK checks as Enter does
        enter(d, "suiEdtCardPay", "-10");
        EXPECT_EQ(
            t.prompter.texts(),
            (QStringList{"The balance in the card is not enough!", "The balance in the card is not enough!",
                         "The card payment and the account receivable must have the same sign!"}));
        EXPECT_TRUE(d->isVisible());
        enter(d, "suiEdtCardPay", "50");
        // 50 + 20 = 70 is 17.35 short of 87.35, yet the focus moves on to the save button.
        enter(d, "suiEdtCash", "20");
        EXPECT_EQ(d->focusWidget()->objectName(), "suibtSave");
        S::key(d, Qt::Key_Return);
    });
    dialog.exec();
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    EXPECT_TRUE(dialog.blnOK);
    EXPECT_DOUBLE_EQ(dialog.fltCardAmount, 50);
    EXPECT_DOUBLE_EQ(dialog.fltCashAmount, 20); // gathering refuses the short total
}

TEST(BankCardPayDialog, VoucherByCodeBankCardAndCash) {
    CardFixture t;
    t.ctx->ShopOpts.VoucherAllowed = true;
    TfrmBankCardPay dialog(*t.ctx);
    dialog.fltRealAmount = 87.35;
    ModalScript script;
    script
        .on("TfrmBankCardPay",
            [&](QWidget* d) {
                EXPECT_EQ(d->windowTitle(), "Bank Card Payment/Voucher");
                EXPECT_EQ(text(d, "lblRealAmount"), "87.35  ");
                // With VoucherAllowed set the amount comes from a voucher found by its code, so
                // this field takes no typing and the focus starts on the bank card.
                EXPECT_FALSE(S::child<QLineEdit>(d, "suEdtCashCard")->isEnabled());
                EXPECT_EQ(d->focusWidget()->objectName(), "suiEdtCardPay");
                // F6 brings up TfrmVoucherCode, so the next step answers that window and the third
                // finds the bank card dialog again.
                S::key(d, Qt::Key_F6);
            })
        .on("TfrmVoucherCode",
            [&](QWidget* d) {
                EXPECT_EQ(d->windowTitle(), "Code Input");
                // The empty and the used code are refused and leave the window open for another
                // try; VC100001 closes it and brings 20 into the voucher field.
                enter(d, "suiEdtInput", "");
                enter(d, "suiEdtInput", "VC100002"); // used
                EXPECT_TRUE(d->isVisible());
                enter(d, "suiEdtInput", "VC100001");
            })
        .on("TfrmBankCardPay", [&](QWidget* d) {
            EXPECT_EQ(text(d, "suEdtCashCard"), "20");
            // 100 exceeds the 87.35 due and is refused. 50 passes and leaves 87.35 - 20 - 50 =
            // 17.35 for cash.
            enter(d, "suiEdtCardPay", "100");
            enter(d, "suiEdtCardPay", "50");
            EXPECT_EQ(text(d, "suiEdtCash"), "17.35  ");
            EXPECT_EQ(text(d, "lblPayToTal"), "87.35  "); // keeps the amount due
            // One cent short: 20 + 50 + 17.34 = 87.34 is refused, while 17.35 meets the amount due
            // exactly.
            enter(d, "suiEdtCash", "17.34");
            enter(d, "suiEdtCash", "17.35");
            EXPECT_EQ(d->focusWidget()->objectName(), "suiButton1");
            S::key(d, Qt::Key_F5);
        });
    dialog.exec();
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
    EXPECT_EQ(
        t.prompter.texts(),
        (QStringList{"The code can not be empty!", "The voucher can not  be found !",
                     "The banck card  amount can not be greater than Account receivable!",
                     "Payment is not enough! The account receivable minus total received can not be greater "
                     "than 100!"}));
    // value(0) yields a default entry when nothing was shown, so a missing prompt fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(t.prompter.shown.value(0).caption, "hint");
    ASSERT_TRUE(dialog.blnOK);
    EXPECT_EQ(dialog.VoucherNo, "VC100001");
    EXPECT_DOUBLE_EQ(dialog.fltCardCashAmount, 20);
    EXPECT_DOUBLE_EQ(dialog.fltBankCardAmount, 50);
    EXPECT_DOUBLE_EQ(dialog.fltCashAmount, 17.35);
    EXPECT_TRUE(dialog.strBankNo.isEmpty());
}

TEST(BankCardPayDialog, TypedVoucherWithoutCodeModeAndEscCancels) {
    CardFixture t;
    t.ctx->ShopOpts.VoucherAllowed = false;
    TfrmBankCardPay dialog(*t.ctx);
    dialog.fltRealAmount = 87.35;
    ModalScript script;
    script
        .on("TfrmBankCardPay",
            [&](QWidget* d) {
                EXPECT_FALSE(S::child<QWidget>(d, "suiBtNo")->isVisible());
                // Without VoucherAllowed the amount is typed directly: 100 is above the 87.35 due
                // and refused, 20 leaves 67.35 for cash.
                enter(d, "suEdtCashCard", "100");
                enter(d, "suEdtCashCard", "20");
                EXPECT_EQ(text(d, "suiEdtCash"), "67.35  ");
                S::key(d, Qt::Key_F5);
            })
        .on("TfrmBankCardPay", [&](QWidget* d) { S::key(d, Qt::Key_Escape); });
    dialog.exec();
    EXPECT_EQ(t.prompter.texts(),
              QStringList{"The Voucher  amount can not be greater than Account receivable!\uFF01"});
    EXPECT_TRUE(dialog.blnOK);
    EXPECT_TRUE(dialog.VoucherNo.isEmpty());
    EXPECT_DOUBLE_EQ(dialog.fltCardCashAmount, 20);
    // The second registered step is meant for this dialog: Esc must leave blnOK false.
    TfrmBankCardPay again(*t.ctx);
    again.exec();
    EXPECT_FALSE(again.blnOK);
    EXPECT_TRUE(script.finished()) << script.unexpected.join(",").toStdString();
}

// Over the gathering, on a till without a window manager, the dialog draws its own frame: its
// outermost pixels are the frame's colour all round, the ground inside.
TEST(BankCardPayDialog, DrawsItsOwnFrame) {
    CardFixture t;
    TfrmBankCardPay dialog(*t.ctx);
    dialog.fltRealAmount = 10;
    dialog.show();
    const QImage image = dialog.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Pixel coordinates start at 0, so the last column is the width less one. The points below
    // cover the middle of all four edges and two opposite corners.
    const int right = image.width() - 1, bottom = image.height() - 1;
    const QColor frame = TfrmRootSui::FrameColor();
    for (const QPoint& p : {QPoint(0, 0), QPoint(right / 2, 0), QPoint(right, bottom / 2),
                            QPoint(right / 2, bottom), QPoint(0, bottom / 2), QPoint(right, bottom)})
        EXPECT_EQ(image.pixelColor(p).rgb(), frame.rgb()) << p.x() << "," << p.y();
    // One pixel in from the left edge the ground already shows, so the frame is a single pixel
    // wide there.
    EXPECT_EQ(image.pixelColor(1, bottom / 2).rgb(), TfrmRoot::GroundColor().rgb());
}
