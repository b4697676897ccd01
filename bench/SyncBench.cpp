// Download and upload next to the bare engines doing the same transfer, on a generated catalogue.
//   sync_bench [benchmark flags]   TAVIX_BENCH_GOODS (size), TAVIX_TEST_PG_* (a PostgreSQL cluster)
// Entire download of the goods: libpq COPY into SQLite with one prepared insert, the table's
// indexes and search index built once afterwards, by hand (Bare) and by the terminal (Ours), each
// into a new terminal file. Then the goods step of an incremental download after 1,000 goods
// changed, the whole-table replace of the pack bar codes, and the upload of 10,000 off-net bills.
#include "AdminCommands.h"
#include "Catalogue.h"
#include "DelayProxy.h"
#include "RatioReporter.h"
#include "app/Startup.h"
#include "data/RecordSet.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "sync/Download.h"
#include "sync/Upload.h"
#include "terminal/Connections.h"
#include "terminal/TerminalContext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

// Set once in main before the first Terminal is built. The Ours benchmarks also compute their row
// counts from it.
CatalogueSize size;
QString conninfo;
// The bare benchmarks' own connection to the server catalogue. It serves one command at a time, so
// each must read its results to the end.
PGconn* pq = nullptr;
// Counts over all calls of the incremental benchmark, so that successive iterations change
// different goods.
int runs = 0;

// Peak resident memory since the last reset, in MB (Linux).
void resetPeakMemory() {
    // Writing 5 sets the kernel's high-water mark back to the memory in use now, not to zero.
    // Where the file cannot be opened, nothing is reset.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}
double peakMemoryMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The line looks like "VmHWM:   204800 kB". Dropping the label and taking the first word gives
    // 204800, and dividing by 1024 gives 200 MB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// A new terminal folder with its local database open and the server catalogue as its account book.
struct Terminal {
    // Declared before ctx, so it is destroyed after it: the context lets go of the database before
    // the folder is deleted.
    QTemporaryDir dir;
    TerminalContext ctx;
    explicit Terminal(bool demo = false) {
        if (InitLocal({dir.path(), demo, false, {}}) != 0)
            throw std::runtime_error("init-local failed");
        ctx.SetHome(dir.path());
        // OpenServerCatalogue returns an empty string when it has no server. A terminal without
        // its account book is of no use here, so construction fails.
        if (!OpenLocalDatabase(ctx, ctx.SysFilePath(QStringLiteral("Tavix.db"))) ||
            OpenServerCatalogue(ctx, size).isEmpty())
            throw std::runtime_error("no terminal");
        ctx.Mode = WorkMode::LinkedNet;
        // A negative cache_size is in KiB, so this is 32 MB. bareReplace sets the same value,
        // which keeps cache size from influencing the ratio.
        ExecOrThrow(ctx.dm.conClient(), QStringLiteral("PRAGMA cache_size=-32768"));
    }
    // Holds this terminal's connections, so it must not be used after the Terminal is gone. The
    // remaining members are null; a caller that wants progress reports sets them on its own copy.
    TransferLinks links() { return {ctx.dm.conClient(), ctx.dm.conServer(), nullptr, nullptr, nullptr}; }
    // The bare functions open this path themselves, with a connection separate from the
    // terminal's.
    std::string file() const { return ctx.SysFilePath(QStringLiteral("Tavix.db")).toStdString(); }
};
std::unique_ptr<Terminal> loaded; // the terminal file holding the whole catalogue

// The loaded terminal, downloaded entirely when no benchmark did it before.
Terminal& loadedTerminal() {
    // With a benchmark filter the entire download may not have run, so the first caller loads the
    // catalogue here. Callers share the one terminal and see each other's changes.
    if (!loaded) {
        loaded = std::make_unique<Terminal>();
        DownloadTable(loaded->links(), QStringLiteral("JBGoods"), QStringLiteral("GoodsNo"),
                      DownloadKind::Entire);
    }
    return *loaded;
}

// Accepts the three results that are not errors, so it can check prepare, exec and step alike.
// Anything else is thrown with SQLite's message.
void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}
// The string may hold several statements separated by semicolons; the first one that fails ends
// the run with an exception.
void exec(sqlite3* db, const std::string& sql) {
    check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
}
// Reads one column of all rows as text, in the order of the query. The value must not be NULL,
// because it goes straight into a std::string.
std::vector<std::string> column(sqlite3* db, const std::string& sql, int at = 0) {
    sqlite3_stmt* stmt = nullptr;
    check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr));
    std::vector<std::string> values;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, at)));
    sqlite3_finalize(stmt);
    return values;
}

