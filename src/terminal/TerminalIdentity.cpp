/*
 * Reads the terminal's identity from the first row of QTTerminal in the local database; an empty
 * table raises Failure, so callers need no check for a missing row.
 */
#include "TerminalIdentity.h"

#include "TerminalContext.h"
#include "config/Failure.h"
#include "data/RecordSet.h"

QString TerminalId(TerminalContext& ctx) {
    const RecordSet row =
        RecordSet::Open(ctx.dm.conClient(), QStringLiteral("SELECT TerminalId FROM QTTerminal"));
    if (row.isEmpty())
        throw Failure(QStringLiteral("The local database has no terminal identity"));
    return row.value(0, 0).toString();
}
