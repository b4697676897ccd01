/*
 * Looks up member cards, puts one on the bill, changes its points, balance or password, and issues
 * new cards. Lookups and password tests use the database of the work mode. Points, balance and
 * password changes go to the server first and then to the till's local copy, while a new card is
 * sent to the server only. The row FindCard fills is the kind CardRefusal and MakeCardCurrent
 * read; MakeCardCurrent turns it into ctx.CurrentCard and ctx.DiscountMode, and CheckCardAction
 * later looks at that state. MakeCardCurrent repeats neither the refusal nor the password test, so
 * a caller has to run them first.
 */
#include "Cards.h"

#include "config/Failure.h"
#include "data/BookCall.h"
#include "data/PasswordHash.h"
#include "data/RowCopier.h"
#include "data/Schema.h"
#include "data/Sql.h"
#include "data/StoredDate.h"
#include "data/TypedFigure.h"
#include "terminal/RecordHelpers.h"
#include "terminal/Rights.h"
#include "terminal/TerminalContext.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <cmath>

namespace {

// A null column comes back as an empty string, so the isEmpty tests below treat null and empty
// alike.
QString text(const RecordSet& row, const char* field) {
    return row.value(0, QLatin1String(field)).toString();
}

// Null and text that is no number both read as 0; a caller that must tell null from 0 has to look
// at the QVariant itself, as CheckNewCard does for Discount.
double number(const RecordSet& row, const char* field) {
    return row.value(0, QLatin1String(field)).toDouble();
}

// Stops NaN and both infinities before a figure leaves the till; JSON, which carries the figures
// of a new card, has no form for them.
void requireFinite(double value) {
    if (!std::isfinite(value))
        throw Failure(QStringLiteral("The figure is out of range!"));
}

} // namespace

bool FindCard(TerminalContext& ctx, const QString& code, RecordSet& card) {
    const QSqlDatabase db = ctx.workConnection();
    // The columns a till reads of a card, on the server as in its own copy.
    const QString select = QStringLiteral("SELECT %1 FROM QTCards WHERE ").arg(KeptCardColumns().join(u','));
    // The card number wins: a code that is one card's number and another card's telephone finds
    // the first card, because the telephone is tried only when no number matches.
    card = RecordSet::Open(db, select + QStringLiteral("CardsCode = ?"), {code});
    if (card.isEmpty())
        card = RecordSet::Open(db, select + QStringLiteral("Telephone = ? LIMIT 1"), {code});
    card.first();
    return !card.isEmpty();
}

double GetPointsDiscount(TerminalContext& ctx, double points) {
    const RecordSet band = RecordSet::Open(
        ctx.workConnection(),
        QStringLiteral("SELECT Discount FROM QTCardDiscount WHERE DownAmount <= ? AND UpAmount >= ? LIMIT 1"),
        {points, points});
    // The figure is the percentage of the price still to be paid, so 100 for points outside the
    // bands means no reduction.
    return band.isEmpty() ? 100 : band.value(0, 0).toDouble();
}

// The stop flag is tested before the date, so a card both stopped and expired is reported as
// stopped.
QString CardRefusal(TerminalContext& ctx, const RecordSet& card) {
    if (card.value(0, QStringLiteral("StopFlag")).toInt() == 1)
        return QStringLiteral("The number of the member card input can not be used now!");
    // BeginDate is used as the last valid day, whatever its name suggests. Only the dates are
    // compared: a card valid until 31 May is accepted all through that day and refused from 1
    // June. A column that gives no valid date sets no limit.
    const QDateTime validUntil = StoredDateTime(card.value(0, QStringLiteral("BeginDate")));
    if (validUntil.isValid() && CurrentTime(ctx).date() > validUntil.date())
        return QStringLiteral("The number of the member card input has expired!");
    return QString();
}

bool CardHasPassword(const RecordSet& card) {
    return !text(card, "Password").isEmpty();
}

// Reads the stored password anew by card number instead of relying on a row the caller holds. A
// number without a row never matches.
bool CardPasswordMatches(TerminalContext& ctx, const QString& cardsCode, const QString& password) {
    const RecordSet row =
        RecordSet::Open(ctx.workConnection(),
                        QStringLiteral("SELECT Password FROM QTCards WHERE CardsCode = ?"), {cardsCode});
    if (row.isEmpty())
        return false;
    const QString stored = row.value(0, 0).toString();
    // A card without a password matches only an empty entry; the hash check runs only when
    // something is stored.
    return stored.isEmpty() ? password.isEmpty() : VerifyPassword(stored, password);
}

