/*
 * Runs the member card dialog: a typed number is looked up, checked, confirmed by password if the
 * card has one, and made the current card, whose details are then shown. The rest goes by
 * ctx.CurrentCard: OK, the points adjustment, the top-up and the password change use it and not
 * the text in the code field. The three actions first pass a common permission check, and the two
 * that change a figure show the new one returned by the call. blnSave tells the caller that a
 * look-up succeeded.
 */
#include "uSelectCards.h"

#include "Cards.h"
#include "config/Failure.h"
#include "data/Money.h"
#include "data/RecordSet.h"
#include "data/StoredDate.h"
#include "data/TypedFigure.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "uCardPSWInput.h"
#include "uChangeCardPSW.h"
#include "ui/Controls.h"
#include "ui/uRootInput.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* valueLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setMinimumWidth(140);
    return label;
}

QString dateText(const QVariant& value) {
    const QDateTime date = StoredDateTime(value);
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// A null figure shows as blank, whereas a stored 0 shows as a number.
QString numberText(const QVariant& value) {
    return value.isNull() ? QString() : GeneralNumber(value.toDouble());
}

const QString updateFailedLocally = QStringLiteral(
    "The server has the change, but the terminal's copy of the card could not follow it; the next "
    "download brings it. Reason: ");

} // namespace

TfrmSelectCards::TfrmSelectCards(TerminalContext& ctx, QWidget* parent) : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmSelectCards"));
    setWindowTitle(QStringLiteral("Member Card"));
    suiEdtCardCode = MakeEdit(this, "suiEdtCardCode");
    lblCardType = valueLabel(this, "lblCardType");
    lblCardDiscountType = valueLabel(this, "lblCardDiscountType");
    lblHoldeNAme = valueLabel(this, "lblHoldeNAme");
    lblSendName = valueLabel(this, "lblSendName");
    lblSendDate = valueLabel(this, "lblSendDate");
    lblValidate = valueLabel(this, "lblValidate");
    lblDiscount2 = valueLabel(this, "lblDiscount2");
    lblAmount2 = valueLabel(this, "lblAmount2");
    lblPointCount2 = valueLabel(this, "lblPointCount2");
    lblDiscount1 = new QLabel(QStringLiteral("Discount Rate:"), this);
    lblDiscount1->setObjectName(QStringLiteral("lblDiscount1"));
    lblAmount1 = new QLabel(QStringLiteral("Surplus money inside the card:"), this);
    lblAmount1->setObjectName(QStringLiteral("lblAmount1"));
    suibtSave = MakeButton(this, "suibtSave", QStringLiteral("OK [F12]"));
    suibtCancel = MakeButton(this, "suibtCancel", QStringLiteral("Cancel [Esc]"));
    suibtChangePSW = MakeButton(this, "suibtChangePSW", QStringLiteral("Change Password [F9]"));
    suibtADDPoint = MakeButton(this, "suibtADDPoint", QStringLiteral("Offsetting mark [F4]"));
    suibtAddAmount = MakeButton(this, "suibtAddAmount", QStringLiteral("Add money to saving card [F5]"));

    auto* code = new QHBoxLayout;
    code->addWidget(new QLabel(QStringLiteral("Member Card NO.\uFF1A"), this));
    code->addWidget(suiEdtCardCode, 1);
    code->addWidget(new QLabel(QStringLiteral("[F2]"), this));
    auto* info = new QGridLayout;
    const QList<QPair<QString, QLabel*>> rows{
        {QStringLiteral("Card Types:"), lblCardType},
        {QStringLiteral("Concession method:"), lblCardDiscountType},
        {QStringLiteral("Cardholder:"), lblHoldeNAme},
        {QStringLiteral("Delivering person:"), lblSendName},
        {QStringLiteral("Date of delivering the card:"), lblSendDate},
        {QStringLiteral("Valid date:"), lblValidate},
        {QStringLiteral("Consumption marks:"), lblPointCount2},
    };
    int row = 0;
    for (const auto& [caption, value] : rows) {
        info->addWidget(new QLabel(caption, this), row, 0);
        // The row moves on after the value, so caption and value share one. The seven pairs fill
        // rows 0 to 6, which puts the discount at 7 and the amount at 8; those two have caption
        // members because they are hidden at times.
        info->addWidget(value, row++, 1);
    }
    info->addWidget(lblDiscount1, row, 0);
    info->addWidget(lblDiscount2, row++, 1);
    info->addWidget(lblAmount1, row, 0);
    info->addWidget(lblAmount2, row++, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(code);
    layout->addLayout(info);
    layout->addLayout(ButtonRow({suibtADDPoint, suibtAddAmount, suibtChangePSW}));
    layout->addLayout(ButtonRow({suibtSave, suibtCancel}));

    connect(suibtSave, &QPushButton::clicked, this, [this] { suibtSaveClick(); });
    connect(suibtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(suibtChangePSW, &QPushButton::clicked, this, [this] { suibtChangePSWClick(); });
    connect(suibtADDPoint, &QPushButton::clicked, this, [this] { suibtADDPointClick(); });
    connect(suibtAddAmount, &QPushButton::clicked, this, [this] { suibtAddAmountClick(); });
    clearCard();
}

void TfrmSelectCards::FormShow() {
    blnSave = false;
    suiEdtCardCode->clear();
    suiEdtCardCode->setFocus();
    clearCard();
}

bool TfrmSelectCards::eventFilter(QObject* watched, QEvent* event) {
    // Moving into the code field starts a new look-up; coming back from a message box does not.
    if (watched == suiEdtCardCode && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            suiEdtCardCode->clear();
            clearCard();
        }
    }
    return TfrmRootDialog::eventFilter(watched, event);
}

