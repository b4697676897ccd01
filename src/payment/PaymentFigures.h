#pragma once

#include <QString>

// Figures of the payment dialogs.

// "%-7.2f": two decimals by the program's rounding, padded with blanks on the right to seven places.
QString PayText(double value);

// A payment field's number in the locale's form (or with "." as the point); blanks are ignored and
// an empty field counts as 0. False when the text is no finite number below a billion in size.
bool ReadPayField(const QString& text, double& value);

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