// An empty answer does not prove that the card exists: an unknown number, like a card without a
// password, gives no reason here.
QString CardPasswordUnusable(TerminalContext& ctx, const QString& cardsCode) {
    const RecordSet row =
        RecordSet::Open(ctx.workConnection(),
                        QStringLiteral("SELECT Password FROM QTCards WHERE CardsCode = ?"), {cardsCode});
    const QString stored = row.isEmpty() ? QString() : row.value(0, 0).toString();
    if (stored.isEmpty() || IsPasswordHash(stored))
        return QString();
    return QStringLiteral("The password of the member card [%1] must be set again at head office.")
        .arg(cardsCode);
}

// Needs a row in card. The values are gathered in a local CardInfo because GetPointsDiscount
// queries the database midway and may throw; the two assignments to ctx come last.
void MakeCardCurrent(TerminalContext& ctx, const RecordSet& card) {
    // Everything is read before anything is set: a failing read leaves the bill as it was.
    CardInfo current;
    current.CardCode = text(card, "CardsCode");
    current.HolderName = text(card, "HolderNAme");
    current.TotalSaleAmount = number(card, "TotalSaleAmount");
    current.PointTotal = number(card, "PointTotal");
    // SavePosBill relies on this value: for a kind other than 1 it takes the card part of the
    // payment from the card's balance, so only saving cards get 2.
    current.CardKind = text(card, "CardType") == CardText::SavingCard ? 2 : 1;
    current.SalesType = text(card, "SalesType");
    int discountMode = 1;
    // Member price is the only method that switches the bill to mode 2; its discount stays at 100
    // so that no percentage is set besides it.
    if (current.SalesType == CardText::MemberPrice) {
        discountMode = 2;
        current.Discount = 100;
    } else if (current.SalesType == CardText::TotalConsumption) {
        // The band is chosen by the points on the card as read, before the current bill adds its
        // own.
        current.Discount = GetPointsDiscount(ctx, current.PointTotal);
    } else {
        // Any other method uses the card's own rate. Null or 0 counts as not set: 85 stays 85,
        // while an empty column reads as 0 and becomes 100.
        const double own = number(card, "Discount");
        current.Discount = own != 0 ? own : 100;
    }
    ctx.DiscountMode = discountMode;
    ctx.CurrentCard = current;
}

QString CardAttachRefusal(int billLines) {
    return billLines > 0 ? QStringLiteral("Input the member card code before billing!") : QString();
}

// The order of the tests decides which hint is shown: a cashier without the right hears of that
// first, even when no card is selected or the till is off-net. The right numbers match those the
// book's functions check for the same actions.
CardActionCheck CheckCardAction(TerminalContext& ctx, CardAction action) {
    const int right = action == CardAction::AdjustPoints ? 12 : action == CardAction::TopUp ? 16 : 17;
    if (!HasRight(ctx, ctx.LoginCashier.CashierNo, right))
        return CardActionCheck::NoRight;
    if (ctx.CurrentCard.CardCode.isEmpty())
        return CardActionCheck::NoCard;
    if (ctx.Mode != WorkMode::LinkedNet)
        return CardActionCheck::OffNet;
    return CardActionCheck::Allowed;
}