// The bare engines replacing a table: what the terminal does, written out for this one table.
qint64 bareReplace(const std::string& file, const std::string& table) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // The one transaction covers everything from dropping the indexes to building them again, so
    // another connection sees either the old table or the finished new one.
    exec(db, "PRAGMA cache_size=-32768; BEGIN IMMEDIATE");
    // Indexes that SQLite makes for itself have no SQL text and cannot be dropped, so they are
    // left out. The type = 'trigger' expression sorts indexes (0) before triggers (1). The fixed
    // order also makes the three lists below line up by position.
    const std::string objects =
        "FROM sqlite_master WHERE tbl_name = '" + table +
        "' AND type IN ('index','trigger') AND sql IS NOT NULL ORDER BY type = 'trigger', name";
    // The definitions have to be read before the drops, since dropping an object removes its row
    // from sqlite_master.
    const auto kinds = column(db, "SELECT type " + objects),
               objectNames = column(db, "SELECT name " + objects),
               rebuild = column(db, "SELECT sql " + objects);
    // Without indexes and triggers, neither the DELETE nor the inserts have to maintain them row
    // by row.
    for (size_t i = 0; i < objectNames.size(); ++i)
        exec(db, "DROP " + kinds[i] + " " + objectNames[i]);
    exec(db, "DELETE FROM " + table);
    std::string columns, select, marks;
    const auto names = column(db, "SELECT name FROM pragma_table_info('" + table + "')");
    const auto types = column(db, "SELECT type FROM pragma_table_info('" + table + "')");
    // Builds three lists in the same column order: names for the insert, one "?" per column and
    // the server's select list. Positions must agree, because the COPY fields are bound by number.
    // DATETIME columns are formatted on the server as text such as 2026-12-16T10:00:00.000.
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string comma = columns.empty() ? "" : ",";
        columns += comma + names[i];
        marks += comma + "?";
        select +=
            comma +
            (types[i] == "DATETIME" ? "to_char(" + names[i] + ", 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')" : names[i]);
    }
    sqlite3_stmt* insert = nullptr;
    check(db,
          sqlite3_prepare_v2(db, ("INSERT INTO " + table + "(" + columns + ") VALUES(" + marks + ")").c_str(),
                             -1, &insert, nullptr));
    // The result only announces that the copy has begun; clearing it leaves the connection in copy
    // mode, and the rows follow through PQgetCopyData.
    PGresult* started = PQexec(pq, ("COPY (SELECT " + select + " FROM " + table + ") TO STDOUT").c_str());
    PQclear(started);
    char* line = nullptr;
    int length = 0;
    qint64 rows = 0;
    // Each call waits for one whole row and returns its length. A negative value means the copy is
    // over or has failed, and the loop ends.
    while ((length = PQgetCopyData(pq, &line, 0)) > 0) {
        int field = 1;
        char* start = line;
        // Tabs separate the fields and a newline closes the last one. The row "17", tab, \N, tab,
        // "Tea", newline binds text 17 to parameter 1, NULL to 2 and Tea to 3.
        for (char* p = line; p < line + length; ++p) {
            if (*p != '\t' && *p != '\n')
                continue;
            // COPY writes NULL as \N. An empty field is therefore an empty string and not NULL.
            if (p - start == 2 && start[0] == '\\' && start[1] == 'N')
                sqlite3_bind_null(insert, field++);
            else
                sqlite3_bind_text(insert, field++, start, static_cast<int>(p - start), SQLITE_STATIC);
            start = p + 1;
        }
        // The fields were bound without copying and point into line, so the row has to be stepped
        // before line is freed. The next row binds every column anew.
        check(db, sqlite3_step(insert));
        sqlite3_reset(insert);
        PQfreemem(line);
        ++rows;
    }
    // libpq needs the remaining results read until null before the connection can take another
    // command.
    while (PGresult* r = PQgetResult(pq))
        PQclear(r);
    sqlite3_finalize(insert);
    // Indexes come first and triggers last, as sorted above. Each index is built in one pass over
    // the finished table, and no trigger has fired for the copied rows.
    for (const std::string& sql : rebuild)
        exec(db, sql);
    // The rows went in while the triggers were dropped, so the search index is filled afresh.
    // 'rebuild' is a command to the full-text table, given by inserting it into the column that
    // bears the table's name.
    if (table == "JBGoods")
        exec(db, "INSERT INTO JBGoodsSearch(JBGoodsSearch) VALUES('rebuild')");
    exec(db, "COMMIT");
    sqlite3_close(db);
    return rows;
}

