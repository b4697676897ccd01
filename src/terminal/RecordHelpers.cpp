/*
 * Small helpers over the terminal context: message boxes, the current time, bill and running
 * numbers, and one-key reads and deletes. The boxes all go through ShowBox to the context's
 * prompter. Database work goes to the local file, to the side the caller names, or to the
 * connection of the current work mode, and its errors leave as exceptions from ExecOrThrow.
 */
#include "RecordHelpers.h"

#include "config/IniFile.h"
#include "data/Dialect.h"
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "terminal/TerminalContext.h"

#include <QSqlQuery>

Answer ShowBox(TerminalContext& ctx, const QString& caption, const QString& text, MessageIcon icon,
               bool yesNo) {
    // Without a prompter nobody can answer, so a question counts as No and the action it asks
    // about is not confirmed.
    if (!ctx.prompter)
        return yesNo ? Answer::No : Answer::Ok;
    return ctx.prompter->show(Message{caption, text, icon, yesNo});
}

void ShowHint(TerminalContext& ctx, const QString& text) {
    ShowBox(ctx, QStringLiteral("Hint!"), text, MessageIcon::Information);
}

void ShowError(TerminalContext& ctx, const QString& text) {
    ShowBox(ctx, QStringLiteral("Error!"), text, MessageIcon::Information);
}

QDateTime CurrentTime(TerminalContext& ctx) {
    if (ctx.Mode != WorkMode::LinkedNet)
        return QDateTime::currentDateTime();
    if (const std::optional<QDateTime> known = ctx.ServerTime.now())
        return *known;
    const QSqlDatabase server = ctx.dm.conServer();
    QSqlQuery query = ExecOrThrow(server, Dialect::Of(server).serverTimeQuery());
    query.next();
    // Converted to local time so that both modes hand out times of the same kind.
    const QDateTime now = query.value(0).toDateTime().toLocalTime();
    // Later calls are answered from this reading until ServerClock finds it stale; an invalid time
    // is not learnt.
    ctx.ServerTime.learn(now);
    return now;
}

// Builds prefix, shop code, eight-digit date and a five-digit counter. BillLine holds the next
// number to give: with prefix S, shop code 01 and BillLine 7 the number starts with S01, ends in
// 00007, and 8 is stored. An unknown kind returns an empty string.
QString NextBillNo(TerminalContext& ctx, const QString& kind) {
    QSqlDatabase local = ctx.dm.conClient();
    QString number;
    // Read and advance in one write transaction: two programs on one terminal folder queue here
    // instead of both reading the same counter.
    InWriteTransaction(local, [&] {
        RecordSet row = RecordSet::Open(
            local, QStringLiteral("SELECT PreNo, BillDate, BillLine FROM QTBill WHERE BillName = ?"), {kind});
        if (row.isEmpty())
            return;
        QDate billDate = row.field(QStringLiteral("BillDate")).toDateTime().date();
        qint64 billLine = row.field(QStringLiteral("BillLine")).toLongLong();
        const QDate today = QDate::currentDate();
        // The counter restarts at 1 only when the day moves forward. If the PC's clock is set
        // back, the later stored date and its counter go on, so numbers already given are not
        // repeated.
        if (!billDate.isValid() || today > billDate) {
            billDate = today;
            billLine = 1;
        }
        ExecOrThrow(local, QStringLiteral("UPDATE QTBill SET BillDate = ?, BillLine = ? WHERE BillName = ?"),
                    {QDateTime(billDate, QTime(0, 0)), billLine + 1, kind});
        number = row.field(QStringLiteral("PreNo")).toString() + ctx.TerminalShop.ShopCode +
                 billDate.toString(QStringLiteral("yyyyMMdd")) +
                 QStringLiteral("%1").arg(billLine, 5, 10, QLatin1Char('0'));
    });
    return number;
}

namespace {
// The column is compared as integers because text order would put "9" above "10". MAX over an
// empty table gives one row holding NULL, hence the first number "0001".
QString highestPlusOne(const QSqlDatabase& db, const QString& table, const QString& column) {
    QSqlQuery query = ExecOrThrow(
        db,
        QStringLiteral("SELECT MAX(%1) AS MField FROM %2").arg(Dialect::Of(db).castToInteger(column), table));
    if (!query.next() || query.value(0).isNull())
        return QStringLiteral("0001");
    return QString::number(query.value(0).toLongLong() + 1);
}
} // namespace

// Returns an empty string after an error box when more than 6 digits are asked for, so callers
// must check the result before using it.
QString NextNumber(TerminalContext& ctx, const QString& table, const QString& column, int digits) {
    if (digits > 6) {
        ShowError(ctx, QStringLiteral("表序号超过6位"));
        return QString();
    }
    return highestPlusOne(ctx.workConnection(), table, column);
}

qint64 MaxColumnValue(TerminalContext& ctx, const QString& table, const QString& column) {
    QSqlQuery query = ExecOrThrow(ctx.workConnection(),
                                  QStringLiteral("SELECT MAX(%1) AS MField FROM %2").arg(column, table));
    // An empty table yields NULL, which converts to 0.
    return query.next() ? query.value(0).toLongLong() : 0;
}

// A missing row and a NULL value both come back as an empty string; use RowExists to tell them
// apart.
QString LookupValue(TerminalContext& ctx, const QString& table, const QString& keyColumn,
                    const QString& keyValue, const QString& resultColumn, Side side) {
    QSqlQuery query = ExecOrThrow(
        ctx.dm.connection(side),
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(resultColumn, table, keyColumn), {keyValue});
    return query.next() ? query.value(0).toString() : QString();
}

bool RowExists(TerminalContext& ctx, const QString& table, const QString& keyColumn, const QString& keyValue,
               Side side) {
    QSqlQuery query = ExecOrThrow(
        ctx.dm.connection(side),
        QStringLiteral("SELECT %1 FROM %2 WHERE %1 = ? LIMIT 1").arg(keyColumn, table), {keyValue});
    return query.next();
}

// Removes every row with this key value; finding none is not an error.
void DeleteByKey(TerminalContext& ctx, const QString& table, const QString& keyColumn,
                 const QString& keyValue, Side side) {
    ExecOrThrow(ctx.dm.connection(side), QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, keyColumn),
                {keyValue});
}

// Both numbers must be in the ini file. Off-net that is enough, as the server is not consulted;
// otherwise ShopNo must also exist in the server's QTShop.
bool CheckShop(TerminalContext& ctx) {
    const QString section = QStringLiteral("SysSet");
    const QString shopNo = ReadIniValue(ctx.IniFilePath, section, QStringLiteral("ShopNo"));
    const QString storeNo = ReadIniValue(ctx.IniFilePath, section, QStringLiteral("StoreNo"));
    if (shopNo.isEmpty() || storeNo.isEmpty())
        return false;
    if (ctx.Mode == WorkMode::OffNet)
        return true;
    return RowExists(ctx, QStringLiteral("QTShop"), QStringLiteral("ShopNo"), shopNo, Side::Server);
}
