// The bill list and the look-ups on a generated book of a chain's size, next to the bare statements
// through libpq in the same run.
//   large_book_bench [benchmark flags]   TAVIX_TEST_PG_* (a PostgreSQL cluster), TAVIX_BENCH_BILLS
//                                        (3,000,000 bills of 4 lines over 30 days of 60 shops),
//                                        TAVIX_BENCH_CARDS (1,500,000)
// The book bench_large_<bills> is generated once and kept in the cluster.
#include "LargeBook.h"
#include "RatioReporter.h"
#include "data/Schema.h"
#include "data/SchemaVersion.h"
#include "data/ServerAddress.h"
#include "data/ServerText.h"
#include "data/Sql.h"
#include "queries/Lookups.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <memory>

namespace {

constexpr int pageRows = 256;    // what the grid reads at a time
constexpr int deepOffset = 3000; // of the two days' 3,333 bills

QSqlDatabase book;
PGconn* pq = nullptr;
const QDate listedDay(2026, 10, 14);
const QString listedShop = LargeBookShop(3);

void bare(benchmark::State& state, const QString& sql, const QList<QByteArray>& values) {
    std::vector<const char*> params;
    for (const QByteArray& v : values)
        params.push_back(v.constData());
    const QByteArray text = NumberedPlaceholders(sql);
    for (auto _ : state) {
        PGresult* result = PQexecParams(pq, text.constData(), static_cast<int>(params.size()), nullptr,
                                        params.data(), nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK) {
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

// Two days of one shop, as the bill list opens.
LookupQuery bills() {
    return BillListQuery(book, listedShop, {listedDay, listedDay.addDays(1), {}, {}, {}});
}
QList<QByteArray> billValues() {
    return {listedShop.toUtf8(), listedDay.toString(Qt::ISODate).toUtf8(),
            listedDay.addDays(2).toString(Qt::ISODate).toUtf8()};
}
const QStringList billSums{"Qty", "Amount", "AdjustAmount", "RealAmount"};

LookupQuery cardsOnOpen() {
    CardFilter filter;
    filter.cardType = CommonCardType;
    filter.exactType = true;
    return CardsQuery(book, filter);
}
const QString holderText = QStringLiteral("Jing 1"); // about one card in 90
LookupQuery holderCards() {
    CardFilter filter;
    filter.cardType = CommonCardType;
    filter.holderName = holderText;
    return CardsQuery(book, filter);
}
LookupQuery promotions() {
    return PromotionGoodsQuery(book, {}, PromotionKind::ByTime);
}

void BM_BillsFirstPage_Bare(benchmark::State& s) {
    bare(s, bills().pageSql(0, pageRows), billValues());
}
void BM_BillsFirstPage_Ours(benchmark::State& s) {
    for (auto _ : s)
        benchmark::DoNotOptimize(bills().fetch(0, pageRows).rowCount());
}
void BM_BillsFooterSums_Bare(benchmark::State& s) {
    bare(s, bills().sumsSql(billSums), billValues());
}
void BM_BillsFooterSums_Ours(benchmark::State& s) {
    for (auto _ : s)
        benchmark::DoNotOptimize(bills().sums(billSums));
}
void BM_BillsDeepPage_Bare(benchmark::State& s) {
    bare(s, bills().pageSql(deepOffset, pageRows), billValues());
}
void BM_BillsDeepPage_Ours(benchmark::State& s) {
    for (auto _ : s)
        benchmark::DoNotOptimize(bills().fetch(deepOffset, pageRows).rowCount());
}
void BM_CardsOnOpen_Bare(benchmark::State& s) {
    bare(s, cardsOnOpen().pageSql(0, pageRows), {CommonCardType.toUtf8()});
}
void BM_CardsOnOpen_Ours(benchmark::State& s) {
    for (auto _ : s)
        benchmark::DoNotOptimize(cardsOnOpen().fetch(0, pageRows).rowCount());
}
void BM_CardsHolder_Bare(benchmark::State& s) {
    bare(s, holderCards().pageSql(0, pageRows),
         {ContainsPattern(holderText).toString().toUtf8(),
          ContainsPattern(CommonCardType).toString().toUtf8()});
}
void BM_CardsHolder_Ours(benchmark::State& s) {
    for (auto _ : s)
        benchmark::DoNotOptimize(holderCards().fetch(0, pageRows).rowCount());
}
void BM_Promotions_Bare(benchmark::State& s) {
    bare(s, promotions().pageSql(0, pageRows), {"1"});
}
void BM_Promotions_Ours(benchmark::State& s) {
    for (auto _ : s)
        benchmark::DoNotOptimize(promotions().fetch(0, pageRows).rowCount());
}

// The generated book, made once per size; a book made by an earlier version is upgraded.
bool openBook(std::unique_ptr<TemporaryServerConnection>& held) {
    if (!qEnvironmentVariableIsSet("TAVIX_TEST_PG_PORT"))
        return false;
    const QString host = qEnvironmentVariable("TAVIX_TEST_PG_HOST", "127.0.0.1"),
                  port = qEnvironmentVariable("TAVIX_TEST_PG_PORT");
    const QString server = host + QLatin1Char(':') + port;
    const QString user = qEnvironmentVariable("TAVIX_TEST_PG_USER"),
                  password = qEnvironmentVariable("TAVIX_TEST_PG_PASSWORD");
    LargeBookSize size;
    size.bills = qEnvironmentVariableIntValue("TAVIX_BENCH_BILLS") > 0
                     ? qEnvironmentVariableIntValue("TAVIX_BENCH_BILLS")
                     : 3'000'000;
    size.cards = qEnvironmentVariableIntValue("TAVIX_BENCH_CARDS") > 0
                     ? qEnvironmentVariableIntValue("TAVIX_BENCH_CARDS")
                     : 1'500'000;
    size.goods = 500'000;
    // As many bills a shop a day as a chain of 300 shops selling 500,000 bills a day.
    size.shops = 60;
    size.firstDay = QDate(2026, 10, 1);
    size.days = 30;
    const QString name = QStringLiteral("bench_large_%1").arg(size.bills);
    bool fresh = false;
    {
        TemporaryServerConnection admin(ServerLogin{server, user, password, "postgres", 10, 0});
        if (!admin.open())
            return false;
        if (RecordSet::Open(admin.db(), "SELECT 1 FROM pg_database WHERE datname = ?", {name}).isEmpty()) {
            ExecOrThrow(admin.db(), "CREATE DATABASE " + name);
            fresh = true;
        }
    }
    held = std::make_unique<TemporaryServerConnection>(ServerLogin{server, user, password, name, 10, 0});
    if (!held->open())
        return false;
    if (fresh) {
        std::fprintf(stderr, "Generating %d bills of %d lines, %d cards, %d goods...\n", size.bills,
                     size.linesPerBill, size.cards, size.goods);
        QElapsedTimer clock;
        clock.start();
        CreateServerSchema(held->db());
        FillLargeBook(held->db(), size);
        std::fprintf(stderr, "... in %.0f s\n", clock.elapsed() / 1000.0);
    }
    UpgradeSchema(held->db(), ServerSchemaSteps());
    book = held->db();
    pq = PQconnectdb(QStringLiteral("host=%1 port=%2 user=%3 password=%4 dbname=%5")
                         .arg(host, port, user, password, name)
                         .toUtf8()
                         .constData());
    return PQstatus(pq) == CONNECTION_OK;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<TemporaryServerConnection> held;
    if (!openBook(held)) {
        std::fprintf(stderr, "No PostgreSQL cluster (TAVIX_TEST_PG_*): nothing to measure\n");
        return 0;
    }
    const auto ms = benchmark::kMillisecond;
    const std::pair<const char*, void (*)(benchmark::State&)> all[] = {
        {"BM_BillsFirstPage_Bare", BM_BillsFirstPage_Bare},
        {"BM_BillsFirstPage_Ours", BM_BillsFirstPage_Ours},
        {"BM_BillsFooterSums_Bare", BM_BillsFooterSums_Bare},
        {"BM_BillsFooterSums_Ours", BM_BillsFooterSums_Ours},
        {"BM_BillsDeepPage_Bare", BM_BillsDeepPage_Bare},
        {"BM_BillsDeepPage_Ours", BM_BillsDeepPage_Ours},
        {"BM_CardsOnOpen_Bare", BM_CardsOnOpen_Bare},
        {"BM_CardsOnOpen_Ours", BM_CardsOnOpen_Ours},
        {"BM_CardsHolder_Bare", BM_CardsHolder_Bare},
        {"BM_CardsHolder_Ours", BM_CardsHolder_Ours},
        {"BM_Promotions_Bare", BM_Promotions_Bare},
        {"BM_Promotions_Ours", BM_Promotions_Ours},
    };
    for (const auto& [name, run] : all)
        benchmark::RegisterBenchmark(name, run)->Unit(ms);
    RatioReporter reporter("large book");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PQfinish(pq);
    book = QSqlDatabase();
    return 0;
}
