// A till far from its book: a scan (of goods whose pricing needs differ), a bill's save (with the server time
// the payment takes first) and a linked-net start through a proxy that delays each direction by 0, 10 and 50
// ms, with the round trips and bytes the proxy counts, next to one bare round trip through the same proxy.
//   distance_bench [benchmark flags]   TAVIX_TEST_PG_* (a PostgreSQL cluster)
#include "AdminCommands.h"
#include "DelayProxy.h"
#include "TillLogins.h"
#include "app/BillPrefix.h"
#include "app/Startup.h"
#include "bill/Bill.h"
#include "bill/SaveBill.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "sale/Choosers.h"
#include "sale/Scan.h"
#include "shift/Shift.h"
#include "sync/Download.h"
#include "terminal/Connections.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "terminal/TillReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <string>

namespace {

const int delays[] = {0, 10, 50};
const QString tillPassword = QStringLiteral("distance till");

struct Bench {
    ServerConnInfo info;
    QString book, login;
    std::unique_ptr<DelayProxy> proxy;
    QTemporaryDir home, copy; // copy: the same terminal, for the starts
    TerminalContext ctx;
    SaleBill bill;
    PGconn* bare = nullptr;
    QString proxied() const { return QStringLiteral("127.0.0.1:%1").arg(proxy->port()); }
};
Bench* bench = nullptr;

struct NoChoice : GoodsChooser {
    int choose(const RecordSet&) override { return -1; }
};

// What the proxy counted while the measured work ran, summed over a benchmark's iterations.
struct Counted {
    qint64 trips = 0, toServer = 0, toTill = 0;
    qint64 tripsAt = 0, toServerAt = 0, toTillAt = 0;
    void from() {
        tripsAt = bench->proxy->roundTrips();
        toServerAt = bench->proxy->bytesToServer();
        toTillAt = bench->proxy->bytesToClient();
    }
    void to() {
        trips += bench->proxy->roundTrips() - tripsAt;
        toServer += bench->proxy->bytesToServer() - toServerAt;
        toTill += bench->proxy->bytesToClient() - toTillAt;
    }
    void report(benchmark::State& state) const {
        const double n = static_cast<double>(state.iterations());
        state.counters["round_trips"] = static_cast<double>(trips) / n;
        state.counters["bytes_to_server"] = static_cast<double>(toServer) / n;
        state.counters["bytes_to_till"] = static_cast<double>(toTill) / n;
    }
};

void begin(benchmark::State& state) {
    bench->proxy->setDelay(static_cast<int>(state.range(0)));
}

void BM_RoundTrip_Bare(benchmark::State& state) {
    begin(state);
    Counted counted;
    for (auto _ : state) {
        counted.from();
        PQclear(PQexec(bench->bare, "SELECT 1"));
        counted.to();
    }
    counted.report(state);
}

// The goods a scan is measured with: what its pricing needs differs.
struct ScanKind {
    const char* name;
    const char* barCode;
    bool card; // a member card on the bill
};
const ScanKind scanKinds[] = {
    {"plain", "6901234567892", false},              // water
    {"dated_promotion", "6901234567915", false},    // green tea, a running window
    {"quantity_promotion", "6901234567922", false}, // oat biscuits, what is left of the granted
    {"member_price", "6901234567946", true},        // olive oil with a member card on the bill
    {"pack", "6901234500124", false},               // a case of 12 cans
};

void scanOne(const ScanKind& kind = scanKinds[0]) {
    NoChoice chooser;
    int serialNo = 1;
    TerminalContext& ctx = bench->ctx;
    SaleBill& bill = bench->bill;
    ClearBillLines(bill);
    const QString card = kind.card ? QStringLiteral("80000001") : QString();
    bill.dtsMain.setValue(0, QStringLiteral("CardCode"), card);
    ctx.CurrentCard.CardCode = card;
    ctx.CurrentCard.SalesType = kind.card ? QStringLiteral("Consume at member price") : QString();
    ScanGoods(ctx, QLatin1String(kind.barCode), serialNo, bill, 100, 0, 1, chooser);
    if (bill.dtsDetail.isEmpty())
        std::fprintf(stderr, "The scan of %s added no line\n", kind.barCode);
}

void BM_Scan_Ours(benchmark::State& state, const ScanKind* kind) {
    begin(state);
    Counted counted;
    for (auto _ : state) {
        counted.from();
        scanOne(*kind);
        counted.to();
    }
    counted.report(state);
}

// As the payment dialog stores a bill: the server's time for it, then the save.
void BM_Save_Ours(benchmark::State& state) {
    TerminalContext& ctx = bench->ctx;
    SaleBill& bill = bench->bill;
    begin(state);
    Counted counted;
    for (auto _ : state) {
        state.PauseTiming();
        SetdtsMainValue(ctx, bill); // the number first: the lines take it
        scanOne();
        CalcBillTotals(ctx, bill);
        bill.dtsMain.setValue(0, QStringLiteral("CashAmount"),
                              bill.dtsMain.value(0, QStringLiteral("RealAmount")));
        counted.from();
        state.ResumeTiming();
        bill.dtsMain.setValue(0, QStringLiteral("OrderDate"), CurrentTime(ctx));
        if (!SavePosBill(ctx, bill.dtsMain, bill.dtsDetail, true))
            state.SkipWithError("save failed");
        counted.to();
    }
    counted.report(state);
}

// A linked-net start of a till whose data is up to date: connection, version, prefix, report, shop
// options, an incremental download beside the screen that finds nothing changed; the round trips
// of each step too.
void BM_Start_Ours(benchmark::State& state) {
    begin(state);
    Counted counted;
    const char* const steps[] = {"trips_connect", "trips_claim", "trips_report", "trips_options",
                                 "trips_download"};
    qint64 stepTrips[std::size(steps)] = {};
    for (auto _ : state) {
        counted.from();
        qint64 at = bench->proxy->roundTrips();
        auto stepDone = [&](int step) {
            const qint64 now = bench->proxy->roundTrips();
            stepTrips[step] += now - at;
            at = now;
        };
        TerminalContext till;
        till.SetHome(bench->copy.path());
        if (!OpenLocalDatabase(till, till.SysFilePath(QStringLiteral("Tavix.db"))) ||
            !ConnectServer(till, bench->proxied(), bench->login, tillPassword)) {
            state.SkipWithError("no connection");
            break;
        }
        till.Mode = WorkMode::LinkedNet;
        InitShopInfo(till);
        stepDone(0);
        ClaimBillPrefix(till, till.TerminalShop.ShopNo);
        stepDone(1);
        ReportTillToBook(till, TillEvent::Start);
        stepDone(2);
        InitShopSysSet(till);
        stepDone(3);
        DownloadBesideScreen(till, DownloadKind::Incremental); // as the start runs it
        stepDone(4);
        counted.to();
    }
    counted.report(state);
    for (size_t i = 0; i < std::size(steps); ++i)
        state.counters[steps[i]] =
            static_cast<double>(stepTrips[i]) / static_cast<double>(state.iterations());
}

bool prepare(Bench& b) {
    if (!qEnvironmentVariableIsSet("TAVIX_TEST_PG_PORT"))
        return false;
    b.info = ServerConnInfo{
        qEnvironmentVariable("TAVIX_TEST_PG_HOST", "127.0.0.1"), qEnvironmentVariable("TAVIX_TEST_PG_USER"),
        qEnvironmentVariable("TAVIX_TEST_PG_PASSWORD"), qEnvironmentVariableIntValue("TAVIX_TEST_PG_PORT")};
    b.book = QStringLiteral("bench_distance_%1").arg(QCoreApplication::applicationPid());
    b.login = QStringLiteral("distance_till_%1").arg(QCoreApplication::applicationPid());
    {
        TemporaryServerConnection msdb(
            ServerLogin{b.info.serverName(), b.info.user, b.info.password, "msdb", 10, 0});
        if (msdb.open())
            ExecOrThrow(msdb.db(), "DELETE FROM AccountInfo");
    }
    if (InitServer({b.info, b.book, true, true}) != 0 ||
        AddTillLogin(b.info, b.book, QStringLiteral("S001"), b.login, tillPassword, true) != 0 ||
        InitLocal({b.home.path(), true, false, {}}) != 0)
        return false;
    b.proxy = std::make_unique<DelayProxy>(b.info.host.toStdString(), b.info.port, 0);
    TerminalContext& ctx = b.ctx;
    ctx.SetHome(b.home.path());
    if (!OpenLocalDatabase(ctx, ctx.SysFilePath(QStringLiteral("Tavix.db"))) ||
        !ConnectServer(ctx, b.proxied(), b.login, tillPassword))
        return false;
    ctx.Mode = WorkMode::LinkedNet;
    InitShopInfo(ctx);
    ClaimBillPrefix(ctx, ctx.TerminalShop.ShopNo);
    InitShopSysSet(ctx);
    DownloadMasterData(ctx, DownloadKind::Incremental);
    ctx.LoginCashier = {QStringLiteral("1111000001"), QStringLiteral("001"), QStringLiteral("Bench")};
    if (!TakeOverShift(ctx, 0))
        return false;
    OpenSaleBill(ctx, b.bill);
    if (!SetdtsMainValue(ctx, b.bill)) // a header for the card of the scans
        return false;
    QDir().mkpath(b.copy.filePath(QStringLiteral("SysFile")));
    for (const QString& file : QDir(ctx.SysFilePath(QString())).entryList(QDir::Files))
        QFile::copy(ctx.SysFilePath(file), b.copy.filePath(QStringLiteral("SysFile/") + file));
    const QString conninfo = QStringLiteral("host=127.0.0.1 port=%1 user=%2 password='%3' dbname=%4")
                                 .arg(b.proxy->port())
                                 .arg(b.login, tillPassword, b.book);
    b.bare = PQconnectdb(conninfo.toUtf8().constData());
    return PQstatus(b.bare) == CONNECTION_OK;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Bench b;
    bench = &b;
    if (!prepare(b)) {
        std::fprintf(stderr, "No PostgreSQL cluster or no book to work on: nothing measured\n");
        return 1;
    }
    for (const int delay : delays) {
        const int few = delay == 0 ? 200 : 20;
        benchmark::RegisterBenchmark("BM_RoundTrip_Bare", BM_RoundTrip_Bare)
            ->Arg(delay)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(few);
        for (const ScanKind& kind : scanKinds)
            benchmark::RegisterBenchmark((std::string("BM_Scan_Ours_") + kind.name).c_str(), BM_Scan_Ours,
                                         &kind)
                ->Arg(delay)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(few);
        benchmark::RegisterBenchmark("BM_Save_Ours", BM_Save_Ours)
            ->Arg(delay)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(few);
        benchmark::RegisterBenchmark("BM_Start_Ours", BM_Start_Ours)
            ->Arg(delay)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(delay == 0 ? 20 : 3);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PQfinish(b.bare);
    b.ctx.dm.conServer().close();
    return 0;
}
