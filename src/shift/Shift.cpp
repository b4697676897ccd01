#include "Shift.h"

#include "bill/Bill.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "config/ProgramValues.h"
#include "data/Money.h"
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "terminal/TillReport.h"

#include <QSqlQuery>
#include <algorithm>

namespace {

const QString sysSet = QStringLiteral("SysSet");

// The payment columns of a bill header that the shift counts, in the shift row's names.
const QString billPayments[] = {QStringLiteral("CashAmount"), QStringLiteral("CardAmount"),
                                QStringLiteral("BankCardAmount"), QStringLiteral("Card1Amount")};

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

// Writes the keys in order; on failure the caller's transaction takes the row back.
void writeShiftKeys(TerminalContext& ctx, const QList<std::pair<const char*, QString>>& keys) {
    for (const auto& [key, value] : keys)
        WriteIniValue(ctx.IniFilePath, sysSet, QLatin1String(key), value);
}

// Runs the local work in a write transaction whose last step wrote SysSet; when the commit fails
// after the file was written, the file is put back (best effort) so that it never claims what the
// database does not hold.
template <typename Work> void withMirror(TerminalContext& ctx, const QString& overFlagBefore, Work&& work) {
    bool written = false;
    try {
        InWriteTransaction(ctx.dm.conClient(), [&] {
            work();
            written = true;
        });
    } catch (...) {
        if (written) {
            try {
                WriteIniValue(ctx.IniFilePath, sysSet, QStringLiteral("OverFlag"), overFlagBefore);
            } catch (const Failure&) { // both have failed; nothing more can be done here
            }
        }
        throw;
    }
}

int pendingBills(TerminalContext& ctx, const QString& shiftNo) {
    return RecordSet::Open(
               ctx.dm.conClient(),
               QStringLiteral("SELECT COUNT(*) FROM QTShiftBill WHERE ShiftNo = ? AND Counted = 0"),
               {shiftNo})
        .value(0, 0)
        .toInt();
}

Failure billsWaiting(const QString& shiftNo, int count, const QString& reason) {
    QString text = QStringLiteral("The shift [%1] cannot be handed over yet: %2 bill(s) saved in linked-net "
                                  "mode wait for the server's confirmation. Hand over again when the server "
                                  "answers.")
                       .arg(shiftNo)
                       .arg(count);
    if (!reason.isEmpty())
        text += QStringLiteral(" Reason: ") + reason;
    return Failure(text);
}

using BillFigures = QList<std::pair<QString, double>>;

// Settles a noted bill in the caller's transaction: marks it counted and adds its figures, or,
// without figures (the server never stored the bill), removes the note. False when no uncounted
// note of the bill was left (it was counted or dropped before).
bool settleNote(TerminalContext& ctx, const QString& shiftNo, const QString& orderNo,
                const std::optional<BillFigures>& figures) {
    const QSqlDatabase local = ctx.dm.conClient();
    if (!figures)
        return ctx.Statements
                   .exec(local, QStringLiteral("DELETE FROM QTShiftBill WHERE OrderNo = ? AND Counted = 0"),
                         {orderNo})
                   .numRowsAffected() == 1;
    QSqlQuery& mark = ctx.Statements.exec(
        local,
        QStringLiteral(
            "UPDATE QTShiftBill SET Counted = 1 WHERE OrderNo = ? AND ShiftNo = ? AND Counted = 0"),
        {orderNo, shiftNo});
    if (mark.numRowsAffected() != 1)
        return false;
    for (const auto& [column, amount] : *figures)
        if (amount != 0)
            AddShiftAmount(ctx, shiftNo, column, true, amount);
    return true;
}

void settleShiftBills(TerminalContext& ctx, const QString& shiftNo) {
    const RecordSet notes = RecordSet::Open(
        ctx.dm.conClient(),
        QStringLiteral("SELECT OrderNo FROM QTShiftBill WHERE ShiftNo = ? AND Counted = 0"), {shiftNo});
    for (int row = 0; row < notes.rowCount(); ++row) {
        try {
            SettleShiftBill(ctx, notes.value(row, 0).toString());
        } catch (const Failure& e) {
            throw billsWaiting(shiftNo, notes.rowCount() - row, e.message());
        }
    }
}

} // namespace

int ShiftDecimals(const TerminalContext& ctx) {
    return BillAmountDecimals(ctx);
}

