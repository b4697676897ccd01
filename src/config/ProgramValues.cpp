/*
 * Converts configuration text to numbers and dates and builds the shop options and shift state
 * from them. The parsers write their output only on success. The two readers depend on that: they
 * put the default in the field first, parse into it, and then replace values that converted but
 * are out of range.
 */
#include "ProgramValues.h"

#include "IniFile.h"

#include <QLocale>
#include <cmath>

bool ParseIniInt(const QString& text, int& value) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

// Group separators are refused so that "1.234" under a decimal-comma locale is not taken for 1234;
// it fails there and the C form reads it as 1.234.
bool ParseIniDouble(const QString& text, double& value) {
    const QString t = text.trimmed();
    QLocale locale = QLocale::system();
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    double v = locale.toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    // "nan" and "inf" are numbers to the converters but no amount or rate.
    if (ok && std::isfinite(v)) {
        value = v;
        return true;
    }
    return false;
}

bool ParseLocaleDecimal(const QString& text, double& value) {
    QLocale locale = QLocale::system();
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = locale.toDouble(text, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

namespace {

// The locale's short form may carry a two-digit year, which Qt reads as 19xx.
QDateTime fixCentury(QDateTime value) {
    if (value.isValid() && value.date().year() < 1970)
        value = value.addYears(100);
    return value;
}

} // namespace

bool ParseIniDateTime(const QString& text, QDateTime& value) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // The century fix applies to the locale's form alone; the two fallback forms carry four-digit
    // years.
    QDateTime v = fixCentury(QLocale::system().toDateTime(t, QLocale::ShortFormat));
    // Files written before the locale's form was used hold these.
    if (!v.isValid())
        v = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!v.isValid())
        v = QDateTime::fromString(t, Qt::ISODate);
    if (v.isValid())
        value = v;
    return v.isValid();
}

QString FormatIniDateTime(const QDateTime& value) {
    return QLocale::system().toString(value, QLocale::ShortFormat);
}

ShopOptions ReadShopOptions(const QString& ini) {
    const QString section = QStringLiteral("Options");
    ShopOptions o;
    ParseIniInt(ReadIniValue(ini, section, QStringLiteral("AmountPoint")), o.AmountPoint);
    // A number such as 12 converts and is already stored, so the range needs its own test.
    if (o.AmountPoint < 0 || o.AmountPoint > 10)
        o.AmountPoint = 3;
    ParseIniDouble(ReadIniValue(ini, section, QStringLiteral("PerJFAmount")), o.PerJFAmount);
    if (o.PerJFAmount == 0)
        o.PerJFAmount = 1;
    // The key is worded the other way round from the field: only "0" turns earning on, and an
    // absent key leaves it off.
    o.PromoLinesEarnPoints =
        ReadIniValue(ini, section, QStringLiteral("SPNotDiscount")) == QLatin1String("0");
    o.MemberLinesEarnPoints =
        ReadIniValue(ini, section, QStringLiteral("VIPNotDiscount")) == QLatin1String("0");
    o.VoucherAllowed = ReadIniValue(ini, section, QStringLiteral("Voucher")) == QLatin1String("1");
    return o;
}

ShiftState ReadShiftState(const QString& ini, const QDateTime& now) {
    const QString section = QStringLiteral("SysSet");
    ShiftState s;
    s.OnOverOrderNo = ReadIniValue(ini, section, QStringLiteral("OnOverOrderNo"));
    // Text that does not convert and numbers other than 0 and 1 both end as 1, no open shift.
    if (!ParseIniInt(ReadIniValue(ini, section, QStringLiteral("OverFlag")), s.OverFlag) ||
        (s.OverFlag != 0 && s.OverFlag != 1))
        s.OverFlag = 1;
    // Set before parsing, so now remains when the stored date is empty or unreadable.
    s.OnDate = now;
    ParseIniDateTime(ReadIniValue(ini, section, QStringLiteral("OnDate")), s.OnDate);
    s.OnOperatorNo = ReadIniValue(ini, section, QStringLiteral("OnOperatorNo"));
    return s;
}