// kIsRate divides by the measured time of the whole run, so rows must be the total over all
// iterations. The peak counts from the last resetPeakMemory.
void rowsPerSecond(benchmark::State& state, qint64 rows) {
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = peakMemoryMB();
}

void BM_EntireGoods_Bare(benchmark::State& state) {
    qint64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Terminal t;
        // Reset after the terminal is built, so that a peak during set-up does not count as the
        // transfer's.
        resetPeakMemory();
        state.ResumeTiming();
        rows += bareReplace(t.file(), "JBGoods");
    }
    rowsPerSecond(state, rows);
}

void BM_EntireGoods_Ours(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Stored in loaded and not in a local variable, so the later benchmarks find a complete
        // catalogue without downloading again. The links must be taken after this, since the
        // previous terminal is destroyed here.
        loaded = std::make_unique<Terminal>();
        const TransferLinks links = loaded->links();
        resetPeakMemory();
        state.ResumeTiming();
        DownloadTable(links, QStringLiteral("JBGoods"), QStringLiteral("GoodsNo"), DownloadKind::Entire);
    }
    rowsPerSecond(state, size.goods * state.iterations());
}

// 1,000 goods spread over the catalogue change on the server, then the goods step of an
// incremental download brings them.
void BM_IncrementalGoods1000_Ours(benchmark::State& state) {
    const TransferLinks links = loadedTerminal().links();
    for (auto _ : state) {
        state.PauseTiming();
        ++runs;
        // The step is goods / 1000 and the offset moves with runs. With 50,000 goods the step is
        // 50, and run 3 changes goods 3, 53, 103 and so on up to 49953. qMax keeps the modulo from
        // dividing by zero when there are fewer than 1,000 goods.
        PQclear(PQexec(pq, QStringLiteral("UPDATE JBGoods SET SRefPrice = SRefPrice + 0.01 WHERE GoodsNo IN "
                                          "(SELECT (i * %1 + %2)::text FROM generate_series(0, 999) AS i)")
                               .arg(size.goods / 1000)
                               .arg(runs % qMax(1, size.goods / 1000))
                               .toUtf8()
                               .constData()));
        // Read before the download, which brings rows numbered above it. The old value is what
        // lets the check below count the new arrivals.
        const qint64 mark = ReadDownMark(links.local, QStringLiteral("JBGoods"));
        state.ResumeTiming();
        DownloadTable(links, QStringLiteral("JBGoods"), QStringLiteral("GoodsNo"), DownloadKind::Incremental);
        state.PauseTiming();
        // Checked with the clock stopped: exactly the 1,000 changed goods must lie above the old
        // mark. Any other count ends the benchmark with an error, because its time would describe
        // a different amount of work.
        const qint64 changed =
            RecordSet::Open(links.local, QStringLiteral("SELECT COUNT(*) FROM JBGoods WHERE DownlogNo > ?"),
                            {mark})
                .value(0, 0)
                .toLongLong();
        if (changed != 1000) {
            std::fprintf(stderr, "%lld goods changed of 1000\n", static_cast<long long>(changed));
            state.SkipWithError("the changed goods did not all arrive");
            break;
        }
        state.ResumeTiming();
    }
}

