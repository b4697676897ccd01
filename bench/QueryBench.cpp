// The look-up screens' queries next to the bare engine running the same statements, on the
// generated catalogue and 1,000,000 stored bills.
//   query_bench [benchmark flags]        TAVIX_BENCH_DIR (catalogue folder), TAVIX_BENCH_GOODS (size),
//                                        TAVIX_TEST_PG_* (a PostgreSQL cluster; without it the server
//                                        benchmarks are left out)
#include "Catalogue.h"
#include "RatioReporter.h"
#include "data/EngineRead.h"
#include "data/Sql.h"
#include "queries/Lookups.h"
#include "terminal/TerminalContext.h"
#include "ui/QueryModel.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

// Bills are numbered 0 to 999,999. At 34 seconds apart they run from 2025-12-01 to 2026-12-29,
// with 2,541 or 2,542 on a full day.
constexpr int storedBills = 1'000'000;
// Sets the benchmark's bills apart from others in the same table, so counting and deleting by shop
// leaves the rest alone. The statements that store the bill lines spell the name out and must be
// changed with it.
const QString benchShop = QStringLiteral("BENCH-SHOP");

TerminalContext* ctx = nullptr;
sqlite3* bare = nullptr;
PGconn* pq = nullptr;
QDate billDay; // a day in the middle of the stored bills

// The columns shown by the screens that sum.
QList<LookupColumn> billColumns() {
    // The three summed columns make openStatements add a second statement for the totals.
    return {{"OrderNo", "Bill No."},
            {"OrderDate", "Bill Date", LookupColumn::Date},
            {"CashierName", "Cashier"},
            {"Qty", "Qty", LookupColumn::Number, true},
            {"Amount", "Amount", LookupColumn::Number, true},
            {"RealAmount", "Received Amount", LookupColumn::Number, true}};
}

// No column is summed here, so opening a goods list takes the page statement alone.
QList<LookupColumn> goodsColumns() {
    return {{"GoodsCode", "Goods Code"}, {"BarCode", "Bar Code"}, {"GoodsName", "Goods Name"}};
}

// Bills every 34 seconds from about 13 months back, each with one line.
void ensureLocalBills(const QSqlDatabase& db) {
    // The bills live in the catalogue's database file, so they are stored again after
    // EnsureLocalCatalogue has rebuilt it.
    const qint64 have = RecordSet::Open(db, "SELECT COUNT(*) FROM QTSaleOrder WHERE ShopNo = ?", {benchShop})
                            .value(0, 0)
                            .toLongLong();
    if (have >= storedBills)
        return;
    std::fprintf(stderr, "Storing %d bills in the local database...\n", storedBills);
    // Clearing and storing form one transaction. The deletes remove a smaller set from before,
    // whose order numbers would otherwise come up twice.
    InTransaction(db, [&] {
        ExecOrThrow(db, "DELETE FROM QTSaleOrder WHERE ShopNo = ?", {benchShop});
        ExecOrThrow(db, "DELETE FROM QTSaleOrderDetail WHERE OrderNo LIKE 'BENCH%'");
        // The recursion counts from 0 up to the value put in for %1, 999999, which makes 1,000,000
        // rows. Bill 1 becomes BENCH0000001 at 2025-12-01T00:00:34.000 with amount 1. arg()
        // replaces the lowest marker, %1, and leaves the %07 of printf alone; a second arg() call
        // would take that for a marker too.
        ExecOrThrow(
            db,
            QString("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO QTSaleOrder(OrderNo, ShopNo, CashierNo, OrderDate, Amount, RealAmount, "
                    "AdjustAmount) SELECT printf('BENCH%07d', i), ?, '1111000001', "
                    "strftime('%Y-%m-%dT%H:%M:%f', '2025-12-01', '+' || (i * 34) || ' seconds'), "
                    "i % 100, i % 100, 0 FROM n")
                .arg(storedBills - 1),
            {benchShop});
        // Derives the lines from the bills just inserted, so it must come after them. With
        // quantity 1, price and amount both equal the bill's amount.
        ExecOrThrow(
            db,
            "INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo, GoodsNo, Quantity, Price, Amount) "
            "SELECT OrderNo, 1, 'G0000001', 1, Amount, Amount FROM QTSaleOrder WHERE ShopNo = 'BENCH-SHOP'");
    });
    // Gives the planner statistics that include the new bills, so that its choice of index rests
    // on the real table size.
    ExecOrThrow(db, "ANALYZE");
}

