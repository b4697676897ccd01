#include "Download.h"

#include "ServerStream.h"
#include "config/Failure.h"
#include "data/Dialect.h"
#include "data/EngineHandles.h"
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
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Drops the table's indexes and triggers, runs work, and builds them again with every full-text
// index kept on the table's content: one build after a bulk load instead of one step per row.
template <typename Work>
void withIndexesRebuiltAfter(const QSqlDatabase& local, const QString& table, Work work) {
    // The definitions are read before anything is dropped, as they are the source for building it
    // all again. Indexes that SQLite makes for PRIMARY KEY and UNIQUE constraints have no sql text
    // and cannot be dropped, so they are passed over. The sort puts indexes (0) before triggers
    // (1).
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
    // If this throws, nothing below runs: the caller must hold a transaction, whose rollback
    // brings the dropped indexes and triggers back.
    work();
    // A unique index checks the loaded rows only here, so duplicates fail at this point, after
    // work has already written the mark.
    for (int i = 0; i < objects.rowCount(); ++i)
        ExecOrThrow(local, objects.value(i, 2).toString());
    // Search tables are recognised by their CREATE text. The closing quote in the pattern matters:
    // content='JBGoods' must not also match content='JBGoodsType'.
    const RecordSet searches = RecordSet::Open(
        local,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE '%USING fts5%' "
                       "AND sql LIKE ?"),
        {QStringLiteral("%content='") + table + QStringLiteral("'%")});
    for (int i = 0; i < searches.rowCount(); ++i) {
        const QString name = Dialect::Local().quoteIdentifier(searches.value(i, 0).toString());
        // FTS5 takes a command through the column named like the table; rebuild discards the index
        // and reads the content table again.
        ExecOrThrow(local, QStringLiteral("INSERT INTO %1(%1) VALUES('rebuild')").arg(name));
    }
}

// A table of a transfer: fetched by change number when it has a key and the download is
// incremental, replaced whole otherwise, with its mark when writeMark.
struct Step {
    QString table, key;
    bool writeMark = true;
};

// A step as it is sent: its transfer, or why it cannot be, and which statements it sent.
struct Plan {
    std::unique_ptr<TableTransfer> transfer;
    QString error;
    bool byChange = false, counted = false, deletions = false;
    DownMark mark;
    qint64 estimate = 0;
    int lastStatement = 0; // the number of its last statement in the message
};

// Reads one step's results from the stream into its table, rows and mark in one local
// transaction: a failure leaves the table as it was.
TransferOutcome receiveStep(const TransferLinks& links, const Step& step, Plan& plan, ServerStream& stream) {
    TransferOutcome outcome;
    if (!plan.byChange) {
        InWriteTransaction(links.local, [&] {
            withIndexesRebuiltAfter(links.local, step.table, [&] {
                ExecOrThrow(links.local, QStringLiteral("DELETE FROM %1").arg(step.table));
                stream.nextCopy();
                outcome = plan.transfer->receive(stream, false, plan.estimate);
                if (step.writeMark) {
                    if (links.beforeMark)
                        links.beforeMark(step.table);
                    WriteDownMark(links.local, step.table, {outcome.highestMark, outcome.openFrom});
                }
            });
        });
        return outcome;
    }
    InWriteTransaction(links.local, [&] {
        const qint64 total = plan.counted ? stream.nextValue().toLongLong() : 0;
        stream.nextCopy();
        outcome = plan.transfer->receive(stream, true, total);
        // After the rows: a key deleted and given out again keeps its newer row.
        qint64 deletedUpTo = 0;
        if (plan.deletions) {
            stream.nextCopy();
            deletedUpTo = plan.transfer->removeDeleted(stream);
        }
        if (links.beforeMark)
            links.beforeMark(step.table);
        // Rows of older transactions need not come again, so the highest number may be one that
        // came before.
        WriteDownMark(links.local, step.table,
                      {std::max({plan.mark.number, outcome.highestMark, deletedUpTo}), outcome.openFrom});
    });
    return outcome;
}

