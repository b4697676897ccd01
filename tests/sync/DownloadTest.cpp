#include "sync/Download.h"
#include "../cards/CardFixture.h"
#include "DelayProxy.h"
#include "config/Failure.h"
#include "data/Schema.h"
#include "data/ServerAddress.h"
#include "data/StoredDate.h"
#include "terminal/WorkerTerminal.h"

#include <QTimer>

namespace {

// A linked-net till on its own account book; both databases start with the demonstration data,
// every local mark at 0.
struct DownloadTill : CardFixture {
    DownloadTill() : CardFixture(true) {}
    QSqlDatabase server() const { return db(Side::Server); }
    QSqlDatabase local() const { return db(Side::Local); }
    // Gives the first column of the first row as an integer, so it suits counts, marks and amounts
    // that are whole numbers.
    qint64 number(Side side, const QString& sql, std::initializer_list<QVariant> values = {}) const {
        return RecordSet::Open(db(side), sql, values).value(0, 0).toLongLong();
    }
    qint64 rows(Side side, const QString& table) const {
        return number(side, "SELECT COUNT(*) FROM " + table);
    }
    // COALESCE turns the NULL that MAX gives for an empty table into 0, the same value the local
    // mark of an emptied table falls to.
    qint64 serverHighest(const QString& table) const {
        return number(Side::Server, "SELECT COALESCE(MAX(DownlogNo), 0) FROM " + table);
    }
    QString goodsName(Side side, const QString& goodsNo) const {
        return RecordSet::Open(db(side), "SELECT GoodsName FROM JBGoods WHERE GoodsNo = ?", {goodsNo})
            .value(0, 0)
            .toString();
    }
    // The rows each table brought, read from the last progress line of the table.
    qint64 rowsBrought(const QString& table) const {
        // Stays at -1 when the table reported no progress, which tells that apart from a table
        // that brought 0 rows. From "JBGoods: 12 of 12" the second word, 12, is taken, and later
        // lines overwrite earlier ones. The colon in the prefix keeps QTShop from matching the
        // lines of QTShopTem.
        qint64 brought = -1;
        for (const QString& line : prompter.progressLines)
            if (line.startsWith(table + ": "))
                brought = line.section(' ', 1, 1).toLongLong();
        return brought;
    }
    // Gives the names of the tables that failed. Progress lines and messages are cleared first, so
    // checks see this run alone; busyTexts is not cleared and goes on growing.
    QStringList download(DownloadKind kind) {
        prompter.progressLines.clear();
        prompter.shown.clear();
        return DownloadMasterData(*ctx, kind);
    }
    // Goods found by the terminal's substring search.
    qint64 searchHits(const QString& fragment) const {
        // The double quotes make the fragment one phrase for the full-text search, so a blank in
        // it, as in "Mountain spr", does not split it into separate terms.
        return number(Side::Local, "SELECT COUNT(*) FROM JBGoodsSearch WHERE JBGoodsSearch MATCH ?",
                      {"\"" + fragment + "\""});
    }
    // Sorted by name, so that lists taken before and after a download can be compared directly.
    QStringList indexesAndTriggers() const {
        QStringList names;
        const RecordSet rows = RecordSet::Open(
            local(), "SELECT name FROM sqlite_master WHERE type IN ('index', 'trigger') ORDER BY name");
        for (int i = 0; i < rows.rowCount(); ++i)
            names.append(rows.value(i, 0).toString());
        return names;
    }
};

const QString someGoods = "G0001";

const QStringList markTables = [] {
    QStringList tables;
    for (const DownloadedTable& t : TablesByChangeNumber())
        tables << t.table;
    return tables;
}();

} // namespace

TEST(Download, IncrementalBringsTheChangesAndMovesEachMark) {
    REQUIRE_PG();
    DownloadTill t;
    ExecOrThrow(t.server(),
                "UPDATE JBGoods SET GoodsName = 'Glacier water', SBeginDate = '2026-12-01 08:30:15.250' "
                "WHERE GoodsNo = ?",
                {someGoods});
    ExecOrThrow(t.server(), "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice) "
                            "VALUES('G-NEW', '9001', '2000000000015', 'Tab\tand \\ quote''s', 4.25)");

    EXPECT_TRUE(t.download(DownloadKind::Incremental).isEmpty())
        << t.prompter.texts().join('|').toStdString();

    EXPECT_EQ(t.goodsName(Side::Local, someGoods), "Glacier water");
    EXPECT_EQ(t.goodsName(Side::Local, "G-NEW"), "Tab\tand \\ quote's");
    EXPECT_DOUBLE_EQ(t.number(Side::Local, "SELECT SRefPrice * 100 FROM JBGoods WHERE GoodsNo = 'G-NEW'"),
                     425);
    // Dates arrive in the form the terminal writes them itself.
    const QVariant begin =
        RecordSet::Open(t.local(), "SELECT SBeginDate FROM JBGoods WHERE GoodsNo = ?", {someGoods})
            .value(0, 0);
    EXPECT_EQ(begin.toString(), "2026-12-01T08:30:15.250");
    EXPECT_EQ(StoredDateTime(begin), QDateTime(QDate(2026, 12, 1), QTime(8, 30, 15, 250)));
    // The search index follows the goods.
    EXPECT_EQ(t.searchHits("Glacier"), 1);
    EXPECT_EQ(t.rows(Side::Local, "JBGoods"), t.rows(Side::Server, "JBGoods"));
    for (const QString& table : markTables)
        EXPECT_EQ(ReadDownMark(t.local(), table), t.serverHighest(table)) << table.toStdString();
    EXPECT_EQ(
        t.prompter.busyTexts.mid(t.prompter.busyTexts.size() - 5),
        (QStringList{DownloadStartText,
                     "Download and upgrade the warehouse data from the server , Please wait..........",
                     "Download and upgrade the shopping guide data from the server , Please wait..........",
                     "Download and upgrade the goods data from the server , Please wait..........",
                     "Download and upgrade the shop data from the server , Please wait.........."}));
    EXPECT_TRUE(
        t.prompter.progressLines.contains(QString("JBGoods: %1 of %1").arg(t.rows(Side::Server, "JBGoods"))));

    // Nothing changed since: nothing comes again, and the marks stay.
    t.download(DownloadKind::Incremental);
    for (const QString& table : markTables) {
        EXPECT_EQ(ReadDownMark(t.local(), table), t.serverHighest(table)) << table.toStdString();
        EXPECT_EQ(t.rowsBrought(table), 0) << table.toStdString();
    }
    EXPECT_EQ(t.rows(Side::Local, "JBGoods"), t.rows(Side::Server, "JBGoods"));
}

