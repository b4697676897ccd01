#include "../cards/CardFixture.h"
#include "support/FailoverPair.h"
#include "sync/Download.h"

#include <atomic>

namespace {

// The streaming hot standby of the test cluster that the test script starts.
QString standbyServer() {
    return QStringLiteral("127.0.0.1:") + qEnvironmentVariable("TAVIX_TEST_PGSTANDBY_PORT");
}

TemporaryServerConnection* openStandby(std::unique_ptr<TemporaryServerConnection>& holder,
                                       const QString& database, const QString& server = standbyServer(),
                                       const ServerConnInfo& info = PgCluster::Info()) {
    holder = std::make_unique<TemporaryServerConnection>(
        ServerLogin{server, info.user, info.password, database, 10, 0, {}, false});
    if (!holder->open())
        throw std::runtime_error("the standby does not open: " + holder->errorText().toStdString());
    return holder.get();
}

// Waits until the standby has replayed what the primary has written so far.
bool standbyCaughtUp(const QSqlDatabase& primary, const QString& server = standbyServer(),
                     const ServerConnInfo& info = PgCluster::Info()) {
    const QString written =
        RecordSet::Open(primary, "SELECT pg_current_wal_lsn()::TEXT").value(0, 0).toString();
    std::unique_ptr<TemporaryServerConnection> standby;
    openStandby(standby, "postgres", server, info);
    for (int i = 0; i < 500; ++i) {
        if (RecordSet::Open(standby->db(), "SELECT pg_last_wal_replay_lsn() >= ?::pg_lsn", {written})
                .value(0, 0)
                .toBool())
            return true;
        QThread::msleep(20);
    }
    return false;
}

QString goodsName(const QSqlDatabase& db, const QString& goodsNo) {
    return RecordSet::Open(db, "SELECT GoodsName FROM JBGoods WHERE GoodsNo = ?", {goodsNo})
        .value(0, 0)
        .toString();
}

} // namespace

#define REQUIRE_STANDBY()                                                                                    \
    do {                                                                                                     \
        if (!qEnvironmentVariableIsSet("TAVIX_TEST_PGSTANDBY_PORT")) {                                       \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                FAIL() << "The standby of the test cluster is not running (TAVIX_TEST_PGSTANDBY_PORT)";      \
            GTEST_SKIP() << "no standby of the test cluster";                                                \
        }                                                                                                    \
    } while (0)

