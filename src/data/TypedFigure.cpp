/*
 * Turns typed text into figures and explains why an amount is refused; the readers build on each
 * other, and an empty refusal text means the amount is accepted.
 */
#include "TypedFigure.h"

#include "Money.h"
#include "config/ProgramValues.h"

#include <QLocale>
#include <cmath>

bool WithinFigureLimit(double value) {
    return std::isfinite(value) && std::fabs(value) < FigureLimit;
}

bool ReadPayField(const QString& text, double& value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        value = 0;
        return true;
    }
    double v = 0;
    bool ok = ParseLocaleDecimal(t, v);
    if (!ok) { // "." as the point, never a group separator: "1,000" is no figure
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        // The C locale takes "12.5" even where the system's decimal point is a comma.
        v = c.toDouble(t, &ok);
    }
    // On refusal `value` keeps what the caller had in it.
    if (!ok || !WithinFigureLimit(v))
        return false;
    value = v;
    return true;
}

bool ReadMoneyField(const QString& text, double& value) {
    double v = 0;
    if (!ReadPayField(text, v))
        return false;
    value = RoundAmount(v, 2);
    return true;
}

QString MoneyAmountRefusal(double amount) {
    // The range is tested first, so infinity and NaN get this message and never reach the
    // rounding.
    if (!WithinFigureLimit(amount))
        return QStringLiteral("The figure is out of range!");
    if (RoundAmount(amount, 2) != amount)
        return QStringLiteral("The amount must be in whole cents!");
    if (!(amount > 0))
        return QStringLiteral("The amount must be greater than 0!");
    return QString();
}

QString PositiveAmountRefusal(const QString& text, double& amount) {
    // Blank text is caught here because ReadMoneyField would accept it as 0. A typed 0.004 becomes
    // 0 in cents and is refused by MoneyAmountRefusal instead.
    if (text.trimmed().isEmpty() || !ReadMoneyField(text, amount))
        return QStringLiteral("The amount you input is not figure!");
    return MoneyAmountRefusal(amount);
}
