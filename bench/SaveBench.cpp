// Saving a bill (1 header, 10 lines, a stored-value card among 100,000 cards, a voucher, the shift's
// figures) next to the bare engines doing the same inserts and updates in the same run.
//   save_bench [benchmark flags]      TAVIX_TEST_PG_* (a PostgreSQL cluster; without it the
//                                     linked-net benchmarks are left out)
#include "AdminCommands.h"
#include "app/Startup.h"
#include "bill/Bill.h"
#include "bill/SaveBill.h"
#include "data/PasswordHash.h"
#include "data/RepeatedStatement.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "shift/Shift.h"
#include "terminal/Connections.h"
#include "terminal/TerminalContext.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

// The card numbers run from 9000000 to 9099999, one for each i below this count, so the indexed
// lookup of a card works on a table of realistic depth.
constexpr int cardCount = 100'000;
// At 1500 iterations, four benchmarks and two rounds use 12,000 vouchers. More than 5,000
// iterations per benchmark would run past the 40,000 that exist.
constexpr int voucherCount = 40'000; // one per saved bill, ours and bare, both modes, both rounds
// This is card number 50,000 of the generated ones (9000000 + 50000). It has to stay inside the
// range that addCardsAndVouchers creates, or the card updates match no row.
const char* const cardCode = "9050000";

TerminalContext* ctx = nullptr;
SaleBill* bill = nullptr;
sqlite3* bare = nullptr;
PGconn* pq = nullptr;
// Both counters run on through all benchmarks and rounds and are never reset. A repeated order
// number would collide with a bill saved earlier, and a repeated voucher would already be marked
// as used.
int nextBill = 0;
int nextVoucher = 0;

// Pads to six digits, so voucherCode(42) gives "VB000042". The set-up and the benchmarks both go
// through this function, which keeps the stored codes and the redeemed codes the same.
QString voucherCode(int i) {
    return QStringLiteral("VB%1").arg(i, 6, 10, QLatin1Char('0'));
}

// The bill of every iteration: ten lines, 0.25 from the card, 1 by voucher, the rest in cash.
void fillBill() {
    RecordSet& h = bill->dtsMain;
    const QString orderNo = QStringLiteral("BENCH%1").arg(++nextBill, 8, 10, QLatin1Char('0'));
    h.setValue(0, "OrderNo", orderNo);
    h.setValue(0, "CardCode", QLatin1String(cardCode));
    // The parts must add up to the bill: 11.25 cash + 0.25 card + 1.0 voucher = 12.5, which is
    // also ten lines of 1.25. The bare statements carry the same figures as literals.
    h.setValue(0, "RealAmount", 12.5);
    h.setValue(0, "Amount", 12.5);
    h.setValue(0, "CashAmount", 11.25);
    h.setValue(0, "CardAmount", 0.25);
    // Takes a new voucher for each bill, because a voucher can be redeemed only once.
    h.setValue(0, "CardNo1", voucherCode(nextVoucher++));
    h.setValue(0, "Card1Amount", 1.0);
    // The ten lines are built once in main and reused. Only their order number changes, so that
    // they belong to the new header.
    for (int row = 0; row < bill->dtsDetail.rowCount(); ++row)
        bill->dtsDetail.setValue(row, "OrderNo", orderNo);
}

