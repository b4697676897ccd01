/*
 * Parks an unfinished sale in two local tables, one for the header and one for the lines, and
 * brings it back later. HaltBill() writes both tables in one transaction. TakeHaltBill() loads a
 * picked bill into the current one and deletes the stored copy only after everything has loaded,
 * undoing its changes in memory when a step fails. HaltBillExists() and ClearHaltBills() test for
 * and empty the same storage.
 */
#include "HaltBills.h"

#include "Choosers.h"
#include "Pricing.h"
#include "bill/Bill.h"
#include "bill/LineRule.h"
#include "config/Failure.h"
#include "data/RowCopier.h"
#include "data/Sql.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

#include <QDateTime>
#include <exception>

namespace {

// The left join keeps a line whose goods record is gone, with null goods fields, where an inner
// join would silently lose it from the bill. Sorting by SerialNo restores the order in which the
// lines were sold.
const QString haltedLinesSql = QStringLiteral(
    "SELECT a.*, b.GoodsCode, b.BarCode, b.ProduceArea, b.GoodsName AS GoodsNAme, b.Model, b.BaseUnit, "
    "b.MinSPrice FROM QTHalSaleOrderDetail a LEFT JOIN JBGoods b ON a.GoodsNo = b.GoodsNo WHERE a.OrderNo = "
    "? "
    "ORDER BY a.SerialNo");

const QString noBillNumber = QStringLiteral("Getting the bill No. failed!");

void showFailure(TerminalContext& ctx, const QString& text) {
    ShowBox(ctx, QString(), text, MessageIcon::Error);
}

} // namespace

