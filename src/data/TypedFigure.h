#pragma once

#include <QString>

// Figures a cashier types: money, quantities, prices, discounts, the cash counted in the drawer.
// One reading and one limit for every field and every path (entry field, grid cell, dialog OK), so
// no path takes a figure that another refuses.

// A figure of this size or more is a slip of the keys (a bar code scanned into a figure field, a
// key held down), never money or a quantity. The account book's write functions hold the same limit.
inline constexpr double FigureLimit = 1e9;

// Whether a figure is finite and below FigureLimit in size.
bool WithinFigureLimit(double value);

// A figure as typed into a field: the locale's form or with "." as the point; blanks around it are
// ignored (the dialogs pad what they write), a blank inside makes it no figure ("423.28 9" is not
// 423.289). An empty field counts as 0. False when the text is no finite number within the limit.
bool ReadPayField(const QString& text, double& value);

// Money as typed: a figure read as ReadPayField and rounded to cents by the program's one rounding
// (RoundAmount), the same in every field: 7.0219 is taken as 7.02, 2.675 as 2.67 and 0.005 as 0.01
// (the doubles typed lie below and above the half). False as ReadPayField.
bool ReadMoneyField(const QString& text, double& value);

// Why an amount cannot be moved onto a card or out of the drawer: beyond the limit, not in whole
// cents, or not above 0. Empty when it can.
QString MoneyAmountRefusal(double amount);

// Why a typed amount cannot be moved (cash taken from the drawer, a card top-up): no figure, or not
// above 0 once in cents. Empty when it can; amount is then the figure in cents.
QString PositiveAmountRefusal(const QString& text, double& amount);
