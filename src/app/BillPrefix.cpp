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

bool NumberStemsClash(const QString& stem, const QString& other) {
    const QString& shorter = stem.size() <= other.size() ? stem : other;
    const QString& longer = stem.size() <= other.size() ? other : stem;
    if (!longer.startsWith(shorter))
        return false;
    for (qsizetype i = shorter.size(); i < longer.size(); ++i)
        if (longer[i] < QLatin1Char('0') || longer[i] > QLatin1Char('9'))
            return false;
    return true;
}

void ClaimBillPrefix(TerminalContext& ctx, const QString& shopNo) {
    const RecordSet series = RecordSet::Open(
        ctx.dm.conClient(), QStringLiteral("SELECT PreNo FROM QTBill WHERE BillName = 'SaleOrder'"));
    if (series.isEmpty())
        throw Failure(QStringLiteral("The local database has no bill number series"));
    const QString preNo = series.value(0, 0).toString();
    const QString id = TerminalId(ctx);
    const QSqlDatabase server = ctx.dm.conServer();
    InTransaction(server, [&] {
        // One claim at a time across the chain: two terminals checking at once would each miss the
        // other's new claim. Reading the claims is not held up. The book takes the lock for the
        // till, whose login may not change other claims.
        ExecOrThrow(server, QStringLiteral("SELECT LockPrefixClaims()"));
        const RecordSet holder = RecordSet::Open(
            server, QStringLiteral("SELECT TerminalId FROM QTTerminalPrefix WHERE ShopNo = ? AND PreNo = ?"),
            {shopNo, preNo});
        if (!holder.isEmpty()) {
            if (holder.value(0, 0).toString() != id)
                throw Failure(
                    QStringLiteral(
                        "The bill number prefix [%1] is used by another pos machine of this shop! "
                        "Give this pos machine its own prefix (tavixpos-admin init-local --prefix).")
                        .arg(preNo));
            return; // this terminal's claim, kept as it was made
        }
        const QString stem =
            preNo +
            RecordSet::Open(server, QStringLiteral("SELECT ShopCode FROM QTShop WHERE ShopNo = ?"), {shopNo})
                .value(0, 0)
                .toString();
        // A claim whose shop is gone counts as its prefix alone.
        const RecordSet claims = RecordSet::Open(
            server,
            QStringLiteral("SELECT p.ShopNo, p.PreNo, COALESCE(s.ShopCode, '') FROM QTTerminalPrefix p "
                           "LEFT JOIN QTShop s ON s.ShopNo = p.ShopNo WHERE p.TerminalId <> ?"),
            {id});
        for (int i = 0; i < claims.rowCount(); ++i) {
            const QString otherPreNo = claims.value(i, 1).toString();
            if (NumberStemsClash(stem, otherPreNo + claims.value(i, 2).toString()))
                throw Failure(
                    QStringLiteral("The bill number prefix [%1] of shop [%2] can draw the same numbers "
                                   "as the prefix [%3] of shop [%4] of another pos machine! Give this "
                                   "pos machine its own prefix (tavixpos-admin init-local --prefix).")
                        .arg(preNo, shopNo, otherPreNo, claims.value(i, 0).toString()));
        }
        ExecOrThrow(server,
                    QStringLiteral("INSERT INTO QTTerminalPrefix(ShopNo, PreNo, TerminalId) VALUES(?, ?, ?)"),
                    {shopNo, preNo, id});
    });
}
