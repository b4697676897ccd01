#pragma once

#include "app/Startup.h"
#include "data/RecordSet.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "support/Fixtures.h"
#include "terminal/Connections.h"

#include <QSqlQuery>
#include <QThread>
#include <thread>

// The demonstration terminal with cashier 001 logged in; linked-net on its own demonstration
// account book when asked. Both databases then hold the same cards.
struct CardFixture : TerminalFixture {
    QString book;
    explicit CardFixture(bool linked = false, const QString& cashierNo = "1111000001")
        : TerminalFixture(true) {
        InitShopInfo(*ctx);
        ctx->LoginCashier.CashierNo = cashierNo;
        ctx->LoginCashier.CashierName = cashierNo == "1111000001" ? "Solvad" : "Brenna";
        if (linked) {
            PgCluster::ClearAccountInfo();
            book = PgCluster::CreateBook("Cards", true, true);
            if (!ConnectServer(*ctx, PgCluster::ServerName(), PgCluster::Info().user,
                               PgCluster::Info().password))
                throw std::runtime_error("no server");
            ctx->Mode = WorkMode::LinkedNet;
        }
    }
    ~CardFixture() {
        if (!book.isEmpty()) {
            ctx.reset();
            PgCluster::DropDatabase(book);
        }
    }
    bool linked() const { return !book.isEmpty(); }
    QSqlDatabase db(Side side) const { return ctx->dm.connection(side); }
    // The sides that hold cards in this mode: the local copy, and the server when linked-net.
    QList<Side> sides() const {
        return linked() ? QList<Side>{Side::Server, Side::Local} : QList<Side>{Side::Local};
    }
    void everywhere(const QString& sql, std::initializer_list<QVariant> values = {}) const {
        for (Side side : sides())
            ExecOrThrow(db(side), sql, values);
    }
    QVariant cardValue(Side side, const QString& code, const QString& column) const {
        return RecordSet::Open(
                   db(side), QStringLiteral("SELECT %1 FROM QTCards WHERE CardsCode = ?").arg(column), {code})
            .value(0, 0);
    }
    // A second connection to the account book, as another terminal's.
    std::unique_ptr<TemporaryServerConnection> otherTerminal() const {
        const ServerConnInfo info = PgCluster::Info();
        auto other = std::make_unique<TemporaryServerConnection>(
            ServerLogin{info.serverName(), info.user, info.password, book, 10, 0});
        other->open();
        return other;
    }
    // Waits until `count` sessions of the account book wait for a lock.
    static bool waitForLockWaiters(const QSqlDatabase& watcher, const QString& book, int count) {
        for (int i = 0; i < 1000; ++i) {
            QSqlQuery waiting = ExecOrThrow(watcher,
                                            "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = ? AND "
                                            "wait_event_type = 'Lock'",
                                            {book});
            if (waiting.next() && waiting.value(0).toInt() == count)
                return true;
            QThread::msleep(10);
        }
        return false;
    }
};

// A statement run by the cluster's administrator (on the postgres database).
inline void AsServerAdmin(const QString& sql) {
    const ServerConnInfo info = PgCluster::Info();
    TemporaryServerConnection admin(
        ServerLogin{info.serverName(), info.user, info.password, "postgres", 10, 0});
    if (!admin.open())
        throw std::runtime_error("no administrator connection");
    ExecOrThrow(admin.db(), sql);
}

// Ends every session of an account book, as a lost network does to the terminal's connection.
inline void CutSessions(const QString& book) {
    AsServerAdmin(
        QString("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1'").arg(book));
}

// Runs work on its own thread as another terminal of the same folder and account book would: its
// own context and connections, cashier 001 logged in linked-net.
template <typename Work> std::thread AnotherTerminal(const CardFixture& t, Work work) {
    const QString home = t.dir.path(), dbPath = t.dbPath();
    return std::thread([home, dbPath, work] {
        ScriptedPrompter prompter;
        TerminalContext ctx;
        ctx.prompter = &prompter;
        ctx.SetHome(home);
        ctx.Settings.ServerPooled = PgCluster::Pooled();
        OpenLocalDatabase(ctx, dbPath);
        InitShopInfo(ctx);
        ctx.LoginCashier.CashierNo = "1111000001";
        ctx.LoginCashier.CashierName = "Solvad";
        ConnectServer(ctx, PgCluster::ServerName(), PgCluster::Info().user, PgCluster::Info().password);
        ctx.Mode = WorkMode::LinkedNet;
        work(ctx);
    });
}