void BM_ReplaceBarCodes_Bare(benchmark::State& state) {
    qint64 rows = 0;
    for (auto _ : state)
        rows += bareReplace(loadedTerminal().file(), "JBGoodsBarCode");
    rowsPerSecond(state, rows);
}

void BM_ReplaceBarCodes_Ours(benchmark::State& state) {
    // Fetched before the loop, so a first-time load of the catalogue is not measured.
    const TransferLinks links = loadedTerminal().links();
    for (auto _ : state)
        ReplaceTable(links, QStringLiteral("JBGoodsBarCode"));
    rowsPerSecond(state, size.affiliated * state.iterations());
}

// A start's download when nothing changed since the last one: every table by its mark, none
// whole. The rows and bytes the book sends are counted at a proxy in front of it.
void BM_IncrementalNothingChanged_Ours(benchmark::State& state) {
    Terminal& t = loadedTerminal();
    // Brings all tables up to date over the direct connection first, so the measured downloads
    // find nothing new.
    DownloadTables(
        t.links(), DownloadKind::Incremental, [](const QString&) {}, [](const QString&) {});
    DelayProxy proxy(t.links().server.hostName().toStdString(), t.links().server.port(), 0);
    TemporaryServerConnection through(t.links().server, QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    if (!through.open()) {
        state.SkipWithError("no connection through the proxy");
        return;
    }
    // A copy with only the server connection replaced: the local file stays the same while the
    // server traffic passes the proxy.
    TransferLinks links = t.links();
    links.server = through.db();
    qint64 rows = 0;
    // Adds a table's rows only at the report where done reaches total. Adding every report would
    // count rows repeatedly: 500 of 1000 and then 1000 of 1000 would make 1500. The lambda refers
    // to rows, which therefore has to outlive the downloads.
    links.progress = [&rows](const QString&, qint64 done, qint64 total) {
        if (done == total)
            rows += done;
    };
    // Reset after the connection is open, so that its handshake is not counted as download
    // traffic.
    proxy.resetCounts();
    for (auto _ : state)
        if (!DownloadTables(
                 links, DownloadKind::Incremental, [](const QString&) {}, [](const QString&) {})
                 .isEmpty())
            state.SkipWithError("a table failed");
    // The proxy and the row counter add up over all iterations, so they are divided to give
    // figures for one download.
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows) / n;
    state.counters["bytes_to_till"] = static_cast<double>(proxy.bytesToClient()) / n;
    state.counters["round_trips"] = static_cast<double>(proxy.roundTrips()) / n;
}

// Used for the bills rung up, for the check on the bills sent and for the rate, so the three
// cannot drift apart.
constexpr int uploadBills = 10000;

