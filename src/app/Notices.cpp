/*
 * Reads head office's notices from the server, as a short list or one whole notice by its number.
 * Outside linked-net mode both functions return empty without a query.
 */
#include "Notices.h"

#include "terminal/TerminalContext.h"

QList<NoticeItem> RecentNotices(TerminalContext& ctx) {
    QList<NoticeItem> notices;
    if (ctx.Mode != WorkMode::LinkedNet)
        return notices;
    const QSqlDatabase server = ctx.dm.conServer();
    // At most fifteen days back on the till's calendar, as a bound the date's index serves.
    const QDateTime since(QDate::currentDate().addDays(-15), QTime(0, 0));
    const RecordSet rows = RecordSet::Open(
        server,
        QStringLiteral("SELECT AfficheNo, AfficheMan, AfficheSubject FROM FZAffiche WHERE AfficheDate >= ?"),
        {since});
    for (int i = 0; i < rows.rowCount(); ++i)
        notices.append({rows.value(i, QStringLiteral("AfficheNo")).toString(),
                        rows.value(i, QStringLiteral("AfficheSubject")).toString().trimmed()});
    return notices;
}

RecordSet ReadNotice(TerminalContext& ctx, const QString& afficheNo) {
    // An empty number is answered here without asking the server.
    if (ctx.Mode != WorkMode::LinkedNet || afficheNo.isEmpty())
        return RecordSet();
    return RecordSet::Open(ctx.dm.conServer(), QStringLiteral("SELECT * FROM FZAffiche WHERE AfficheNo = ?"),
                           {afficheNo});
}
