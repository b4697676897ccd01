/*
 * Reads head office notices straight from the server, as a short list or as one full record, and
 * gives an empty result in any mode but LinkedNet.
 */
#include "Notices.h"

#include "data/Dialect.h"
#include "terminal/TerminalContext.h"

QList<NoticeItem> RecentNotices(TerminalContext& ctx) {
    QList<NoticeItem> notices;
    if (ctx.Mode != WorkMode::LinkedNet)
        return notices;
    const QSqlDatabase server = ctx.dm.conServer();
    // The dialect supplies the SQL for the age in days, so the server does the filtering. A notice
    // 15 days old is kept, one of 16 is not.
    const RecordSet rows = RecordSet::Open(
        server, QStringLiteral("SELECT AfficheNo, AfficheMan, AfficheSubject FROM FZAffiche WHERE %1 <= 15")
                    .arg(Dialect::Of(server).dayDifference(QStringLiteral("AfficheDate"),
                                                           QStringLiteral("localtimestamp"))));
    for (int i = 0; i < rows.rowCount(); ++i)
        notices.append({rows.value(i, QStringLiteral("AfficheNo")).toString(),
                        rows.value(i, QStringLiteral("AfficheSubject")).toString().trimmed()});
    return notices;
}

// An empty number returns before the server connection is requested.
RecordSet ReadNotice(TerminalContext& ctx, const QString& afficheNo) {
    if (ctx.Mode != WorkMode::LinkedNet || afficheNo.isEmpty())
        return RecordSet();
    return RecordSet::Open(ctx.dm.conServer(), QStringLiteral("SELECT * FROM FZAffiche WHERE AfficheNo = ?"),
                           {afficheNo});
}