std::optional<QString> OpenShiftCashier(TerminalContext& ctx) {
    const RecordSet open = RecordSet::Open(
        ctx.dm.conClient(),
        QStringLiteral("SELECT CashierNo FROM QTOnOverOrder WHERE OverFlag = 0 ORDER BY OnTime LIMIT 1"));
    if (open.isEmpty())
        return std::nullopt;
    return open.value(0, 0).toString();
}

void ShowShiftOnDuty(TerminalContext& ctx, const QString& cashierNo) {
    QString onDuty;
    try {
        onDuty = LookupValue(ctx, QStringLiteral("QTCashier"), QStringLiteral("CashierNo"), cashierNo,
                             QStringLiteral("CashierName"), Side::Local);
    } catch (const Failure&) { // the number stands in for the name
    }
    if (onDuty.isEmpty())
        onDuty = cashierNo;
    ShowHint(ctx, QStringLiteral("Someone haven't handed over the shift,you can not take over the "
                                 "shift!\r\n The cashier who is on duty,is: ") +
                      onDuty + QStringLiteral(" !"));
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
    std::optional<QString> onDuty;
    try {
        // The row and the file change together: the file is written inside the row's transaction,
        // so a file that cannot take the shift takes the row back with it.
        withMirror(ctx, QStringLiteral("1"), [&] {
            // One statement: the check and the insert cannot be split by another program on this
            // folder (or by a state in memory that the file no longer matches).
            QSqlQuery insert = ExecOrThrow(
                ctx.dm.conClient(),
                QStringLiteral("INSERT INTO QTOnOverOrder(OrderNo, ShopNo, CashierNo, OnTime, OnBoxAmount, "
                               "SaleAmount, GetAmount, OverFlag, OverAmount) SELECT ?,?,?,?,?,0,0,0,? "
                               "WHERE NOT EXISTS (SELECT 1 FROM QTOnOverOrder WHERE OverFlag = 0)"),
                {shiftNo, ctx.TerminalShop.ShopNo, ctx.LoginCashier.CashierNo, now, drawer, drawer});
            if (insert.numRowsAffected() != 1) {
                onDuty = OpenShiftCashier(ctx);
                throw Failure(QString()); // nothing written; the hint follows
            }
            writeShiftKeys(ctx, {{"OnOverOrderNo", shiftNo},
                                 {"OverFlag", QStringLiteral("0")},
                                 {"OnDate", FormatIniDateTime(now)},
                                 {"OnOperatorNo", ctx.LoginCashier.CashierNo}});
        });
    } catch (const Failure& e) {
        if (onDuty)
            ShowShiftOnDuty(ctx, *onDuty);
        else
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

void NoteShiftBill(TerminalContext& ctx, const QString& shiftNo, const QString& orderNo) {
    const QSqlDatabase local = ctx.dm.conClient();
    InWriteTransaction(local, [&] {
        QSqlQuery& known = ctx.Statements.exec(
            local, QStringLiteral("SELECT Counted FROM QTShiftBill WHERE OrderNo = ?"), {orderNo});
        const bool counted = known.next() && known.value(0).toInt() == 1;
        known.finish();
        // A bill number counted once is never counted again (the server refuses it as well).
        if (counted)
            throw Failure(QStringLiteral("The bill [%1] is counted in the shift already!").arg(orderNo));
        // The note of an earlier attempt of the same bill is replaced: one note per bill.
        ctx.Statements.exec(local, QStringLiteral("DELETE FROM QTShiftBill WHERE OrderNo = ?"), {orderNo});
        QSqlQuery& note = ctx.Statements.exec(
            local,
            QStringLiteral("INSERT INTO QTShiftBill(OrderNo, ShiftNo, Counted) SELECT ?, ?, 0 "
                           "WHERE EXISTS (SELECT 1 FROM QTOnOverOrder WHERE OrderNo = ? AND OverFlag = 0)"),
            {orderNo, shiftNo, shiftNo});
        if (note.numRowsAffected() != 1)
            throw notOpen(shiftNo);
    });
}

bool CountShiftBill(TerminalContext& ctx, const QString& shiftNo, const QString& orderNo,
                    const RecordSet& header) {
    BillFigures figures;
    for (const QString& column : billPayments)
        figures.append({column, header.hasField(column) ? header.value(0, column).toDouble() : 0});
    bool counted = false;
    InWriteTransaction(ctx.dm.conClient(), [&] { counted = settleNote(ctx, shiftNo, orderNo, figures); });
    return counted;
}

void SettleShiftBill(TerminalContext& ctx, const QString& orderNo) {
    const RecordSet note = RecordSet::Open(
        ctx.dm.conClient(),
        QStringLiteral("SELECT ShiftNo FROM QTShiftBill WHERE OrderNo = ? AND Counted = 0"), {orderNo});
    if (note.isEmpty())
        return;
    const QString shiftNo = note.value(0, 0).toString();
    const QSqlDatabase server = ctx.dm.conServer();
    if (!server.isOpen())
        throw Failure(QStringLiteral("There is no connection with the server."));
    // The server's copy is what was committed: its figures are counted, whatever the bill on the
    // screen looked like by then.
    const RecordSet bill = RecordSet::Open(
        server,
        QStringLiteral("SELECT CashAmount, CardAmount, BankCardAmount, Card1Amount FROM QTSaleOrder "
                       "WHERE OrderNo = ? AND OnOverOrderNo = ?"),
        {orderNo, shiftNo});
    std::optional<BillFigures> figures;
    if (!bill.isEmpty()) {
        figures.emplace();
        for (int i = 0; i < 4; ++i)
            figures->append({billPayments[i], bill.value(0, i).toDouble()});
    }
    InWriteTransaction(ctx.dm.conClient(), [&] { settleNote(ctx, shiftNo, orderNo, figures); });
}

void ForgetShiftBill(TerminalContext& ctx, const QString& orderNo) {
    ctx.Statements.exec(ctx.dm.conClient(),
                        QStringLiteral("DELETE FROM QTShiftBill WHERE OrderNo = ? AND Counted = 0"),
                        {orderNo});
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
    // Linked-net bills whose counting failed are settled first: the figures must be the bills'.
    settleShiftBills(ctx, shiftNo);
    RecordSet closed;
    QStringList closedFigures;
    withMirror(ctx, QStringLiteral("0"), [&] {
        if (const int waiting = pendingBills(ctx, shiftNo))
            throw billsWaiting(shiftNo, waiting, QString());
        // Only an open row is closed, and exactly one: a shift is never closed twice (its
        // OverTime would be overwritten) and a missing row is no hand-over.
        QSqlQuery close = ExecOrThrow(local,
                                      QStringLiteral("UPDATE QTOnOverOrder SET OverFlag = 1, OverTime = ? "
                                                     "WHERE OrderNo = ? AND OverFlag = 0"),
                                      {QDateTime::currentDateTime(), shiftNo});
        const int closedRows = close.numRowsAffected();
        closed = RecordSet::Open(local, QStringLiteral("SELECT * FROM QTOnOverOrder WHERE OrderNo = ?"),
                                 {shiftNo});
        if (closed.isEmpty())
            throw Failure(QStringLiteral("The shift [%1] was not found!").arg(shiftNo));
        closed.first();
        if (closedRows != 1)
            throw Failure(
                QStringLiteral("The shift [%1] has been handed over already, at %2!")
                    .arg(shiftNo, ShiftTimeText(closed.field(QStringLiteral("OverTime")).toDateTime())));
        auto figure = [&](const char* column) { return ShiftFigure(closed.field(QLatin1String(column))); };
        closedFigures = {figure("OnBoxAmount"),
                         figure("SaleAmount"),
                         figure("GetAmount"),
                         figure("OverAmount"),
                         ShiftLength(closed.field(QStringLiteral("OnTime")).toDateTime(),
                                     closed.field(QStringLiteral("OverTime")).toDateTime()),
                         figure("CashAmount"),
                         figure("CardAmount"),
                         figure("BankCardAmount"),
                         figure("Card1Amount")};
        // The notes of its bills are done with.
        ExecOrThrow(local, QStringLiteral("DELETE FROM QTShiftBill WHERE ShiftNo = ?"), {shiftNo});
        writeShiftKeys(ctx, {{"OverFlag", QStringLiteral("1")}});
    });
    ctx.Shift.OverFlag = 1;
    shift = closed;
    figures = closedFigures;
    ReportTillToBook(ctx, TillEvent::HandOver); // the record now waits for the upload
}
