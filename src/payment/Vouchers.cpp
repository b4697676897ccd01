/*
 * Looks up a typed voucher code among the unused vouchers and accepts it within its validity days;
 * code and amount are filled on success and left untouched otherwise.
 */
#include "Vouchers.h"

#include "data/RecordSet.h"
#include "data/StoredDate.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

bool FindVoucher(TerminalContext& ctx, const QString& typedCode, QString& code, double& amount) {
    const RecordSet row =
        RecordSet::Open(ctx.workConnection(),
                        QStringLiteral("SELECT VoucherCode, Amount, BeginDate, EndDate FROM QTVoucher "
                                       "WHERE VoucherCode = ? AND COALESCE(IsBack,0) = 0"),
                        {typedCode});
    if (row.isEmpty())
        return false;
    const QDate today = CurrentTime(ctx).date();
    const QDateTime first = StoredDateTime(row.value(0, QStringLiteral("BeginDate")));
    const QDateTime last = StoredDateTime(row.value(0, QStringLiteral("EndDate")));
    // Only dates are compared, so both end days count in full: a voucher ending at 00:00 today is
    // still taken this afternoon. An invalid first or last date refuses the voucher.
    if (!first.isValid() || !last.isValid() || today < first.date() || today > last.date())
        return false;
    code = row.value(0, QStringLiteral("VoucherCode")).toString();
    amount = row.value(0, QStringLiteral("Amount")).toDouble();
    return true;
}