// Off-net bills of one line each in the terminal's database, numbered for this run.
void ringOffNetBills(TerminalContext& ctx) {
    // Numbers of their own in every run, also on a cluster kept from an earlier run.
    const QString series = QStringLiteral("UP%1-").arg(QDateTime::currentMSecsSinceEpoch());
    // A recursive query that yields i from 1 to 10,000. Both inserts put it in front and append i
    // to the same series, so header and line of bill 7 both get the number ending in "-7".
    const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                           "WHERE i < %1) ")
                                .arg(uploadBills);
    InTransaction(ctx.dm.conClient(), [&] {
        ExecOrThrow(
            ctx.dm.conClient(),
            numbers +
                QStringLiteral(
                    "INSERT INTO QTSaleOrder(OrderNo, StoreNo, ShopNo, CashierNo, OrderDate, Discount, "
                    "Amount, RealAmount, CashAmount, CardAmount, BankCardAmount, Card1Amount, "
                    "AdjustAmount, BackAmount, TotalFlag, CardKind, NoPointAmount) SELECT ? || i, "
                    "'ST01', 'S001', '1111000001', strftime('%Y-%m-%dT%H:%M:%S.000', 'now'), 100, 12.5, "
                    "12.5, 12.5, 0, 0, 0, 0, 0, 0, 0, 0 FROM n"),
            {series});
        // One line per bill with quantity 1 at 12.5, which equals the header's amount.
        ExecOrThrow(ctx.dm.conClient(),
                    numbers +
                        QStringLiteral("INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo, GoodsNo, Quantity, "
                                       "OrigPrice, Price, Discount, Amount, CKPrice, CKAmount, PriceFlag) "
                                       "SELECT ? || i, 1, '1', 1, 12.5, 12.5, 100, 12.5, 10, 10, 0 FROM n"),
                    {series});
    });
}

