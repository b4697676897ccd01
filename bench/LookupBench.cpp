// Goods lookup next to the bare engines doing the same query, on a generated catalogue.
//   lookup_bench [benchmark flags]       TAVIX_BENCH_DIR (catalogue folder), TAVIX_BENCH_GOODS (size),
//                                        TAVIX_TEST_PG_* (a PostgreSQL cluster; without it the server
//                                        benchmarks are left out)
#include "Catalogue.h"
#include "RatioReporter.h"
#include "app/Startup.h"
#include "data/Schema.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "bill/Bill.h"
#include "sale/Choosers.h"
#include "sale/GoodsLookup.h"
#include "sale/Scan.h"
#include "terminal/Connections.h"
#include "terminal/TerminalContext.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <libpq-fe.h>
#include <map>
#include <sqlite3.h>

namespace {

// Search texts drawn once in main and shared by the _Bare and _Ours side of a pair, so both look
// up the same goods in the same order. The short fragments have one or two characters, and their
// bare side is a LIKE scan.
struct Keys {
    std::vector<QString> exact, affiliated, fragment, shortFragment;
};

// The benchmark functions receive nothing but their State, so they reach their data through these
// globals. main fills them before the run starts; pq stays null when there is no cluster.
Keys keys;
TerminalContext* ctx = nullptr;
sqlite3* bare = nullptr;
PGconn* pq = nullptr;

// A printf format whose single %s takes the bar code expression, since a pack search shows the
// pack's own code (b.BarCode) and the others the goods' code. Any further percent sign here would
// break the snprintf in sql().
const char* const goodsColumns =
    "g.GoodsNo, %s AS BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea, g.ProduceName, g.Model, g.BaseUnit, "
    "g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag, g.DiscountFlag";

// Builds head + columns + tail. The head ends with a comma after the label column, and the tail
// starts with one for the quantity factor before FROM. snprintf cuts what goes beyond 511
// characters, so keep that in mind when adding columns.
std::string sql(const char* head, const char* barCode, const char* tail) {
    char columns[512];
    std::snprintf(columns, sizeof columns, goodsColumns, barCode);
    return std::string(head) + columns + tail;
}

// Steps a bare statement through its rows, reading every column as the program would.
int runBare(sqlite3_stmt* stmt, const QByteArray& text) {
    // SQLITE_STATIC makes no copy, so text must live until the stepping is done. The caller's
    // temporary does, and the next call binds a new value before it steps again.
    sqlite3_bind_text(stmt, 1, text.constData(), static_cast<int>(text.size()), SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
        ++rows;
    }
    sqlite3_reset(stmt);
    return rows;
}

// Preparing stays outside the timed loop; converting the text, binding, stepping and reading the
// columns are inside. With phrase set the text is put in double quotes, so that the full-text
// MATCH takes it as one phrase and not as query syntax. texts must not be empty, as its size is
// the divisor that cycles through it.
void bareSqlite(benchmark::State& state, const std::string& query, const std::vector<QString>& texts,
                bool phrase) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(bare, query.c_str(), -1, &stmt, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        const QString& t = texts[i++ % texts.size()];
        benchmark::DoNotOptimize(
            runBare(stmt, (phrase ? QLatin1Char('"') + t + QLatin1Char('"') : t).toUtf8()));
    }
    sqlite3_finalize(stmt);
}

// Times the complete FindGoods call with the texts in the same rotation as bareSqlite.
void ours(benchmark::State& state, const std::vector<QString>& texts) {
    size_t i = 0;
    for (auto _ : state) {
        RecordSet rows = FindGoods(*ctx, texts[i++ % texts.size()]);
        benchmark::DoNotOptimize(rows.rowCount());
    }
}

// The COALESCE counts a goods without a stop flag as on sale. The label and the 1.0 factor are
// constants that give the row the same shape as in the other searches.
void BM_Exact_Bare(benchmark::State& s) {
    bareSqlite(s,
               sql("SELECT 'Main bar code', ", "g.BarCode",
                   ", 1.0 FROM JBGoods g WHERE g.BarCode = ? AND "
                   "COALESCE(g.StopFlag,0)=0"),
               keys.exact, false);
}
void BM_Exact_Ours(benchmark::State& s) {
    ours(s, keys.exact);
}

