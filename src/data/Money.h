#pragma once

#include <QString>

// The one rounding of money in the program: the double's exact value is cut to 18 significant
// digits, then rounded to `decimals` places with halves away from zero (0.125 gives 0.13,
// -2.5 gives -3, 1.005 gives 1.00 because the double nearest 1.005 lies below it). Every figure
// shown, printed, sent or stored goes through it, so screen, display and bill never disagree.
// Values that are not finite come back unchanged.
double RoundAmount(double value, int decimals);

// The same rounding as fixed-point text with exactly `decimals` places ("-0.00" is written "0.00").
QString FormatAmount(double value, int decimals);

// The general number format: up to 15 significant digits, no trailing zeros, the system locale's
// decimal separator, no group separators and never an exponent (87.35, never 87.34999999999999;
// 999999999 and 56000000000, never 1e+09 or 5.6e+10).
QString GeneralNumber(double value);
