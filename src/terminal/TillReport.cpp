/*
 * Sends one row of facts about this till to the server by calling the ReportTill function there,
 * and only in linked-net mode. The counts and the identity come from the local database, the rest
 * from the context and the program itself.
 */
#include "TillReport.h"

#include "TerminalContext.h"
#include "TerminalIdentity.h"
#include "UnsentDocuments.h"
#include "config/Failure.h"
#include "data/RecordSet.h"
#include "data/SchemaSteps.h"
#include "data/SchemaVersion.h"

namespace {

QString eventName(TillEvent event) {
    switch (event) {
    case TillEvent::Start:
        return QStringLiteral("start");
    case TillEvent::Upload:
        return QStringLiteral("upload");
    case TillEvent::HandOver:
        return QStringLiteral("hand-over");
    }
    return {};
}

} // namespace

void ReportTillToBook(TerminalContext& ctx, TillEvent event) {
    if (ctx.Mode != WorkMode::LinkedNet)
        return;
    try {
        const UnsentDocuments unsent = CountUnsentDocuments(ctx);
        // The values are bound by position, so their order has to match ReportTill's seven
        // parameters. TerminalId can throw Failure too, and then nothing is sent.
        RecordSet::Open(ctx.dm.conServer(), QStringLiteral("SELECT ReportTill(?, ?, ?, ?, ?, ?, ?)"),
                        {TerminalId(ctx), ctx.TerminalShop.ShopNo, ProgramVersion(),
                         ServerSchemaSteps().last().number, eventName(event), unsent.bills,
                         unsent.shiftRecords});
    } catch (const Failure&) { // the till sells on; head office sees it as not seen since
    }
}
