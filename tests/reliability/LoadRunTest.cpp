/*
 * Builds twenty terminal folders with unsent bills, then runs one thread per folder that uploads
 * to and downloads from a shared PostgreSQL book while the main thread keeps updating goods and
 * stores. The threads write only to atomics and to their own slot of a vector, and the main thread
 * checks the results after joining them. Card figures taken before and after, row counts on the
 * server and price sums on both sides decide the outcome.
 */
#include "app/Startup.h"
#include "data/RecordSet.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "support/Fixtures.h"
#include "sync/Download.h"
#include "sync/Upload.h"
#include "terminal/Connections.h"

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <numeric>
#include <thread>

namespace {

// The checks derive their totals from these: 20 * 200 = 4000 bills in all, of which 20 * 5 = 100
// are on the card.
constexpr int terminals = 20, billsEach = 200, cardBillsEach = 5;
const char* const card = "80000004"; // a common card: counters and points only

// A terminal folder of the demonstration shop with its own prefix, whose off-net bills wait in
// its local database: one line each, the first few on the member card.
QString offNetTerminal(QTemporaryDir& dir, int number) {
    // Padded to two digits, so 1 gives L01 and 20 gives L20. The leading L also lets the checks
    // find these bills on the server with LIKE 'XSL%'.
    const QString prefix = QStringLiteral("L%1").arg(number, 2, 10, QLatin1Char('0'));
    if (InitLocal({dir.path(), true, false, prefix}) != 0)
        throw std::runtime_error("init-local failed");
    TerminalContext ctx;
    ctx.SetHome(dir.path());
    if (!OpenLocalDatabase(ctx, ctx.SysFilePath("Tavix.db")))
        throw std::runtime_error("no local database");
    const QSqlDatabase local = ctx.dm.conClient();
    // Terminal 1 numbers its bills XSL01001, then today's eight digits, then 00001 to 00200. The
    // prefix keeps the numbers of two terminals apart.
    const QString series = "XS" + prefix + "001" + QDate::currentDate().toString("yyyyMMdd");
    // A recursive query that yields 1 to 200, so one INSERT in front of it writes a row for each
    // bill.
    const QString numbers =
        QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
            .arg(billsEach);
    // Headers and lines are committed together, so the folder never holds a header without its
    // line.
    InTransaction(local, [&] {
        // The arg call fills both %1 marks with 5, and the two ? marks take the series and then
        // the card. CASE without ELSE gives NULL, so bills 6 to 200 carry no card. Each bill is
        // 2.00, paid in cash.
        ExecOrThrow(
            local,
            numbers +
                QString("INSERT INTO QTSaleOrder(OrderNo, StoreNo, ShopNo, CashierNo, OrderDate, "
                        "CardCode, Discount, Amount, RealAmount, CashAmount, CardAmount, BankCardAmount, "
                        "Card1Amount, AdjustAmount, BackAmount, TotalFlag, CardKind, NoPointAmount) "
                        "SELECT ? || printf('%05d', i), 'ST01', 'S001', '1111000001', "
                        "strftime('%Y-%m-%dT%H:%M:%S.000', 'now'), CASE WHEN i <= %1 THEN ? END, 100, "
                        "2, 2, 2, 0, 0, 0, 0, 0, 0, CASE WHEN i <= %1 THEN 1 ELSE 0 END, 0 FROM n")
                    .arg(cardBillsEach),
            {series, card});
        // Builds the order number from the same series and i as the header, so line i belongs to
        // bill i and its amount of 2 matches.
        ExecOrThrow(
            local,
            numbers + "INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo, GoodsNo, Quantity, OrigPrice, Price, "
                      "Discount, Amount, CKPrice, CKAmount, PriceFlag) SELECT ? || printf('%05d', i), 1, "
                      "'G0001', 1, 2, 2, 100, 2, 1, 1, 0 FROM n",
            {series});
    });
    return dir.path();
}

struct CardFigures {
    double amount = 0, points = 0;
    qint64 count = 0;
};
// Reads the card's running totals on the server. The test compares two readings, so it does not
// depend on what the demonstration data starts with.
CardFigures cardFigures(const QSqlDatabase& server) {
    const RecordSet row = RecordSet::Open(
        server, "SELECT TotalSaleAmount, PointTotal, TotalSaleCount FROM QTCards WHERE CardsCode = ?",
        {card});
    return {row.value(0, 0).toDouble(), row.value(0, 1).toDouble(), row.value(0, 2).toLongLong()};
}

} // namespace