// Bar codes, rights, goods types and shop options follow by change numbers as the goods do; a row
// deleted at head office, or whose key changed, is deleted at the next download, and a key deleted
// and given out again keeps its new row.
TEST(Download, EveryTableMovesOnlyWhatChangedDeletionsIncluded) {
    REQUIRE_PG();
    DownloadTill t;
    t.download(DownloadKind::Incremental);
    const QSqlDatabase server = t.server();
    ExecOrThrow(server, "UPDATE JBGoodsBarCode SET UnitType = 3 WHERE BarCode = '6901234500001'");
    ExecOrThrow(server, "DELETE FROM JBGoodsBarCode WHERE BarCode = '6901234500124'");
    ExecOrThrow(server, "DELETE FROM JBGoodsBarCode WHERE BarCode = '6901234500018'");
    ExecOrThrow(
        server,
        "INSERT INTO JBGoodsBarCode(GoodsNo, BarCode, UnitType) VALUES ('G0009', '6901234500018', 1)");
    ExecOrThrow(server, "DELETE FROM QTCashierRight WHERE CashierNo = '1111000002' AND RightID = 2");
    ExecOrThrow(server, "INSERT INTO QTCashierRight(CashierNo, RightID) VALUES ('1111000002', 9)");
    ExecOrThrow(server, "UPDATE JBGoodsType SET GoodsTypeNo = 'T09' WHERE GoodsTypeNo = 'T02'");
    ExecOrThrow(server, "UPDATE QTSysSet SET Footer = 'Thank you' WHERE SysSetNo = '01'");

    EXPECT_TRUE(t.download(DownloadKind::Incremental).isEmpty())
        << t.prompter.texts().join('|').toStdString();
    for (const auto& [table, brought] :
         {std::pair{"JBGoodsBarCode", 2}, std::pair{"QTCashierRight", 1}, std::pair{"JBGoodsType", 1},
          std::pair{"QTSysSet", 1}, std::pair{"QTCardDiscount", 0}, std::pair{"JBGoods", 0}})
        EXPECT_EQ(t.rowsBrought(table), brought) << table;
    auto both = [&](const QString& sql) {
        return std::pair{t.number(Side::Local, sql), t.number(Side::Server, sql)};
    };
    for (const char* sql :
         {"SELECT COUNT(*) FROM JBGoodsBarCode",
          "SELECT UnitType FROM JBGoodsBarCode WHERE BarCode = '6901234500001'",
          "SELECT COUNT(*) FROM JBGoodsBarCode WHERE BarCode = '6901234500124'",
          "SELECT COUNT(*) FROM JBGoodsBarCode WHERE BarCode = '6901234500018' AND GoodsNo = 'G0009'",
          "SELECT COUNT(*) FROM QTCashierRight WHERE CashierNo = '1111000002'",
          "SELECT COUNT(*) FROM QTCashierRight WHERE CashierNo = '1111000002' AND RightID IN (2, 9)",
          "SELECT COUNT(*) FROM JBGoodsType WHERE GoodsTypeNo IN ('T02', 'T09')",
          "SELECT COUNT(*) FROM JBGoodsType", "SELECT COUNT(*) FROM QTSysSet WHERE Footer = 'Thank you'"}) {
        const auto [local, onServer] = both(sql);
        EXPECT_EQ(local, onServer) << sql;
    }
    EXPECT_EQ(t.number(Side::Local, "SELECT COUNT(*) FROM JBGoodsBarCode WHERE BarCode = '6901234500018'"),
              1);

    // Nothing changed since: no table moves a row, deletions come again and change nothing.
    t.download(DownloadKind::Incremental);
    for (const QString& table : markTables)
        EXPECT_EQ(t.rowsBrought(table), 0) << table.toStdString();
    EXPECT_EQ(t.number(Side::Local, "SELECT COUNT(*) FROM JBGoodsBarCode WHERE BarCode = '6901234500018'"),
              1);
}

