#include "Shift.h"

#include "config/Failure.h"
#include "config/IniFile.h"
#include "config/ProgramValues.h"
#include "data/Money.h"
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

#include <QSqlQuery>
#include <algorithm>

namespace {

const QString sysSet = QStringLiteral("SysSet");

// The columns AddShiftAmount may change; the name is the program's, never typed.
bool isShiftMoneyColumn(const QString& column) {
    static const QStringList columns{QStringLiteral("CashAmount"), QStringLiteral("CardAmount"),
                                     QStringLiteral("BankCardAmount"), QStringLiteral("Card1Amount"),
                                     QStringLiteral("GetAmount")};
    return columns.contains(column);
}

double shiftSum(const TerminalContext& ctx, double value) {
    const double rounded = RoundAmount(value, ShiftDecimals(ctx));
    return rounded == 0 ? 0.0 : rounded; // never "-0"
}

Failure notOpen(const QString& shiftNo) {
    return Failure(QStringLiteral("The shift [%1] is not open!").arg(shiftNo));
}

QDateTime wholeSeconds(const QDateTime& time) {
    if (!time.isValid())
        return time;
    const qint64 ms = time.toMSecsSinceEpoch();
    return time.addMSecs(-(((ms % 1000) + 1000) % 1000));
}

} // namespace

int ShiftDecimals(const TerminalContext& ctx) {
    return std::max(ctx.ShopOpts.AmountPoint, 2);
}

