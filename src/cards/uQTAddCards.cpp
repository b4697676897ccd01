/*
 * Builds the form for one new member card, holds that card as a single row in memory and hands it
 * over to be issued. The controls are filed by column name, so clearing, reading and focusing need
 * no member per field. Showing the form makes an empty QTCards record set and puts the defaults
 * in; OK or F5 copies the controls into row 0, has the row checked and then issues it. A refusal
 * leaves the dialog open with the focus on a field, and a successful issue closes it.
 */
#include "uQTAddCards.h"

#include "Cards.h"
#include "config/Failure.h"
#include "config/ProgramValues.h"
#include "data/BookCall.h"
#include "data/Money.h"
#include "data/TypedFigure.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"
#include "ui/DateField.h"

#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The list a column stands in decides the unchecked cast that newRow and readControls apply to its
// control, so it must match the helper that added it: addText here, addChoice and addDate for the
// next two.
const QStringList textColumns{"CardsCode", "HolderNAme", "Password",     "Telephone",
                              "PostNo",    "Address",    "SendOperator", "IDCardNo"};
const QStringList choiceColumns{"CardType", "SalesType", "Sex", "IDCardType"};
const QStringList dateColumns{"SendDate", "BeginDate", "BirhtDate"};
// Also added with addText, but parsed into doubles. Discount is read first, so it is the one
// reported when both figures are bad.
const QStringList numberColumns{"Discount", "Amount"};
} // namespace

TfrmQTAddCards::TfrmQTAddCards(TerminalContext& ctx, QWidget* parent) : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmQTAddCards"));
    setWindowTitle(QStringLiteral("Add member cards"));
    form = new QFormLayout;
    addText("CardsCode", QStringLiteral("Member card ID"));
    addText("HolderNAme", QStringLiteral("Cardholder name"));
    addChoice("CardType", QStringLiteral("Card type"), {CardText::CommonCard, CardText::SavingCard});
    addChoice("SalesType", QStringLiteral("Concession method"),
              {CardText::MemberPrice, CardText::UserDefined, CardText::TotalConsumption});
    addText("Password", QStringLiteral("Card password"), true);
    addChoice("Sex", QStringLiteral("Sex"), {QStringLiteral("Male"), QStringLiteral("Fmale")});
    addDate("SendDate", QStringLiteral("The date of delivering card"));
    addDate("BeginDate", QStringLiteral("Valid date"));
    addDate("BirhtDate", QStringLiteral("Date of birth"));
    addText("Telephone", QStringLiteral("Tel"));
    addText("PostNo", QStringLiteral("postalcode"));
    addText("Address", QStringLiteral("Address"));
    addText("Discount", QStringLiteral("Discount(%)"));
    addText("Amount", QStringLiteral("Surplus money inside the card"));
    addText("SendOperator", QStringLiteral("Delivering person"))->setReadOnly(true);
    addChoice("IDCardType", QStringLiteral("Identification  type"),
              {QStringLiteral("Identification"), QStringLiteral("passport")});
    addText("IDCardNo", QStringLiteral("Identification  No."))->setEnabled(false);

    suibtSave = MakeButton(this, "suibtSave", QStringLiteral("OK[F5]"));
    suibtCancel = MakeButton(this, "suibtCancel", QStringLiteral("Cancel[Esc]"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({suibtSave, suibtCancel}));
    connect(suibtSave, &QPushButton::clicked, this, [this] { suibtSaveClick(); });
    connect(suibtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(static_cast<QComboBox*>(Control("CardType")), &QComboBox::currentTextChanged, this,
            [this] { cardTypeChanged(); });
    connect(static_cast<QComboBox*>(Control("SalesType")), &QComboBox::currentTextChanged, this,
            [this] { salesTypeChanged(); });
}

// Files the control and its label under the lower-cased column name. Control lower-cases its
// argument too, but direct lookups in captions must pass lower case. The label is kept because a
// hidden field must lose its caption as well.
void TfrmQTAddCards::addRow(const char* column, const QString& caption, QWidget* control) {
    auto* label = new QLabel(caption, this);
    form->addRow(label, control);
    controls.insert(QString::fromLatin1(column).toLower(), control);
    captions.insert(QString::fromLatin1(column).toLower(), label);
}

QLineEdit* TfrmQTAddCards::addText(const char* column, const QString& caption, bool masked) {
    auto* edit = MakeEdit(this, QByteArray("dbe").append(column).constData(), masked);
    addRow(column, caption, edit);
    return edit;
}

QComboBox* TfrmQTAddCards::addChoice(const char* column, const QString& caption, const QStringList& items) {
    auto* choice = new QComboBox(this);
    choice->setObjectName(QStringLiteral("dbe") + QLatin1String(column));
    // The blank first item makes index 0 mean no choice, which readControls stores as null.
    choice->addItem(QString());
    choice->addItems(items);
    addRow(column, caption, choice);
    return choice;
}

DateField* TfrmQTAddCards::addDate(const char* column, const QString& caption) {
    auto* date = new DateField(this, QByteArray("dbe").append(column).constData());
    addRow(column, caption, date);
    return date;
}

void TfrmQTAddCards::FormShow() {
    try {
        // The till's own copy has every column of a new card; a till's login reads only some on
        // the server.
        dtsBaseInfo = RecordSet::EmptyOf(ctx.dm.conClient(), QStringLiteral("QTCards"));
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
        // Closing is left to the event loop so that the dialog is not rejected from inside its own
        // show step. The return skips newRow, which needs the columns that could not be loaded.
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    newRow();
    Control("CardsCode")->setFocus();
}

// The new card with its defaults, shown in the controls.
void TfrmQTAddCards::newRow() {
    dtsBaseInfo.clearRows();
    dtsBaseInfo.appendRow();
    for (const QString& c : textColumns)
        static_cast<QLineEdit*>(Control(c))->clear();
    for (const QString& c : numberColumns)
        static_cast<QLineEdit*>(Control(c))->clear();
    for (const QString& c : choiceColumns)
        static_cast<QComboBox*>(Control(c))->setCurrentIndex(0);
    for (const QString& c : dateColumns)
        static_cast<DateField*>(Control(c))->setValue(QDate());
    static_cast<DateField*>(Control("SendDate"))->setValue(QDate::currentDate());
    static_cast<QLineEdit*>(Control("Amount"))->setText(GeneralNumber(0));
    static_cast<QLineEdit*>(Control("SendOperator"))->setText(ctx.LoginCashier.CashierName);
    // Called directly because setCurrentIndex sends no signal when the index is already 0, as on
    // the first showing; without these calls Amount and Discount would stay visible for a blank
    // choice.
    cardTypeChanged();
    salesTypeChanged();
}

// Hides Amount for other card types but keeps its text. With 25 typed for a saving card, a switch
// to a common card stores 0, and a switch back shows 25 again.
void TfrmQTAddCards::cardTypeChanged() {
    const bool saving = static_cast<QComboBox*>(Control("CardType"))->currentText() == CardText::SavingCard;
    Control("Amount")->setVisible(saving);
    captions.value(QStringLiteral("amount"))->setVisible(saving);
}

// Unlike Amount, a hidden Discount is emptied, so a rate typed for one method does not return when
// the cashier switches away and back.
void TfrmQTAddCards::salesTypeChanged() {
    const bool own = static_cast<QComboBox*>(Control("SalesType"))->currentText() == CardText::UserDefined;
    Control("Discount")->setVisible(own);
    captions.value(QStringLiteral("discount"))->setVisible(own);
    if (!own)
        static_cast<QLineEdit*>(Control("Discount"))->clear();
}

bool TfrmQTAddCards::FormKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        suibtSaveClick();
        return true;
    }
    return TfrmRootDialog::FormKeyDown(event);
}