TEST(Download, MarksWithoutRowEmptyTablesAndAReset) {
    REQUIRE_PG();
    DownloadTill t;
    t.download(DownloadKind::Incremental);
    // No DownLog row: the whole table comes every time and no mark is kept.
    ExecOrThrow(t.local(), "DELETE FROM DownLog WHERE DownTable = 'JBStore'");
    // An emptied server table: its deletions empty the local copy too, and the mark goes on to them.
    ASSERT_GT(t.rows(Side::Local, "QTVoucher"), 0);
    const qint64 voucherMark = ReadDownMark(t.local(), "QTVoucher");
    ExecOrThrow(t.server(), "DELETE FROM QTVoucher");
    t.download(DownloadKind::Incremental);
    EXPECT_EQ(t.rowsBrought("JBStore"), t.rows(Side::Server, "JBStore"));
    EXPECT_EQ(t.number(Side::Local, "SELECT COUNT(*) FROM DownLog WHERE DownTable = 'JBStore'"), 0);
    EXPECT_EQ(ReadDownMark(t.local(), "JBStore"), 0);
    EXPECT_EQ(t.rows(Side::Local, "QTVoucher"), 0);
    EXPECT_GT(ReadDownMark(t.local(), "QTVoucher"), voucherMark);

    // The main menu's reset: every table fetched by mark comes whole.
    ExecOrThrow(t.local(), "UPDATE DownLog SET DownLogNo = 0, DownLogXid = NULL");
    t.download(DownloadKind::Incremental);
    for (const QString& table : markTables)
        EXPECT_EQ(t.rowsBrought(table), t.rows(Side::Server, table)) << table.toStdString();

    // Entire: the emptied table is emptied here too.
    t.download(DownloadKind::Entire);
    EXPECT_EQ(t.rows(Side::Local, "QTVoucher"), 0);
}

// Plants rows that exist only locally and checks that an entire download removes them, from the
// tables and from the search index alike.
TEST(Download, EntireReplacesEveryTableAndRebuildsItsIndexes) {
    REQUIRE_PG();
    DownloadTill t;
    // Taken before the download, as the reference for the indexes and triggers that have to exist
    // again afterwards.
    const QStringList objects = t.indexesAndTriggers();
    ExecOrThrow(t.local(), "INSERT INTO JBGoods(GoodsNo, GoodsName) VALUES('LOCAL-ONLY', 'Stray rows')");
    ExecOrThrow(t.local(),
                "INSERT INTO JBGoodsBarCode(GoodsNo, BarCode, UnitType) VALUES('LOCAL-ONLY', '1', 1)");
    ExecOrThrow(t.server(), "UPDATE JBGoods SET GoodsName = 'Mountain spring' WHERE GoodsNo = ?",
                {someGoods});

    EXPECT_TRUE(t.download(DownloadKind::Entire).isEmpty()) << t.prompter.texts().join('|').toStdString();

    // Goes through the download's own list of steps, so a table added there is compared here too.
    for (const auto& step : DownloadSteps()) {
        const QString table = step.table;
        EXPECT_EQ(t.rows(Side::Local, table), t.rows(Side::Server, table)) << table.toStdString();
    }
    for (const QString& table : markTables)
        EXPECT_EQ(ReadDownMark(t.local(), table), t.serverHighest(table)) << table.toStdString();
    EXPECT_EQ(t.indexesAndTriggers(), objects);
    EXPECT_EQ(t.searchHits("Stray"), 0);
    EXPECT_EQ(t.searchHits("Mountain spr"), 1);
    // This inserts no row: writing to the column named like the table is how SQLite's full-text
    // search takes commands. The integrity check raises an error when the index is inconsistent.
    EXPECT_NO_THROW(
        ExecOrThrow(t.local(), "INSERT INTO JBGoodsSearch(JBGoodsSearch) VALUES('integrity-check')"));
    // The triggers are back: a later change still reaches the search.
    ExecOrThrow(t.local(), "UPDATE JBGoods SET GoodsName = 'Spring of the north' WHERE GoodsNo = ?",
                {someGoods});
    EXPECT_EQ(t.searchHits("of the north"), 1);
}

// Gives each side a column the other lacks; both kinds of download have to copy the shared columns
// and succeed.
TEST(Download, OnlyTheColumnsBothSidesHaveAreCopied) {
    REQUIRE_PG();
    DownloadTill t;
    ExecOrThrow(t.server(), "ALTER TABLE JBStore ADD COLUMN ServerOnly TEXT DEFAULT 'x'");
    ExecOrThrow(t.local(), "ALTER TABLE JBStore ADD COLUMN LocalOnly TEXT");
    ExecOrThrow(t.server(),
                "INSERT INTO JBStore(StoreNo, StoreCode, StoreName) VALUES('ST09', '09', 'Annex')");
    for (DownloadKind kind : {DownloadKind::Incremental, DownloadKind::Entire}) {
        EXPECT_TRUE(t.download(kind).isEmpty()) << t.prompter.texts().join('|').toStdString();
        // LocalOnly is selected as well, so the query needs that column to be there still, even
        // after the entire download has replaced the table's rows.
        EXPECT_EQ(
            RecordSet::Open(t.local(), "SELECT StoreName, LocalOnly FROM JBStore WHERE StoreNo = 'ST09'")
                .value(0, 0)
                .toString(),
            "Annex");
    }
}