void ensureServerBills(const QSqlDatabase& db) {
    // Stands before the early return, so a database that already holds the bills gets the index
    // too.
    ExecOrThrow(db, "CREATE INDEX IF NOT EXISTS QTSaleOrder_Date ON QTSaleOrder(OrderDate)");
    const qint64 have = RecordSet::Open(db, "SELECT COUNT(*) FROM QTSaleOrder WHERE ShopNo = ?", {benchShop})
                            .value(0, 0)
                            .toLongLong();
    if (have >= storedBills)
        return;
    std::fprintf(stderr, "Storing %d bills on the server...\n", storedBills);
    InTransaction(db, [&] {
        ExecOrThrow(db, "DELETE FROM QTSaleOrder WHERE ShopNo = ?", {benchShop});
        ExecOrThrow(db, "DELETE FROM QTSaleOrderDetail WHERE OrderNo LIKE 'BENCH%'");
        // generate_series includes both ends, so 0 to 999999 gives the same 1,000,000 numbers,
        // dates and amounts as the local recursion. The two statements must be kept in step for
        // the local and server results to be comparable.
        ExecOrThrow(
            db,
            QString("INSERT INTO QTSaleOrder(OrderNo, ShopNo, CashierNo, OrderDate, Amount, RealAmount, "
                    "AdjustAmount) SELECT 'BENCH' || lpad(i::text, 7, '0'), ?, '1111000001', "
                    "timestamp '2025-12-01' + i * interval '34 seconds', i % 100, i % 100, 0 "
                    "FROM generate_series(0, %1) i")
                .arg(storedBills - 1),
            {benchShop});
        ExecOrThrow(
            db,
            "INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo, GoodsNo, Quantity, Price, Amount) "
            "SELECT OrderNo, 1, 'G0000001', 1, Amount, Amount FROM QTSaleOrder WHERE ShopNo = 'BENCH-SHOP'");
    });
    ExecOrThrow(db, "ANALYZE QTSaleOrder");
    ExecOrThrow(db, "ANALYZE QTSaleOrderDetail");
}

// The statements a model's open runs: the first page, then the sums when a column is summed.
QStringList openStatements(const LookupQuery& query, const QList<LookupColumn>& columns) {
    // The bare side has to run what QueryModel runs, so the page size is taken from the model
    // itself. Bill columns give two statements, the second summing Qty, Amount and RealAmount;
    // goods columns give one.
    QStringList statements{query.pageSql(0, QueryModel::PageRows)};
    QStringList summed;
    for (const LookupColumn& c : columns)
        if (c.summed)
            summed << c.field;
    if (!summed.isEmpty())
        statements << query.sumsSql(summed);
    return statements;
}

// Reads every column of each row and then resets the statement, which keeps its bindings. Binding
// is left to bareLocal.
int stepAll(sqlite3_stmt* stmt) {
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
        ++rows;
    }
    sqlite3_reset(stmt);
    return rows;
}

// Prepares all statements before the timing starts. Every statement gets the same values from
// position 1 on, so the page and the sums must use their placeholders in the same order.
void bareLocal(benchmark::State& state, const QStringList& statements, const QList<QByteArray>& values) {
    std::vector<sqlite3_stmt*> prepared;
    for (const QString& sql : statements) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(bare, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
            // The benchmark is reported as failed and the timed loop is not entered.
            state.SkipWithError(sqlite3_errmsg(bare));
            return;
        }
        prepared.push_back(stmt);
    }
    for (auto _ : state)
        for (sqlite3_stmt* stmt : prepared) {
            // An empty list binds nothing, as for the unfiltered goods list. SQLITE_STATIC makes
            // no copy; the values belong to the caller and outlive the loop.
            for (int i = 0; i < values.size(); ++i)
                sqlite3_bind_text(stmt, i + 1, values[i].constData(), static_cast<int>(values[i].size()),
                                  SQLITE_STATIC);
            benchmark::DoNotOptimize(stepAll(stmt));
        }
    for (sqlite3_stmt* stmt : prepared)
        sqlite3_finalize(stmt);
}

