#include "../cards/CardFixture.h"
#include "sync/Download.h"

#include <atomic>

namespace {

// The streaming hot standby of the test cluster that the test script starts.
QString standbyServer() {
    return QStringLiteral("127.0.0.1:") + qEnvironmentVariable("TAVIX_TEST_PGSTANDBY_PORT");
}

TemporaryServerConnection* openStandby(std::unique_ptr<TemporaryServerConnection>& holder,
                                       const QString& database) {
    const ServerConnInfo info = PgCluster::Info();
    holder = std::make_unique<TemporaryServerConnection>(
        ServerLogin{standbyServer(), info.user, info.password, database, 10, 0, {}, false});
    if (!holder->open())
        throw std::runtime_error("the standby does not open: " + holder->errorText().toStdString());
    return holder.get();
}

// Waits until the standby has replayed what the primary has written so far.
bool standbyCaughtUp(const QSqlDatabase& primary) {
    const QString written =
        RecordSet::Open(primary, "SELECT pg_current_wal_lsn()::TEXT").value(0, 0).toString();
    std::unique_ptr<TemporaryServerConnection> standby;
    openStandby(standby, "postgres");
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