// Each benchmark starts from an empty write-ahead log, so none pays for the one before it.
void checkpoint() {
    // TRUNCATE copies the log into the database and cuts the log file to zero length. The callers
    // do this before their timed loop.
    sqlite3_exec(bare, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
}

// Also serves the linked-net benchmark: the context's work mode decides where the bill goes, so
// the caller must set it first. Filling the bill is part of the measured time.
void BM_Save_Ours(benchmark::State& state) {
    checkpoint();
    for (auto _ : state) {
        fillBill();
        if (!SavePosBill(*ctx, bill->dtsMain, bill->dtsDetail, true))
            state.SkipWithError("save failed");
    }
}

// The same statements as one save through the sqlite3 C API: one transaction, prepared once.
struct BareLocal {
    // The statements are compiled once per benchmark run and then only bound, stepped and reset,
    // so the loop does not pay for parsing SQL.
    sqlite3_stmt *begin, *header, *line, *card, *voucher, *commit;
    sqlite3_stmt* shift[3];
    BareLocal() {
        // A statement that does not compile is reported on stderr with its SQL, and null is
        // returned in its place.
        auto prepare = [](const char* sql) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(bare, sql, -1, &s, nullptr) != SQLITE_OK)
                std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(bare));
            return s;
        };
        // IMMEDIATE takes the write lock at the start, so a wait for another connection happens
        // here and not at the first insert.
        begin = prepare("BEGIN IMMEDIATE");
        // Only the order number, card and voucher vary and are bound as ?1 to ?3. The amounts are
        // the same literals that fillBill sets.
        header = prepare(
            "INSERT INTO QTSaleOrder(OrderNo, StoreNo, ShopNo, CashierNo, OnOverOrderNo, CardCode, "
            "CardNo1, OrderDate, Discount, Amount, RealAmount, CashAmount, CardAmount, BankCardAmount, "
            "Card1Amount, AdjustAmount, BackAmount, TotalFlag, CardKind, NoPointAmount) "
            "VALUES(?1,'ST01','S001','1111000001','JB1',?2,?3,'2026-12-16T10:00:00',100,12.5,12.5,"
            "11.25,0.25,0,1,0,0,0,2,0)");
        line = prepare(
            "INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo, GoodsNo, Memo, Quantity, OrigPrice, Price, "
            "Discount, Amount, CKPrice, CKAmount, PriceFlag) VALUES(?1,?2,'G0001','',1,1.25,1.25,100,"
            "1.25,1,1,0)");
        // The balance test in the WHERE clause makes check and deduction one step: a card with
        // less than 0.25 matches no row and keeps its amount.
        card = prepare(
            "UPDATE QTCards SET TotalSaleAmount = COALESCE(TotalSaleAmount,0) + 12.5, TotalSaleCount = "
            "COALESCE(TotalSaleCount,0) + 1, PointTotal = COALESCE(PointTotal,0) + 12.5, Amount = "
            "COALESCE(Amount,0) - 0.25 WHERE CardsCode = ?1 AND COALESCE(Amount,0) >= 0.25");
        // The IsBack test lets a voucher be redeemed once; a second attempt updates no row.
        voucher =
            prepare("UPDATE QTVoucher SET IsBack = 1 WHERE VoucherCode = ?1 AND COALESCE(IsBack,0) = 0");
        const char* columns[] = {"CashAmount", "CardAmount", "Card1Amount"};
        for (int i = 0; i < 3; ++i)
            shift[i] = nullptr;
        // SQLite evaluates the right-hand sides of an UPDATE with the old column values, so the
        // cash statement must add ?2 to OverAmount itself. With 100 cash so far, an empty
        // OnBoxAmount, 20 taken out and 11.25 new, OverAmount becomes 0 + 100 - 20 + 11.25 =
        // 91.25. Card and voucher money raise SaleAmount but add nothing to the cash in
        // OverAmount.
        for (int i = 0; i < 3; ++i) {
            const std::string sql = std::string("UPDATE QTOnOverOrder SET ") + columns[i] + " = COALESCE(" +
                                    columns[i] +
                                    ",0) + ?2, SaleAmount = COALESCE(SaleAmount,0) + ?2, OverAmount "
                                    "= COALESCE(OnBoxAmount,0) + COALESCE(CashAmount,0) - "
                                    "COALESCE(GetAmount,0)" +
                                    (i == 0 ? " + ?2" : "") + " WHERE OrderNo = ?1";
            shift[i] = prepare(sql.c_str());
        }
        commit = prepare("COMMIT");
    }
    // The shift's three figures of a bill: cash, card and voucher.
    void addToShift(const QByteArray& shiftNo) {
        // In the order of the constructor's columns: cash, card, voucher. Together they raise
        // SaleAmount by 12.5, the amount of one bill.
        const double amounts[] = {11.25, 0.25, 1};
        for (int i = 0; i < 3; ++i) {
            sqlite3_bind_text(shift[i], 1, shiftNo.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(shift[i], 2, amounts[i]);
            sqlite3_step(shift[i]);
            // A statement must be reset before its parameters can be bound again for the next
            // bill.
            sqlite3_reset(shift[i]);
        }
    }
};

