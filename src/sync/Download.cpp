#include "Download.h"

#include "config/Failure.h"
#include "data/Dialect.h"
#include "data/RecordSet.h"
#include "data/ServerAddress.h"
#include "data/ServerWatch.h"
#include "data/Sql.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "terminal/WorkerTerminal.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QThread>
#include <memory>

namespace {

// Drops the table's indexes and triggers, runs work, and builds them again with every full-text
// index kept on the table's content: one build after a bulk load instead of one step per row.
template <typename Work>
void withIndexesRebuiltAfter(const QSqlDatabase& local, const QString& table, Work work) {
    const RecordSet objects = RecordSet::Open(
        local,
        QStringLiteral(
            "SELECT type, name, sql FROM sqlite_master WHERE tbl_name = ? COLLATE NOCASE "
            "AND type IN ('index', 'trigger') AND sql IS NOT NULL ORDER BY type = 'trigger', name"),
        {table});
    for (int i = 0; i < objects.rowCount(); ++i)
        ExecOrThrow(local, QStringLiteral("DROP %1 %2")
                               .arg(objects.value(i, 0).toString().toUpper(),
                                    Dialect::Local().quoteIdentifier(objects.value(i, 1).toString())));
    work();
    for (int i = 0; i < objects.rowCount(); ++i)
        ExecOrThrow(local, objects.value(i, 2).toString());
    const RecordSet searches = RecordSet::Open(
        local,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE '%USING fts5%' "
                       "AND sql LIKE ?"),
        {QStringLiteral("%content='") + table + QStringLiteral("'%")});
    for (int i = 0; i < searches.rowCount(); ++i) {
        const QString name = Dialect::Local().quoteIdentifier(searches.value(i, 0).toString());
        ExecOrThrow(local, QStringLiteral("INSERT INTO %1(%1) VALUES('rebuild')").arg(name));
    }
}

// The whole table in one transaction; with a mark, the table's mark is set in it too.
TransferOutcome replaceWhole(const TransferLinks& links, const QString& table, bool writeMark) {
    TableTransfer transfer(links, table);
    TransferOutcome outcome;
    InWriteTransaction(links.local, [&] {
        withIndexesRebuiltAfter(links.local, table, [&] {
            ExecOrThrow(links.local, QStringLiteral("DELETE FROM %1").arg(table));
            outcome = transfer.copyAll();
            if (writeMark) {
                if (links.beforeMark)
                    links.beforeMark(table);
                WriteDownMark(links.local, table, {outcome.highestMark, outcome.openFrom});
            }
        });
    });
    return outcome;
}

// Where the account book's server has written to: a standby that has replayed that far holds all it held.
QString BookWrittenPosition(const QSqlDatabase& book) {
    return RecordSet::Open(book, QStringLiteral("SELECT pg_current_wal_lsn()::TEXT")).value(0, 0).toString();
}

// The standby that serves a download when one is set, once it has replayed what the book's server
// had written when the download began: rows older than the local copy's would replace newer ones
// (a card's balance before this till's last bill, just uploaded). Null, and said, when it cannot
// be reached, is no standby or stays behind: the book's own server serves the download then. A
// standby that falls behind during the download only brings less: the marks never pass what it
// held, and the next download brings the rest.
std::unique_ptr<TemporaryServerConnection> downloadServer(TerminalContext& ctx, const QString& bookWritten) {
    if (ctx.Settings.DownloadServer.isEmpty())
        return {};
    auto standby =
        std::make_unique<TemporaryServerConnection>(ctx.dm.conServer(), ctx.Settings.DownloadServer);
    QString reason;
    try {
        if (!standby->open())
            throw Failure(standby->errorText());
        WatchServerAnswers(standby->db(), ctx.Settings.ServerAnswerTimeout());
        const QString written = bookWritten.isEmpty() ? BookWrittenPosition(ctx.dm.conServer()) : bookWritten;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (RecordSet::Open(
                    standby->db(),
                    QStringLiteral("SELECT COALESCE(pg_last_wal_replay_lsn() >= ?::pg_lsn, FALSE)"),
                    {written})
                    .value(0, 0)
                    .toBool())
                return standby;
            if (waited.elapsed() >= qint64(ctx.Settings.DownloadServerWait) * 1000)
                throw Failure(
                    QStringLiteral("it is no standby of the account book's server, or it is behind it"));
            QThread::msleep(100);
        }
    } catch (const Failure& e) {
        reason = e.message();
    }
    ShowBox(
        ctx, QStringLiteral("Hint"),
        QStringLiteral("The download server [%1] can not serve the download; the data comes from the server "
                       "of the account book. Reason: %2")
            .arg(ctx.Settings.DownloadServer, reason),
        MessageIcon::Information);
    return {};
}

} // namespace

const char* const DownloadStartText =
    "Download and upgrade the basic data from the server , Please wait..........";

const QList<DownloadStep>& DownloadSteps() {
    static const QList<DownloadStep> steps{
        {"Download and upgrade the warehouse data from the server , Please wait..........", "JBStore",
         "StoreNo"},
        {"Download and upgrade the shopping guide data from the server , Please wait..........", "JBEmployee",
         "EmployeeNo"},
        {"Download and upgrade the goods data from the server , Please wait..........", "JBGoodsType",
         "GoodsTypeNo"},
        {nullptr, "JBGoods", "GoodsNo"},
        {nullptr, "QTVoucher", "VoucherNo"},
        {"Download and upgrade the shop data from the server , Please wait..........", "QTShop", "ShopNo"},
        {nullptr, "QTShopTem", "ShopTemNo"},
        {nullptr, "QTCards", "CardNo"},
        {nullptr, "QTCashier", "CashierNo"},
        {nullptr, "JBGoodsBarCode", "BarCode"},
        {nullptr, "QTCashierRight", "CashierNo,RightID"},
        {nullptr, "QTCardDiscount", "IntegralNo"},
        {nullptr, "QTSysSet", "SysSetNo"},
    };
    return steps;
}