// A table that fails half-way, by a local error or a lost server, is left as it was with its
// mark; the download goes on with the next table.
TEST(Download, ATableThatFailsHalfWayIsLeftAsItWas) {
    REQUIRE_PG();
    struct Case {
        const char* name;
        DownloadKind kind;
        bool cutServer;
    };
    for (const Case& c : {Case{"incremental, local error", DownloadKind::Incremental, false},
                          Case{"entire, local error", DownloadKind::Entire, false},
                          Case{"incremental, server cut", DownloadKind::Incremental, true},
                          Case{"entire, server cut", DownloadKind::Entire, true}}) {
        SCOPED_TRACE(c.name);
        DownloadTill t;
        // From the mark on come the changed goods first, then the new ones: enough rows that the
        // server is still sending when the cut comes.
        const qint64 mark = t.serverHighest("JBGoods");
        ExecOrThrow(t.local(), "UPDATE DownLog SET DownLogNo = ? WHERE DownTable = 'JBGoods'", {mark});
        ExecOrThrow(t.server(), "UPDATE JBGoods SET GoodsName = GoodsName || ' (new)'");
        ExecOrThrow(t.server(),
                    "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice) "
                    "SELECT 'B' || i, 'C' || i, '3' || lpad(i::text, 12, '0'), 'Bulk goods ' || i, i "
                    "FROM generate_series(1, 30000) AS i");
        ExecOrThrow(t.server(), "UPDATE JBStore SET StoreName = 'Renamed store'");
        const qint64 goodsBefore = t.rows(Side::Local, "JBGoods");
        const qint64 stores = t.rows(Side::Server, "JBStore");
        const QString book = t.book;
        t.ctx->AfterDownloadRow = [&](const QString& table, qint64 row) {
            if (table != "JBGoods" || row != 10)
                return;
            if (c.cutServer)
                CutSessions(book);
            else
                throw Failure("disk full");
        };
        const QStringList failed = t.download(c.kind);
        if (c.cutServer && !failed.contains("JBGoods")) {
            // Every row and the end of the table's COPY were on their way before the cut (the
            // sockets and a pooler between hold megabytes): the table came whole, never half.
            ASSERT_TRUE(ReopenServerConnection(*t.ctx, 10));
            EXPECT_EQ(t.rows(Side::Local, "JBGoods"), t.rows(Side::Server, "JBGoods"));
            EXPECT_EQ(ReadDownMark(t.local(), "JBGoods"), t.serverHighest("JBGoods"));
            EXPECT_EQ(t.searchHits("Bulk goods 29999"), 1);
            continue;
        }
        ASSERT_TRUE(failed.contains("JBGoods"));
        EXPECT_TRUE(t.prompter.texts().first().startsWith("Downloading table JBGoods has failed! Reason: "))
            << t.prompter.texts().join('|').toStdString();
        EXPECT_TRUE(t.prompter.shown.first().caption.isEmpty());
        EXPECT_EQ(t.prompter.shown.first().icon, MessageIcon::Error);
        EXPECT_EQ(t.rows(Side::Local, "JBGoods"), goodsBefore);
        EXPECT_EQ(ReadDownMark(t.local(), "JBGoods"), mark);
        EXPECT_EQ(t.number(Side::Local, "SELECT COUNT(*) FROM JBGoods WHERE GoodsName LIKE '% (new)'"), 0);
        EXPECT_EQ(t.searchHits("Bulk goods"), 0);
        // The tables before it were downloaded.
        EXPECT_EQ(t.number(Side::Local, "SELECT COUNT(*) FROM JBStore WHERE StoreName = 'Renamed store'"),
                  stores);
        if (!c.cutServer) { // the tables after it too
            EXPECT_EQ(failed, QStringList{"JBGoods"});
        }

        // Run again with the server back: the whole change arrives.
        t.ctx->AfterDownloadRow = nullptr;
        if (c.cutServer) {
            ASSERT_TRUE(ReopenServerConnection(*t.ctx, 10));
        }
        EXPECT_TRUE(t.download(c.kind).isEmpty()) << t.prompter.texts().join('|').toStdString();
        EXPECT_EQ(t.rows(Side::Local, "JBGoods"), t.rows(Side::Server, "JBGoods"));
        EXPECT_EQ(ReadDownMark(t.local(), "JBGoods"), t.serverHighest("JBGoods"));
        EXPECT_EQ(t.searchHits("Bulk goods 29999"), 1);
        EXPECT_EQ(t.number(Side::Local, "SELECT COUNT(*) FROM JBGoods WHERE GoodsName LIKE '% (new)'"),
                  goodsBefore);
    }
}