// The steps in one server transaction, so in one snapshot, and in two round trips: the facts of
// every table, then every table's statements in one message, each table's results read into it as
// they come. A table that fails is reported through failed and the steps after it go on, in the
// same message after a local failure, in a new transaction after a server's error; when the server
// cannot be reached, every step left fails with that reason.
void transferSteps(const TransferLinks& links, DownloadKind kind, const QList<Step>& steps,
                   const std::function<void(int)>& starting,
                   const std::function<void(int, const TransferOutcome&)>& done,
                   const std::function<void(int, const QString&)>& failed) {
    qsizetype next = 0;
    while (next < steps.size()) {
        const QList<Step> left = steps.mid(next);
        std::vector<Plan> plans(static_cast<size_t>(left.size()));
        std::unique_ptr<ServerStream> stream;
        try {
            pg_conn* const conn = PostgresHandle(links.server);
            if (!conn || !SqliteHandle(links.local))
                throw Failure(QStringLiteral("The download needs an open server and local connection"));
            QStringList tables;
            for (const Step& step : left)
                tables.append(step.table);
            const ServerFacts facts = BeginServerTransfer(conn, tables);
            QStringList statements;
            for (qsizetype i = 0; i < left.size(); ++i) {
                Plan& plan = plans[static_cast<size_t>(i)];
                try {
                    plan.transfer = std::make_unique<TableTransfer>(links, facts, left[i].table, left[i].key);
                    plan.byChange = kind == DownloadKind::Incremental && !left[i].key.isEmpty();
                    if (!plan.byChange) {
                        plan.estimate = facts.estimatedRows.value(left[i].table.toLower());
                        statements.append(plan.transfer->allRowsStatement());
                        plan.lastStatement = static_cast<int>(statements.size());
                        continue;
                    }
                    plan.mark = ReadDownMarks(links.local, left[i].table);
                    const QString rows = plan.transfer->changedRowsStatement(plan.mark);
                    const QString deletions = plan.transfer->deletionsStatement(plan.mark);
                    plan.counted = static_cast<bool>(links.progress);
                    if (plan.counted)
                        statements.append(plan.transfer->changedCountStatement(plan.mark));
                    statements.append(rows);
                    plan.deletions = !deletions.isEmpty();
                    if (plan.deletions)
                        statements.append(deletions);
                    plan.lastStatement = static_cast<int>(statements.size());
                } catch (const Failure& e) {
                    plan.transfer.reset();
                    plan.error = e.message();
                }
            }
            statements.append(QStringLiteral("COMMIT"));
            stream = std::make_unique<ServerStream>(conn, statements.join(QStringLiteral(";\n")));
        } catch (const Failure& e) {
            for (qsizetype i = next; i < steps.size(); ++i) {
                starting(static_cast<int>(i));
                failed(static_cast<int>(i), e.message());
            }
            return;
        }
        qsizetype stopped = -1;
        for (qsizetype i = 0; i < left.size() && stopped < 0; ++i) {
            const int at = static_cast<int>(next + i);
            Plan& plan = plans[static_cast<size_t>(i)];
            starting(at);
            if (!plan.transfer) {
                failed(at, plan.error);
                continue;
            }
            try {
                done(at, receiveStep(links, left[i], plan, *stream));
            } catch (const Failure& e) {
                failed(at, e.message());
                // A local failure leaves the message going on: the rest of the table's results
                // are dropped and the next table's read. After a server's error nothing more
                // comes; the tables left go on in a new transaction.
                try {
                    if (!stream->broken())
                        stream->skipTo(plan.lastStatement);
                } catch (const Failure&) {
                }
                if (stream->broken())
                    stopped = i;
            }
        }
        if (stopped < 0) {
            try {
                stream->nextCommand();
                stream->end();
            } catch (const Failure&) { // the end of a transaction that only read: nothing is lost
            }
            return;
        }
        next += stopped + 1;
    }
}

// One step on its own; its failure is thrown.
TransferOutcome transferOne(const TransferLinks& links, DownloadKind kind, const Step& step) {
    TransferOutcome outcome;
    QString error;
    transferSteps(
        links, kind, {step}, [](int) {}, [&](int, const TransferOutcome& o) { outcome = o; },
        [&](int, const QString& message) { error = message; });
    if (!error.isEmpty())
        throw Failure(error);
    return outcome;
}

// Where the account book's server has written to: a standby that has replayed that far holds all it held.
QString BookWrittenPosition(const QSqlDatabase& book) {
    return RecordSet::Open(book, QStringLiteral("SELECT pg_current_wal_lsn()::TEXT")).value(0, 0).toString();
}

const QString behindText =
    QStringLiteral("it is no standby of the account book's server, or it is behind it");

enum class Replay { Far, Behind, NoStandby };

// How far the server has replayed what the book's server had written at `written`. A server out of
// recovery (a primary, or a standby promoted since) replays nothing.
Replay replayedTo(const QSqlDatabase& standby, const QString& written) {
    const RecordSet row = RecordSet::Open(
        standby,
        QStringLiteral("SELECT pg_is_in_recovery(), COALESCE(pg_last_wal_replay_lsn() >= ?::pg_lsn, FALSE)"),
        {written});
    if (!row.value(0, 0).toBool())
        return Replay::NoStandby;
    return row.value(0, 1).toBool() ? Replay::Far : Replay::Behind;
}