// Empties the view alone: ctx.CurrentCard keeps its card, so OK and the actions still refer to it.
void TfrmSelectCards::clearCard() {
    for (QLabel* label : {lblCardType, lblCardDiscountType, lblHoldeNAme, lblSendName, lblSendDate,
                          lblValidate, lblDiscount2, lblAmount2, lblPointCount2})
        label->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{lblDiscount1, lblDiscount2, lblAmount1, lblAmount2,
                                                      suibtADDPoint, suibtAddAmount})
        w->hide();
}

bool TfrmSelectCards::FormKeyDown(QKeyEvent* event) {
    // Enter in the code field is taken before the base class sees the key; there it starts the
    // look-up.
    if (IsEnterKey(event) && focusWidget() == suiEdtCardCode) {
        lookUp();
        return true;
    }
    if (TfrmRootDialog::FormKeyDown(event))
        return true;
    switch (event->key()) {
    case Qt::Key_F2:
        // Cleared here too, because setFocus sends no FocusIn when the field already has the
        // focus, and the event filter would then not clear it.
        suiEdtCardCode->clear();
        suiEdtCardCode->setFocus(Qt::OtherFocusReason);
        return true;
    case Qt::Key_F4:
        // A hidden button means the action does not apply to the card shown, so the key is
        // consumed without effect. F9 has no such test, since this dialog does not hide its
        // button; actionAllowed decides there.
        if (suibtADDPoint->isVisible())
            suibtADDPointClick();
        return true;
    case Qt::Key_F5:
        if (suibtAddAmount->isVisible())
            suibtAddAmountClick();
        return true;
    case Qt::Key_F9:
        suibtChangePSWClick();
        return true;
    case Qt::Key_F12:
        suibtSaveClick();
        return true;
    default:
        return false;
    }
}

// With a card current this accepts, even if another number stands in the field; without one it
// looks the number up. Enter in the field looks up in both cases.
void TfrmSelectCards::suibtSaveClick() {
    if (!ctx.CurrentCard.CardCode.isEmpty())
        accept();
    else
        lookUp();
}

// While the field keeps the focus, setFocus sends no new FocusIn, so the event filter leaves the
// refused number in place, selected to be typed over.
void TfrmSelectCards::refuse(const QString& hint) {
    ShowHint(ctx, hint);
    suiEdtCardCode->setFocus();
    suiEdtCardCode->selectAll();
}

// The steps run from the empty number through the search and the refusal rules to the password. A
// return at one of them comes before MakeCardCurrent, so a failed look-up does not make its card
// current, and blnSave stays as it was.
void TfrmSelectCards::lookUp() {
    const QString code = suiEdtCardCode->text().trimmed();
    if (code.isEmpty()) {
        refuse(QStringLiteral("You have not input the number of the member card!"));
        return;
    }
    RecordSet card;
    try {
        if (!FindCard(ctx, code, card)) {
            refuse(QStringLiteral("The member card number input is wrong!"));
            return;
        }
        const QString refusal = CardRefusal(ctx, card);
        if (!refusal.isEmpty()) {
            refuse(refusal);
            return;
        }
        if (CardHasPassword(card)) {
            TfrmCardPSWInput password(ctx, this);
            password.CardCode = card.value(0, QStringLiteral("CardsCode")).toString();
            password.exec();
            // The password dialog reports through blnSave; the result of exec is not used.
            // Cancelling ends the look-up without a message from here.
            if (!password.blnSave)
                return;
        }
        MakeCardCurrent(ctx, card);
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
        return;
    }
    // Must follow MakeCardCurrent: the kind, concession method and discount are read from
    // CurrentCard, the other details from the record.
    showCard(card);
    blnSave = true;
    suibtSave->setFocus();
}

