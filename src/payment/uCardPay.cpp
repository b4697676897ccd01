/*
 * Runs the dialog that divides an amount between a stored-value card and cash. The caller sets
 * fltRealAmount first; FormShow then clears the results, looks up the balance and proposes a
 * split. Enter in the card field checks that part and recomputes the cash, while OK repeats the
 * check before it hands over both parts. The amounts count only when blnOK is true. The balance
 * read in FormShow serves the later checks and is not looked up again.
 */
#include "uCardPay.h"

#include "PayField.h"
#include "PaymentFigures.h"
#include "cards/Cards.h"
#include "config/Failure.h"
#include "data/Money.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel* valueLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}
} // namespace

TfrmCardPay::TfrmCardPay(TerminalContext& ctx, QWidget* parent) : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmCardPay"));
    setWindowTitle(QStringLiteral("Saving Card Payment"));
    lblRealAmount = valueLabel(this, "lblRealAmount");
    lblCardCode = valueLabel(this, "lblCardCode");
    lblDiscount = valueLabel(this, "lblDiscount");
    lblAmount = valueLabel(this, "lblAmount");
    lblPayToTal = valueLabel(this, "lblPayToTal");
    suiEdtCardPay = MakeEdit(this, "suiEdtCardPay");
    suiEdtCash = MakeEdit(this, "suiEdtCash");
    MakePayField(suiEdtCardPay);
    MakePayField(suiEdtCash);
    suibtSave = MakeButton(this, "suibtSave", QStringLiteral("OK"));
    suibtCancel = MakeButton(this, "suibtCancel", QStringLiteral("Cancel"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Account receivable:"), lblRealAmount);
    form->addRow(QStringLiteral("Card Id:"), lblCardCode);
    form->addRow(QStringLiteral("Discount:"), lblDiscount);
    form->addRow(QStringLiteral("Card Balance:"), lblAmount);
    form->addRow(QStringLiteral("This Payment:"), suiEdtCardPay);
    form->addRow(QStringLiteral("Make-up Cash:"), suiEdtCash);
    form->addRow(QStringLiteral("Total Payment\uFF1A"), lblPayToTal);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({suibtSave, suibtCancel}));
    connect(suibtSave, &QPushButton::clicked, this, [this] { suibtSaveClick(); });
    connect(suibtCancel, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited fires for the user's edits but not for setText, so methods that fill the fields
    // call updateTotal themselves.
    connect(suiEdtCardPay, &QLineEdit::textEdited, this, [this] { updateTotal(); });
    connect(suiEdtCash, &QLineEdit::textEdited, this, [this] { updateTotal(); });
}

void TfrmCardPay::FormShow() {
    // The amount due and the balance in the format of the two fields below them (cents).
    lblRealAmount->setText(FormatAmount(fltRealAmount, 2));
    lblCardCode->setText(ctx.CurrentCard.CardCode);
    blnOK = false;
    fltCardAmount = 0;
    fltCashAmount = 0;
    // Stays 0 when the card is not found or the lookup fails. A positive amount due is then
    // proposed wholly as cash, and a positive card part is refused.
    balance = 0;
    try {
        RecordSet card;
        if (FindCard(ctx, ctx.CurrentCard.CardCode, card))
            balance = card.value(0, QStringLiteral("Amount")).toDouble();
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
    }
    lblAmount->setText(FormatAmount(balance, 2));
    lblDiscount->setText(GeneralNumber(ctx.CurrentCard.Discount));
    double card = 0, cash = 0;
    InitialCardSplit(fltRealAmount, balance, card, cash);
    suiEdtCardPay->setText(PayText(card));
    suiEdtCash->setText(PayText(cash));
    updateTotal();
    suiEdtCardPay->setFocus();
    suiEdtCardPay->selectAll();
}

// Reads a field into value. On failure it names the bad text and selects it, so the next typing
// replaces it.
bool TfrmCardPay::readField(QLineEdit* field, double& value) {
    if (ReadMoneyField(field->text(), value))
        return true;
    ShowError(ctx, NotAFigureMessage(field->text()));
    field->setFocus();
    field->selectAll();
    return false;
}

void TfrmCardPay::updateTotal() {
    double card = 0, cash = 0;
    // While either field does not read as a figure, the previous total stays and no message
    // interrupts the typing.
    if (ReadMoneyField(suiEdtCardPay->text(), card) && ReadMoneyField(suiEdtCash->text(), cash))
        lblPayToTal->setText(PayText(card + cash));
}

// Reads the card field and applies CardPartRefusal with the balance found by FormShow. After a
// refusal the focus is back in the card field with its text selected.
bool TfrmCardPay::checkCardPart() {
    double card = 0;
    if (!readField(suiEdtCardPay, card))
        return false;
    const QString refusal = CardPartRefusal(card, balance, fltRealAmount);
    if (refusal.isEmpty())
        return true;
    ShowHint(ctx, refusal);
    suiEdtCardPay->setFocus();
    suiEdtCardPay->selectAll();
    return false;
}

void TfrmCardPay::cardEnter() {
    // A blank card field means no card payment, which moves the whole amount due to cash.
    if (suiEdtCardPay->text().trimmed().isEmpty())
        suiEdtCardPay->setText(QStringLiteral("0"));
    if (!checkCardPart())
        return;
    double card = 0;
    // The result needs no test, because checkCardPart has just read the same text.
    ReadMoneyField(suiEdtCardPay->text(), card);
    // Overwrites whatever cash was typed: due 80 with card 30 sets 50.00.
    suiEdtCash->setText(PayText(fltRealAmount - card));
    updateTotal();
    suiEdtCash->setFocus();
    suiEdtCash->selectAll();
}

void TfrmCardPay::cashEnter() {
    if (suiEdtCash->text().trimmed().isEmpty())
        suiEdtCash->setText(QStringLiteral("0"));
    // Only a blank is filled in here; the cash text is first validated by suibtSaveClick.
    suibtSave->setFocus();
}

void TfrmCardPay::suibtSaveClick() {
    double cash = 0;
    // The same checks as Enter in the card field: a card part never exceeds the balance nor the
    // amount due, and never runs against the amount due's sign.
    if (!checkCardPart() || !readField(suiEdtCash, cash))
        return;
    // The results are written only after both fields have passed, so a refused OK leaves them as
    // FormShow set them.
    ReadMoneyField(suiEdtCardPay->text(), fltCardAmount);
    fltCashAmount = cash;
    blnOK = true;
    accept();
}

bool TfrmCardPay::FormKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        return true; // the split is left with Cancel only
    if (!IsEnterKey(event))
        return false;
    // Enter walks from the card field to the cash field to OK and then clicks it, so three presses
    // confirm an accepted split. A refused card part holds the focus at the first step.
    QWidget* focused = focusWidget();
    if (focused == suiEdtCardPay)
        cardEnter();
    else if (focused == suiEdtCash)
        cashEnter();
    else if (auto* button = qobject_cast<QPushButton*>(focused))
        button->click();
    return true;
}