// The last column turns a pack into base units: type 0 gives 1, type 1 gives 1/SmallUnitQty and
// type 2 BigUnitQty. With the generated 2 and 12 that is 1, 0.5 and 12. NULLIF yields null for a
// zero quantity instead of dividing by it.
void BM_Affiliated_Bare(benchmark::State& s) {
    bareSqlite(
        s,
        sql("SELECT 'Affiliated Bar Code', ", "b.BarCode",
            ", CASE b.UnitType WHEN 0 THEN 1.0 WHEN 1 THEN 1.0/NULLIF(g.SmallUnitQty,0) ELSE g.BigUnitQty "
            "END FROM JBGoodsBarCode b JOIN JBGoods g ON g.GoodsNo = b.GoodsNo WHERE b.BarCode = ? AND "
            "COALESCE(g.StopFlag,0)=0 AND b.UnitType IN (0,1,2)"),
        keys.affiliated, false);
}
void BM_Affiliated_Ours(benchmark::State& s) {
    ours(s, keys.affiliated);
}

// The full-text table returns row ids that are looked up in JBGoods, so the two tables must share
// their row ids.
void BM_Substring_Bare(benchmark::State& s) {
    bareSqlite(s,
               sql("SELECT 'Proximity ', ", "g.BarCode",
                   ", 1.0 FROM JBGoods g WHERE g.rowid IN (SELECT rowid FROM "
                   "JBGoodsSearch WHERE JBGoodsSearch MATCH ?) AND "
                   "COALESCE(g.StopFlag,0)=0"),
               keys.fragment, true);
}
void BM_Substring_Ours(benchmark::State& s) {
    ours(s, keys.fragment);
}

// The plain LIKE scan over the three columns, as a cashier's short fragment is served.
void bareLikeScan(benchmark::State& s, const std::vector<QString>& fragments) {
    // The patterns are built ahead of bareSqlite, so adding the percent signs is not timed.
    std::vector<QString> patterns;
    for (const QString& f : fragments)
        patterns.push_back(QLatin1Char('%') + f + QLatin1Char('%'));
    // ?1 appears three times, so one bound value serves all three comparisons.
    bareSqlite(s,
               sql("SELECT 'Proximity ', ", "g.BarCode",
                   ", 1.0 FROM JBGoods g WHERE (g.BarCode LIKE ?1 OR "
                   "g.GoodsCode LIKE ?1 OR g.GoodsName LIKE ?1) AND "
                   "COALESCE(g.StopFlag,0)=0"),
               patterns, false);
}

// Takes the same fragments as BM_Substring_Bare, which sets the cost of a full scan beside that of
// the full-text index.
void BM_SubstringLikeScan_Bare(benchmark::State& s) {
    bareLikeScan(s, keys.fragment);
}

// Scan to line: lookup, pricing with its goods read, the line, the totals. The bill is emptied
// every 50 lines, as a paid bill would be.
struct FirstChoice : GoodsChooser {
    // Answers 0 whatever rows it is given, so a scan that finds several goods goes on without a
    // person choosing.
    int choose(const RecordSet&) override { return 0; }
};

// One bill serves the whole loop and grows as goods are scanned, so the time covers bills of
// different lengths up to the limit below. Opening the bill happens before the timing starts.
void scanToLine(benchmark::State& state, const std::vector<QString>& texts) {
    SaleBill bill;
    OpenSaleBill(*ctx, bill);
    SetdtsMainValue(*ctx, bill);
    FirstChoice chooser;
    int serialNo = 1;
    size_t i = 0;
    for (auto _ : state) {
        ScanGoods(*ctx, texts[i++ % texts.size()], serialNo, bill, 100, 0, 1, chooser);
        CalcBillTotals(*ctx, bill);
        if (bill.dtsDetail.rowCount() >= 50) {
            // Emptying the bill is kept out of the measured time. The serial number starts again
            // at 1 together with the empty bill.
            state.PauseTiming();
            ClearBillLines(bill);
            serialNo = 1;
            state.ResumeTiming();
        }
    }
}

