/*
 * Races several tills into saving a bill at the same moment, to prove that a voucher or card
 * balance is not spent twice and that concurrent totals come out exact. A fixture opens one shift
 * on a shared folder, plus a server book when linked. A runner starts one thread per till, lets
 * them all prepare a bill, then releases them together. A wrapper around it holds the contested
 * database lock until the tills queue up behind it, then commits. The tests then compare the
 * stored flags with what the database holds.
 */
#include "app/Startup.h"
#include "bill/Bill.h"
#include "bill/SaveBill.h"
#include "data/RecordSet.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "shift/Shift.h"
#include "support/Fixtures.h"
#include "terminal/Connections.h"

#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <functional>
#include <thread>

namespace {

// Tills working on one terminal folder (and, linked-net, on one account book), each on its own
// thread with its own connections, as separate programs would.
struct Tills {
    TerminalFixture folder{true, true};
    QString book;
    explicit Tills(bool linked) {
        if (linked) {
            PgCluster::ClearAccountInfo();
            book = PgCluster::CreateBook("Tills", true, true);
            if (!ConnectServer(*folder.ctx, PgCluster::ServerName(), PgCluster::Info().user,
                               PgCluster::Info().password))
                throw std::runtime_error("no server");
        }
        // The shift is taken once, here, under the cashier number that every till thread also
        // uses, so the eight-till test can read all their sales from one shift row.
        TerminalContext& ctx = *folder.ctx;
        InitShopInfo(ctx);
        ctx.LoginCashier.CashierNo = "1111000001";
        if (!TakeOverShift(ctx, 0))
            throw std::runtime_error("no shift");
    }
    ~Tills() {
        // The context goes first because PostgreSQL refuses to drop a database that still has
        // sessions connected to it.
        folder.ctx.reset();
        if (!book.isEmpty())
            PgCluster::DropDatabase(book);
    }
    bool linked() const { return !book.isEmpty(); }
    // The database where the tests look for saved bills and balances: the server book when linked,
    // otherwise the shared local file.
    QSqlDatabase target() const { return linked() ? folder.ctx->dm.conServer() : folder.ctx->dm.conClient(); }

    // Runs `count` tills; each saves what `bill` puts on its bill and reports whether it was stored.
    // `beforeSaving` runs on the test's thread once every bill is ready, `whileSaving` once every
    // till has begun to save.
    std::vector<bool> run(int count, const std::function<void(int, RecordSet&)>& bill,
                          const std::function<void()>& beforeSaving = {},
                          const std::function<void()>& whileSaving = {}) {
        // Chars rather than bools: std::vector<bool> packs its elements into shared words, so
        // threads writing neighbouring results would race. Here each thread writes only its own
        // element.
        std::vector<char> stored(count, 0);
        std::atomic<int> prepared{0}, started{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                // Everything is built inside the thread, since a Qt database connection may be
                // used only by the thread that created it.
                ScriptedPrompter prompter;
                TerminalContext ctx;
                ctx.prompter = &prompter;
                ctx.SetHome(folder.dir.path());
                OpenLocalDatabase(ctx, folder.dbPath());
                InitShopInfo(ctx);
                ctx.LoginCashier.CashierNo = "1111000001";
                // With 1 here, the eight-till test expects points to grow by the bill amount, 1.25
                // per bill.
                ctx.ShopOpts.PerJFAmount = 1;
                if (linked()) {
                    ConnectServer(ctx, PgCluster::ServerName(), PgCluster::Info().user,
                                  PgCluster::Info().password);
                    ctx.Mode = WorkMode::LinkedNet;
                }
                SaleBill sale;
                OpenSaleBill(ctx, sale);
                SetdtsMainValue(ctx, sale);
                const int line = sale.dtsDetail.appendRow();
                sale.dtsDetail.setValue(line, "OrderNo", sale.dtsMain.value(0, "OrderNo"));
                sale.dtsDetail.setValue(line, "SerialNo", 1);
                sale.dtsDetail.setValue(line, "GoodsNo", "G0001");
                // The callback must set RealAmount, because the line's price and the bill's Amount
                // are copied from it just below.
                bill(i, sale.dtsMain);
                sale.dtsDetail.setValue(line, "Price", sale.dtsMain.value(0, "RealAmount"));
                sale.dtsMain.setValue(0, "Amount", sale.dtsMain.value(0, "RealAmount"));
                sale.dtsDetail.setValue(line, "Quantity", 1.0);
                sale.dtsDetail.setValue(line, "Discount", 100.0); // the line's amount follows
                ctx.CurrentCard.CardCode = sale.dtsMain.value(0, "CardCode").toString();
                // A bill paid by voucher fills CardNo1 and leaves CardCode empty, so its kind
                // stays 0.
                ctx.CurrentCard.CardKind = ctx.CurrentCard.CardCode.isEmpty() ? 0 : 2;
                ++prepared;
                while (!go)
                    QThread::msleep(1);
                // Counted before the save, not after: the save may block on the lock that
                // whileSaving releases, and that runs only once this count is full.
                ++started;
                stored[i] = SavePosBill(ctx, sale.dtsMain, sale.dtsDetail, true);
            });
        while (prepared < count)
            QThread::msleep(5);
        // Every till has finished its setup by now, so a lock taken here holds up only the saves.
        if (beforeSaving)
            beforeSaving();
        go = true;
        while (started < count)
            QThread::msleep(5);
        if (whileSaving)
            whileSaving();
        // The threads use this function's locals by reference and write their results there, so
        // all must end before the results are read.
        for (std::thread& t : threads)
            t.join();
        return {stored.begin(), stored.end()};
    }

