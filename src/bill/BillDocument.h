#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class RecordSet;
class QSqlDatabase;
struct TerminalContext;

// A bill as the book's StoreBill takes it: the header row and the lines, their columns in lower
// case. `upload` marks a bill taken off-net earlier, which a spent voucher or a short balance
// does not hold back.
QByteArray BillDocument(const RecordSet& header, const RecordSet& lines, bool upload);

// A handed-over shift record as the book's StoreShiftRecord takes it.
QByteArray ShiftDocument(const RecordSet& shift);

// What the book answered for a stored bill.
struct StoredBill {
    QDateTime serverTime;
    double points = 0;     // what the bill earned on its card
    QStringList conflicts; // of an upload: what the book found but stored all the same
};

// Stores the bill on the server in one call; throws Failure with the book's refusal.
StoredBill StoreBillOnServer(TerminalContext& ctx, const QSqlDatabase& server, const RecordSet& header,
                             const RecordSet& lines, bool upload);

// Stores a handed-over shift record on the server in one call; throws Failure with the refusal.
void StoreShiftOnServer(const QSqlDatabase& server, const RecordSet& shift);

// The book's refusal as the cashier reads it: the message alone, without the engine's severity
// and the lines it adds about where the refusal came from.
QString ServerRefusalText(const QString& databaseText);