QString CardActionHint(CardAction action, CardActionCheck check) {
    switch (check) {
    case CardActionCheck::Allowed:
        return QString();
    case CardActionCheck::NoRight:
        return action == CardAction::AdjustPoints
                   ? QStringLiteral("Soryy,You are not authorized to use this operation!")
                   : QStringLiteral("You are not authorized to use this operation!");
    case CardActionCheck::NoCard:
        return QStringLiteral("Please input the number of the member card!");
    case CardActionCheck::OffNet:
        return QStringLiteral("This function should be used under the [linked-net sale] mode!");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new one is not handled.
    return QString();
}

namespace {

// The local copy follows the committed server change; a failure there is only noted.
void addLocally(TerminalContext& ctx, const QString& column, double value, const QString& cardsCode,
                CardChange& change) {
    try {
        // Adds the same difference to the copy's own value instead of writing the server's new
        // total. The column name becomes part of the SQL text and must be a fixed name from the
        // code; the value and the card number are bound.
        ExecOrThrow(ctx.dm.conClient(),
                    QStringLiteral("UPDATE QTCards SET %1 = %2 WHERE CardsCode = ?")
                        .arg(column, RoundedSumSql(column, 2)),
                    {value, cardsCode});
    } catch (const Failure& e) {
        // The server's change is already committed, so throwing here would make a completed change
        // look failed and invite a second one.
        change.localError = e.message();
    }
}

// A change of the book's function: its row holds the value before and after.
CardChange bookChange(QSqlQuery& answer, int before) {
    // Without a row the before and after values are unknown; the throw also keeps the callers from
    // reaching addLocally.
    if (!answer.next())
        throw Failure(QStringLiteral("The server did not answer the change of the member card"));
    CardChange change;
    // before is a column index, and the new value must stand in the next column. AdjustCardPoints
    // passes 0 and reads columns 0 and 1; TopUpCard passes 1, since TopUpNo comes first, and reads
    // 1 and 2.
    change.before = answer.value(before).toDouble();
    change.after = answer.value(before + 1).toDouble();
    return change;
}

} // namespace

CardChange AdjustCardPoints(TerminalContext& ctx, const QString& cardsCode, double value) {
    requireFinite(value);
    QSqlQuery answer = CallBook(
        ctx.dm.conServer(), QStringLiteral("SELECT PointsBefore, PointsAfter FROM AdjustCardPoints(?, ?, ?)"),
        {ctx.LoginCashier.CashierNo, cardsCode, value});
    CardChange change = bookChange(answer, 0);
    addLocally(ctx, QStringLiteral("PointTotal"), value, cardsCode, change);
    return change;
}

CardChange TopUpCard(TerminalContext& ctx, const QString& cardsCode, double amount) {
    // The record and the balance move by the same figure: one in whole cents.
    if (const QString refusal = MoneyAmountRefusal(amount); !refusal.isEmpty())
        throw Failure(refusal);
    QSqlQuery answer =
        CallBook(ctx.dm.conServer(),
                 QStringLiteral("SELECT TopUpNo, BalanceBefore, BalanceAfter FROM TopUpCard(?, ?, ?)"),
                 {ctx.LoginCashier.CashierNo, cardsCode, amount});
    CardChange change = bookChange(answer, 1);
    addLocally(ctx, QStringLiteral("Amount"), amount, cardsCode, change);
    return change;
}

QString StoredCardPassword(const QString& typed) {
    return typed.isEmpty() ? QString(QLatin1String("")) : HashPassword(typed);
}

CardPasswordChange ChangeCardPassword(TerminalContext& ctx, const QString& cardsCode,
                                      const QString& oldPassword, const QString& newPassword,
                                      const QString& confirmation) {
    // Checks against the server even though the till has a copy, because the value read here is
    // also handed to the book for its own comparison.
    const RecordSet row = RecordSet::Open(
        ctx.dm.conServer(), QStringLiteral("SELECT Password FROM QTCards WHERE CardsCode = ?"), {cardsCode});
    // An unknown card gets the same result as a wrong old password.
    if (row.isEmpty())
        return CardPasswordChange::WrongOldPassword;
    const QString current = row.value(0, 0).toString();
    if (!(current.isEmpty() ? oldPassword.isEmpty() : VerifyPassword(current, oldPassword)))
        return CardPasswordChange::WrongOldPassword;
    if (newPassword != confirmation)
        return CardPasswordChange::ConfirmationDiffers;
    // One hash for both databases, so the download finds nothing to change. The book refuses a
    // password that changed since it was checked here.
    const QString stored = StoredCardPassword(newPassword);
    CallBook(ctx.dm.conServer(), QStringLiteral("SELECT ChangeCardPassword(?, ?, ?, ?)"),
             {ctx.LoginCashier.CashierNo, cardsCode, current, stored});
    // Runs only once the server has accepted the change. Unlike addLocally it lets a failure
    // through, so a Failure from this function can also mean that the new password already holds
    // on the server.
    ExecOrThrow(ctx.dm.conClient(), QStringLiteral("UPDATE QTCards SET Password = ? WHERE CardsCode = ?"),
                {stored, cardsCode});
    return CardPasswordChange::Done;
}

std::optional<NewCardProblem> CheckNewCard(const RecordSet& row) {
    const QString hint = QStringLiteral("Hint!");
    // Blanks alone count as empty; newCardDocument sends the code trimmed in the same way.
    if (text(row, "CardsCode").trimmed().isEmpty())
        return NewCardProblem{QStringLiteral("CardsCode"), hint,
                              QStringLiteral("The Member card ID can not be empty!")};
    if (text(row, "CardType").isEmpty())
        return NewCardProblem{QStringLiteral("CardType"), hint,
                              QStringLiteral("The Card type can not be empty!")};
    if (text(row, "SalesType").isEmpty())
        return NewCardProblem{QStringLiteral("SalesType"), hint,
                              QStringLiteral("The Concession method can not be empty!")};
    const QDateTime sent = StoredDateTime(row.value(0, QStringLiteral("SendDate")));
    const QDateTime validUntil = StoredDateTime(row.value(0, QStringLiteral("BeginDate")));
    // Compared only when both dates are valid, and by day: a card may expire on the day it is
    // delivered.
    if (sent.isValid() && validUntil.isValid() && validUntil.date() < sent.date())
        return NewCardProblem{
            QStringLiteral("BeginDate"), hint,
            QStringLiteral("The Valid date can not be less than the date of delivering card")};
    const QVariant discount = row.value(0, QStringLiteral("Discount"));
    if (text(row, "SalesType") == CardText::UserDefined && discount.isNull())
        return NewCardProblem{QStringLiteral("Discount"), QStringLiteral("Hint"),
                              QStringLiteral("The Discount(%) can not be empty!")};
    // Written as a negated comparison so that NaN is refused along with 0 and negative rates.
    if (!discount.isNull() && !(discount.toDouble() > 0))
        return NewCardProblem{QStringLiteral("SalesType"), QStringLiteral("Hint"),
                              QStringLiteral("The Discount(%) must be grater than 0!")};
    // A rate above 100 would raise every price of the card's bills.
    if (!discount.isNull() && discount.toDouble() > 100)
        return NewCardProblem{QStringLiteral("Discount"), QStringLiteral("Hint"),
                              QStringLiteral("Discount rate must between 1-100!")};
    return std::nullopt;
}

namespace {

// The issue form's fields as the book's IssueCard takes them; an empty field is left out.
QJsonObject newCardDocument(const RecordSet& row) {
    // The lower-cased names become the JSON keys, HolderNAme giving holdername, so the spelling
    // must stay exactly as the columns and the book have it, BirhtDate included.
    static const char* const texts[] = {"HolderNAme", "Sex",      "Telephone", "PostNo",   "Address",
                                        "IDCardType", "IDCardNo", "CardType",  "SalesType"};
    static const char* const dates[] = {"BirhtDate", "SendDate", "BeginDate"};
    static const char* const figures[] = {"Discount", "Amount"};
    QJsonObject card;
    card.insert(QStringLiteral("cardscode"), text(row, "CardsCode").trimmed());
    for (const char* field : texts)
        if (!row.value(0, QLatin1String(field)).isNull())
            card.insert(QString::fromLatin1(field).toLower(), text(row, field));
    for (const char* field : dates) {
        const QDateTime date = StoredDateTime(row.value(0, QLatin1String(field)));
        if (date.isValid())
            card.insert(QString::fromLatin1(field).toLower(), date.toString(Qt::ISODate));
    }
    for (const char* field : figures) {
        const QVariant figure = row.value(0, QLatin1String(field));
        // Only null is left out; a typed 0 is sent as 0.
        if (!figure.isNull()) {
            requireFinite(figure.toDouble());
            card.insert(QString::fromLatin1(field).toLower(), figure.toDouble());
        }
    }
    // Unlike the other optional fields the password key is present in every document, with an
    // empty text when none was typed.
    card.insert(QStringLiteral("password"), StoredCardPassword(text(row, "Password")));
    return card;
}

} // namespace

// Expects a row that CheckNewCard has passed, since nothing here repeats those checks.
void IssueCard(TerminalContext& ctx, RecordSet& row) {
    // The form keeps what was typed: a failed save leaves it open for correction.
    const QByteArray card = QJsonDocument(newCardDocument(row)).toJson(QJsonDocument::Compact);
    QSqlQuery answer =
        CallBook(ctx.dm.conServer(), QStringLiteral("SELECT CardNo FROM IssueCard(?, ?::jsonb)"),
                 {ctx.LoginCashier.CashierNo, QString::fromUtf8(card)});
    if (!answer.next())
        throw Failure(QStringLiteral("The server did not answer the issue of the member card"));
    // The only change to the caller's row, made after the server has answered with the number it
    // drew.
    row.setValue(0, QStringLiteral("CardNo"), answer.value(0).toString());
}