// A table's rows and its mark go in together: when the download stops after the rows and before
// the mark, or the mark itself cannot be written, the table and its mark are both as they were, so
// the next download brings the same changes again.
TEST(Download, ATableAndItsMarkChangeTogetherOrNotAtAll) {
    REQUIRE_PG();
    // BeforeTheMark throws from a hook when the rows are in but the mark is not yet written.
    // MarkRefused lets the download try to write the mark and has the local database reject it.
    enum class Stop { BeforeTheMark, MarkRefused };
    struct Case {
        const char* name;
        DownloadKind kind;
        Stop stop;
    };
    for (const Case& c :
         {Case{"incremental, stopped before the mark", DownloadKind::Incremental, Stop::BeforeTheMark},
          Case{"incremental, mark refused", DownloadKind::Incremental, Stop::MarkRefused},
          Case{"entire, stopped before the mark", DownloadKind::Entire, Stop::BeforeTheMark},
          Case{"entire, mark refused", DownloadKind::Entire, Stop::MarkRefused}}) {
        SCOPED_TRACE(c.name);
        DownloadTill t;
        const qint64 mark = t.serverHighest("JBGoods");
        ExecOrThrow(t.local(), "UPDATE DownLog SET DownLogNo = ? WHERE DownTable = 'JBGoods'", {mark});
        ExecOrThrow(t.server(), "UPDATE JBGoods SET GoodsName = 'Glacier water' WHERE GoodsNo = ?",
                    {someGoods});
        ExecOrThrow(t.server(), "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice) "
                                "VALUES('G-MARK', '9002', '2000000000022', 'Marked goods', 3)");
        ExecOrThrow(t.server(), "UPDATE JBStore SET StoreName = 'Renamed store'");
        // Turns each goods row into text such as "G-MARK|Marked goods|3", so that a changed name
        // or price shows up as well as an added or missing row.
        const auto goods = [&] {
            QStringList rows;
            const RecordSet all = RecordSet::Open(
                t.local(), "SELECT GoodsNo, GoodsName, SRefPrice FROM JBGoods ORDER BY GoodsNo");
            for (int r = 0; r < all.rowCount(); ++r)
                rows << QString("%1|%2|%3")
                            .arg(all.value(r, 0).toString(), all.value(r, 1).toString(),
                                 all.value(r, 2).toString());
            return rows;
        };
        const QStringList goodsBefore = goods();
        if (c.stop == Stop::BeforeTheMark) {
            t.ctx->BeforeDownMark = [](const QString& table) {
                if (table == "JBGoods")
                    throw Failure("stopped before the mark");
            };
        } else {
            // Has to come after the mark was set above, since the trigger would refuse that update
            // too. Its condition names JBGoods alone, so the other tables can still move their
            // marks.
            ExecOrThrow(t.local(),
                        "CREATE TRIGGER RefuseMark BEFORE UPDATE ON DownLog "
                        "WHEN NEW.DownTable = 'JBGoods' BEGIN SELECT RAISE(ABORT, 'mark refused'); END");
        }
        // Taken after RefuseMark was created, so that the trigger is part of the list in both
        // comparisons.
        const QStringList objects = t.indexesAndTriggers();

        // Exactly one failed table: the error is confined to JBGoods and the download carries on
        // with the rest.
        EXPECT_EQ(t.download(c.kind), QStringList{"JBGoods"});
        // value(0) gives an empty string when no message was shown, so the check fails cleanly
        // instead of reading past the end of the list.
        EXPECT_EQ(t.prompter.texts().value(0),
                  QString("Downloading table JBGoods has failed! Reason: ") +
                      (c.stop == Stop::BeforeTheMark ? "stopped before the mark" : "mark refused"));
        EXPECT_EQ(goods(), goodsBefore);
        EXPECT_EQ(ReadDownMark(t.local(), "JBGoods"), mark);
        EXPECT_EQ(t.searchHits("Glacier"), 0);
        EXPECT_EQ(t.searchHits("Marked goods"), 0);
        EXPECT_EQ(t.indexesAndTriggers(), objects);
        // The other tables went in with their marks.
        EXPECT_EQ(t.number(Side::Local, "SELECT COUNT(*) FROM JBStore WHERE StoreName = 'Renamed store'"),
                  t.rows(Side::Server, "JBStore"));
        EXPECT_EQ(ReadDownMark(t.local(), "JBStore"), t.serverHighest("JBStore"));

        // Once the mark can be written the same changes arrive.
        t.ctx->BeforeDownMark = nullptr;
        // IF EXISTS lets this line serve both kinds of stop, since just the MarkRefused cases
        // created the trigger.
        ExecOrThrow(t.local(), "DROP TRIGGER IF EXISTS RefuseMark");
        EXPECT_TRUE(t.download(c.kind).isEmpty()) << t.prompter.texts().join('|').toStdString();
        EXPECT_EQ(t.goodsName(Side::Local, someGoods), "Glacier water");
        EXPECT_EQ(t.goodsName(Side::Local, "G-MARK"), "Marked goods");
        EXPECT_EQ(t.rows(Side::Local, "JBGoods"), t.rows(Side::Server, "JBGoods"));
        EXPECT_EQ(ReadDownMark(t.local(), "JBGoods"), t.serverHighest("JBGoods"));
        EXPECT_EQ(t.searchHits("Glacier"), 1);
    }
}

// Runs the download on a worker while a timer counts on the screen thread. The timer fires only
// while that thread handles events, so a count above 0 shows it was not blocked.
TEST(Download, OnAWorkerThreadTheScreenThreadKeepsRunningAndShowsTheMessages) {
    REQUIRE_PG();
    DownloadTill t;
    QThread* const screenThread = QThread::currentThread();
    QList<QThread*> messageThreads;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    // Replaces QTSysSet by a table that shares no column with the server's, which makes this one
    // table fail and so produces exactly one message to follow.
    ExecOrThrow(t.local(), "ALTER TABLE QTSysSet RENAME TO QTSysSetGone");
    ExecOrThrow(t.local(), "CREATE TABLE QTSysSet (Unrelated TEXT)");
    t.ctx->AfterDownloadRow = [&](const QString&, qint64 row) {
        if (row == 1)
            QThread::msleep(20); // long enough for the timer to fire
    };
    // Notes the thread each message is shown on, then leaves recording and answering to
    // ScriptedPrompter.
    struct Watching : ScriptedPrompter {
        QList<QThread*>* threads;
        Answer show(const Message& m) override {
            threads->append(QThread::currentThread());
            return ScriptedPrompter::show(m);
        }
    } watching;
    watching.threads = &messageThreads;
    t.ctx->prompter = &watching;
    RunOnWorkerTerminal(
        *t.ctx, [](TerminalContext& worker) { DownloadMasterData(worker, DownloadKind::Incremental); });
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(
        watching.texts(),
        QStringList{"Downloading table QTSysSet has failed! Reason: The server and the terminal share no "
                    "column of QTSysSet"});
    // One entry, equal to the screen thread: the message came up in the worker's download but was
    // shown where windows may be used.
    EXPECT_EQ(messageThreads, QList<QThread*>{screenThread});
    EXPECT_EQ(watching.busyTexts.first(), DownloadStartText);
    EXPECT_FALSE(watching.progressLines.isEmpty());
    EXPECT_EQ(ReadDownMark(t.local(), "JBGoods"), t.serverHighest("JBGoods"));
    // watching is declared after the till and destroyed before it, so the context must not keep
    // pointing at it while the till is torn down.
    t.ctx->prompter = &t.prompter;
}

