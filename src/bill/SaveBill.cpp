#include "SaveBill.h"

#include "BillDocument.h"
#include "config/Failure.h"
#include "data/Money.h"
#include "data/RecordSet.h"
#include "data/RowCopier.h"
#include "data/ServerWatch.h"
#include "data/Sql.h"
#include "shift/Shift.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

#include <QSqlQuery>
#include <cmath>
#include <cstdlib>

namespace {

const QString payments[] = {QStringLiteral("CashAmount"), QStringLiteral("CardAmount"),
                            QStringLiteral("BankCardAmount"), QStringLiteral("Card1Amount")};

// What one bill books, read once from its header.
struct Booking {
    QString cardCode, voucherCode, shiftNo;
    int cardKind = 0;
    double realAmount = 0, cardAmount = 0, noPointAmount = 0, perPointAmount = 1, points = 0;
    bool strict = true; // gathering: a used voucher or a short balance refuses the bill
};

double number(const RecordSet& header, const char* field) {
    return header.hasField(QLatin1String(field)) ? header.value(0, QLatin1String(field)).toDouble() : 0;
}

// Off-net the local copies of the card and the voucher follow the bill; linked-net the book's
// StoreBill books both.
void updateCardAfterSale(TerminalContext& ctx, const QSqlDatabase& target, const Booking& b,
                         QStringList& conflicts) {
    // Only a payment from the card needs the balance; a refund to it (a negative part) never does.
    const bool debit = b.cardKind != 1 && b.cardAmount > 0;
    // One relative update of the one card: empty counters count as 0, and while gathering a
    // stored-value card is debited only while its balance covers the card part.
    // Balances and points are kept in cents, so a card spent to its last cent holds 0.
    QString sql = QStringLiteral("UPDATE QTCards SET TotalSaleAmount = %1, "
                                 "TotalSaleCount = COALESCE(TotalSaleCount,0) + 1, PointTotal = %2")
                      .arg(RoundedSumSql(QStringLiteral("TotalSaleAmount"), 2),
                           RoundedSumSql(QStringLiteral("PointTotal"), 2));
    if (b.cardKind != 1)
        sql += QStringLiteral(", Amount = ") + RoundedSumSql(QStringLiteral("Amount"), 2);
    sql += QStringLiteral(" WHERE CardsCode = ?");
    if (b.strict && debit)
        sql += QStringLiteral(" AND COALESCE(Amount,0) + 0.000001 >= ?"); // no binary residue refuses
    QVariantList values{b.realAmount, b.points};
    if (b.cardKind != 1)
        values << -b.cardAmount;
    values << b.cardCode;
    if (b.strict && debit)
        values << b.cardAmount;
    QSqlQuery& update = ctx.Statements.exec(target, sql, values);
    if (update.numRowsAffected() == 1) {
        if (!b.strict && debit) {
            const RecordSet card = RecordSet::Open(
                target, QStringLiteral("SELECT Amount FROM QTCards WHERE CardsCode = ?"), {b.cardCode});
            if (!card.isEmpty() && RoundAmount(card.value(0, 0).toDouble(), 2) < 0)
                conflicts
                    << QStringLiteral("The balance of the member card [%1] is below 0 now.").arg(b.cardCode);
        }
        return;
    }
    const bool known =
        !RecordSet::Open(target, QStringLiteral("SELECT CardsCode FROM QTCards WHERE CardsCode = ?"),
                         {b.cardCode})
             .isEmpty();
    const QString reason = known ? QStringLiteral("The balance of the member card [%1] is not enough!")
                                 : QStringLiteral("The member card [%1] does not exist!");
    if (b.strict && debit) // money the card cannot give; an unknown card without a card part is no loss
        throw Failure(reason.arg(b.cardCode));
    conflicts << reason.arg(b.cardCode);
}

// After a linked-net bill: the till's own copy of the card moves as the server's did (totals,
// points, balance), so that an off-net period before the next download cannot spend the balance
// again. The server has booked the bill: nothing here refuses it, and a card the copy lacks is
// left to the download.
void updateLocalCardCopy(TerminalContext& ctx, Booking b) {
    b.strict = false;
    QStringList ignored;
    try {
        updateCardAfterSale(ctx, ctx.dm.conClient(), b, ignored);
    } catch (const Failure& e) {
        ShowBox(ctx, QString(),
                QStringLiteral("The bill was saved, but the pos machine's copy of the member card [%1] could "
                               "not follow! Download the data before selling off-net. Reason: ")
                        .arg(b.cardCode) +
                    e.message(),
                MessageIcon::Error);
    }
}

void markVoucherUsed(TerminalContext& ctx, const QSqlDatabase& target, const Booking& b,
                     QStringList& conflicts) {
    QSqlQuery& read = ctx.Statements.exec(
        target, QStringLiteral("SELECT IsBack FROM QTVoucher WHERE VoucherCode = ?"), {b.voucherCode});
    const bool known = read.next();
    const bool used = known && read.value(0).toInt() == 1;
    read.finish();
    // The server stamps its own change number; off-net the local copy takes the next card number.
    QString sql = QStringLiteral("UPDATE QTVoucher SET IsBack = 1");
    if (ctx.Mode == WorkMode::OffNet)
        sql += QStringLiteral(", DownLogNo = (SELECT COALESCE(MAX(DownLogNo),0) + 1 FROM QTCards)");
    sql += QStringLiteral(" WHERE VoucherCode = ?");
    if (b.strict) // only while still unused: two tills can never both spend it
        sql += QStringLiteral(" AND COALESCE(IsBack,0) = 0");
    QSqlQuery& update = ctx.Statements.exec(target, sql, {b.voucherCode});
    const QString reason = !known ? QStringLiteral("The voucher [%1] does not exist!")
                                  : QStringLiteral("The voucher [%1] has been used!");
    if (update.numRowsAffected() == 1 && !used)
        return;
    if (b.strict)
        throw Failure(reason.arg(b.voucherCode));
    conflicts << reason.arg(b.voucherCode);
}

void addToShift(TerminalContext& ctx, const RecordSet& header, const QString& shiftNo) {
    for (const QString& column : payments) {
        const double amount = header.hasField(column) ? header.value(0, column).toDouble() : 0;
        if (amount != 0)
            AddShiftAmount(ctx, shiftNo, column, true, amount);
    }
    // Counted here: a note left by a linked-net attempt of the same bill must not count it again.
    ForgetShiftBill(ctx, header.value(0, QStringLiteral("OrderNo")).toString());
}

// The row copier with its inserts built and prepared once per connection.
void storeRows(TerminalContext& ctx, const QSqlDatabase& target, const QString& table,
               const RecordSet& rows) {
    const InsertStatement& statement = ctx.Statements.insertFor(target, table, rows);
    if (statement.isEmpty()) { // nothing to prepare: the copier refuses the rows, if any
        InsertAllRows(target, statement, rows);
        return;
    }
    InsertAllRows(ctx.Statements.prepared(target, statement.text), statement, rows);
}

// The server holds this shift's bill of that number, saved by an earlier attempt whose answer was
// lost. Asked on the connection opened since; the unique bill number makes a second store wait for
// an attempt the server has not finished, so a bill not found here is never stored twice.
bool savedBefore(const QSqlDatabase& server, const QString& orderNo, const QString& shiftNo) {
    return !RecordSet::Open(
                server, QStringLiteral("SELECT 1 FROM QTSaleOrder WHERE OrderNo = ? AND OnOverOrderNo = ?"),
                {orderNo, shiftNo})
                .isEmpty();
}

} // namespace

