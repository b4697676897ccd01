#include "Cards.h"

#include "config/Failure.h"
#include "data/PasswordHash.h"
#include "data/RowCopier.h"
#include "data/Schema.h"
#include "data/Sql.h"
#include "data/StoredDate.h"
#include "data/TypedFigure.h"
#include "terminal/RecordHelpers.h"
#include "terminal/Rights.h"
#include "terminal/TerminalContext.h"

#include <QSqlQuery>
#include <cmath>

namespace {

QString text(const RecordSet& row, const char* field) {
    return row.value(0, QLatin1String(field)).toString();
}

double number(const RecordSet& row, const char* field) {
    return row.value(0, QLatin1String(field)).toDouble();
}

void requireFinite(double value) {
    if (!std::isfinite(value))
        throw Failure(QStringLiteral("The figure is out of range!"));
}

QString missingCard(const QString& cardsCode) {
    return QStringLiteral("The member card [%1] does not exist!").arg(cardsCode);
}

} // namespace

bool FindCard(TerminalContext& ctx, const QString& code, RecordSet& card) {
    const QSqlDatabase db = ctx.workConnection();
    // The columns a till reads of a card, on the server as in its own copy.
    const QString select = QStringLiteral("SELECT %1 FROM QTCards WHERE ").arg(KeptCardColumns().join(u','));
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
    return band.isEmpty() ? 100 : band.value(0, 0).toDouble();
}

QString CardRefusal(TerminalContext& ctx, const RecordSet& card) {
    if (card.value(0, QStringLiteral("StopFlag")).toInt() == 1)
        return QStringLiteral("The number of the member card input can not be used now!");
    const QDateTime validUntil = StoredDateTime(card.value(0, QStringLiteral("BeginDate")));
    if (validUntil.isValid() && CurrentTime(ctx).date() > validUntil.date())
        return QStringLiteral("The number of the member card input has expired!");
    return QString();
}

bool CardHasPassword(const RecordSet& card) {
    return !text(card, "Password").isEmpty();
}

bool CardPasswordMatches(TerminalContext& ctx, const QString& cardsCode, const QString& password) {
    const RecordSet row =
        RecordSet::Open(ctx.workConnection(),
                        QStringLiteral("SELECT Password FROM QTCards WHERE CardsCode = ?"), {cardsCode});
    if (row.isEmpty())
        return false;
    const QString stored = row.value(0, 0).toString();
    return stored.isEmpty() ? password.isEmpty() : VerifyPassword(stored, password);
}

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

void MakeCardCurrent(TerminalContext& ctx, const RecordSet& card) {
    // Everything is read before anything is set: a failing read leaves the bill as it was.
    CardInfo current;
    current.CardCode = text(card, "CardsCode");
    current.HolderName = text(card, "HolderNAme");
    current.TotalSaleAmount = number(card, "TotalSaleAmount");
    current.PointTotal = number(card, "PointTotal");
    current.CardKind = text(card, "CardType") == CardText::SavingCard ? 2 : 1;
    current.SalesType = text(card, "SalesType");
    int discountMode = 1;
    if (current.SalesType == CardText::MemberPrice) {
        discountMode = 2;
        current.Discount = 100;
    } else if (current.SalesType == CardText::TotalConsumption) {
        current.Discount = GetPointsDiscount(ctx, current.PointTotal);
    } else {
        const double own = number(card, "Discount");
        current.Discount = own != 0 ? own : 100;
    }
    ctx.DiscountMode = discountMode;
    ctx.CurrentCard = current;
}

QString CardAttachRefusal(int billLines) {
    return billLines > 0 ? QStringLiteral("Input the member card code before billing!") : QString();
}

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
    return QString();
}

namespace {

// Adds value to one number column of the card on the server, reading it in the same statement on
// the locked row: a change of another terminal in between is counted, and `before` is the value
// this one was really added to. The column is a fixed word of the caller.
void addOnServer(const QSqlDatabase& server, const QString& column, double value, const QString& cardsCode,
                 CardChange& change) {
    QSqlQuery add = ExecOrThrow(
        server,
        QStringLiteral("UPDATE QTCards c SET %1 = %2 "
                       "FROM (SELECT CardsCode, %1 FROM QTCards WHERE CardsCode = ? FOR UPDATE) old "
                       "WHERE c.CardsCode = old.CardsCode RETURNING COALESCE(old.%1,0), c.%1")
            .arg(column, RoundedSumSql(QStringLiteral("c.") + column, 2)),
        {value, cardsCode});
    if (!add.next())
        throw Failure(missingCard(cardsCode));
    change.before = add.value(0).toDouble();
    change.after = add.value(1).toDouble();
}

// The local copy follows the committed server change; a failure there is only noted.
void addLocally(TerminalContext& ctx, const QString& column, double value, const QString& cardsCode,
                CardChange& change) {
    try {
        ExecOrThrow(ctx.dm.conClient(),
                    QStringLiteral("UPDATE QTCards SET %1 = %2 WHERE CardsCode = ?")
                        .arg(column, RoundedSumSql(column, 2)),
                    {value, cardsCode});
    } catch (const Failure& e) {
        change.localError = e.message();
    }
}

} // namespace

