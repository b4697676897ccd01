/*
 * Holds the arithmetic and the refusal rules of the payment dialogs, free of any widget. Amounts
 * are compared through CompareCents, so binary residue below a cent does not decide a case. The
 * refusal functions return the message to show, and an empty string means accepted. A negative
 * amount due is a refund, which turns the comparisons round.
 */
#include "PaymentFigures.h"

#include "data/Money.h"

#include <QLocale>
#include <cmath>

QString PayText(double value) {
    return FormatAmount(value, 2).leftJustified(7, QLatin1Char(' '));
}

QString NotAFigureMessage(const QString& text) {
    return QStringLiteral("'%1' is not a valid floating point value").arg(text.trimmed());
}

int CompareCents(double a, double b) {
    const double x = RoundAmount(a, 2), y = RoundAmount(b, 2);
    return x < y ? -1 : x > y ? 1 : 0;
}

void InitialCardSplit(double due, double balance, double& card, double& cash) {
    if (due <= 0 || CompareCents(balance, due) >= 0) {
        card = due;
        cash = 0;
        return;
    }
    // A negative balance counts as 0. Due 80 with balance 50 gives card 50, cash 30.
    card = std::max(balance, 0.0);
    cash = RoundAmount(due - card, 2);
}

QString CardPartRefusal(double card, double balance, double due) {
    if (CompareCents(card, 0) > 0 && CompareCents(card, balance) > 0)
        return QStringLiteral("The balance in the card is not enough!");
    // With nothing due, a negative card part is refused here and a positive one by the size check
    // below.
    const bool otherSign = (CompareCents(card, 0) > 0 && CompareCents(due, 0) < 0) ||
                           (CompareCents(card, 0) < 0 && CompareCents(due, 0) >= 0);
    if (otherSign)
        return QStringLiteral("The card payment and the account receivable must have the same sign!");
    if (CompareCents(std::abs(card), std::abs(due)) > 0)
        return QStringLiteral("Account payable can not greater than account receivable!");
    return QString();
}

QString DeductionRefusal(double amount, double deduction) {
    const double due = amount - deduction;
    // On 100, a deduction of 120 leaves -20 and one of -5 leaves 105, both refused. On a refund of
    // -100, a deduction of -5 leaves -95 and passes.
    const bool sameSide = CompareCents(amount, 0) >= 0
                              ? CompareCents(due, 0) >= 0 && CompareCents(due, amount) <= 0
                              : CompareCents(due, 0) <= 0 && CompareCents(due, amount) >= 0;
    if (sameSide)
        return QString();
    return QStringLiteral("The deduction must lie between 0 and the account receivable!");
}

double CardPartWithin(double card, double due) {
    // A refund of -20 limits a card part of -30 to -20. A part within the limit is returned
    // unchanged, which lets callers detect a cut with a plain comparison.
    const bool beyond = CompareCents(due, 0) >= 0 ? CompareCents(card, due) > 0 : CompareCents(card, due) < 0;
    return beyond ? due : card;
}

QString PaymentRefusal(double due, double received, const NonCashParts& parts) {
    if (CompareCents(received, due) < 0)
        return QStringLiteral(
            "The amount of client payment input can not be less than the account receivable!");
    if (CardPartWithin(parts.card, due) != parts.card)
        return QStringLiteral("Account payable can not greater than account receivable!");
    const int sign = CompareCents(due, 0) < 0 ? -1 : 1;
    // A part of zero compares as 0 and never matches, whichever sign is due.
    for (const double part : {parts.card, parts.bank, parts.voucher})
        if (CompareCents(part, 0) == -sign)
            return QStringLiteral(
                "The card, bank card and voucher payments must have the sign of the account "
                "receivable!");
    if (sign > 0 && CompareCents(received, parts.sum()) < 0)
        return QStringLiteral("The client's payment can not be less than the card, bank card and voucher "
                              "payments!");
    return QString();
}