TEST(StandbyDownload, TheStandbyServesTheDownloadsAndALaggingOneLosesNothing) {
    REQUIRE_PG();
    REQUIRE_STANDBY();
    {
        std::unique_ptr<TemporaryServerConnection> replaying; // whatever an earlier run left paused
        ExecOrThrow(openStandby(replaying, "postgres")->db(), "SELECT pg_wal_replay_resume()");
    }
    CardFixture t(true);
    const QSqlDatabase primary = t.ctx->dm.conServer();
    const QSqlDatabase local = t.ctx->dm.conClient();
    t.ctx->Settings.DownloadServer = standbyServer();
    ExecOrThrow(primary, "UPDATE JBGoods SET GoodsName = 'Read from the standby' WHERE GoodsNo = 'G0001'");
    ASSERT_TRUE(standbyCaughtUp(primary));

    // The same copy as from the primary; the sale's connection stays on the primary.
    EXPECT_TRUE(DownloadMasterData(*t.ctx, DownloadKind::Entire).isEmpty())
        << t.prompter.texts().join('\n').toStdString();
    EXPECT_EQ(goodsName(local, "G0001"), "Read from the standby");
    for (const char* table : {"JBGoods", "QTCards", "QTVoucher", "QTCashier", "JBGoodsBarCode"})
        EXPECT_EQ(
            RecordSet::Open(local, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).value(0, 0).toInt(),
            RecordSet::Open(primary, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table))
                .value(0, 0)
                .toInt())
            << table;
    EXPECT_FALSE(RecordSet::Open(primary, "SELECT pg_is_in_recovery()").value(0, 0).toBool());
    EXPECT_TRUE(t.prompter.texts().isEmpty()) << t.prompter.texts().join('\n').toStdString();

    // A standby whose replay is paused lags behind this till's own last change (a card's balance
    // after its bill): it does not serve the download, which the book's server then serves.
    std::unique_ptr<TemporaryServerConnection> standby;
    openStandby(standby, t.book);
    ExecOrThrow(primary, "UPDATE QTCards SET Amount = 90 WHERE CardsCode = '80000002'"); // the standby has it
    ASSERT_TRUE(standbyCaughtUp(primary));
    ExecOrThrow(standby->db(), "SELECT pg_wal_replay_pause()");
    ExecOrThrow(primary, "UPDATE JBGoods SET GoodsName = 'Changed while it lagged' WHERE GoodsNo = 'G0002'");
    ExecOrThrow(primary, "UPDATE QTCards SET Amount = 80 WHERE CardsCode = '80000002'");
    ExecOrThrow(local, "UPDATE QTCards SET Amount = 80 WHERE CardsCode = '80000002'");
    t.ctx->Settings.DownloadServerWait = 1;
    t.prompter.shown.clear();
    EXPECT_TRUE(DownloadMasterData(*t.ctx, DownloadKind::Incremental).isEmpty());
    ASSERT_FALSE(t.prompter.texts().isEmpty());
    EXPECT_TRUE(t.prompter.texts().first().contains("is behind it"))
        << t.prompter.texts().first().toStdString();
    EXPECT_EQ(goodsName(local, "G0002"), "Changed while it lagged");
    EXPECT_EQ(RecordSet::Open(local, "SELECT Amount FROM QTCards WHERE CardsCode = '80000002'")
                  .value(0, 0)
                  .toDouble(),
              80);

    // Caught up again, it serves the next download, which brings what changed since.
    ExecOrThrow(standby->db(), "SELECT pg_wal_replay_resume()");
    ExecOrThrow(primary,
                "UPDATE QTCards SET HolderNAme = 'Renamed while it lagged' WHERE CardsCode = '80000001'");
    ASSERT_TRUE(standbyCaughtUp(primary));
    t.prompter.shown.clear();
    EXPECT_TRUE(DownloadMasterData(*t.ctx, DownloadKind::Incremental).isEmpty());
    EXPECT_TRUE(t.prompter.texts().isEmpty()) << t.prompter.texts().join('\n').toStdString();
    EXPECT_EQ(RecordSet::Open(local, "SELECT HolderNAme FROM QTCards WHERE CardsCode = '80000001'")
                  .value(0, 0)
                  .toString(),
              "Renamed while it lagged");

    // A download server that cannot be reached leaves the download to the primary.
    t.ctx->Settings.DownloadServer = "127.0.0.1:1";
    ExecOrThrow(primary, "UPDATE JBGoods SET GoodsName = 'Read from the primary' WHERE GoodsNo = 'G0003'");
    t.prompter.shown.clear();
    EXPECT_TRUE(DownloadMasterData(*t.ctx, DownloadKind::Incremental).isEmpty());
    EXPECT_EQ(goodsName(local, "G0003"), "Read from the primary");
    ASSERT_FALSE(t.prompter.texts().isEmpty());
    EXPECT_TRUE(t.prompter.texts().first().startsWith(
        "The download server [127.0.0.1:1] can not serve the download"));
    standby.reset();
}

// Beside the sale screen a download that the standby serves opens no connection of its own to the
// book's server: where that server had written to is read on the screen's connection.
TEST(StandbyDownload, BesideTheScreenItOpensNoConnectionToTheBooksServer) {
    REQUIRE_PG();
    REQUIRE_STANDBY();
    {
        std::unique_ptr<TemporaryServerConnection> replaying;
        ExecOrThrow(openStandby(replaying, "postgres")->db(), "SELECT pg_wal_replay_resume()");
    }
    CardFixture t(true);
    const QSqlDatabase primary = t.ctx->dm.conServer();
    t.ctx->Settings.DownloadServer = standbyServer();
    ExecOrThrow(primary, "UPDATE JBGoods SET GoodsName = 'Beside the screen' WHERE GoodsNo = 'G0001'");
    ASSERT_TRUE(standbyCaughtUp(primary));
    const QString connections = "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = ?";
    const int before = RecordSet::Open(primary, connections, {t.book}).value(0, 0).toInt();
    std::atomic<int> during{-1};
    const QString book = t.book;
    t.ctx->AfterDownloadRow = [&](const QString&, qint64) { // on the worker's thread
        if (during >= 0)
            return;
        const ServerConnInfo info = PgCluster::Info();
        TemporaryServerConnection probe(
            ServerLogin{info.serverName(), info.user, info.password, "postgres", 10, 0});
        if (probe.open())
            during = RecordSet::Open(probe.db(), connections, {book}).value(0, 0).toInt();
    };
    DownloadBesideScreen(*t.ctx, DownloadKind::Entire);
    EXPECT_TRUE(t.prompter.texts().isEmpty()) << t.prompter.texts().join('\n').toStdString();
    EXPECT_EQ(during.load(), before); // the screen's own connection, no other
    EXPECT_EQ(goodsName(t.ctx->dm.conClient(), "G0001"), "Beside the screen");
}