// Twenty terminals upload their off-net bills to one account book at once while each downloads
// the master data the back office keeps changing: every bill arrives once, the card is booked
// once per bill, and every terminal's copy ends equal to the server's.
TEST(LoadRun, TwentyTerminalsUploadWhileDownloading) {
    REQUIRE_PG();
    PgCluster::ClearAccountInfo();
    const QString book = PgCluster::CreateBook("Load", true, true);
    {
        // The enclosing block ends this connection before the book is dropped, because PostgreSQL
        // refuses a plain DROP DATABASE while sessions are connected to it.
        TerminalFixture office(true); // the back office's connection to the book
        ASSERT_TRUE(ConnectServer(*office.ctx, PgCluster::ServerName(), PgCluster::Info().user,
                                  PgCluster::Info().password));
        const QSqlDatabase server = office.ctx->dm.conServer();
        const CardFigures before = cardFigures(server);
        // The folders must outlive the threads and the final checks, as a QTemporaryDir deletes
        // its directory when destroyed.
        std::vector<std::unique_ptr<QTemporaryDir>> folders;
        for (int i = 0; i < terminals; ++i) {
            folders.push_back(std::make_unique<QTemporaryDir>());
            offNetTerminal(*folders.back(), i + 1);
        }

        // Starts at the full count instead of being raised by the threads, so the back-office loop
        // cannot see 0 before a thread has begun.
        std::atomic<int> uploading{terminals}, downloads{0}, failures{0};
        // Sized beforehand, so each thread writes its own element and nothing is reallocated under
        // the others.
        std::vector<int> sent(terminals, 0);
        QElapsedTimer clock;
        clock.start();
        std::vector<std::thread> threads;
        for (int i = 0; i < terminals; ++i)
            threads.emplace_back([&, i] {
                // Prompter, context and connections belong to this thread, since Qt allows a
                // database connection to be used only from the thread that created it.
                ScriptedPrompter prompter;
                TerminalContext ctx;
                ctx.prompter = &prompter;
                ctx.SetHome(folders[i]->path());
                OpenLocalDatabase(ctx, ctx.SysFilePath("Tavix.db"));
                InitShopInfo(ctx);
                ctx.LoginCashier.CashierNo = "1111000001";
                // With this at 1, the checks expect points to rise by the same figure as the sale
                // amount.
                ctx.ShopOpts.PerJFAmount = 1;
                ConnectServer(ctx, PgCluster::ServerName(), PgCluster::Info().user,
                              PgCluster::Info().password);
                ctx.Mode = WorkMode::LinkedNet;
                // Half the terminals download before their upload, all after it.
                if (i % 2 == 0 && DownloadMasterData(ctx, DownloadKind::Incremental).isEmpty())
                    ++downloads;
                // The count is stored before uploading drops, so the back office goes on changing
                // data until the last upload has returned.
                sent[i] = UploadLocalData(ctx).billsSent;
                --uploading;
                if (DownloadMasterData(ctx, DownloadKind::Incremental).isEmpty())
                    ++downloads;
                // Each message shown to the prompter counts as a failure, so a run without
                // problems leaves the sum at 0.
                failures += prompter.shown.size();
            });
        // The back office changes goods and stores while the terminals work.
        int changes = 0;
        // Ends when every upload has returned, or after 240 seconds.
        while (uploading > 0 && clock.elapsed() < 240000) {
            // Each pass moves one price by 0.01, so a terminal that misses a change ends with a
            // different price sum.
            ExecOrThrow(server, "UPDATE JBGoods SET SRefPrice = SRefPrice + 0.01 WHERE GoodsNo = 'G0002'");
            // Setting the name to itself still writes a new row version in PostgreSQL, so the row
            // counts as updated though its value stays.
            ExecOrThrow(server, "UPDATE JBStore SET StoreName = StoreName WHERE StoreNo = 'ST02'");
            ++changes;
            QThread::msleep(20);
        }
        for (std::thread& t : threads)
            t.join();
        // Includes the downloads after the uploads, so the printed rate is lower than that of the
        // uploads alone.
        const qint64 elapsed = clock.elapsed();

        EXPECT_EQ(failures, 0);
        EXPECT_EQ(std::accumulate(sent.begin(), sent.end(), 0), terminals * billsEach);
        // The distinct count shows that no bill is missing; the plain count after it shows that
        // none was stored twice.
        EXPECT_EQ(RecordSet::Open(server, "SELECT COUNT(*), COUNT(DISTINCT OrderNo) FROM QTSaleOrder WHERE "
                                          "OrderNo LIKE 'XSL%'")
                      .value(0, 1)
                      .toInt(),
                  terminals * billsEach);
        EXPECT_EQ(RecordSet::Open(server, "SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo LIKE 'XSL%'")
                      .value(0, 0)
                      .toInt(),
                  terminals * billsEach);
        EXPECT_EQ(RecordSet::Open(server, "SELECT COUNT(*) FROM QTSaleOrderDetail WHERE OrderNo LIKE 'XSL%'")
                      .value(0, 0)
                      .toInt(),
                  terminals * billsEach);
        const CardFigures after = cardFigures(server);
        // 100 card bills of 2.00 must add 100 to the count and 200 to both amount and points. A
        // bill booked twice would exceed this, a lost update would fall short.
        EXPECT_EQ(after.count - before.count, terminals * cardBillsEach);
        EXPECT_DOUBLE_EQ(after.amount - before.amount, 2.0 * terminals * cardBillsEach);
        EXPECT_DOUBLE_EQ(after.points - before.points, 2.0 * terminals * cardBillsEach);

        // Nothing left locally; one more download brings each copy level with the server.
        const double serverPrices =
            RecordSet::Open(server, "SELECT SUM(SRefPrice) FROM JBGoods").value(0, 0).toDouble();
        // The price changes have stopped, so the server's sum read above still holds for every
        // terminal checked here.
        for (int i = 0; i < terminals; ++i) {
            TerminalContext ctx;
            ScriptedPrompter prompter;
            ctx.prompter = &prompter;
            ctx.SetHome(folders[i]->path());
            ASSERT_TRUE(OpenLocalDatabase(ctx, ctx.SysFilePath("Tavix.db")));
            ASSERT_TRUE(ConnectServer(ctx, PgCluster::ServerName(), PgCluster::Info().user,
                                      PgCluster::Info().password));
            EXPECT_EQ(
                RecordSet::Open(ctx.dm.conClient(), "SELECT COUNT(*) FROM QTSaleOrder").value(0, 0).toInt(),
                0);
            EXPECT_TRUE(DownloadMasterData(ctx, DownloadKind::Incremental).isEmpty());
            // Tolerates only floating-point rounding, so even one missed step of 0.01 fails.
            EXPECT_DOUBLE_EQ(RecordSet::Open(ctx.dm.conClient(), "SELECT SUM(SRefPrice) FROM JBGoods")
                                 .value(0, 0)
                                 .toDouble(),
                             serverPrices);
        }
        // 4000 bills in 8000 ms print as 500 bills/s. The lower bound of 1 ms avoids a division by
        // zero.
        std::printf(
            "[ load run ] %d terminals, %d bills in %lld ms (%.0f bills/s), %d downloads, %d back-office "
            "changes\n",
            terminals, terminals * billsEach, static_cast<long long>(elapsed),
            terminals * billsEach * 1000.0 / std::max<qint64>(1, elapsed), downloads.load(), changes);
    }
    PgCluster::DropDatabase(book);
}
