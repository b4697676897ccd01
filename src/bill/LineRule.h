#pragma once

#include <QString>

struct TerminalContext;
class RecordSet;

// The rule every line of a bill follows whatever changes it: its amount is always that of its
// quantity, price and discount.

// The memo of goods that take no discount.
inline const QString NonDiscountMark = QStringLiteral("[Non-Discount]");
// Said when a figure would make a line's amount overflow or reach the figure limit.
inline const QString OutOfRangeHint = QStringLiteral("The figure is out of range!");

// Whether a line of this price and quantity can stand: its quantity, its price and their product
// below the figure limit of typed figures (FigureLimit). Typed figures are below it; a merge, a pack
// or a product of two may not be.
bool LineFiguresWithinLimit(double price, double quantity);

// A line amount: price x quantity formed at extended precision, x discount / 100, rounded to
// `points` decimals by RoundAmount (so 1.005 gives 1.00 and 0.335 gives 0.34).
double LineAmount(double price, double quantity, double discount, int points);

// Installs DbgridEvents on the Quantity, Price and Discount fields of a line set.
void InstallLineRule(TerminalContext& ctx, RecordSet& lines);
// The line rule for one changed field of one line: the return and non-discount guards, then
// Amount and CKAmount.
void DbgridEvents(TerminalContext& ctx, RecordSet& lines, int row, const QString& field);