    // Holds the lock a save needs (the voucher's or card's row on the server, the write lock of the
    // local file) until every till waits for it, so that all of them reach it at the same moment.
    template <typename Body>
    std::vector<bool> race(int count, const QString& table, const QString& key, const QString& value,
                           Body bill) {
        const ServerConnInfo info = PgCluster::Info();
        std::unique_ptr<TemporaryServerConnection> holder;
        QSqlDatabase db;
        auto hold = [&] {
            if (linked()) {
                holder = std::make_unique<TemporaryServerConnection>(
                    ServerLogin{info.serverName(), info.user, info.password, book, 10, 0});
                holder->open();
                db = holder->db();
                ExecOrThrow(db, "BEGIN");
                // Setting the key to itself changes no data but locks the row until COMMIT, so the
                // tills' own updates of that row must wait.
                ExecOrThrow(db, QStringLiteral("UPDATE %1 SET %2 = %2 WHERE %2 = ?").arg(table, key),
                            {value});
            } else {
                db = QSqlDatabase::addDatabase("QSQLITE", "lock-holder");
                db.setDatabaseName(folder.dbPath());
                db.open();
                // IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would take it only at
                // the first write.
                ExecOrThrow(db, "BEGIN IMMEDIATE");
            }
        };
        const auto result = run(count, bill, hold, [&] {
            if (linked()) { // every till blocked on the row
                // Polls for at most about 5 seconds (500 times 10 ms), then commits even if fewer
                // tills are waiting.
                for (int i = 0; i < 500; ++i) {
                    QSqlQuery waiting = ExecOrThrow(
                        db, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = '%1' AND "
                                           "wait_event_type = 'Lock'")
                                .arg(book));
                    if (waiting.next() && waiting.value(0).toInt() == count)
                        break;
                    QThread::msleep(10);
                }
            } else {
                QThread::msleep(300); // every till is in its busy wait for the write lock
            }
            ExecOrThrow(db, "COMMIT");
        });
        // Qt wants no handle left on a connection when it is removed, so this copy is dropped
        // first.
        db = QSqlDatabase();
        holder.reset();
        QSqlDatabase::removeDatabase("lock-holder");
        return result;
    }
};

int storedCount(const std::vector<bool>& stored) {
    return static_cast<int>(std::count(stored.begin(), stored.end(), true));
}

} // namespace