void BM_ScanExact_Ours(benchmark::State& s) {
    scanToLine(s, keys.exact);
}
// The bare side of the scan pairs is the lookup query alone, so pricing, the line and the totals
// weigh only on the _Ours side.
void BM_ScanExact_Bare(benchmark::State& s) {
    BM_Exact_Bare(s);
}
void BM_ScanPack_Ours(benchmark::State& s) {
    scanToLine(s, keys.affiliated);
}
void BM_ScanPack_Bare(benchmark::State& s) {
    BM_Affiliated_Bare(s);
}
void BM_ScanFragment_Ours(benchmark::State& s) {
    scanToLine(s, keys.fragment);
}
void BM_ScanFragment_Bare(benchmark::State& s) {
    BM_Substring_Bare(s);
}
void BM_ScanShortFragment_Ours(benchmark::State& s) {
    scanToLine(s, keys.shortFragment);
}
void BM_ScanShortFragment_Bare(benchmark::State& s) {
    bareLikeScan(s, keys.shortFragment);
}

// Prepares once outside the timing, then sends just the value for each run. Reading every field
// matches what runBare does for SQLite.
void barePq(benchmark::State& state, const char* query, const std::vector<QString>& texts, bool pattern) {
    const char* name = "bench";
    PQclear(PQprepare(pq, name, query, 1, nullptr));
    size_t i = 0;
    for (auto _ : state) {
        const QString& t = texts[i++ % texts.size()];
        const QByteArray value = (pattern ? QLatin1Char('%') + t + QLatin1Char('%') : t).toUtf8();
        // Holds a pointer into value, which must therefore outlive the call below. The null
        // lengths and formats mean text parameters, and the closing 0 asks for text results.
        const char* values[] = {value.constData()};
        PGresult* r = PQexecPrepared(pq, name, 1, values, nullptr, nullptr, 0);
        for (int row = 0; row < PQntuples(r); ++row)
            for (int c = 0; c < PQnfields(r); ++c)
                benchmark::DoNotOptimize(PQgetvalue(r, row, c));
        PQclear(r);
    }
    // The library may call a benchmark function several times to settle its iteration count, and
    // other benchmarks use the same name. Preparing "bench" again would fail if it were still
    // taken.
    PQclear(PQexec(pq, "DEALLOCATE bench"));
}

// Runs over the context's own server connection, while barePq uses the separate pq connection to
// the same database.
void oursServer(benchmark::State& state, const std::vector<QString>& texts) {
    size_t i = 0;
    for (auto _ : state) {
        RecordSet rows = SelectGoodsOnServer(*ctx, texts[i++ % texts.size()]);
        benchmark::DoNotOptimize(rows.rowCount());
    }
}

// The string made by sql() is a temporary that lives until the barePq call returns, which is long
// enough for its c_str().
void BM_ServerExact_Bare(benchmark::State& s) {
    barePq(s,
           sql("SELECT 'Main bar code', ", "g.BarCode",
               ", 1.0 FROM JBGoods g WHERE g.BarCode = $1 AND "
               "COALESCE(g.StopFlag,0)=0")
               .c_str(),
           keys.exact, false);
}
void BM_ServerExact_Ours(benchmark::State& s) {
    oursServer(s, keys.exact);
}
// The three trigram indexes built by EnsureServerCatalogue can serve ILIKE patterns that start
// with a percent sign; an ordinary index could not.
void BM_ServerSubstring_Bare(benchmark::State& s) {
    barePq(s,
           sql("SELECT 'Proximity ', ", "g.BarCode",
               ", 1.0 FROM JBGoods g WHERE (g.BarCode ILIKE $1 OR "
               "g.GoodsCode ILIKE $1 OR g.GoodsName ILIKE $1) AND "
               "COALESCE(g.StopFlag,0)=0")
               .c_str(),
           keys.fragment, true);
}
void BM_ServerSubstring_Ours(benchmark::State& s) {
    oursServer(s, keys.fragment);
}

// SampleKeys takes plain functions of one int, so the goods total that AffiliatedGoods needs comes
// in through this variable. main must set it before it draws the pack keys.
int goodsCount = 0;
int affiliatedGoods(int i) {
    return AffiliatedGoods(i, goodsCount);
}