// Head office reissues a card or voucher code under a new number: the old row is gone on the
// server and a new one holds the code. The new row replaces the local row holding the code, and
// the table's later changes keep arriving.
TEST(Download, ACodeReissuedUnderANewNumberReplacesTheRowHoldingIt) {
    REQUIRE_PG();
    // The columns are the table, its key and code columns, the old and new number of the reissued
    // row, the code it keeps, and the code of another row that changes later.
    struct Case {
        const char *table, *key, *code, *oldNo, *newNo, *codeValue, *otherCode;
    };
    for (const Case& c :
         {Case{"QTCards", "CardNo", "CardsCode", "000003", "000093", "80000003", "80000001"},
          Case{"QTVoucher", "VoucherNo", "VoucherCode", "V001", "V091", "VC100001", "VC100002"}}) {
        SCOPED_TRACE(c.table);
        DownloadTill t;
        // Brings the old row and the current marks to the terminal first, so that the reissue
        // reaches it as a later change and collides with a row already there.
        ASSERT_TRUE(t.download(DownloadKind::Incremental).isEmpty())
            << t.prompter.texts().join('|').toStdString();
        // For QTCards this reads SELECT COUNT(*) FROM QTCards WHERE CardNo = ? AND CardsCode = ?,
        // so number and code have to match in the same row.
        const QString count =
            QString("SELECT COUNT(*) FROM %1 WHERE %2 = ? AND %3 = ?").arg(c.table, c.key, c.code);
        ASSERT_EQ(t.number(Side::Local, count, {c.oldNo, c.codeValue}), 1);
        // The new row is the old one under another number.
        ExecOrThrow(t.server(), QString("CREATE TEMP TABLE Reissued AS SELECT * FROM %1 WHERE %2 = '%3'")
                                    .arg(c.table, c.key, c.oldNo));
        // The old row is deleted before its copy is inserted, so the code is not held by two rows
        // on the server. The copy sits in a temporary table, which belongs to this connection
        // alone.
        ExecOrThrow(t.server(), QString("DELETE FROM %1 WHERE %2 = ?").arg(c.table, c.key), {c.oldNo});
        ExecOrThrow(t.server(), QString("UPDATE Reissued SET %1 = ?").arg(c.key), {c.newNo});
        ExecOrThrow(t.server(), QString("INSERT INTO %1 SELECT * FROM Reissued").arg(c.table));
        ExecOrThrow(t.server(), "DROP TABLE Reissued");
        // A later change of another row of the table.
        ExecOrThrow(t.server(), QString("UPDATE %1 SET Amount = 4321 WHERE %2 = ?").arg(c.table, c.code),
                    {c.otherCode});

        // The second run fetches the rows at the mark again, which must neither bring the old
        // number back nor add a second row with the code.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            EXPECT_TRUE(t.download(DownloadKind::Incremental).isEmpty())
                << t.prompter.texts().join('|').toStdString();
            EXPECT_TRUE(t.prompter.shown.isEmpty()) << t.prompter.texts().join('|').toStdString();
            EXPECT_EQ(t.number(Side::Local, count, {c.newNo, c.codeValue}), 1);
            EXPECT_EQ(t.number(Side::Local,
                               QString("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(c.table, c.code),
                               {c.codeValue}),
                      1);
            EXPECT_EQ(t.number(Side::Local,
                               QString("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(c.table, c.key),
                               {c.oldNo}),
                      0);
            EXPECT_EQ(t.number(Side::Local,
                               QString("SELECT Amount FROM %1 WHERE %2 = ?").arg(c.table, c.code),
                               {c.otherCode}),
                      4321);
            EXPECT_EQ(t.rows(Side::Local, c.table), t.rows(Side::Server, c.table));
            EXPECT_EQ(ReadDownMark(t.local(), c.table), t.serverHighest(c.table));
        }
    }
}

// A server row without its key names no local row: the incremental download leaves it out and
// says so, rather than adding it again at every download; the table's other changes arrive.
TEST(Download, ARowWithoutItsKeyIsLeftOutAndReported) {
    REQUIRE_PG();
    struct Case {
        const char *table, *key, *insert, *changed, *check;
    };
    for (const Case& c :
         {Case{"QTCards", "CardNo",
               "INSERT INTO QTCards(CardNo, CardsCode, HolderNAme) VALUES(NULL, NULL, 'No number')",
               "UPDATE QTCards SET HolderNAme = 'Renamed' WHERE CardsCode = '80000001'",
               "SELECT COUNT(*) FROM QTCards WHERE HolderNAme = 'Renamed'"},
          Case{"JBGoods", "GoodsNo",
               "INSERT INTO JBGoods(GoodsNo, GoodsCode, GoodsName) VALUES(NULL, NULL, 'No number')",
               "UPDATE JBGoods SET GoodsName = 'Renamed' WHERE GoodsNo = 'G0001'",
               "SELECT COUNT(*) FROM JBGoods WHERE GoodsName = 'Renamed'"}}) {
        SCOPED_TRACE(c.table);
        DownloadTill t;
        // The row without key is reported by the download that reads it; the next ones go on from
        // after its transaction.
        ExecOrThrow(t.server(), c.changed);
        ExecOrThrow(t.server(), c.insert);
        const qint64 before = t.rows(Side::Local, c.table);
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            EXPECT_TRUE(t.download(DownloadKind::Incremental).isEmpty());
            EXPECT_EQ(t.prompter.texts(),
                      run == 0 ? QStringList{QString("Downloading table %1 has left out 1 row(s) without %2 "
                                                     "on the server!")
                                                 .arg(c.table, c.key)}
                               : QStringList{});
            EXPECT_EQ(t.number(Side::Local,
                               QString("SELECT COUNT(*) FROM %1 WHERE %2 IS NULL").arg(c.table, c.key)),
                      0);
            EXPECT_EQ(t.rows(Side::Local, c.table), before);
            EXPECT_EQ(t.number(Side::Local, c.check), 1);
            EXPECT_EQ(ReadDownMark(t.local(), c.table), t.serverHighest(c.table));
        }
    }
}

