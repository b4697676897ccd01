#include "Money.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int significantDigits = 18;

// The fixed-point text of value rounded to `decimals` places, sign first; value must be finite.
std::string roundedText(double value, int decimals) {
    decimals = std::clamp(decimals, 0, 30);
    // 18 significant digits of the exact value: d.ddddddddddddddddde±x
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*e", significantDigits - 1, std::fabs(value));
    std::string digits;
    digits += buffer[0];
    digits.append(buffer + 2, significantDigits - 1);
    const int exponent = std::atoi(std::strchr(buffer, 'e') + 1);

    // digits[i] stands for 10^(exponent - i). Lay them out with enough zeros on the left so that
    // the integer part has at least one digit, and on the right to reach the wanted decimals.
    const int leading = std::max(0, -exponent);
    std::string all(leading, '0');
    all += digits;
    const int integerDigits = exponent + 1 + leading; // digits before the point in `all`
    const int keep = integerDigits + decimals;
    if (static_cast<int>(all.size()) < keep)
        all.append(keep - all.size(), '0');
    const bool roundUp = static_cast<int>(all.size()) > keep && all[keep] >= '5';
    all.resize(keep);
    if (roundUp) {
        int i = keep - 1;
        while (i >= 0 && all[i] == '9')
            all[i--] = '0';
        if (i >= 0)
            ++all[i];
        else
            all.insert(all.begin(), '1');
    }
    const int intLen = static_cast<int>(all.size()) - decimals;
    std::string integerPart = all.substr(0, intLen);
    const std::size_t firstNonZero = integerPart.find_first_not_of('0');
    integerPart = firstNonZero == std::string::npos ? "0" : integerPart.substr(firstNonZero);
    std::string text = integerPart;
    if (decimals > 0)
        text += '.' + all.substr(intLen);
    const bool zero = all.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !zero)
        text.insert(text.begin(), '-');
    return text;
}

} // namespace

double RoundAmount(double value, int decimals) {
    if (!std::isfinite(value))
        return value;
    return std::strtod(roundedText(value, decimals).c_str(), nullptr);
}

QString FormatAmount(double value, int decimals) {
    if (!std::isfinite(value))
        return QString::number(value);
    return QString::fromStdString(roundedText(value, decimals));
}

QString GeneralNumber(double value) {
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    if (!std::isfinite(value) || value == 0)
        return locale.toString(value == 0 ? 0.0 : value, 'g', 15);
    // Fixed-point with as many decimals as 15 significant digits leave, then no trailing zeros.
    constexpr int maxDecimals = 30;
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    QString text = locale.toString(value, 'f', std::clamp(14 - exponent, 0, maxDecimals));
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}