double BillPoints(double realAmount, double noPointAmount, double perPointAmount) {
    // In millionths, so that the quotient is that of the decimal figures the book gets, rounded
    // to the cent halves away from zero as the book rounds it (87.35 at 10 per point: 8.74).
    const auto millionths = [](double v) { return std::llround(v * 1e6); };
    const long long earning = millionths(realAmount) - millionths(noPointAmount);
    const long long rate = perPointAmount == 0 ? 1'000'000 : millionths(perPointAmount);
    if (earning == 0 || rate == 0)
        return 0;
    const long long cents = (2 * std::llabs(earning) * 100 + std::llabs(rate)) / (2 * std::llabs(rate));
    return ((earning < 0) != (rate < 0) ? -cents : cents) / 100.0;
}

bool SavePosBill(TerminalContext& ctx, RecordSet& header, const RecordSet& lines, bool addToShiftFigures,
                 QStringList* conflicts) {
    if (header.rowCount() != 1) {
        ShowError(ctx, QStringLiteral("There can be only one main-table note!"));
        return false;
    }
    const bool linked = ctx.Mode == WorkMode::LinkedNet;
    Booking b;
    b.strict = addToShiftFigures;
    if (addToShiftFigures) {
        // Kept with the bill, so that every later booking of it (the upload) uses its own values.
        if (header.hasField(QStringLiteral("CardKind")))
            header.setValue(0, QStringLiteral("CardKind"), ctx.CurrentCard.CardKind);
        if (header.hasField(QStringLiteral("NoPointAmount")))
            header.setValue(0, QStringLiteral("NoPointAmount"), ctx.NoPointAmount);
        if (header.hasField(QStringLiteral("PerJFAmount")))
            header.setValue(0, QStringLiteral("PerJFAmount"), ctx.ShopOpts.PerJFAmount);
        b.cardKind = ctx.CurrentCard.CardKind;
        b.noPointAmount = ctx.NoPointAmount;
        b.perPointAmount = ctx.ShopOpts.PerJFAmount;
    } else {
        b.cardKind = static_cast<int>(number(header, "CardKind"));
        b.noPointAmount = number(header, "NoPointAmount");
        // A bill stored before the rate was kept with it is booked at today's rate.
        b.perPointAmount = number(header, "PerJFAmount");
        if (b.perPointAmount == 0) {
            b.perPointAmount = ctx.ShopOpts.PerJFAmount;
            if (header.hasField(QStringLiteral("PerJFAmount")))
                header.setValue(0, QStringLiteral("PerJFAmount"), b.perPointAmount);
        }
    }
    b.cardCode = header.value(0, QStringLiteral("CardCode")).toString();
    b.voucherCode = header.value(0, QStringLiteral("CardNo1")).toString();
    b.realAmount = number(header, "RealAmount");
    b.cardAmount = number(header, "CardAmount");
    b.points = BillPoints(b.realAmount, b.noPointAmount, b.perPointAmount);
    b.shiftNo = ctx.Shift.OnOverOrderNo;

    QStringList found;
    const QSqlDatabase target = ctx.workConnection();
    const QString orderNo = header.value(0, QStringLiteral("OrderNo")).toString();
    // Linked-net the shift row is in another database than the bill: the bill is noted in the
    // local file before the server's transaction, so that no failure in between can lose it
    // from the shift (see CountShiftBill).
    const bool noteFirst = addToShiftFigures && linked;
    // Again the bill of a save whose answer was lost: the time it was saved with, so that the upload
    // knows the server's copy, if any, as this bill.
    const bool unsure = addToShiftFigures && !orderNo.isEmpty() && orderNo == ctx.UnsureOrderNo;
    if (unsure)
        header.setValue(0, QStringLiteral("OrderDate"), ctx.UnsureOrderDate);
    bool noted = false;
    bool storedNow = true; // false: found stored by an earlier attempt
    StoredBill stored;
    try {
        // Linked-net the book checks and books the whole bill in one call.
        auto book = [&] {
            if (linked) {
                stored = StoreBillOnServer(ctx, target, header, lines, !addToShiftFigures);
                found << stored.conflicts;
                return;
            }
            storeRows(ctx, target, QStringLiteral("QTSaleOrder"), header);
            storeRows(ctx, target, QStringLiteral("QTSaleOrderDetail"), lines);
            if (!b.cardCode.isEmpty())
                updateCardAfterSale(ctx, target, b, found);
            if (!b.voucherCode.isEmpty())
                markVoucherUsed(ctx, target, b, found);
            // Off-net the shift row shares the bill's transaction on the local file.
            if (addToShiftFigures)
                addToShift(ctx, header, b.shiftNo);
        };
        if (unsure && linked && savedBefore(target, orderNo, b.shiftNo)) {
            storedNow = false;
            SettleShiftBill(ctx, orderNo); // counted with the server's figures
        } else {
            if (noteFirst) {
                NoteShiftBill(ctx, b.shiftNo, orderNo);
                noted = true;
            }
            if (linked)
                book(); // one statement: the book's function is its own transaction
            else
                InWriteTransaction(target, book); // concurrent writers wait instead of failing later
        }
    } catch (const Failure& e) {
        if (addToShiftFigures && linked && ServerConnectionLost(target)) {
            ctx.UnsureOrderNo = orderNo;
            ctx.UnsureOrderDate = header.value(0, QStringLiteral("OrderDate"));
        }
        if (noted) {
            // A commit whose answer was lost may have stored the bill all the same: the server says.
            try {
                SettleShiftBill(ctx, orderNo);
            } catch (const Failure&) { // the note waits for the hand-over
            }
        }
        ShowBox(ctx, QString(),
                (linked ? QStringLiteral(" Saving pos bill has failed! Reason: ")
                        : QStringLiteral("Saving pos bill has failed! Reason:")) +
                    e.message(),
                MessageIcon::Error);
        return false;
    }
    if (conflicts)
        *conflicts << found;
    if (!addToShiftFigures)
        return true;
    if (unsure)
        ctx.UnsureOrderNo.clear();
    if (linked && storedNow)
        b.points = stored.points; // the book's figure
    if (!b.cardCode.isEmpty())
        ctx.CurrentCard.PointTotal += b.points; // committed: the receipt shows the new total
    // Found stored by an earlier attempt or stored now, the server's card moved: so does the copy.
    if (linked && !b.cardCode.isEmpty())
        updateLocalCardCopy(ctx, b);
    if (linked && storedNow) {
        // The bill is stored on the server; a shift that cannot be updated is reported on its own
        // and does not turn the stored bill into a failed one (a retry would store it twice). Its
        // note stays, and the hand-over counts it.
        try {
            CountShiftBill(ctx, b.shiftNo, orderNo, header);
        } catch (const Failure& e) {
            ShowBox(ctx, QString(),
                    QStringLiteral("The bill was saved, but adding it to the shift has failed! It will be "
                                   "added at the hand-over. Reason: ") +
                        e.message(),
                    MessageIcon::Error);
        }
    }
    return true;
}