// The column must be one the constructor added, as the control is used without a null test. For a
// combo box the cast gives null and just the focus moves.
void TfrmQTAddCards::focusColumn(const QString& column) {
    QWidget* control = Control(column);
    control->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
}

// Copies the controls into row 0 and stops at the first bad figure. Columns before it are then
// already written, but the next attempt reads the whole row again.
bool TfrmQTAddCards::readControls() {
    for (const QString& c : textColumns) {
        const QString text = static_cast<QLineEdit*>(Control(c))->text();
        // An empty field becomes null, except Password, which stays an empty string.
        dtsBaseInfo.setValue(0, c,
                             text.isEmpty() && c != QLatin1String("Password") ? QVariant() : QVariant(text));
    }
    for (const QString& c : choiceColumns) {
        const QString text = static_cast<QComboBox*>(Control(c))->currentText();
        dtsBaseInfo.setValue(0, c, text.isEmpty() ? QVariant() : QVariant(text));
    }
    for (const QString& c : dateColumns) {
        const QDate date = static_cast<DateField*>(Control(c))->value();
        dtsBaseInfo.setValue(0, c, date.isValid() ? QVariant(QDateTime(date, QTime(0, 0))) : QVariant());
    }
    // isHidden tells whether the field itself was hidden, whereas isVisible would also be false
    // while the dialog is not on screen.
    for (const QString& c : numberColumns) {
        // A hidden field is not part of the card: no discount, no opening balance.
        if (Control(c)->isHidden()) {
            dtsBaseInfo.setValue(0, c, c == QLatin1String("Amount") ? QVariant(0.0) : QVariant());
            continue;
        }
        const QString text = static_cast<QLineEdit*>(Control(c))->text().trimmed();
        // Typed figures within the figure limit; the opening balance is money, taken in cents.
        double value = 0;
        if (text.isEmpty()) {
            // A visible figure left blank, or holding just spaces, becomes null without a message
            // here, unlike a hidden Amount, which becomes 0.
            dtsBaseInfo.setValue(0, c, QVariant());
        } else if (c == QLatin1String("Amount") ? ReadMoneyField(text, value) : ReadPayField(text, value)) {
            dtsBaseInfo.setValue(0, c, value);
        } else {
            ShowBox(ctx, QStringLiteral("Hint"), QStringLiteral("You did not import figure!"),
                    MessageIcon::Information);
            focusColumn(c);
            return false;
        }
    }
    return true;
}

// Reading, checking and issuing run in this order, as CheckNewCard and IssueCard are given the row
// and not the controls. Each failure returns before accept, so the input stays for another try.
void TfrmQTAddCards::suibtSaveClick() {
    if (!readControls())
        return;
    if (const auto problem = CheckNewCard(dtsBaseInfo)) {
        ShowBox(ctx, problem->caption, problem->text, MessageIcon::Information);
        focusColumn(problem->field);
        return;
    }
    try {
        IssueCard(ctx, dtsBaseInfo);
    } catch (const BookRefusal& e) {
        // The book refuses other things than a code taken: say which.
        ShowError(ctx, e.state() == QLatin1String("23505")
                           ? QStringLiteral("saving data has failed. The same code exists!")
                           : QStringLiteral("saving data has failed. Reason: ") + e.message());
        focusColumn(QStringLiteral("CardsCode"));
        return;
    } catch (const Failure& e) {
        ShowError(ctx, QStringLiteral("saving data has failed. Reason: ") + e.message());
        focusColumn(QStringLiteral("CardsCode"));
        return;
    }
    ShowHint(ctx, QStringLiteral("Saving the data has succeeded!"));
    accept();
}
