/*
 * Counts what waits in the local database with two separate queries. COUNT gives one row even over
 * an empty table, so value(0, 0) has a number to read.
 */
#include "UnsentDocuments.h"

#include "TerminalContext.h"
#include "data/RecordSet.h"

UnsentDocuments CountUnsentDocuments(TerminalContext& ctx) {
    const QSqlDatabase local = ctx.dm.conClient();
    UnsentDocuments count;
    count.bills =
        RecordSet::Open(local, QStringLiteral("SELECT COUNT(*) FROM QTSaleOrder")).value(0, 0).toInt();
    // COALESCE reads a null OverFlag as 0, so such a shift record is left out like one not handed
    // over.
    count.shiftRecords =
        RecordSet::Open(local,
                        QStringLiteral("SELECT COUNT(*) FROM QTOnOverOrder WHERE COALESCE(OverFlag,0)=1"))
            .value(0, 0)
            .toInt();
    return count;
}