bool HaltBill(TerminalContext& ctx, SaleBill& bill) {
    if (bill.dtsMain.isEmpty()) { // the bill never got its number
        ShowHint(ctx, noBillNumber);
        return false;
    }
    if (bill.dtsMain.rowCount() >= 2) {
        ShowError(ctx, QStringLiteral("The record of the main-table can have only one!"));
        return false;
    }
    try {
        const QSqlDatabase local = ctx.dm.conClient();
        // Header and lines go in together, so a failure on a line can't leave a header without its
        // lines.
        InTransaction(local, [&] {
            const InsertStatement header =
                BuildInsertStatement(local, QStringLiteral("QTHalSaleOrder"), bill.dtsMain);
            InsertAllRows(local, header, bill.dtsMain);
            const InsertStatement lines =
                BuildInsertStatement(local, QStringLiteral("QTHalSaleOrderDetail"), bill.dtsDetail);
            InsertAllRows(local, lines, bill.dtsDetail);
        });
    } catch (const Failure& e) {
        showFailure(ctx, QStringLiteral("The operation of halting bill failed!Reason: ") + e.message());
        return false;
    } catch (const std::exception& e) {
        showFailure(ctx, QStringLiteral("The operation of halting bill failed!Reason: ") +
                             QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

bool TakeHaltBill(TerminalContext& ctx, SaleBill& bill, int& serialNo, HaltBillPicker& picker) {
    if (bill.dtsMain.isEmpty()) { // the bill never got its number: there is no header to load into
        ShowHint(ctx, noBillNumber);
        return false;
    }
    QString orderNo, employeeNo;
    if (!picker.pick(orderNo, employeeNo) || orderNo.isEmpty()) {
        serialNo = 1;
        return false;
    }
    // What the bill looked like before, to put back when the take-back fails.
    RecordSet& header = bill.dtsMain;
    const QVariant oldOrderNo = header.value(0, QStringLiteral("OrderNo"));
    const QVariant oldEmployee = header.value(0, QStringLiteral("EmployeeNo"));
    const QVariant oldDate = header.value(0, QStringLiteral("OrderDate"));
    // Lines already on the bill stay, and the halted ones are added after them. With 2 lines
    // present this is 2, and the undo removes every row beyond the second.
    const int firstLoaded = bill.dtsDetail.rowCount();
    const int oldSerialNo = serialNo;
    try {
        // The current bill takes over the number and employee of the halted one, but its date
        // becomes the moment it is taken back. An empty employee is stored as a typed null, not as
        // an empty text.
        header.setValue(0, QStringLiteral("OrderNo"), orderNo);
        header.setValue(0, QStringLiteral("EmployeeNo"),
                        employeeNo.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                             : QVariant(employeeNo));
        header.setValue(0, QStringLiteral("OrderDate"), QDateTime::currentDateTime());

        const RecordSet halted = RecordSet::Open(ctx.dm.conClient(), haltedLinesSql, {orderNo});
        RecordSet& lines = bill.dtsDetail;
        for (int h = 0; h < halted.rowCount(); ++h) {
            const int row = lines.appendRow();
            // The memo last: a "[Non-Discount]" mark copied before the discount would have the
            // discount guard refuse the 100 such a line always has.
            const int memo = halted.fieldIndex(QStringLiteral("Memo"));
            // Columns are matched by name. One that the bill's lines don't have is skipped, so the
            // stored table and the bill may differ in their columns.
            for (int c = 0; c < halted.columnCount(); ++c) {
                const int target = lines.fieldIndex(halted.columns()[c].name);
                if (target >= 0 && c != memo)
                    lines.setValue(row, target, halted.value(h, c));
            }
            if (memo >= 0 && lines.fieldIndex(QStringLiteral("Memo")) >= 0)
                lines.setValue(row, QStringLiteral("Memo"), halted.value(h, memo));
            // A marked line stored with a discount still meets the guard.
            const QString discount = QStringLiteral("Discount");
            // Writing the discount onto itself looks idle, but the mark is in place only now: a
            // marked line stored at 90 gets its 90 written again so that the guard sees it.
            if (lines.value(row, QStringLiteral("Memo")).toString().trimmed() == NonDiscountMark &&
                lines.value(row, discount).toDouble() != 100)
                lines.setValue(row, discount, lines.value(row, discount));
            // The amounts follow the final price, quantity, discount and cost price with today's
            // AmountPoint; the stored ones are not kept.
            DbgridEvents(ctx, lines, row, QStringLiteral("Price"));
            // Stored serial numbers are replaced by the running one, so they can't clash with
            // lines already present. With serialNo 3 on entry, two halted lines become 3 and 4,
            // and serialNo leaves as 5.
            lines.setValue(row, QStringLiteral("SerialNo"), serialNo);
            ++serialNo;
        }
        QSqlDatabase local = ctx.dm.conClient();
        // Deleting comes last: if it fails, the bill in memory is put back and the halted one can
        // be picked again.
        InTransaction(local, [&] {
            ExecOrThrow(local, QStringLiteral("DELETE FROM QTHalSaleOrderDetail WHERE OrderNo = ?"),
                        {orderNo});
            ExecOrThrow(local, QStringLiteral("DELETE FROM QTHalSaleOrder WHERE OrderNo = ?"), {orderNo});
        });
    } catch (const std::exception&) { // Failure and anything else: the bill goes back as it was
        // Rows are removed from the end, so the indexes of the earlier lines don't move. No
        // message is shown here; the caller gets only false.
        while (bill.dtsDetail.rowCount() > firstLoaded)
            bill.dtsDetail.removeRow(bill.dtsDetail.rowCount() - 1);
        header.setValue(0, QStringLiteral("OrderNo"), oldOrderNo);
        header.setValue(0, QStringLiteral("EmployeeNo"), oldEmployee);
        header.setValue(0, QStringLiteral("OrderDate"), oldDate);
        serialNo = oldSerialNo;
        return false;
    }
    return true;
}

bool HaltBillExists(TerminalContext& ctx) {
    // One row is enough for the answer, hence the LIMIT 1. SQLite ignores case in table names, so
    // this spelling reaches the same table as the inserts and deletes.
    return !RecordSet::Open(ctx.dm.conClient(), QStringLiteral("SELECT OrderNo FROM QTHalSaleORder LIMIT 1"))
                .isEmpty();
}

void ClearHaltBills(TerminalContext& ctx) {
    QSqlDatabase local = ctx.dm.conClient();
    try {
        // Both deletes share one transaction, so a failure can't leave headers whose lines are
        // already gone.
        InTransaction(local, [&] {
            ExecOrThrow(local, QStringLiteral("DELETE FROM QTHalSaleOrderDetail"));
            ExecOrThrow(local, QStringLiteral("DELETE FROM QTHalSaleOrder"));
        });
    } catch (const Failure& e) {
        showFailure(ctx,
                    QStringLiteral("The operation of clearing th halt bill failed!Reason: ") + e.message());
    }
}
