#pragma once

#include <QDateTime>
#include <QString>

// Shop options kept in section Options of the configuration file.
struct ShopOptions {
    int AmountPoint = 3;    // decimals of a line amount
    double PerJFAmount = 1; // spending that earns one member point
    bool PromoLinesEarnPoints = false;
    bool MemberLinesEarnPoints = false;
    bool VoucherAllowed = false;
};

// The shift state mirrored in section SysSet.
struct ShiftState {
    QString OnOverOrderNo;
    int OverFlag = 1; // 0 a shift is open, 1 none
    QDateTime OnDate;
    QString OnOperatorNo;
};

// Each key falls back to its rule for an empty value when it is absent or does not convert.
ShopOptions ReadShopOptions(const QString& iniFilePath);
ShiftState ReadShiftState(const QString& iniFilePath, const QDateTime& now);

// Text <-> value forms of the file. Decimals are read in the system locale's form first, the C
// form second, and must be finite; dates are written in the locale's short date-time form and
// read in it or, for older files, as "yyyy-MM-dd HH:mm:ss" or ISO.
bool ParseIniInt(const QString& text, int& value);
bool ParseIniDouble(const QString& text, double& value);
bool ParseIniDateTime(const QString& text, QDateTime& value);
QString FormatIniDateTime(const QDateTime& value);

// A decimal typed by the user: the system locale's form only (no group separators) and finite;
// "nan", "inf" and "1,000" in a locale with a decimal point are refused.
bool ParseLocaleDecimal(const QString& text, double& value);
