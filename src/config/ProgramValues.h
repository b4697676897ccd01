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

// Text <-> value forms of the file. Numbers accept the C and the system locale's separator.
bool ParseIniInt(const QString& text, int& value);
bool ParseIniDouble(const QString& text, double& value);
bool ParseIniDateTime(const QString& text, QDateTime& value);
QString FormatIniDateTime(const QDateTime& value);