// For statements that return no rows. The reset keeps the bound values, so a parameter stays in
// force until it is bound again.
void step(sqlite3_stmt* s) {
    sqlite3_step(s);
    sqlite3_reset(s);
}

// One iteration runs 18 statements in a single transaction: BEGIN, the header, ten lines, the
// card, the voucher, three shift updates and COMMIT.
void BM_Save_Bare(benchmark::State& state) {
    checkpoint();
    BareLocal b;
    // The shift that main took over. Its number is read once, ahead of the loop, since it does not
    // change between bills.
    const QByteArray shiftNo = ctx->Shift.OnOverOrderNo.toUtf8();
    for (auto _ : state) {
        const QByteArray orderNo = QStringLiteral("BARE%1").arg(++nextBill, 8, 10, QLatin1Char('0')).toUtf8();
        const QByteArray voucher = voucherCode(nextVoucher++).toUtf8();
        step(b.begin);
        sqlite3_bind_text(b.header, 1, orderNo.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(b.header, 2, cardCode, -1, SQLITE_STATIC);
        sqlite3_bind_text(b.header, 3, voucher.constData(), -1, SQLITE_TRANSIENT);
        step(b.header);
        for (int serial = 1; serial <= 10; ++serial) {
            sqlite3_bind_text(b.line, 1, orderNo.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(b.line, 2, serial);
            step(b.line);
        }
        sqlite3_bind_text(b.card, 1, cardCode, -1, SQLITE_STATIC);
        step(b.card);
        sqlite3_bind_text(b.voucher, 1, voucher.constData(), -1, SQLITE_TRANSIENT);
        step(b.voucher);
        b.addToShift(shiftNo);
        step(b.commit);
    }
}

// Sends one statement and waits for its result. The parameters go as text and the server infers
// their types. The pointers refer to the strings of the initializer list, which live until the
// call returns.
void pqRun(const char* sql, std::initializer_list<std::string> values = {}) {
    std::vector<const char*> params;
    for (const std::string& v : values)
        params.push_back(v.c_str());
    PGresult* r =
        PQexecParams(pq, sql, static_cast<int>(params.size()), nullptr, params.data(), nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
        std::fprintf(stderr, "%s: %s\n", sql, PQerrorMessage(pq));
    PQclear(r);
}

// libpq, one round trip per statement (the statements the till sent before the book's StoreBill
// took the whole bill in one call), then the shift's figures in the local file.
void BM_SaveLinked_Bare(benchmark::State& state) {
    // The linked-net save still writes the shift's figures to the local file, so the log matters
    // here too.
    checkpoint();
    BareLocal b;
    const QByteArray shiftNo = ctx->Shift.OnOverOrderNo.toUtf8();
    for (auto _ : state) {
        const std::string orderNo =
            QStringLiteral("BARE%1").arg(++nextBill, 8, 10, QLatin1Char('0')).toStdString();
        const std::string voucher = voucherCode(nextVoucher++).toStdString();
        // BEGIN, the header, ten lines, the card, the voucher and COMMIT make 15 round trips per
        // bill.
        pqRun("BEGIN");
        pqRun(
            "INSERT INTO QTSaleOrder(OrderNo, StoreNo, ShopNo, CashierNo, OnOverOrderNo, CardCode, CardNo1, "
            "OrderDate, Discount, Amount, RealAmount, CashAmount, CardAmount, BankCardAmount, Card1Amount, "
            "AdjustAmount, BackAmount, TotalFlag, CardKind, NoPointAmount) "
            "VALUES($1,'ST01','S001','1111000001',"
            "'JB1',$2,$3,'2026-12-16T10:00:00',100,12.5,12.5,11.25,0.25,0,1,0,0,0,2,0)",
            {orderNo, cardCode, voucher});
        for (int serial = 1; serial <= 10; ++serial)
            pqRun(
                "INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo, GoodsNo, Memo, Quantity, OrigPrice, Price, "
                "Discount, Amount, CKPrice, CKAmount, PriceFlag) "
                "VALUES($1,$2,'G0001','',1,1.25,1.25,100,1.25,1,"
                "1,0)",
                {orderNo, std::to_string(serial)});
        pqRun("UPDATE QTCards SET TotalSaleAmount = COALESCE(TotalSaleAmount,0) + 12.5, TotalSaleCount = "
              "COALESCE(TotalSaleCount,0) + 1, PointTotal = COALESCE(PointTotal,0) + 12.5, Amount = "
              "COALESCE(Amount,0) - 0.25 WHERE CardsCode = $1 AND COALESCE(Amount,0) >= 0.25",
              {cardCode});
        pqRun("UPDATE QTVoucher SET IsBack = 1 WHERE VoucherCode = $1 AND COALESCE(IsBack,0) = 0", {voucher});
        pqRun("COMMIT");
        // The shift is updated in a local transaction of its own, after the server has committed
        // the bill. No transaction spans both databases.
        step(b.begin);
        b.addToShift(shiftNo);
        step(b.commit);
    }
}

void BM_SaveLinked_Ours(benchmark::State& state) {
    ctx->Mode = WorkMode::LinkedNet;
    BM_Save_Ours(state);
    // Back to off-net, because the next round runs the local benchmark on the same context.
    ctx->Mode = WorkMode::OffNet;
}

// The cards and vouchers of a big shop, all sharing one password hash (hashing each would take hours).
void addCardsAndVouchers(const QSqlDatabase& db) {
    const QString hash = HashPassword(QStringLiteral("123"));
    // One transaction for all 140,000 rows; a commit per row would make the set-up very slow.
    InTransaction(db, [&] {
        RepeatedStatement card(db, "INSERT INTO QTCards(CardNo, CardsCode, HolderNAme, CardType, SalesType, "
                                   "Discount, Amount, TotalSaleAmount, TotalSaleCount, PointTotal, Password, "
                                   "StopFlag) VALUES(?,?,?,'Saving card','Consume at member price',100,?,0,0,"
                                   "0,?,0)");
        // A balance of 1e9 cannot run out at 0.25 per bill, so the balance condition in the card
        // update holds for the whole run.
        for (int i = 0; i < cardCount; ++i)
            card.exec({QStringLiteral("B%1").arg(i, 6, 10, QLatin1Char('0')), QString::number(9000000 + i),
                       QStringLiteral("Holder %1").arg(i), 1e9, hash});
        // Number and code are the same string, and the value of 1 matches the voucher payment in
        // each bill.
        RepeatedStatement voucher(db, "INSERT INTO QTVoucher(VoucherNo, VoucherCode, Amount, IsBack) "
                                      "VALUES(?,?,1,0)");
        for (int i = 0; i < voucherCount; ++i)
            voucher.exec({voucherCode(i), voucherCode(i)});
    });
}

// Builds a new account book on the cluster, fills it and opens two connections to it: the
// context's own and the plain libpq one in pq. On false, main registers no linked-net benchmark.
bool connectServer(const QTemporaryDir& dir) {
    // The port variable alone decides whether there is a cluster; the host falls back to the local
    // machine.
    if (!qEnvironmentVariableIsSet("TAVIX_TEST_PG_PORT"))
        return false;
    const ServerConnInfo info{
        qEnvironmentVariable("TAVIX_TEST_PG_HOST", "127.0.0.1"), qEnvironmentVariable("TAVIX_TEST_PG_USER"),
        qEnvironmentVariable("TAVIX_TEST_PG_PASSWORD"), qEnvironmentVariableIntValue("TAVIX_TEST_PG_PORT")};
    // The process id in the name keeps runs on the same cluster from sharing a book.
    const QString book = QStringLiteral("bench_save_%1").arg(QCoreApplication::applicationPid());
    {
        TemporaryServerConnection msdb(
            ServerLogin{info.serverName(), info.user, info.password, "msdb", 10, 0});
        // Deletes every AccountInfo row in msdb, so the cluster must be one whose entries may be
        // lost. If msdb cannot be opened, the step is skipped.
        if (msdb.open())
            ExecOrThrow(msdb.db(), "DELETE FROM AccountInfo");
    }
    if (InitServer({info, book, true, true}) != 0)
        return false;
    if (!ConnectServer(*ctx, info.serverName(), info.user, info.password))
        return false;
    // The server gets the same cards and vouchers as the local file, so cardCode and voucherCode
    // are valid in both modes.
    addCardsAndVouchers(ctx->dm.conServer());
    const QString conninfo = QStringLiteral("host=%1 port=%2 user=%3 password=%4 dbname=%5")
                                 .arg(info.host, QString::number(info.port), info.user, info.password, book);
    pq = PQconnectdb(conninfo.toUtf8().constData());
    Q_UNUSED(dir);
    return PQstatus(pq) == CONNECTION_OK;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    if (InitLocal({dir.path(), true, false, {}}) != 0)
        return 1;
    TerminalContext context;
    ctx = &context;
    context.SetHome(dir.path());
    if (!OpenLocalDatabase(context, context.SysFilePath("Tavix.db")))
        return 1;
    // Must come after the local database is open and before the benchmarks look for their card and
    // vouchers.
    addCardsAndVouchers(context.dm.conClient());
    InitShopInfo(context);
    // The same cashier number stands as a literal in the bare header inserts. It is set before the
    // shift is taken over.
    context.LoginCashier.CashierNo = QStringLiteral("1111000001");
    if (!TakeOverShift(context, 0))
        return 1;
    // Card and kind match the bare header, which binds the same code and has 2 for CardKind.
    context.CurrentCard.CardCode = QLatin1String(cardCode);
    context.CurrentCard.CardKind = 2;

    SaleBill sale;
    // The benchmarks reach the bill through this pointer; sale lives until main ends, after they
    // have all run.
    bill = &sale;
    OpenSaleBill(context, sale);
    if (!SetdtsMainValue(context, sale))
        return 1;
    // Each line equals the literals of the bare line insert. OrderNo is missing here because
    // fillBill sets it for every bill.
    for (int serial = 1; serial <= 10; ++serial) {
        const int row = sale.dtsDetail.appendRow();
        sale.dtsDetail.setValue(row, "SerialNo", serial);
        sale.dtsDetail.setValue(row, "GoodsNo", "G0001");
        sale.dtsDetail.setValue(row, "Memo", "");
        sale.dtsDetail.setValue(row, "OrigPrice", 1.25);
        sale.dtsDetail.setValue(row, "CKPrice", 1.0);
        sale.dtsDetail.setValue(row, "PriceFlag", 0);
        sale.dtsDetail.setValue(row, "Quantity", 1.0);
        sale.dtsDetail.setValue(row, "Price", 1.25);
        sale.dtsDetail.setValue(row, "Discount", 100.0);
        sale.dtsDetail.setValue(row, "Amount", 1.25);
        sale.dtsDetail.setValue(row, "CKAmount", 1.0);
    }

    // A second connection to the file the terminal context already has open, so both sides write
    // to the same tables.
    sqlite3_open(context.SysFilePath("Tavix.db").toUtf8().constData(), &bare);
    // With synchronous=FULL each commit waits until the log is on disk. The timeout lets this
    // connection wait up to three seconds for a lock held by the other one.
    sqlite3_exec(bare, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA busy_timeout=3000", nullptr,
                 nullptr, nullptr);

    // Each side runs twice, taking turns: the disk answers the first burst after the set-up faster
    // than later ones, and whichever ran first would look better.
    const int iterations = 1500;
    const bool linked = connectServer(dir);
    if (!linked)
        std::fprintf(stderr, "No PostgreSQL cluster: linked-net benchmarks left out\n");
    for (int round = 0; round < 2; ++round) {
        benchmark::RegisterBenchmark("BM_Save_Bare", BM_Save_Bare)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(iterations);
        benchmark::RegisterBenchmark("BM_Save_Ours", BM_Save_Ours)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(iterations);
        if (linked) {
            benchmark::RegisterBenchmark("BM_SaveLinked_Bare", BM_SaveLinked_Bare)
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(iterations);
            benchmark::RegisterBenchmark("BM_SaveLinked_Ours", BM_SaveLinked_Ours)
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(iterations);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqlite3_close(bare);
    // libpq hands back a connection object even when connecting failed, and that one has to be
    // released as well. It is null if connectServer returned before reaching that point.
    if (pq)
        PQfinish(pq);
    return 0;
}
