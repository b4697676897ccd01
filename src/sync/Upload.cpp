/*
 * Moves the bills and finished shift records in the local database to the server one at a time,
 * deleting each local copy once the server holds it. UploadWaitingData looks for waiting records
 * and, if needed, calls UploadBesideScreen, which runs UploadLocalData on a worker terminal and
 * shows the UploadSummary text. Each record goes through a fixed order: look its number up on the
 * server, store it if absent or compare it if present, then delete it locally. A record stored but
 * not yet deleted is thus recognised by the next upload and only removed.
 */
#include "Upload.h"

#include "bill/BillDocument.h"
#include "bill/SaveBill.h"
#include "config/Failure.h"
#include "data/Money.h"
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "data/StoredDate.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "terminal/TillReport.h"
#include "terminal/WorkerTerminal.h"

namespace {

// Reads the first row only. A null becomes an empty string, so null and blank compare as equal in
// the checks below.
QString text(const RecordSet& rows, const char* field) {
    return rows.value(0, QLatin1String(field)).toString().trimmed();
}

// Two unreadable or missing times count as equal, one alone does not. secsTo drops fractions of a
// second, so 10:00:00.000 and 10:00:00.900 match while 10:00:01.000 does not.
bool sameTime(const RecordSet& a, const RecordSet& b, const char* field) {
    const QDateTime x = StoredDateTime(a.value(0, QLatin1String(field)));
    const QDateTime y = StoredDateTime(b.value(0, QLatin1String(field)));
    return x.isValid() == y.isValid() && (!x.isValid() || qAbs(x.secsTo(y)) < 1);
}

// The server's row is this terminal's bill, not another's that drew the same number.
bool sameBill(const RecordSet& server, const RecordSet& local) {
    // Both amounts are rounded to 2 places before the exact comparison, so tiny differences
    // between stored doubles do not make one bill look like two.
    return text(server, "ShopNo") == text(local, "ShopNo") &&
           text(server, "CashierNo") == text(local, "CashierNo") && sameTime(server, local, "OrderDate") &&
           RoundAmount(server.value(0, QStringLiteral("RealAmount")).toDouble(), 2) ==
               RoundAmount(local.value(0, QStringLiteral("RealAmount")).toDouble(), 2);
}

bool sameShift(const RecordSet& server, const RecordSet& local) {
    return text(server, "ShopNo") == text(local, "ShopNo") &&
           text(server, "CashierNo") == text(local, "CashierNo") && sameTime(server, local, "OnTime");
}

// Does nothing when no hook is set. The bill steps call it outside any try block, so a Failure
// thrown by the hook ends the upload there; for a shift it is reported like any other failure of
// that shift.
void step(TerminalContext& ctx, const char* name, const QString& orderNo) {
    if (ctx.BeforeUploadStep)
        ctx.BeforeUploadStep(QLatin1String(name), orderNo);
}

void billFailed(TerminalContext& ctx, const QString& orderNo) {
    ShowHint(ctx, QStringLiteral("Uploading pos bill[") + orderNo + QStringLiteral("] has failed!"));
}

} // namespace

