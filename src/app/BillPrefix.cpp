/*
 * Claims this terminal's bill number prefix for a shop by calling a function in the server
 * database. Both entry points go through claimOnBook, which reads the prefix from the local
 * database, sends it with the shop and the terminal's id, and turns each refusal into a Failure.
 * Only the shop choice looks at which accepted outcome came back.
 */
#include "BillPrefix.h"

#include "config/Failure.h"
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "terminal/TerminalContext.h"

namespace {

// The prefix of this terminal's bill numbers in its local database.
QString localBillPrefix(TerminalContext& ctx) {
    const RecordSet series = RecordSet::Open(
        ctx.dm.conClient(), QStringLiteral("SELECT PreNo FROM QTBill WHERE BillName = 'SaleOrder'"));
    // Without this row there is no prefix to claim, so the call ends here before the server is
    // asked anything.
    if (series.isEmpty())
        throw Failure(QStringLiteral("The local database has no bill number series"));
    return series.value(0, 0).toString();
}

// Calls one of the book's claims, ClaimBillPrefix or ChooseShop, for this terminal's prefix and
// throws its refusal; returns its outcome otherwise.
QString claimOnBook(TerminalContext& ctx, const QString& function, const QString& shopNo) {
    const QString preNo = localBillPrefix(ctx);
    const QString id = TerminalId(ctx);
    // The book checks the claim against every claim of the chain, one claim at a time.
    const RecordSet outcome = RecordSet::Open(
        ctx.dm.conServer(), QStringLiteral("SELECT * FROM %1(?, ?, ?)").arg(function), {shopNo, preNo, id});
    // Column 0 holds the outcome word. No row gives an empty string, which matches none of the
    // words below and so ends in the last throw.
    const QString result = outcome.isEmpty() ? QString() : outcome.value(0, 0).toString();
    if (result == QLatin1String("taken"))
        throw Failure(
            QStringLiteral("The bill number prefix [%1] is used by another pos machine of this shop! "
                           "Give this pos machine its own prefix (tavixpos-admin init-local --prefix).")
                .arg(preNo));
    // Columns 1 and 2 are the other terminal's prefix and shop here. All four values go into one
    // arg call, so a percent sign in one of them is not taken for a place marker.
    if (result == QLatin1String("clash"))
        throw Failure(
            QStringLiteral("The bill number prefix [%1] of shop [%2] can draw the same numbers "
                           "as the prefix [%3] of shop [%4] of another pos machine! Give this "
                           "pos machine its own prefix (tavixpos-admin init-local --prefix).")
                .arg(preNo, shopNo, outcome.value(0, 1).toString(), outcome.value(0, 2).toString()));
    // Here column 1 names the other pos machine and column 2 its prefix.
    if (result == QLatin1String("bound"))
        throw Failure(QStringLiteral("The server login of this pos machine belongs to another pos machine "
                                     "[%1] with the bill number prefix [%2]! Give this pos machine its own "
                                     "login (tavixpos-admin add-till-login), or release the login at head "
                                     "office (tavixpos-admin release-till-login).")
                          .arg(outcome.value(0, 1).toString(), outcome.value(0, 2).toString()));
    if (result == QLatin1String("shop"))
        throw Failure(QStringLiteral("The server login of this pos machine belongs to shop [%1], not to shop "
                                     "[%2]!")
                          .arg(outcome.value(0, 2).toString(), shopNo));
    // Any word not listed here counts as a failure, so a new outcome of the book's functions must
    // be added here before a till accepts it.
    if (result != QLatin1String("held") && result != QLatin1String("claimed") &&
        result != QLatin1String("registered"))
        throw Failure(
            QStringLiteral("The server did not answer the claim of the bill number prefix [%1]").arg(preNo));
    return result;
}

} // namespace

void ClaimBillPrefix(TerminalContext& ctx, const QString& shopNo) {
    claimOnBook(ctx, QStringLiteral("ClaimBillPrefix"), shopNo);
}

bool ClaimBillPrefixAndRegisterShop(TerminalContext& ctx, const QString& shopNo) {
    // Both "held" and "claimed" give true, so a terminal that already holds the prefix passes as
    // well.
    return claimOnBook(ctx, QStringLiteral("ChooseShop"), shopNo) != QLatin1String("registered");
}