// The standby that serves a download when some are set: the first of them, in their order, that
// has replayed what the book's server had written when the download began (rows older than the
// local copy's would replace newer ones: a card's balance before this till's last bill, just
// uploaded). A later one is only asked while those before it cannot serve. Null, and said, when
// none can be reached, is a standby or catches up within the wait: the book's own server serves
// the download then. A standby that falls behind during the download only brings less: the marks
// never pass what it held, and the next download brings the rest.
std::unique_ptr<TemporaryServerConnection> downloadServer(TerminalContext& ctx, const QString& bookWritten) {
    struct Standby {
        QString name;
        std::optional<QString> out; // why it cannot serve; none while it may
        std::unique_ptr<TemporaryServerConnection> connection;
    };
    std::vector<Standby> standbys;
    for (const QString& name : ServerAddress::Names(ctx.Settings.DownloadServer))
        standbys.push_back({name, {}, {}});
    if (standbys.empty())
        return {};
    auto waiting = [&] {
        return std::any_of(standbys.begin(), standbys.end(), [](const Standby& s) { return !s.out; });
    };
    QString written = bookWritten;
    try {
        if (written.isEmpty())
            written = BookWrittenPosition(ctx.dm.conServer());
    } catch (const Failure& e) {
        for (Standby& standby : standbys)
            standby.out = e.message();
    }
    QElapsedTimer waited;
    waited.start();
    while (waiting()) {
        for (Standby& standby : standbys) {
            if (standby.out)
                continue;
            try {
                if (!standby.connection) {
                    standby.connection =
                        std::make_unique<TemporaryServerConnection>(ctx.dm.conServer(), standby.name);
                    if (!standby.connection->open())
                        throw Failure(standby.connection->errorText());
                    WatchServerAnswers(standby.connection->db(), ctx.Settings.ServerAnswerTimeout());
                }
                switch (replayedTo(standby.connection->db(), written)) {
                case Replay::Far:
                    return std::move(standby.connection);
                case Replay::NoStandby: // it never catches up: no waiting for it
                    throw Failure(QStringLiteral("it is a primary, no standby"));
                case Replay::Behind:
                    break;
                }
            } catch (const Failure& e) {
                standby.out = e.message();
                standby.connection.reset();
            }
        }
        if (waited.elapsed() >= qint64(ctx.Settings.DownloadServerWait) * 1000) {
            for (Standby& standby : standbys)
                if (!standby.out)
                    standby.out = behindText;
        } else if (waiting()) {
            QThread::msleep(100);
        }
    }
    QStringList reasons;
    for (const Standby& standby : standbys)
        reasons << (standbys.size() == 1 ? *standby.out
                                         : QStringLiteral("[%1] %2").arg(standby.name, *standby.out));
    ShowBox(
        ctx, QStringLiteral("Hint"),
        QStringLiteral("The download server [%1] can not serve the download; the data comes from the server "
                       "of the account book. Reason: %2")
            .arg(ctx.Settings.DownloadServer, reasons.join(QStringLiteral("; "))),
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
    return transferOne(links, kind, {table, key, true});
}

void ReplaceTable(const TransferLinks& links, const QString& table) {
    transferOne(links, DownloadKind::Entire, {table, QString(), false});
}

QStringList DownloadTables(const TransferLinks& links, DownloadKind kind,
                           const std::function<void(const QString&)>& showGroup,
                           const std::function<void(const QString&)>& report) {
    QList<Step> steps;
    for (const DownloadStep& step : DownloadSteps())
        steps.append(
            {QLatin1String(step.table), step.key ? QLatin1String(step.key) : QString(), step.key != nullptr});
    QStringList failed;
    transferSteps(
        links, kind, steps,
        [&](int at) {
            if (const char* text = DownloadSteps()[at].groupText)
                showGroup(QLatin1String(text));
        },
        [&](int at, const TransferOutcome& outcome) {
            if (outcome.withoutKey > 0)
                report(QStringLiteral("Downloading table %1 has left out %2 row(s) without %3 on the server!")
                           .arg(steps[at].table)
                           .arg(outcome.withoutKey)
                           .arg(steps[at].key));
        },
        [&](int at, const QString& message) {
            failed.append(steps[at].table);
            report(QStringLiteral("Downloading table ") + steps[at].table +
                   QStringLiteral(" has failed! Reason: ") + message);
        });
    return failed;
}

QStringList DownloadMasterData(TerminalContext& ctx, DownloadKind kind, const QString& bookWritten,
                               const QSqlDatabase& screenBook) {
    BusyScope busy(ctx.prompter, QLatin1String(DownloadStartText));
    const std::unique_ptr<TemporaryServerConnection> standby = downloadServer(ctx, bookWritten);
    QSqlDatabase book = screenBook.isOpen() ? screenBook : ctx.dm.conServer();
    if (!standby && !book.isOpen()) {
        if (!book.open())
            throw Failure(book.lastError().text());
        WatchServerAnswers(book, ctx.Settings.ServerAnswerTimeout());
    }
    TransferLinks links{ctx.dm.conClient(), standby ? standby->db() : book, nullptr, ctx.AfterDownloadRow,
                        ctx.BeforeDownMark};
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
        // The download reads the book through libpq alone: while the screen's thread waits, the
        // worker's thread uses the screen's connection, one thread at a time, instead of opening
        // one of its own (as many round trips as the whole download).
        const QSqlDatabase screenBook = ctx.dm.conServer();
        const bool ownConnection =
            !screenBook.isOpen() || (!ctx.Settings.DownloadServer.isEmpty() && written.isEmpty());
        RunOnWorkerTerminal(
            ctx,
            [kind, written, screenBook](TerminalContext& worker) {
                DownloadMasterData(worker, kind, written, screenBook);
            },
            ownConnection ? WorkerServer::Open : WorkerServer::WhenNeeded);
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
    } catch (const std::exception& e) {
        ShowError(ctx, QString::fromLocal8Bit(e.what()));
    }
}