UploadResult UploadLocalData(TerminalContext& ctx) {
    const QSqlDatabase local = ctx.dm.conClient(), server = ctx.dm.conServer();
    // The numbers are listed once, up front: a bill stored locally after this waits for the next
    // upload and is not in the totals.
    const RecordSet bills = RecordSet::Open(local, QStringLiteral("Select OrderNo From QTSaleORder"));
    const RecordSet shifts =
        RecordSet::Open(local, QStringLiteral("Select OrderNo From QTOnOverOrder Where OverFlag=1"));
    UploadResult result{bills.rowCount(), 0, shifts.rowCount(), 0};
    BusyScope busy(ctx.prompter,
                   QStringLiteral("Up-sending local data to server, Please wait... \r\n Total: (%1)Pos "
                                  "Bill,(%2)Shift msg")
                       .arg(result.bills)
                       .arg(result.shifts));

    for (int i = 0; i < bills.rowCount(); ++i) {
        if (ctx.prompter)
            ctx.prompter->busyProgress(ProgressLine(QStringLiteral("Pos bills"), i, result.bills));
        const QString orderNo = bills.value(i, 0).toString();
        RecordSet header =
            RecordSet::Open(local, QStringLiteral("Select * From QTSaleORder Where OrderNo=?"), {orderNo});
        const RecordSet lines = RecordSet::Open(
            local, QStringLiteral("Select * From QTSaleORderDetail Where OrderNo=?"), {orderNo});
        const RecordSet onServer = RecordSet::Open(
            server,
            QStringLiteral(
                "SELECT ShopNo, CashierNo, OrderDate, RealAmount FROM QTSaleOrder WHERE OrderNo = ?"),
            {orderNo});
        // The bill has gone since the list was read. It is neither reported nor counted as sent,
        // so billsSent can end below bills without a message.
        if (header.isEmpty())
            continue;
        if (onServer.isEmpty()) {
            step(ctx, "save bill", orderNo);
            QStringList conflicts;
            if (!SavePosBill(ctx, header, lines, false, &conflicts)) {
                billFailed(ctx, orderNo);
                continue;
            }
            if (!conflicts.isEmpty()) // a till with many bills says which one each is about
                ShowHint(ctx, QStringLiteral("Pos bill[%1]: ").arg(orderNo) +
                                  conflicts.join(QStringLiteral("\r\n")));
        } else if (!sameBill(onServer, header)) {
            // The number belongs to a different bill on the server. Skipping the delete matters
            // here, as the local copy may be the only one.
            billFailed(ctx, orderNo);
            continue;
        }
        // On the server now: the local copy goes. A failure leaves it for the next upload, which
        // finds the bill on the server and only deletes it here.
        step(ctx, "delete bill", orderNo);
        try {
            // Both deletes succeed or neither does. Uploads find bills through QTSaleORder, so
            // lines left behind without their header would never be picked up again.
            InTransaction(local, [&] {
                ExecOrThrow(local, QStringLiteral("DELETE FROM QTSaleORderDetail WHERE OrderNo = ?"),
                            {orderNo});
                ExecOrThrow(local, QStringLiteral("DELETE FROM QTSaleORder WHERE OrderNo = ?"), {orderNo});
            });
            // Reached only when the delete went through: with 5 bills saved and one delete
            // failing, the result is 4 of 5.
            ++result.billsSent;
        } catch (const Failure&) {
        }
    }

    // The loop reports the index before each bill, so 3 bills give 0, 1 and 2; this call adds the
    // closing 3 of 3.
    if (ctx.prompter)
        ctx.prompter->busyProgress(ProgressLine(QStringLiteral("Pos bills"), result.bills, result.bills));
    for (int i = 0; i < shifts.rowCount(); ++i) {
        if (ctx.prompter)
            ctx.prompter->busyProgress(ProgressLine(QStringLiteral("Shift msgs"), i, result.shifts));
        const QString orderNo = shifts.value(i, 0).toString();
        const RecordSet row =
            RecordSet::Open(local, QStringLiteral("Select * From QTOnOverOrder Where OrderNo=?"), {orderNo});
        if (row.isEmpty()) // sent meanwhile by another program on this terminal's folder
            continue;
        const RecordSet onServer = RecordSet::Open(
            server, QStringLiteral("SELECT ShopNo, CashierNo, OnTime FROM QTOnOverOrder WHERE OrderNo = ?"),
            {orderNo});
        // One try block per shift: a failed store, a foreign record or a failed delete ends up in
        // the same box, and the loop goes on with the next shift.
        try {
            if (onServer.isEmpty()) {
                step(ctx, "insert shift", orderNo);
                StoreShiftOnServer(server, row);
            } else if (!sameShift(onServer, row))
                throw Failure(
                    QStringLiteral("the server holds another terminal's shift record under this number"));
            step(ctx, "delete shift", orderNo);
            DeleteByKey(ctx, QStringLiteral("QTOnOverOrder"), QStringLiteral("OrderNo"), orderNo,
                        Side::Local);
            ++result.shiftsSent;
        } catch (const Failure& e) {
            ShowBox(ctx, QString(),
                    QStringLiteral("Uploading shift msg[") + orderNo +
                        QStringLiteral("]has failed !Reason: ") + e.message(),
                    MessageIcon::Error);
        }
    }
    // Runs after both loops even when items failed or there was nothing to send, but not when a
    // Failure leaves the function earlier.
    ReportTillToBook(ctx, TillEvent::Upload);
    return result;
}

void UploadWaitingData(TerminalContext& ctx) {
    // Starts as true so that a Failure while counting still leads to an upload.
    bool waiting = true;
    try {
        const QSqlDatabase local = ctx.dm.conClient();
        // The shift query runs only when no bill was found. A null OverFlag counts as 0, a shift
        // not yet handed over.
        waiting = !RecordSet::Open(local, QStringLiteral("SELECT 1 FROM QTSaleOrder LIMIT 1")).isEmpty() ||
                  !RecordSet::Open(local, QStringLiteral("SELECT 1 FROM QTOnOverOrder "
                                                         "WHERE COALESCE(OverFlag,0) = 1 LIMIT 1"))
                       .isEmpty();
    } catch (const Failure&) {
    }
    if (waiting)
        UploadBesideScreen(ctx);
}

QString UploadSummary(const UploadResult& result, const QSqlDatabase& server) {
    // The two names go in last and in a single arg call, so a percent sign followed by a digit in
    // the database name is not taken for a placeholder.
    return QStringLiteral("Up-sent %1 of %2 Pos Bill and %3 of %4 Shift msg to the account book %5 on %6.")
        .arg(result.billsSent)
        .arg(result.bills)
        .arg(result.shiftsSent)
        .arg(result.shifts)
        .arg(server.databaseName(), server.hostName());
}

void UploadBesideScreen(TerminalContext& ctx) {
    try {
        UploadResult result;
        // The lambda writes into a local variable by reference, so this relies on
        // RunOnWorkerTerminal returning only after the worker is done with it.
        RunOnWorkerTerminal(ctx, [&result](TerminalContext& worker) { result = UploadLocalData(worker); });
        ShowHint(ctx, UploadSummary(result, ctx.dm.conServer()));
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
    } catch (const std::exception& e) {
        ShowError(ctx, QString::fromLocal8Bit(e.what()));
    }
}
