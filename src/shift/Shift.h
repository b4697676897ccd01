#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

struct TerminalContext;
class RecordSet;

// The decimals every shift sum is stored with: the shop's amount decimals, at least cents, as the
// gathering stores a bill's payment figures (a sum with fewer decimals than its parts would
// differ from the bills).
int ShiftDecimals(const TerminalContext& ctx);

// Opens a shift with the cash counted in the drawer: a new QTOnOverOrder row, the shift state and
// its mirror in SysSet. Refused while the local database holds an open shift row, whatever the
// state in memory says (the hint names its cashier). False (after the hint or error box) when it
// could not be opened; nothing is changed then.
bool TakeOverShift(TerminalContext& ctx, double boxAmount);

// The cashier number of a shift row left open in the local database; none when no row is open.
std::optional<QString> OpenShiftCashier(TerminalContext& ctx);

// The hint that a shift is still open, naming its cashier (the number when the name is unknown).
void ShowShiftOnDuty(TerminalContext& ctx, const QString& cashierNo);

// Adds an amount to one money column of the open shift's row (CashAmount, CardAmount,
// BankCardAmount, Card1Amount or GetAmount), optionally to SaleAmount too, and recomputes
// OverAmount; every sum is rounded to ShiftDecimals. Reads and writes in one write transaction on
// the local connection: the caller's, if one is open, else its own. Throws Failure when the row is
// missing or no longer open.
void AddShiftAmount(TerminalContext& ctx, const QString& shiftNo, const QString& column, bool addToSales,
                    double amount);

// Linked-net, a bill is stored on the server and counted in the local shift row: two databases
// and no common transaction. NoteShiftBill records the bill in QTShiftBill before the server's
// transaction (refused when the shift is not open or the bill number was counted already);
// CountShiftBill marks it counted and adds its payment figures in one local transaction once the
// server has committed. A note left uncounted by a failure in between is settled from the
// server's copy of the bill: counted when the server holds the bill, dropped when it does not.
void NoteShiftBill(TerminalContext& ctx, const QString& shiftNo, const QString& orderNo);
// Counts the bill's figures (the payment columns of its header) once; false when no uncounted
// note of the bill was left (it was counted or dropped before).
bool CountShiftBill(TerminalContext& ctx, const QString& shiftNo, const QString& orderNo,
                    const RecordSet& header);
// Settles the one bill's uncounted note against the server. Throws Failure when the server does
// not answer (the note stays).
void SettleShiftBill(TerminalContext& ctx, const QString& orderNo);
// Removes an uncounted note inside the caller's local transaction: the bill was counted off-net.
void ForgetShiftBill(TerminalContext& ctx, const QString& orderNo);

// Closes the current shift, opens `shift` on its row and fills the nine hand-over figures:
// OnBoxAmount, SaleAmount, GetAmount, OverAmount, the length ("7Hour 35Minute"), CashAmount,
// CardAmount, BankCardAmount, Card1Amount. Bills noted for the shift are settled first. Closes only
// an open row and writes SysSet in the same transaction; throws Failure, and nothing has changed,
// when the row is not open, a noted bill cannot be settled or the file cannot be written.
void HandOverShift(TerminalContext& ctx, RecordSet& shift, QStringList& figures);

// "7Hour 35Minute" between the two times, each cut to whole seconds first (as a clock shows them).
QString ShiftLength(const QDateTime& onTime, const QDateTime& overTime);

// A shift's time as the hand-over shows and prints it: "2026-12-16 08:24:00".
QString ShiftTimeText(const QDateTime& time);

// The amount as the hand-over shows it (general number format); an empty column gives "".
QString ShiftFigure(const QVariant& value);
