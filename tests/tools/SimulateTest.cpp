#include "SimulationFigures.h"
#include "data/RecordSet.h"
#include "data/ServerAddress.h"
#include "support/Fixtures.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>

namespace {

QStringList shortRun(const ServerConnInfo& server, const QString& book, const QStringList& more) {
    QStringList args{"simulate",  "--pg", conninfoOf(server), "--book", book,           "--tills", "4",
                     "--seconds", "9",    "--start-within",   "1",      "--bill-every", "0.25",    "--goods",
                     "60"};
    if (PgCluster::Pooled())
        args << "--pooled";
    return args + more;
}

// A primary with a synchronous standby of this test's own, which the run ends and promotes.
class OwnFailoverPair {
  public:
    OwnFailoverPair() {
        started = script("start-failover-pair", dir.path());
        QFile env(dir.filePath("env"));
        if (!started || !env.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : env.readAll().split('\n')) {
            const QByteArray pair = line.mid(line.indexOf(' ') + 1);
            values[QString::fromUtf8(pair.left(pair.indexOf('=')))] =
                QString::fromUtf8(pair.mid(pair.indexOf('=') + 1));
        }
    }
    ~OwnFailoverPair() { script("stop", dir.path()); }
    bool isUp() const { return started; }
    ServerConnInfo server(const char* part) const {
        ServerConnInfo info;
        info.host = "127.0.0.1";
        info.port = values.value(QStringLiteral("TAVIX_TEST_FAILOVER_%1_PORT").arg(part)).toInt();
        info.user = "sa";
        info.password = values.value("TAVIX_TEST_FAILOVER_PASSWORD");
        return info;
    }
    // The command that ends the primary as a power cut would and promotes the standby a second later.
    QString failoverCommand() const {
        const QString script = QStringLiteral("bash '" TAVIX_SOURCE_DIR "/scripts/pg-throwaway.sh' ");
        return script + "crash '" + dir.filePath("primary") + "' && sleep 1 && " + script + "promote '" +
               dir.filePath("standby") + "'";
    }

  private:
    static bool script(const char* action, const QString& folder) {
        return QProcess::execute("bash", {TAVIX_SOURCE_DIR "/scripts/pg-throwaway.sh", action, folder}) == 0;
    }
    QTemporaryDir dir;
    bool started = false;
    QMap<QString, QString> values;
};

} // namespace

// Options that do not go together are refused before anything is made in the book.
TEST(Simulate, RefusesOptionsThatDoNotGoTogether) {
    const QStringList base{"simulate", "--pg", "host=127.0.0.1 port=1 user=x password=y", "--book", "B"};
    const QList<QStringList> wrong{
        {"--stall", "5", "--stall-card", "everyone"},
        {"--stall-card", "own"},
        {"--failover-at", "5"},
        {"--failover-command", "true"},
        {"--seconds", "20", "--failover-at", "20", "--failover-command", "true"},
    };
    for (const QStringList& options : wrong) {
        const AdminRun run = admin(base + options);
        EXPECT_EQ(run.code, 2) << options.join(' ').toStdString() << ": " << run.out.toStdString();
    }
    const AdminRun twoHosts =
        admin({"simulate", "--pg", "host=127.0.0.1,127.0.0.1 port=1,2 user=x password=y", "--book", "B",
               "--count-round-trips"});
    EXPECT_EQ(twoHosts.code, 2) << twoHosts.out.toStdString();
}

// The bills are real ones: 3-8 different goods, promotions, pack bar codes and returns among them,
// each with a token of its own; the round trips of each step are counted at the tills' proxies.
TEST(Simulate, RingsRealBillsAndCountsTheirRoundTrips) {
    REQUIRE_PG();
    const QString book = PgCluster::CreateBook("SimBills", true, true);
    const AdminRun run = admin(shortRun(PgCluster::Info(), book, {"--count-round-trips"}));
    ASSERT_EQ(run.code, 0) << run.out.toStdString();
    std::map<QString, QString> figures = figuresOf(run);
    expectSound(figures);
    EXPECT_EQ(figures["saves_failed"], "0");
    for (const char* key : {"return_bills", "promotion_lines", "pack_lines"})
        EXPECT_GT(figures[key].toInt(), 0) << key;
    // Every step costs the book at least one round trip; a start costs several.
    for (const char* key : {"round_trips_per_scan", "round_trips_per_save"})
        EXPECT_GE(figures[key].toDouble(), 1) << key;
    EXPECT_GT(figures["round_trips_per_bill"].toDouble(), 3 * figures["round_trips_per_scan"].toDouble() +
                                                              figures["round_trips_per_save"].toDouble() -
                                                              0.5);
    EXPECT_GT(figures["round_trips_per_start"].toDouble(), figures["round_trips_per_save"].toDouble());

    const ServerConnInfo info = PgCluster::Info();
    TemporaryServerConnection db(ServerLogin{info.serverName(), info.user, info.password, book, 10, 0});
    ASSERT_TRUE(db.open());
    // As the book holds them: one token a bill, 3-8 lines of different goods, returned lines (some
    // bills all of them), promotion lines and pack lines of six.
    const RecordSet bills = RecordSet::Open(
        db.db(),
        "SELECT COUNT(*), COUNT(DISTINCT o.Memo), MIN(d.lines), MAX(d.lines), MIN(d.goods - d.lines), "
        "SUM(d.returned), SUM(d.promotions), SUM(d.packs) FROM QTSaleOrder o JOIN (SELECT OrderNo, "
        "COUNT(*) lines, COUNT(DISTINCT GoodsNo) goods, COUNT(*) FILTER (WHERE Quantity < 0) returned, "
        "COUNT(*) FILTER (WHERE PriceFlag = 1) promotions, COUNT(*) FILTER (WHERE abs(Quantity) = 6) "
        "packs FROM QTSaleOrderDetail GROUP BY OrderNo) d ON d.OrderNo = o.OrderNo WHERE o.Memo LIKE "
        "'SIM-%'");
    EXPECT_EQ(bills.value(0, 0).toString(), figures["bills"]);
    EXPECT_EQ(bills.value(0, 1).toString(), figures["bills"]);
    EXPECT_GE(bills.value(0, 2).toInt(), 3);
    EXPECT_LE(bills.value(0, 3).toInt(), 8);
    EXPECT_EQ(bills.value(0, 4).toInt(), 0);
    EXPECT_GT(bills.value(0, 5).toInt(), 0);
    EXPECT_GT(bills.value(0, 6).toInt(), 0);
    EXPECT_GT(bills.value(0, 7).toInt(), 0);
    db.db().close();
    PgCluster::DropDatabase(book);
}