CardChange AdjustCardPoints(TerminalContext& ctx, const QString& cardsCode, double value) {
    requireFinite(value);
    CardChange change;
    const QString column = QStringLiteral("PointTotal");
    addOnServer(ctx.dm.conServer(), column, value, cardsCode, change);
    addLocally(ctx, column, value, cardsCode, change);
    return change;
}

CardChange TopUpCard(TerminalContext& ctx, const QString& cardsCode, double amount) {
    // The record and the balance move by the same figure: one in whole cents.
    if (const QString refusal = MoneyAmountRefusal(amount); !refusal.isEmpty())
        throw Failure(refusal);
    CardChange change;
    const QString column = QStringLiteral("Amount");
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    InTransaction(ctx.dm.conServer(), [&] {
        const QSqlDatabase server = ctx.dm.conServer();
        const QString addCardNo =
            DrawNumberInTransaction(server, QStringLiteral("QTAddCardAmount"), QStringLiteral("AddCardNo"));
        addOnServer(server, column, amount, cardsCode, change);
        ExecOrThrow(
            server,
            QStringLiteral("INSERT INTO QTAddCardAmount (AddCardNo, CardsCode, AddDate, Operator, EndAmount, "
                           "Amount) VALUES (?, ?, ?, ?, ?, ?)"),
            {addCardNo, cardsCode, today, ctx.LoginCashier.CashierName, change.before, amount});
    });
    addLocally(ctx, column, amount, cardsCode, change);
    return change;
}

QString StoredCardPassword(const QString& typed) {
    return typed.isEmpty() ? QString(QLatin1String("")) : HashPassword(typed);
}

CardPasswordChange ChangeCardPassword(TerminalContext& ctx, const QString& cardsCode,
                                      const QString& oldPassword, const QString& newPassword,
                                      const QString& confirmation) {
    if (!CardPasswordMatches(ctx, cardsCode, oldPassword))
        return CardPasswordChange::WrongOldPassword;
    if (newPassword != confirmation)
        return CardPasswordChange::ConfirmationDiffers;
    // One hash for both databases, so the download finds nothing to change.
    const QString stored = StoredCardPassword(newPassword);
    const QString update = QStringLiteral("UPDATE QTCards SET Password = ? WHERE CardsCode = ?");
    ExecOrThrow(ctx.dm.conServer(), update, {stored, cardsCode});
    ExecOrThrow(ctx.dm.conClient(), update, {stored, cardsCode});
    return CardPasswordChange::Done;
}

std::optional<NewCardProblem> CheckNewCard(const RecordSet& row) {
    const QString hint = QStringLiteral("Hint!");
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
    if (sent.isValid() && validUntil.isValid() && validUntil.date() < sent.date())
        return NewCardProblem{
            QStringLiteral("BeginDate"), hint,
            QStringLiteral("The Valid date can not be less than the date of delivering card")};
    const QVariant discount = row.value(0, QStringLiteral("Discount"));
    if (text(row, "SalesType") == CardText::UserDefined && discount.isNull())
        return NewCardProblem{QStringLiteral("Discount"), QStringLiteral("Hint"),
                              QStringLiteral("The Discount(%) can not be empty!")};
    if (!discount.isNull() && !(discount.toDouble() > 0))
        return NewCardProblem{QStringLiteral("SalesType"), QStringLiteral("Hint"),
                              QStringLiteral("The Discount(%) must be grater than 0!")};
    // A rate above 100 would raise every price of the card's bills.
    if (!discount.isNull() && discount.toDouble() > 100)
        return NewCardProblem{QStringLiteral("Discount"), QStringLiteral("Hint"),
                              QStringLiteral("Discount rate must between 1-100!")};
    return std::nullopt;
}

void IssueCard(TerminalContext& ctx, RecordSet& row) {
    // The form keeps what was typed: a failed save leaves it open for correction.
    RecordSet stored = row;
    if (stored.value(0, QStringLiteral("StopFlag")).isNull())
        stored.setValue(0, QStringLiteral("StopFlag"), 0);
    stored.setValue(0, QStringLiteral("CardsCode"), text(row, "CardsCode").trimmed());
    stored.setValue(0, QStringLiteral("Password"), StoredCardPassword(text(row, "Password")));
    const QSqlDatabase server = ctx.dm.conServer();
    InTransaction(server, [&] {
        stored.setValue(0, QStringLiteral("CardNo"),
                        DrawNumberInTransaction(server, QStringLiteral("QTCards"), QStringLiteral("CardNo")));
        // The till's own copy names the columns: a till's login reads only some on the server.
        InsertAllRows(server, BuildInsertStatement(ctx.dm.conClient(), QStringLiteral("QTCards"), stored),
                      stored);
    });
    row.setValue(0, QStringLiteral("CardNo"), stored.value(0, QStringLiteral("CardNo")));
}