TEST(TwoTills, OneVoucherAndOneBalanceAreSpentOnce) {
    for (const bool linked : {false, true}) {
        if (linked && !PgCluster::Available())
            continue;
        {
            // Each race gets its own block and fresh fixture, so the order count below covers this
            // race alone.
            Tills tills(linked);
            const auto voucher = tills.race(2, "QTVoucher", "VoucherCode", "VC100001", [](int, RecordSet& h) {
                // Each bill of 30 is 10 in cash and 20 from the same voucher, so only one can be
                // stored.
                h.setValue(0, "RealAmount", 30.0);
                h.setValue(0, "CashAmount", 10.0);
                h.setValue(0, "CardNo1", "VC100001");
                h.setValue(0, "Card1Amount", 20.0);
            });
            EXPECT_EQ(storedCount(voucher), 1) << (linked ? "linked-net" : "off-net");
            // The refused bill must leave no order row behind.
            EXPECT_EQ(RecordSet::Open(tills.target(), "SELECT COUNT(*) FROM QTSaleOrder").value(0, 0).toInt(),
                      1);
        }
        {
            Tills tills(linked); // 80000003 holds 100: two card parts of 60 cannot both be paid
            const auto card = tills.race(2, "QTCards", "CardsCode", "80000003", [](int, RecordSet& h) {
                h.setValue(0, "RealAmount", 60.0);
                h.setValue(0, "CardCode", "80000003");
                h.setValue(0, "CardAmount", 60.0);
            });
            EXPECT_EQ(storedCount(card), 1) << (linked ? "linked-net" : "off-net");
            // One payment leaves 100 - 60 = 40; two would have left -20.
            EXPECT_DOUBLE_EQ(
                RecordSet::Open(tills.target(), "SELECT Amount FROM QTCards WHERE CardsCode = '80000003'")
                    .value(0, 0)
                    .toDouble(),
                40);
        }
    }
}

TEST(TwoTills, EightTillsOnOneCardEndWithExactTotals) {
    for (const bool linked : {false, true}) {
        if (linked && !PgCluster::Available())
            continue;
        Tills tills(linked);
        const QString card = "SELECT Amount, TotalSaleAmount, TotalSaleCount, PointTotal FROM QTCards WHERE "
                             "CardsCode = '80000002'";
        // The card's starting figures are read before the race, so the checks measure only what
        // the eight bills add or take.
        const RecordSet before = RecordSet::Open(tills.target(), card);
        const auto stored = tills.race(8, "QTCards", "CardsCode", "80000002", [](int, RecordSet& h) {
            h.setValue(0, "RealAmount", 1.25);
            h.setValue(0, "CashAmount", 1.0);
            h.setValue(0, "CardCode", "80000002");
            h.setValue(0, "CardAmount", 0.25);
        });
        EXPECT_EQ(storedCount(stored), 8);
        const RecordSet after = RecordSet::Open(tills.target(), card);
        // Exact comparison works because 0.25 and 1.25 have exact binary forms: the balance falls
        // by 2 and the sales total rises by 10, with no rounding. A lost update would show as a
        // smaller change.
        EXPECT_EQ(after.value(0, 0).toDouble(), before.value(0, 0).toDouble() - 8 * 0.25);
        EXPECT_EQ(after.value(0, 1).toDouble(), before.value(0, 1).toDouble() + 8 * 1.25);
        EXPECT_EQ(after.value(0, 2).toInt(), before.value(0, 2).toInt() + 8);
        EXPECT_EQ(after.value(0, 3).toDouble(), before.value(0, 3).toDouble() + 8 * 1.25);
        // The shift is read from the local file in both modes: sales of 10, made up of 8 in cash
        // and 2 by card.
        const RecordSet shift = RecordSet::Open(
            tills.folder.ctx->dm.conClient(), "SELECT SaleAmount, CashAmount, CardAmount FROM QTOnOverOrder");
        EXPECT_EQ(shift.value(0, 0).toDouble(), 8 * 1.25);
        EXPECT_EQ(shift.value(0, 1).toDouble(), 8.0);
        EXPECT_EQ(shift.value(0, 2).toDouble(), 2.0);
    }
}