// A head office session holds cards the bills use, the shared one or the tills' own: the bills on a
// held card are refused after the book's lock limit (and paid in cash), no other bill waits for
// them.
TEST(Simulate, HeldCardsRefuseTheirBillsAndDelayNoOther) {
    REQUIRE_PG();
    for (const char* held : {"own", "shared"}) {
        SCOPED_TRACE(held);
        const QString book = PgCluster::CreateBook("SimHeld", true, true);
        // Shared: the card is used by 1 % of the bills, so the stall takes most of a longer day.
        const QStringList stall = QString(held) == "own"
                                      ? QStringList{"--stall", "4", "--stall-card", held, "--seconds", "12"}
                                      : QStringList{"--stall",   "12", "--stall-card", held, "--tills", "8",
                                                    "--seconds", "18", "--bill-every", "0.2"};
        const AdminRun run = admin(shortRun(PgCluster::Info(), book, stall));
        ASSERT_EQ(run.code, 0) << run.out.toStdString();
        std::map<QString, QString> figures = figuresOf(run);
        EXPECT_EQ(figures["lost"], "0");
        EXPECT_EQ(figures["doubled"], "0");
        EXPECT_EQ(figures["cards_exact"], "1");
        EXPECT_EQ(figures["problems"], "0");
        const int refused = figures["stall_held_refused"].toInt();
        EXPECT_GT(refused, 0) << run.out.toStdString();
        EXPECT_LE(refused, figures["stall_held_saves"].toInt());
        EXPECT_EQ(figures["saves_failed"].toInt(), refused);
        EXPECT_EQ(figures["notices"].toInt(), refused);
        // Refused once the lock limit passed; the other bills' saves never waited that long.
        EXPECT_GE(figures["stall_refusal_p50_ms"].toDouble(), 2900);
        EXPECT_LT(figures["stall_free_save_p99_ms"].toDouble(), figures["stall_refusal_p50_ms"].toDouble());
        PgCluster::DropDatabase(book);
    }
}

// The primary ends mid-day and its synchronous standby is promoted: the tills go off-net as the sale
// screen does, reconnect to the new primary and upload what they kept; every bill reported stored is
// there once, by number and by token.
TEST(Simulate, AFailoverLosesNoBillReportedStored) {
    REQUIRE_PG();
    OwnFailoverPair pair;
    if (!pair.isUp()) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << "the failover pair did not start";
        GTEST_SKIP() << "no failover pair";
    }
    const ServerConnInfo primary = pair.server("PRIMARY"), standby = pair.server("STANDBY");
    const AdminRun init =
        admin({"init-server", "--pg", conninfoOf(primary), "--book", "SimFail", "--pos", "--demo"});
    ASSERT_EQ(init.code, 0) << init.out.toStdString();
    const QString bothHosts = QStringLiteral("host=127.0.0.1,127.0.0.1 port=%1,%2 user=sa password='%3'")
                                  .arg(primary.port)
                                  .arg(standby.port)
                                  .arg(primary.password);
    const AdminRun run = admin({"simulate", "--pg", bothHosts, "--book", "SimFail", "--tills", "4",
                                "--seconds", "9", "--start-within", "1", "--bill-every", "0.25", "--goods",
                                "60", "--failover-at", "3", "--failover-command", pair.failoverCommand()});
    ASSERT_EQ(run.code, 0) << run.out.toStdString();
    std::map<QString, QString> figures = figuresOf(run);
    expectSound(figures);
    EXPECT_EQ(figures["failover_exit"], "0");
    EXPECT_EQ(figures["tills_lost"], "4");
    EXPECT_EQ(figures["tills_back"], "4");
    EXPECT_GT(figures["kept_while_lost"].toInt(), 0);

    TemporaryServerConnection db(
        ServerLogin{standby.serverName(), standby.user, standby.password, "SimFail", 10, 0});
    ASSERT_TRUE(db.open());
    EXPECT_FALSE(RecordSet::Open(db.db(), "SELECT pg_is_in_recovery()").value(0, 0).toBool());
    const RecordSet bills =
        RecordSet::Open(db.db(), "SELECT COUNT(*), COUNT(DISTINCT OrderNo), COUNT(DISTINCT Memo) FROM "
                                 "QTSaleOrder WHERE Memo LIKE 'SIM-%'");
    EXPECT_EQ(bills.value(0, 0).toString(), figures["bills"]);
    EXPECT_EQ(bills.value(0, 1).toString(), figures["bills"]);
    EXPECT_EQ(bills.value(0, 2).toString(), figures["bills"]);
}