// A transfer runs without the statement time-out, which still bounds every other statement of the
// connection: the stores' rows come so slowly that reading them takes longer than the time-out.
TEST(Download, ATransferOutlivesTheStatementTimeOut) {
    REQUIRE_PG();
    DownloadTill t;
    ExecOrThrow(t.server(), "ALTER TABLE JBStore RENAME TO JBStoreRows");
    // VOLATILE makes the server call the function for each row instead of once for the whole
    // query, so each store takes 0.8 seconds to read through the view.
    ExecOrThrow(t.server(), "CREATE FUNCTION Slowly() RETURNS boolean LANGUAGE sql VOLATILE "
                            "AS 'SELECT true FROM pg_sleep(0.8)'");
    ExecOrThrow(t.server(), "CREATE VIEW JBStore AS SELECT * FROM JBStoreRows WHERE Slowly()");
    ExecOrThrow(t.server(), "UPDATE JBStoreRows SET StoreName = StoreName || ' (renamed)'");
    // Counted in the table behind the view, which avoids the delay.
    const qint64 stores = t.rows(Side::Server, "JBStoreRows");
    // Two rows take at least 2 x 0.8 = 1.6 seconds, longer than the time-out of 1 second set
    // below; a single row would stay under it and prove nothing.
    ASSERT_GE(stores, 2);
    t.ctx->Settings.ServerCommandTimeout = 1;
    // The new time-out applies to a connection made after it was set, so the till logs in again,
    // and the next check confirms that the server took it over.
    ASSERT_TRUE(
        ConnectServer(*t.ctx, PgCluster::ServerName(), PgCluster::Info().user, PgCluster::Info().password));
    ASSERT_EQ(RecordSet::Open(t.server(), "SHOW statement_timeout").value(0, 0).toString(), "1s");

    for (DownloadKind kind : {DownloadKind::Incremental, DownloadKind::Entire}) {
        // Overwrites the names before each kind of download, so the second pass cannot succeed on
        // rows left by the first.
        ExecOrThrow(t.local(), "UPDATE JBStore SET StoreName = 'Old name'");
        EXPECT_TRUE(t.download(kind).isEmpty()) << t.prompter.texts().join('|').toStdString();
        EXPECT_EQ(t.number(Side::Local, "SELECT COUNT(*) FROM JBStore WHERE StoreName LIKE '% (renamed)'"),
                  stores);
        // Asked again after each transfer, to show that lifting the time-out did not outlast the
        // download.
        EXPECT_EQ(RecordSet::Open(t.server(), "SHOW statement_timeout").value(0, 0).toString(), "1s");
    }
    try {
        // Sleeps 1.5 seconds against a limit of 1, so the server has to cancel it. Getting past
        // this line means the time-out no longer works, which is reported as a failure.
        ExecOrThrow(t.server(), "SELECT pg_sleep(1.5)");
        ADD_FAILURE() << "an interactive statement outlived the time-out";
    } catch (const Failure& e) {
        EXPECT_TRUE(e.message().contains("statement timeout")) << e.message().toStdString();
    }
}