// Repeats the number format of GoodsName and drops the first two of its seven places. Goods 100000
// has "000255s" in its name, and the fragment is "0255s". If the format changes there, it must
// change here, or the fragments find nothing.
QString idFragment(int i) {
    return QStringLiteral("%1").arg(i, 7, 36, QLatin1Char('0')).mid(2);
}

// OpenServerCatalogue has opened the context's connection by the time pq is made. When pq itself
// fails it is still not null, and main releases it at the end.
bool connectServer(const CatalogueSize& size) {
    const QString conninfo = OpenServerCatalogue(*ctx, size);
    if (conninfo.isEmpty())
        return false;
    pq = PQconnectdb(conninfo.toUtf8().constData());
    return PQstatus(pq) == CONNECTION_OK;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const CatalogueSize size = CatalogueSize::FromEnvironment();
    const QString home = CatalogueHome();
    std::fprintf(stderr, "Catalogue of %d goods and %d pack bar codes in %s\n", size.goods, size.affiliated,
                 qPrintable(home));
    EnsureLocalCatalogue(home, size);

    TerminalContext context;
    ctx = &context;
    if (!OpenCatalogueTerminal(context, home))
        return 1;
    // A second, read-only handle on the file the terminal has open, so the bare queries read the
    // same data.
    sqlite3_open_v2(context.SysFilePath("Tavix.db").toUtf8().constData(), &bare, SQLITE_OPEN_READONLY,
                    nullptr);

    goodsCount = size.goods;
    // Exact keys and fragments come from the same seed and range, so the 200 fragments belong to
    // the same goods as the first 200 exact keys.
    keys.exact = SampleKeys(1000, size.goods, &GoodsBarCode, &ItsOwnGoods);
    keys.affiliated = SampleKeys(1000, size.affiliated, &AffiliatedBarCode, &affiliatedGoods);
    keys.fragment = SampleKeys(200, size.goods, &idFragment, &ItsOwnGoods);
    keys.shortFragment = {"Q", "Zq", "x9", "W"};
    InitShopInfo(context);
    context.LoginCashier.CashierNo = QStringLiteral("bench");

    benchmark::RegisterBenchmark("BM_Exact_Bare", BM_Exact_Bare)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Exact_Ours", BM_Exact_Ours)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Affiliated_Bare", BM_Affiliated_Bare)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Affiliated_Ours", BM_Affiliated_Ours)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Substring_Bare", BM_Substring_Bare)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_Substring_Ours", BM_Substring_Ours)->Unit(benchmark::kMicrosecond);
    // The scan reads the whole table, so the count is fixed at five, and just the first five
    // fragments are used.
    benchmark::RegisterBenchmark("BM_SubstringLikeScan_Bare", BM_SubstringLikeScan_Bare)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("BM_ScanExact_Bare", BM_ScanExact_Bare)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ScanExact_Ours", BM_ScanExact_Ours)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ScanPack_Bare", BM_ScanPack_Bare)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ScanPack_Ours", BM_ScanPack_Ours)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ScanFragment_Bare", BM_ScanFragment_Bare)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ScanFragment_Ours", BM_ScanFragment_Ours)->Unit(benchmark::kMicrosecond);
    // Four iterations take each of the four short fragments once, and the _Ours side has the same
    // count to stay comparable.
    benchmark::RegisterBenchmark("BM_ScanShortFragment_Bare", BM_ScanShortFragment_Bare)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(4);
    benchmark::RegisterBenchmark("BM_ScanShortFragment_Ours", BM_ScanShortFragment_Ours)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(4);
    if (connectServer(size)) {
        benchmark::RegisterBenchmark("BM_ServerExact_Bare", BM_ServerExact_Bare)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_ServerExact_Ours", BM_ServerExact_Ours)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_ServerSubstring_Bare", BM_ServerSubstring_Bare)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_ServerSubstring_Ours", BM_ServerSubstring_Ours)
            ->Unit(benchmark::kMicrosecond);
    } else {
        std::fprintf(stderr, "No PostgreSQL cluster: server benchmarks left out\n");
    }
    RatioReporter reporter("lookup");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    sqlite3_close(bare);
    // A connection that failed to open must be given back with PQfinish as well, so the test is
    // for null and not for its status.
    if (pq)
        PQfinish(pq);
    return 0;
}