bool TakeOverShift(TerminalContext& ctx, double boxAmount) {
    QString shiftNo;
    try {
        shiftNo = NextBillNo(ctx, QStringLiteral("OnOverOrder"));
    } catch (const Failure&) { // no number, same hint
    }
    if (shiftNo.isEmpty()) {
        ShowHint(ctx, QStringLiteral("Getting bill number has failed!"));
        return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const double drawer = shiftSum(ctx, boxAmount);
    try {
        ExecOrThrow(
            ctx.dm.conClient(),
            QStringLiteral("INSERT INTO QTOnOverOrder(OrderNo, ShopNo, CashierNo, OnTime, OnBoxAmount, "
                           "SaleAmount, GetAmount, OverFlag, OverAmount) VALUES(?,?,?,?,?,0,0,0,?)"),
            {shiftNo, ctx.TerminalShop.ShopNo, ctx.LoginCashier.CashierNo, now, drawer, drawer});
        // The file is written only once the row is stored; a file that cannot take the shift
        // takes the row back with it, so no open shift is left that nobody knows of.
        try {
            WriteIniValue(ctx.IniFilePath, sysSet, QStringLiteral("OnOverOrderNo"), shiftNo);
            WriteIniValue(ctx.IniFilePath, sysSet, QStringLiteral("OverFlag"), QStringLiteral("0"));
            WriteIniValue(ctx.IniFilePath, sysSet, QStringLiteral("OnDate"), FormatIniDateTime(now));
            WriteIniValue(ctx.IniFilePath, sysSet, QStringLiteral("OnOperatorNo"),
                          ctx.LoginCashier.CashierNo);
        } catch (const Failure&) {
            ExecOrThrow(ctx.dm.conClient(), QStringLiteral("DELETE FROM QTOnOverOrder WHERE OrderNo = ?"),
                        {shiftNo});
            throw;
        }
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
        return false;
    }
    ctx.Shift.OnOverOrderNo = shiftNo;
    ctx.Shift.OverFlag = 0;
    ctx.Shift.OnDate = now;
    ctx.Shift.OnOperatorNo = ctx.LoginCashier.CashierNo;
    return true;
}

void AddShiftAmount(TerminalContext& ctx, const QString& shiftNo, const QString& column, bool addToSales,
                    double amount) {
    if (!isShiftMoneyColumn(column))
        throw Failure(QStringLiteral("%1 is no money column of a shift").arg(column));
    const QSqlDatabase local = ctx.dm.conClient();
    // Read, add and round in one write transaction: the sums are rounded by the program's one
    // rounding, and no other writer can store between the read and the update. Only an open
    // shift takes amounts: a bill must never be counted in a closed or missing one.
    auto add = [&] {
        QSqlQuery& read = ctx.Statements.exec(
            local,
            QStringLiteral("SELECT OnBoxAmount, CashAmount, GetAmount, SaleAmount, %1 FROM QTOnOverOrder "
                           "WHERE OrderNo = ? AND OverFlag = 0")
                .arg(column),
            {shiftNo});
        if (!read.next()) {
            read.finish();
            throw notOpen(shiftNo);
        }
        const double onBox = read.value(0).toDouble();
        double cash = read.value(1).toDouble(), taken = read.value(2).toDouble();
        double sales = read.value(3).toDouble();
        const double sum = shiftSum(ctx, read.value(4).toDouble() + amount);
        read.finish();
        if (ctx.BeforeShiftSumsStored)
            ctx.BeforeShiftSumsStored(shiftNo);
        if (column == QLatin1String("CashAmount"))
            cash = sum;
        else if (column == QLatin1String("GetAmount"))
            taken = sum;
        sales = shiftSum(ctx, addToSales ? sales + amount : sales);
        QSqlQuery& update = ctx.Statements.exec(
            local,
            QStringLiteral("UPDATE QTOnOverOrder SET %1 = ?, SaleAmount = ?, OverAmount = ? "
                           "WHERE OrderNo = ? AND OverFlag = 0")
                .arg(column),
            {sum, sales, shiftSum(ctx, onBox + cash - taken), shiftNo});
        if (update.numRowsAffected() != 1)
            throw notOpen(shiftNo);
    };
    if (TransactionOpen(local))
        add();
    else
        InWriteTransaction(local, add);
}

QString ShiftLength(const QDateTime& onTime, const QDateTime& overTime) {
    // Both times cut to whole seconds first, as the clock showed them: 08:00:00.999 to
    // 08:24:00.000 is 24 minutes, never 23.
    const qint64 seconds = wholeSeconds(onTime).secsTo(wholeSeconds(overTime));
    return QStringLiteral("%1Hour %2Minute").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

QString ShiftTimeText(const QDateTime& time) {
    if (!time.isValid())
        return QString();
    return wholeSeconds(time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ShiftFigure(const QVariant& value) {
    if (value.isNull() || value.toString().isEmpty())
        return QString();
    return GeneralNumber(value.toDouble());
}

void HandOverShift(TerminalContext& ctx, RecordSet& shift, QStringList& figures) {
    const QSqlDatabase local = ctx.dm.conClient();
    const QString shiftNo = ctx.Shift.OnOverOrderNo;
    ExecOrThrow(local,
                QStringLiteral("UPDATE QTOnOverOrder SET OverFlag = 1, OverTime = ? WHERE OrderNo = ?"),
                {QDateTime::currentDateTime(), shiftNo});
    ctx.Shift.OverFlag = 1; // the row is closed, whatever follows
    shift =
        RecordSet::Open(local, QStringLiteral("SELECT * FROM QTOnOverOrder WHERE OrderNo = ?"), {shiftNo});
    if (shift.isEmpty())
        throw Failure(QStringLiteral("The shift [%1] was not found!").arg(shiftNo));
    shift.first();
    auto figure = [&](const char* column) { return ShiftFigure(shift.field(QLatin1String(column))); };
    figures = {figure("OnBoxAmount"),
               figure("SaleAmount"),
               figure("GetAmount"),
               figure("OverAmount"),
               ShiftLength(shift.field(QStringLiteral("OnTime")).toDateTime(),
                           shift.field(QStringLiteral("OverTime")).toDateTime()),
               figure("CashAmount"),
               figure("CardAmount"),
               figure("BankCardAmount"),
               figure("Card1Amount")};
    WriteIniValue(ctx.IniFilePath, sysSet, QStringLiteral("OverFlag"), QStringLiteral("1"));
}