// DownloadServer may list several standbys: the first that answers and has replayed what the
// book's server had written serves the download, past a server that is gone and a standby that
// lags or a primary named before it; when none can, each is said with its reason and the book's
// server serves.
TEST(StandbyDownload, TheFirstListedStandbyThatHasCaughtUpServes) {
    REQUIRE_FAILOVER_PAIR();
    const FailoverPair pair = FailoverPair::Script();
    const ServerConnInfo primary = pair.Primary();
    const OwnStandby lagging(pair);
    PgCluster::ClearAccountInfo(primary);
    const QString book = PgCluster::CreateBook("Standbys", true, true, primary);
    {
        TerminalFixture t(true);
        InitShopInfo(*t.ctx);
        ASSERT_TRUE(ConnectServer(*t.ctx, pair.PrimaryName(), primary.user, primary.password));
        t.ctx->Mode = WorkMode::LinkedNet;
        const QSqlDatabase server = t.ctx->dm.conServer();
        const QSqlDatabase local = t.ctx->dm.conClient();
        auto download = [&](const QString& servers) {
            t.ctx->Settings.DownloadServer = servers;
            t.prompter.shown.clear();
            EXPECT_TRUE(DownloadMasterData(*t.ctx, DownloadKind::Incremental).isEmpty())
                << servers.toStdString();
        };

        const QString dead = "127.0.0.1:1";
        ExecOrThrow(server, "UPDATE JBGoods SET GoodsName = 'Past a dead server' WHERE GoodsNo = 'G0001'");
        ASSERT_TRUE(standbyCaughtUp(server, lagging.Name(), primary));
        // No hint: a standby served, and only the second answers.
        download(dead + "," + lagging.Name());
        EXPECT_TRUE(t.prompter.texts().isEmpty()) << t.prompter.texts().join('\n').toStdString();
        EXPECT_EQ(goodsName(local, "G0001"), "Past a dead server");

        // The first standby stops replaying: the next one serves what changed since (which the first
        // never saw, and without a hint the book's server did not serve).
        std::unique_ptr<TemporaryServerConnection> paused;
        ExecOrThrow(openStandby(paused, "postgres", lagging.Name(), primary)->db(),
                    "SELECT pg_wal_replay_pause()");
        ExecOrThrow(server,
                    "UPDATE JBGoods SET GoodsName = 'Past a lagging standby' WHERE GoodsNo = 'G0002'");
        ASSERT_TRUE(standbyCaughtUp(server, pair.StandbyName(), primary));
        download(lagging.Name() + "," + pair.StandbyName());
        EXPECT_TRUE(t.prompter.texts().isEmpty()) << t.prompter.texts().join('\n').toStdString();
        EXPECT_EQ(goodsName(local, "G0002"), "Past a lagging standby");

        // A primary listed (a standby promoted since) is passed over at once.
        ExecOrThrow(server, "UPDATE JBGoods SET GoodsName = 'Past a primary' WHERE GoodsNo = 'G0004'");
        ASSERT_TRUE(standbyCaughtUp(server, pair.StandbyName(), primary));
        download(pair.PrimaryName() + "," + pair.StandbyName());
        EXPECT_TRUE(t.prompter.texts().isEmpty()) << t.prompter.texts().join('\n').toStdString();
        EXPECT_EQ(goodsName(local, "G0004"), "Past a primary");

        // None can serve: each is said, and the book's server serves.
        t.ctx->Settings.DownloadServerWait = 1;
        ExecOrThrow(server, "UPDATE JBGoods SET GoodsName = 'From the book' WHERE GoodsNo = 'G0003'");
        const QString neither = dead + "," + pair.PrimaryName() + "," + lagging.Name();
        download(neither);
        EXPECT_EQ(goodsName(local, "G0003"), "From the book");
        ASSERT_EQ(t.prompter.texts().size(), 1) << t.prompter.texts().join('\n').toStdString();
        const QString hint = t.prompter.texts().first();
        EXPECT_TRUE(hint.startsWith("The download server [" + neither +
                                    "] can not serve the download; the data "
                                    "comes from the server of the account book. Reason: [" +
                                    dead + "] "))
            << hint.toStdString();
        EXPECT_TRUE(hint.endsWith("; [" + pair.PrimaryName() + "] it is a primary, no standby; [" +
                                  lagging.Name() +
                                  "] it is no standby of the account book's server, or it is behind it"))
            << hint.toStdString();
        ExecOrThrow(paused->db(), "SELECT pg_wal_replay_resume()");
    }
    PgCluster::DropDatabase(book, primary);
}