// libpq wants $1, $2 and so on, so the placeholders are rewritten once before the timing.
// PQexecParams sends the full text each time, so parsing and planning on the server are part of
// every iteration. params points into values, which must stay unchanged meanwhile.
void bareServer(benchmark::State& state, const QStringList& statements, const QList<QByteArray>& values) {
    std::vector<const char*> params;
    for (const QByteArray& v : values)
        params.push_back(v.constData());
    QList<QByteArray> texts;
    for (const QString& sql : statements)
        texts << NumberedPlaceholders(sql);
    for (auto _ : state)
        for (const QByteArray& sql : texts) {
            PGresult* result = PQexecParams(pq, sql.constData(), static_cast<int>(params.size()), nullptr,
                                            params.data(), nullptr, nullptr, 0);
            if (PQresultStatus(result) != PGRES_TUPLES_OK) {
                // Leaving the loop early is allowed once SkipWithError has been called. The
                // message comes from the connection, while the result still has to be cleared
                // separately.
                state.SkipWithError(PQerrorMessage(pq));
                PQclear(result);
                return;
            }
            for (int r = 0; r < PQntuples(result); ++r)
                for (int c = 0; c < PQnfields(result); ++c)
                    benchmark::DoNotOptimize(PQgetvalue(result, r, c));
            PQclear(result);
        }
}

// Reuses one model, as a screen would for repeated searches. make() is called inside the loop, so
// building the query counts here, whereas the bare side gets finished statements.
void ours(benchmark::State& state, const std::function<LookupQuery()>& make,
          const QList<LookupColumn>& columns) {
    QueryModel model;
    model.setColumns(columns);
    for (auto _ : state) {
        model.open(make());
        benchmark::DoNotOptimize(model.rowCount());
    }
}

// The order must match the placeholders of BillListQuery: shop, first day, and the day after as
// the end. For 2026-06-15 the dates are "2026-06-15" and "2026-06-16".
QList<QByteArray> dayValues(const QString& shop) {
    return {shop.toUtf8(), billDay.toString(Qt::ISODate).toUtf8(),
            billDay.addDays(1).toString(Qt::ISODate).toUtf8()};
}

// billDay is read when the benchmark runs and not when it is registered, so main has to set it
// before the run. The empty fields leave the other filters unset.
LookupQuery localBills() {
    return BillListQuery(ctx->dm.conClient(), benchShop, {billDay, billDay, {}, {}, {}});
}
LookupQuery serverBills() {
    return BillListQuery(ctx->dm.conServer(), benchShop, {billDay, billDay, {}, {}, {}});
}
LookupQuery localGoods() {
    return GoodsQuery(ctx->dm.conClient(), {});
}
LookupQuery serverGoods() {
    return GoodsQuery(ctx->dm.conServer(), {});
}
// GoodsName writes its numbers with lower-case letters, so this text matches only where the search
// ignores case.
const QString nameText = QStringLiteral("Qx7"); // a few hundred goods hold it
LookupQuery localNameSearch() {
    return GoodsQuery(ctx->dm.conClient(), {{}, {}, nameText});
}
LookupQuery serverNameSearch() {
    return GoodsQuery(ctx->dm.conServer(), {{}, {}, nameText});
}
// The value for the bare statements, with the percent signs of a contains search already in place.
// It must stay below nameText, because globals in one source file are initialised in the order
// they are written.
const QList<QByteArray> namePattern{("%" + nameText + "%").toUtf8()};

