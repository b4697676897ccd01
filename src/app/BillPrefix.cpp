#include "BillPrefix.h"

#include "config/Failure.h"
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "terminal/TerminalContext.h"

QString TerminalId(TerminalContext& ctx) {
    const RecordSet row =
        RecordSet::Open(ctx.dm.conClient(), QStringLiteral("SELECT TerminalId FROM QTTerminal"));
    if (row.isEmpty())
        throw Failure(QStringLiteral("The local database has no terminal identity"));
    return row.value(0, 0).toString();
}

void ClaimBillPrefix(TerminalContext& ctx, const QString& shopNo) {
    const RecordSet series = RecordSet::Open(
        ctx.dm.conClient(), QStringLiteral("SELECT PreNo FROM QTBill WHERE BillName = 'SaleOrder'"));
    if (series.isEmpty())
        throw Failure(QStringLiteral("The local database has no bill number series"));
    const QString preNo = series.value(0, 0).toString();
    const QString id = TerminalId(ctx);
    const QSqlDatabase server = ctx.dm.conServer();
    ExecOrThrow(server,
                QStringLiteral("INSERT INTO QTTerminalPrefix(ShopNo, PreNo, TerminalId) VALUES(?, ?, ?) "
                               "ON CONFLICT (ShopNo, PreNo) DO NOTHING"),
                {shopNo, preNo, id});
    const RecordSet holder = RecordSet::Open(
        server, QStringLiteral("SELECT TerminalId FROM QTTerminalPrefix WHERE ShopNo = ? AND PreNo = ?"),
        {shopNo, preNo});
    if (holder.value(0, 0).toString() != id)
        throw Failure(
            QStringLiteral("The bill number prefix [%1] is used by another pos machine of this shop! "
                           "Give this pos machine its own prefix (tavixpos-admin init-local --prefix).")
                .arg(preNo));
}
