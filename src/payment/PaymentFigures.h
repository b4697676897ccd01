#pragma once

#include "data/TypedFigure.h"

#include <QString>

// Figures of the payment dialogs.

// "%-7.2f": two decimals by the program's rounding, padded with blanks on the right to seven places.
QString PayText(double value);

// The message for a field text that is no number.
QString NotAFigureMessage(const QString& text);

// Money compared in cents, after the program's rounding: 20 + 50 + 10.04 equals 80.04.
int CompareCents(double a, double b);

// The first split of a stored-value card payment: the card pays what its balance allows (a refund
// goes wholly to the card); the rest is cash.
void InitialCardSplit(double due, double balance, double& card, double& cash);

// Why a card part cannot be taken: above the balance (only a payment from the card needs it), more
// than the amount due, or of the other sign than the amount due. Empty when it can.
QString CardPartRefusal(double card, double balance, double due);

// Why a deduction cannot be granted on a bill of `amount`: the amount due after it must lie between
// 0 and the amount, so a deduction never pays out nor raises what the customer owes. Empty when it
// can.
QString DeductionRefusal(double amount, double deduction);

// What the customer pays with besides cash.
struct NonCashParts {
    double card = 0;    // stored-value card
    double bank = 0;    // bank card
    double voucher = 0; // voucher
    double sum() const { return card + bank + voucher; }
};

// The card part once the amount due has changed: never beyond the amount due.
double CardPartWithin(double card, double due);

// Why OK cannot take a payment of `received` (everything handed over, card, bank card and voucher
// included) on `due`: too little handed over, a part against the sign of the amount due, or less
// handed over than the non-cash parts, which would book cash that never came in. Empty when it can.
QString PaymentRefusal(double due, double received, const NonCashParts& parts);