// In each pair the bare statements are taken from the same LookupQuery that the _Ours side opens,
// and their text is made before the timing. The difference is then the cost of the model and the
// data layer.
void BM_GoodsFirstRows_Bare(benchmark::State& s) {
    bareLocal(s, openStatements(localGoods(), goodsColumns()), {});
}
void BM_GoodsFirstRows_Ours(benchmark::State& s) {
    ours(s, localGoods, goodsColumns());
}
void BM_GoodsNameSearch_Bare(benchmark::State& s) {
    bareLocal(s, openStatements(localNameSearch(), goodsColumns()), namePattern);
}
void BM_GoodsNameSearch_Ours(benchmark::State& s) {
    ours(s, localNameSearch, goodsColumns());
}
// Covers 2,541 bills, so this pair includes the sums over a whole day besides the first page.
void BM_BillsOneDay_Bare(benchmark::State& s) {
    bareLocal(s, openStatements(localBills(), billColumns()), dayValues(benchShop));
}
void BM_BillsOneDay_Ours(benchmark::State& s) {
    ours(s, localBills, billColumns());
}
void BM_ServerGoodsFirstRows_Bare(benchmark::State& s) {
    bareServer(s, openStatements(serverGoods(), goodsColumns()), {});
}
void BM_ServerGoodsFirstRows_Ours(benchmark::State& s) {
    ours(s, serverGoods, goodsColumns());
}
void BM_ServerGoodsNameSearch_Bare(benchmark::State& s) {
    bareServer(s, openStatements(serverNameSearch(), goodsColumns()), namePattern);
}
void BM_ServerGoodsNameSearch_Ours(benchmark::State& s) {
    ours(s, serverNameSearch, goodsColumns());
}
void BM_ServerBillsOneDay_Bare(benchmark::State& s) {
    bareServer(s, openStatements(serverBills(), billColumns()), dayValues(benchShop));
}
void BM_ServerBillsOneDay_Ours(benchmark::State& s) {
    ours(s, serverBills, billColumns());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const CatalogueSize size = CatalogueSize::FromEnvironment();
    const QString home = CatalogueHome();
    std::fprintf(stderr, "Catalogue of %d goods in %s\n", size.goods, qPrintable(home));
    EnsureLocalCatalogue(home, size);
    TerminalContext context;
    ctx = &context;
    if (!OpenCatalogueTerminal(context, home))
        return 1;
    // Needs the schema that EnsureLocalCatalogue made. It comes before the bare handle, which is
    // read-only and could not store the bills.
    ensureLocalBills(context.dm.conClient());
    sqlite3_open_v2(context.SysFilePath("Tavix.db").toUtf8().constData(), &bare, SQLITE_OPEN_READONLY,
                    nullptr);
    // Day 196 after the first bill, holding bills 498071 to 500611. It must lie within the stored
    // dates, or the bill benchmarks time empty results.
    billDay = QDate(2026, 6, 15);

    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("BM_GoodsFirstRows_Bare", BM_GoodsFirstRows_Bare)->Unit(ms);
    benchmark::RegisterBenchmark("BM_GoodsFirstRows_Ours", BM_GoodsFirstRows_Ours)->Unit(ms);
    benchmark::RegisterBenchmark("BM_GoodsNameSearch_Bare", BM_GoodsNameSearch_Bare)->Unit(ms);
    benchmark::RegisterBenchmark("BM_GoodsNameSearch_Ours", BM_GoodsNameSearch_Ours)->Unit(ms);
    benchmark::RegisterBenchmark("BM_BillsOneDay_Bare", BM_BillsOneDay_Bare)->Unit(ms);
    benchmark::RegisterBenchmark("BM_BillsOneDay_Ours", BM_BillsOneDay_Ours)->Unit(ms);

    const QString conninfo = OpenServerCatalogue(context, size);
    // An empty string means that no server can be used; the local benchmarks registered above
    // still run.
    if (!conninfo.isEmpty()) {
        // The bare queries get a libpq connection of their own, while the bills are stored through
        // the context's Qt connection to the same database.
        pq = PQconnectdb(conninfo.toUtf8().constData());
        ensureServerBills(context.dm.conServer());
        benchmark::RegisterBenchmark("BM_ServerGoodsFirstRows_Bare", BM_ServerGoodsFirstRows_Bare)->Unit(ms);
        benchmark::RegisterBenchmark("BM_ServerGoodsFirstRows_Ours", BM_ServerGoodsFirstRows_Ours)->Unit(ms);
        benchmark::RegisterBenchmark("BM_ServerGoodsNameSearch_Bare", BM_ServerGoodsNameSearch_Bare)
            ->Unit(ms);
        benchmark::RegisterBenchmark("BM_ServerGoodsNameSearch_Ours", BM_ServerGoodsNameSearch_Ours)
            ->Unit(ms);
        benchmark::RegisterBenchmark("BM_ServerBillsOneDay_Bare", BM_ServerBillsOneDay_Bare)->Unit(ms);
        benchmark::RegisterBenchmark("BM_ServerBillsOneDay_Ours", BM_ServerBillsOneDay_Ours)->Unit(ms);
    } else {
        std::fprintf(stderr, "No PostgreSQL cluster (TAVIX_TEST_PG_*): the server look-ups are left out\n");
    }
    RatioReporter reporter("look-up");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    sqlite3_close(bare);
    // pq is still null when the server part was left out.
    if (pq)
        PQfinish(pq);
    return 0;
}