// The bare engines moving each bill: read it here, insert it there in one transaction, delete it
// here in one transaction.
void bareUpload(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    exec(db, "PRAGMA synchronous=FULL");
    // The numbers are read in full beforehand, because the loop deletes from the table they come
    // from.
    const auto bills = column(db, "SELECT OrderNo FROM QTSaleOrder");
    sqlite3_stmt *header = nullptr, *line = nullptr, *dropLines = nullptr, *dropHeader = nullptr;
    check(db, sqlite3_prepare_v2(
                  db, "SELECT ShopNo, CashierNo, OrderDate, RealAmount FROM QTSaleOrder WHERE OrderNo = ?",
                  -1, &header, nullptr));
    check(db,
          sqlite3_prepare_v2(db,
                             "SELECT SerialNo, GoodsNo, Quantity, Price, Amount FROM QTSaleOrderDetail WHERE "
                             "OrderNo = ?",
                             -1, &line, nullptr));
    check(db,
          sqlite3_prepare_v2(db, "DELETE FROM QTSaleOrderDetail WHERE OrderNo = ?", -1, &dropLines, nullptr));
    check(db, sqlite3_prepare_v2(db, "DELETE FROM QTSaleOrder WHERE OrderNo = ?", -1, &dropHeader, nullptr));
    for (const std::string& no : bills) {
        // The text belongs to the statement and is valid only until its next step or reset. That
        // is why the header is reset after its insert and not before.
        auto text = [](sqlite3_stmt* s, int i) {
            return reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        };
        sqlite3_bind_text(header, 1, no.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(header);
        const char* headerValues[] = {no.c_str(), text(header, 0), text(header, 1), text(header, 2),
                                      text(header, 3)};
        PQclear(PQexec(pq, "BEGIN"));
        PQclear(PQexecParams(pq,
                             "INSERT INTO QTSaleOrder(OrderNo, ShopNo, CashierNo, OrderDate, RealAmount) "
                             "VALUES($1, $2, $3, $4, $5)",
                             5, nullptr, headerValues, nullptr, nullptr, 0));
        sqlite3_reset(header);
        sqlite3_bind_text(line, 1, no.c_str(), -1, SQLITE_STATIC);
        while (sqlite3_step(line) == SQLITE_ROW) {
            const char* lineValues[] = {no.c_str(),    text(line, 0), text(line, 1),
                                        text(line, 2), text(line, 3), text(line, 4)};
            PQclear(PQexecParams(
                pq,
                "INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo, GoodsNo, Quantity, Price, Amount) "
                "VALUES($1, $2, $3, $4, $5, $6)",
                6, nullptr, lineValues, nullptr, nullptr, 0));
        }
        sqlite3_reset(line);
        // The server commits before the local delete begins. An interruption between the two
        // leaves the bill in both places and not in neither.
        PQclear(PQexec(pq, "COMMIT"));
        exec(db, "BEGIN");
        // The lines go before the header, so no line is ever without its bill.
        for (sqlite3_stmt* drop : {dropLines, dropHeader}) {
            sqlite3_bind_text(drop, 1, no.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(drop);
            sqlite3_reset(drop);
        }
        exec(db, "COMMIT");
    }
    // SQLite refuses to close a connection that still has unfinalized statements.
    for (sqlite3_stmt* s : {header, line, dropLines, dropHeader})
        sqlite3_finalize(s);
    sqlite3_close(db);
}

void BM_Upload10000_Bare(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The upload removes the bills it sends, so every iteration needs a new terminal with its
        // bills rung up again, all with the clock stopped.
        Terminal t(true);
        ringOffNetBills(t.ctx);
        state.ResumeTiming();
        bareUpload(t.file());
    }
    state.counters["bills_per_s"] = benchmark::Counter(static_cast<double>(uploadBills * state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

void BM_Upload10000_Ours(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Terminal t(true);
        InitShopInfo(t.ctx);
        // The cashier who is also on the bills from ringOffNetBills.
        t.ctx.LoginCashier.CashierNo = QStringLiteral("1111000001");
        ringOffNetBills(t.ctx);
        state.ResumeTiming();
        const UploadResult result = UploadLocalData(t.ctx);
        // A partial upload would look faster than it is, so anything but 10,000 bills sent marks
        // the result as an error.
        if (result.billsSent != uploadBills)
            state.SkipWithError("not every bill was sent");
    }
    state.counters["bills_per_s"] = benchmark::Counter(static_cast<double>(uploadBills * state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    size = CatalogueSize::FromEnvironment();
    {
        // Opens the catalogue once before anything is timed. The context closes with the block;
        // only the connection string is kept, for pq and for the test whether there is a server.
        TerminalContext probe;
        conninfo = OpenServerCatalogue(probe, size);
    }
    if (conninfo.isEmpty()) {
        std::fprintf(stderr, "No PostgreSQL cluster (TAVIX_TEST_PG_*): nothing to measure\n");
        return 1;
    }
    pq = PQconnectdb(conninfo.toUtf8().constData());
    std::fprintf(stderr, "Catalogue of %d goods and %d pack bar codes on the server\n", size.goods,
                 size.affiliated);
    const auto ms = benchmark::kMillisecond;
    // They run in the order of registration. Bare and Ours of a pair need equal iteration counts:
    // the count is part of the reported name, and RatioReporter swaps only the "_Ours" part to
    // find the twin.
    benchmark::RegisterBenchmark("BM_EntireGoods_Bare", BM_EntireGoods_Bare)->Unit(ms)->Iterations(2);
    benchmark::RegisterBenchmark("BM_EntireGoods_Ours", BM_EntireGoods_Ours)->Unit(ms)->Iterations(2);
    benchmark::RegisterBenchmark("BM_IncrementalGoods1000_Ours", BM_IncrementalGoods1000_Ours)
        ->Unit(ms)
        ->Iterations(5);
    benchmark::RegisterBenchmark("BM_ReplaceBarCodes_Bare", BM_ReplaceBarCodes_Bare)->Unit(ms)->Iterations(2);
    benchmark::RegisterBenchmark("BM_ReplaceBarCodes_Ours", BM_ReplaceBarCodes_Ours)->Unit(ms)->Iterations(2);
    benchmark::RegisterBenchmark("BM_IncrementalNothingChanged_Ours", BM_IncrementalNothingChanged_Ours)
        ->Unit(ms)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_Upload10000_Bare", BM_Upload10000_Bare)->Unit(ms)->Iterations(1);
    benchmark::RegisterBenchmark("BM_Upload10000_Ours", BM_Upload10000_Ours)->Unit(ms)->Iterations(1);
    // The two incremental benchmarks have no Bare twin, so they show in the normal output but not
    // in the ratio table.
    RatioReporter reporter("transfer");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Released here while the QCoreApplication still exists; as a global it would otherwise be
    // destroyed only after main has returned.
    loaded.reset();
    PQfinish(pq);
    return 0;
}
