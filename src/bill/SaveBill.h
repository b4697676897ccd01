#pragma once

#include <QString>
#include <QStringList>

struct TerminalContext;
class RecordSet;

// Stores a paid bill in the database of the work mode: header and lines, the member card's totals,
// points and balance, the voucher, and (addToShift) the payment figures of the open shift, all or
// nothing. False when nothing was stored; the reason has been shown.
//
// Gathering (addToShift true) books what is on the screen: the card kind and the no-points amount
// of the bill come from the terminal's per-bill state and are stored with the bill; a voucher must
// still be unused and a stored-value card must still cover its part, or the save fails. The upload
// (addToShift false) books a bill taken earlier: those values come from the stored bill, and a used
// voucher or a short balance never blocks it; such conflicts are added to `conflicts`.
bool SavePosBill(TerminalContext& ctx, RecordSet& header, const RecordSet& lines, bool addToShift,
                 QStringList* conflicts = nullptr);

// The points a bill earns: (RealAmount - NoPointAmount) / PerJFAmount in cents, an empty rate
// counting as 1; the book's StoreBill books the same.
double BillPoints(double realAmount, double noPointAmount, double perPointAmount);