// However many tables and changes, a download is two round trips to the book (counted at a proxy
// in front of it): the facts of every table, then every table's rows and deletions and the end.
TEST(Download, EveryTableInTwoRoundTrips) {
    REQUIRE_PG();
    DownloadTill t;
    t.download(DownloadKind::Incremental);
    const QSqlDatabase server = t.server();
    DelayProxy proxy(server.hostName().toStdString(), server.port(), 0);
    TemporaryServerConnection through(server, QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    ASSERT_TRUE(through.open()) << through.errorText().toStdString();
    QStringList progress;
    TransferLinks links{t.local(), through.db(),
                        [&](const QString& table, qint64 done, qint64 total) {
                            progress << ProgressLine(table, done, total);
                        },
                        nullptr, nullptr};
    struct Case {
        const char* name;
        DownloadKind kind;
        const char* change; // on the server first, or nothing
    };
    for (const Case& c : {Case{"nothing changed", DownloadKind::Incremental, nullptr},
                          Case{"a change and a deletion", DownloadKind::Incremental,
                               "UPDATE JBGoods SET GoodsName = 'Counted trips' WHERE GoodsNo = 'G0001'; "
                               "DELETE FROM JBGoodsBarCode WHERE BarCode = '6901234500124'"},
                          Case{"entire", DownloadKind::Entire, nullptr}}) {
        SCOPED_TRACE(c.name);
        if (c.change)
            ExecOrThrow(server, QString::fromLatin1(c.change));
        progress.clear();
        proxy.resetCounts();
        EXPECT_TRUE(DownloadTables(
                        links, c.kind, [](const QString&) {}, [](const QString&) {})
                        .isEmpty());
        EXPECT_EQ(proxy.roundTrips(), 2);
        // The count of the changed rows came in the same message, before them.
        const qint64 brought = c.change ? 1 : 0;
        if (c.kind == DownloadKind::Incremental) {
            EXPECT_EQ(progress.filter(QRegularExpression("^JBGoods: ")),
                      (QStringList{ProgressLine("JBGoods", 0, brought),
                                   ProgressLine("JBGoods", brought, brought)}));
        }
        EXPECT_EQ(t.goodsName(Side::Local, someGoods), t.goodsName(Side::Server, someGoods));
        EXPECT_EQ(t.rows(Side::Local, "JBGoodsBarCode"), t.rows(Side::Server, "JBGoodsBarCode"));
    }
}

TEST(Download, ChangeNumbersPastThirtyOneBitsAreStampedAndFetched) {
    REQUIRE_PG();
    DownloadTill t;
    const qint64 past = (qint64(1) << 31) + 1000;
    ExecOrThrow(t.server(), QStringLiteral("SELECT setval('DownLogSeq', %1)").arg(past));
    ExecOrThrow(t.server(), "UPDATE JBGoods SET GoodsName = 'Numbered late' WHERE GoodsNo = ?", {someGoods});
    EXPECT_EQ(t.serverHighest("JBGoods"), past + 1);
    EXPECT_TRUE(t.download(DownloadKind::Incremental).isEmpty())
        << t.prompter.texts().join('|').toStdString();
    EXPECT_EQ(t.goodsName(Side::Local, someGoods), "Numbered late");
    EXPECT_EQ(ReadDownMark(t.local(), "JBGoods"), past + 1);
}

TEST(Download, AChangeCommittedAfterHigherNumbersWereReadStillComes) {
    REQUIRE_PG();
    DownloadTill t;
    ASSERT_TRUE(t.download(DownloadKind::Incremental).isEmpty());
    // One transaction draws a number and stays open; another draws a higher one and commits.
    auto slow = t.otherTerminal();
    QSqlDatabase slowDb = slow->db();
    ASSERT_TRUE(slowDb.transaction());
    ExecOrThrow(slowDb, "UPDATE JBGoods SET GoodsName = 'Committed late' WHERE GoodsNo = 'G0001'");
    ExecOrThrow(t.server(), "UPDATE JBGoods SET GoodsName = 'Committed first' WHERE GoodsNo = 'G0002'");
    ASSERT_TRUE(t.download(DownloadKind::Incremental).isEmpty());
    EXPECT_EQ(t.goodsName(Side::Local, "G0002"), "Committed first");
    EXPECT_NE(t.goodsName(Side::Local, "G0001"), "Committed late");
    EXPECT_GT(ReadDownMark(t.local(), "JBGoods"),
              RecordSet::Open(slowDb, "SELECT DownlogNo FROM JBGoods WHERE GoodsNo = 'G0001'")
                  .value(0, 0)
                  .toLongLong());
    ASSERT_TRUE(slowDb.commit());
    // The lower number is behind the mark; its transaction is not.
    ASSERT_TRUE(t.download(DownloadKind::Incremental).isEmpty());
    EXPECT_EQ(t.goodsName(Side::Local, "G0001"), "Committed late");
}

// A mark kept from another server's history (a book restored elsewhere) is not gone on from: the
// rows come by number and every stamped row again, none skipped.
TEST(Download, AMarkOfAnotherServerIsNotGoneOnFrom) {
    REQUIRE_PG();
    DownloadTill t;
    ASSERT_TRUE(t.download(DownloadKind::Incremental).isEmpty());
    const QString system =
        RecordSet::Open(t.server(), "SELECT system_identifier::TEXT FROM pg_control_system()")
            .value(0, 0)
            .toString();
    ASSERT_TRUE(ReadDownMarks(t.local(), "JBGoods").openFrom.startsWith(system + ":"));
    ExecOrThrow(t.server(), "UPDATE JBGoods SET GoodsName = 'After the restore' WHERE GoodsNo = ?",
                {someGoods});
    struct Case {
        QString mark;
        bool arrives;
    };
    for (const Case& c : {Case{system + ":999999999999", false}, Case{"12345:999999999999", true}}) {
        ExecOrThrow(t.local(), "UPDATE DownLog SET DownLogXid = ? WHERE DownTable = 'JBGoods'", {c.mark});
        ASSERT_TRUE(t.download(DownloadKind::Incremental).isEmpty());
        EXPECT_EQ(t.goodsName(Side::Local, someGoods) == "After the restore", c.arrives)
            << c.mark.toStdString();
    }
}