void TfrmSelectCards::showCard(const RecordSet& card) {
    auto field = [&](const char* name) { return card.value(0, QLatin1String(name)); };
    lblCardType->setText(field("CardType").toString());
    // Kind 2 is handled as a saving card: its balance and the top-up button appear.
    const bool saving = ctx.CurrentCard.CardKind == 2;
    for (QWidget* w : std::initializer_list<QWidget*>{lblAmount1, lblAmount2, suibtAddAmount})
        w->setVisible(saving);
    lblCardDiscountType->setText(ctx.CurrentCard.SalesType);
    lblDiscount1->show();
    lblDiscount2->show();
    // For other concession methods the button stays hidden, which also turns F4 off.
    suibtADDPoint->setVisible(ctx.CurrentCard.SalesType == CardText::TotalConsumption);
    lblHoldeNAme->setText(field("HolderNAme").toString());
    lblSendName->setText(field("SendOperator").toString());
    lblSendDate->setText(dateText(field("SendDate")));
    lblValidate->setText(dateText(field("BeginDate")));
    lblDiscount2->setText(GeneralNumber(ctx.CurrentCard.Discount));
    lblAmount2->setText(numberText(field("Amount")));
    // A null point total shows as 0, whereas a null amount above is left blank.
    lblPointCount2->setText(GeneralNumber(field("PointTotal").toDouble()));
}

// Gate for the three actions. It shows why one is refused, and a Failure thrown by the check
// counts as a refusal too. The focus goes to the code field just when no card is current, since a
// look-up from there is what is needed.
bool TfrmSelectCards::actionAllowed(CardAction which) {
    CardActionCheck check;
    try {
        check = CheckCardAction(ctx, which);
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
        return false;
    }
    if (check == CardActionCheck::Allowed)
        return true;
    ShowHint(ctx, CardActionHint(which, check));
    if (check == CardActionCheck::NoCard)
        suiEdtCardCode->setFocus();
    return false;
}

// typed is filled on cancelling too, so callers must look at the result first.
bool TfrmSelectCards::askAmount(const QString& title, const QString& prompt, QString& typed) {
    TfrmRootInput input(ctx, this);
    input.setWindowTitle(title);
    input.lblMsg->setText(prompt);
    input.intDataType = 3;
    input.exec();
    typed = input.strResult;
    return input.blnSave;
}

void TfrmSelectCards::suibtADDPointClick() {
    if (!actionAllowed(CardAction::AdjustPoints))
        return;
    QString typed;
    double value = 0;
    // The tests run left to right, so the text is parsed after the input is confirmed. Cancelling,
    // an unreadable figure and 0 end the action without a message.
    if (!askAmount(QStringLiteral("Offsetting mark"), QStringLiteral("Deducting Amount"), typed) ||
        !ReadPayField(typed, value) || value == 0)
        return;
    try {
        const CardChange change = AdjustCardPoints(ctx, ctx.CurrentCard.CardCode, value);
        // The total shown is the one the change returns, not one worked out here. It is set before
        // a local error is reported, because the server already has the change.
        lblPointCount2->setText(GeneralNumber(change.after));
        if (!change.localError.isEmpty())
            ShowBox(ctx, QString(), updateFailedLocally + change.localError, MessageIcon::Error);
    } catch (const Failure& e) {
        ShowBox(ctx, QString(),
                QStringLiteral("The deducting of the accumulative expense failed! The reason:") + e.message(),
                MessageIcon::Error);
    }
}

void TfrmSelectCards::suibtAddAmountClick() {
    if (!actionAllowed(CardAction::TopUp))
        return;
    QString typed;
    if (!askAmount(QStringLiteral("Add money to saving card"), QStringLiteral("Amount"), typed))
        return;
    double amount = 0;
    // A typed 0 is dropped quietly, while text that is no figure goes on to the rule below, which
    // supplies the hint.
    if (ReadPayField(typed, amount) && amount == 0)
        return;
    // The payment's money rule: above 0, in whole cents, within the figure limit.
    if (const QString refusal = PositiveAmountRefusal(typed, amount); !refusal.isEmpty()) {
        ShowHint(ctx, refusal);
        return;
    }
    try {
        const CardChange change = TopUpCard(ctx, ctx.CurrentCard.CardCode, amount);
        lblAmount2->setText(GeneralNumber(change.after));
        if (!change.localError.isEmpty())
            ShowBox(ctx, QString(), updateFailedLocally + change.localError, MessageIcon::Error);
    } catch (const Failure& e) {
        // The label keeps the earlier balance, as the exception skips the update above.
        ShowBox(ctx, QString(),
                QStringLiteral("Adding money to saving card has failed! Reason: ") + e.message(),
                MessageIcon::Error);
    }
}

void TfrmSelectCards::suibtChangePSWClick() {
    if (!actionAllowed(CardAction::ChangePassword))
        return;
    TfrmChangeCardPSW change(ctx, this);
    // Set before exec because the dialog relies on the caller for the card. The outcome is
    // ignored: nothing shown here depends on the password.
    change.CarCode = ctx.CurrentCard.CardCode;
    change.exec();
}
