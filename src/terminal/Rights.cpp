/*
 * The right is held when QTCashierRight has a row for this cashier and number; no row means no.
 */
#include "Rights.h"

#include "TerminalContext.h"
#include "data/RecordSet.h"

bool HasRight(TerminalContext& ctx, const QString& cashierNo, int rightId) {
    return !RecordSet::Open(
                ctx.workConnection(),
                QStringLiteral("SELECT RightID FROM QTCashierRight WHERE CashierNo = ? AND RightID = ?"),
                {cashierNo, rightId})
                .isEmpty();
}