DownMark ReadDownMarks(const QSqlDatabase& local, const QString& table) {
    const RecordSet row = RecordSet::Open(
        local, QStringLiteral("SELECT DownLogNo, DownLogXid FROM DownLog WHERE DownTable = ?"), {table});
    if (row.isEmpty())
        return {};
    return {row.value(0, 0).toLongLong(), row.value(0, 1).toString()};
}

qint64 ReadDownMark(const QSqlDatabase& local, const QString& table) {
    return ReadDownMarks(local, table).number;
}

void WriteDownMark(const QSqlDatabase& local, const QString& table, const DownMark& mark) {
    ExecOrThrow(local, QStringLiteral("UPDATE DownLog SET DownLogNo = ?, DownLogXid = ? WHERE DownTable = ?"),
                {mark.number,
                 mark.openFrom.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : mark.openFrom, table});
}

TransferOutcome DownloadTable(const TransferLinks& links, const QString& table, const QString& key,
                              DownloadKind kind) {
    if (kind == DownloadKind::Entire)
        return replaceWhole(links, table, true);
    TableTransfer transfer(links, table, key);
    const DownMark mark = ReadDownMarks(links.local, table);
    TransferOutcome outcome;
    // The deletions, the inserts and the mark together: a failure leaves the table as it was.
    InWriteTransaction(links.local, [&] {
        outcome = transfer.copyChangedSince(mark);
        // After the rows: a key deleted and given out again keeps its newer row.
        const qint64 deletedUpTo = transfer.removeDeletedSince(mark);
        if (links.beforeMark)
            links.beforeMark(table);
        // Rows of older transactions need not come again, so the highest number may be one that
        // came before.
        WriteDownMark(links.local, table,
                      {std::max({mark.number, outcome.highestMark, deletedUpTo}), outcome.openFrom});
    });
    return outcome;
}

void ReplaceTable(const TransferLinks& links, const QString& table) {
    replaceWhole(links, table, false);
}

QStringList DownloadTables(const TransferLinks& links, DownloadKind kind,
                           const std::function<void(const QString&)>& showGroup,
                           const std::function<void(const QString&)>& report) {
    QStringList failed;
    for (const DownloadStep& step : DownloadSteps()) {
        const QString table = QLatin1String(step.table);
        if (step.groupText)
            showGroup(QLatin1String(step.groupText));
        try {
            if (step.key) {
                const qint64 leftOut = DownloadTable(links, table, QLatin1String(step.key), kind).withoutKey;
                if (leftOut > 0)
                    report(QStringLiteral(
                               "Downloading table %1 has left out %2 row(s) without %3 on the server!")
                               .arg(table)
                               .arg(leftOut)
                               .arg(QLatin1String(step.key)));
            } else {
                ReplaceTable(links, table);
            }
        } catch (const Failure& e) {
            failed.append(table);
            report(QStringLiteral("Downloading table ") + table + QStringLiteral(" has failed! Reason: ") +
                   e.message());
        }
    }
    return failed;
}

QStringList DownloadMasterData(TerminalContext& ctx, DownloadKind kind, const QString& bookWritten) {
    BusyScope busy(ctx.prompter, QLatin1String(DownloadStartText));
    const std::unique_ptr<TemporaryServerConnection> standby = downloadServer(ctx, bookWritten);
    QSqlDatabase book = ctx.dm.conServer();
    if (!standby && !book.isOpen()) {
        if (!book.open())
            throw Failure(book.lastError().text());
        WatchServerAnswers(book, ctx.Settings.ServerAnswerTimeout());
    }
    TransferLinks links{ctx.dm.conClient(), standby ? standby->db() : ctx.dm.conServer(), nullptr,
                        ctx.AfterDownloadRow, ctx.BeforeDownMark};
    if (ctx.prompter)
        links.progress = [&ctx](const QString& table, qint64 done, qint64 total) {
            ctx.prompter->busyProgress(ProgressLine(table, done, total));
        };
    // A large page cache while the rows stream in, the usual one afterwards.
    const qint64 cacheSize =
        RecordSet::Open(links.local, QStringLiteral("PRAGMA cache_size")).value(0, 0).toLongLong();
    ExecOrThrow(links.local, QStringLiteral("PRAGMA cache_size=-32768"));
    const QStringList failed = DownloadTables(
        links, kind,
        [&](const QString& text) {
            if (ctx.prompter)
                ctx.prompter->busyBegin(text);
        },
        [&](const QString& message) { ShowBox(ctx, QString(), message, MessageIcon::Error); });
    ExecOrThrow(links.local, QStringLiteral("PRAGMA cache_size=%1").arg(cacheSize));
    return failed;
}

void DownloadBesideScreen(TerminalContext& ctx, DownloadKind kind) {
    try {
        QString written;
        if (!ctx.Settings.DownloadServer.isEmpty()) {
            try {
                written = BookWrittenPosition(ctx.dm.conServer());
            } catch (const Failure&) { // the worker's own connection reads it then
            }
        }
        RunOnWorkerTerminal(
            ctx, [kind, written](TerminalContext& worker) { DownloadMasterData(worker, kind, written); },
            written.isEmpty() ? WorkerServer::Open : WorkerServer::WhenNeeded);
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
    } catch (const std::exception& e) {
        ShowError(ctx, QString::fromLocal8Bit(e.what()));
    }
}
