/*
 * Checks what the two database schemas provide by themselves: the starting rows of a new local
 * file, and the server's numbering of changes in the downloaded tables. The server test creates
 * its own database, works through a temporary connection and drops the database at the end.
 */
#include "data/Schema.h"
#include "data/RecordSet.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "support/Fixtures.h"

TEST(LocalSchema, NewFileHoldsTheRowsTheTerminalExpects) {
    TerminalFixture t;
    const QSqlDatabase db = t.ctx->dm.conClient();
    RecordSet bills = RecordSet::Open(db, "SELECT BillName FROM QTBill ORDER BY BillName");
    ASSERT_EQ(bills.rowCount(), 2);
    EXPECT_EQ(bills.value(0, 0).toString(), "OnOverOrder");
    EXPECT_EQ(bills.value(1, 0).toString(), "SaleOrder");
    RecordSet marks = RecordSet::Open(db, "SELECT DownTable, DownLogNo FROM DownLog");
    // The new file must hold one download mark for each table listed by TablesByChangeNumber.
    EXPECT_EQ(marks.rowCount(), TablesByChangeNumber().size());
    EXPECT_GT(RecordSet::Open(db, "SELECT * FROM FuncKeySet").rowCount(), 20);
}

TEST(ServerSchema, EveryChangeOfADownloadedTableTakesANewChangeNumber) {
    REQUIRE_PG();
    const QString book = PgCluster::CreateBook("Stamp", false);
    {
        // The block closes the connection before the database is dropped.
        const ServerConnInfo info = PgCluster::Info();
        TemporaryServerConnection conn(ServerLogin{info.serverName(), info.user, info.password, book, 10, 0});
        ASSERT_TRUE(conn.open());
        const QSqlDatabase db = conn.db();
        // Carried from table to table, so the numbers must keep rising across all of them and not
        // restart in each.
        qint64 last = 0;
        for (const DownloadedTable& t : IncrementalTables()) {
            const QString table = QLatin1String(t.table), key = QLatin1String(t.key);
            // The terminal's own stamp is replaced by the server's number.
            ExecOrThrow(db, QStringLiteral("INSERT INTO %1(%2, DownlogNo) VALUES('k1', 0)").arg(table, key));
            ExecOrThrow(db, QStringLiteral("INSERT INTO %1(%2) VALUES('k2')").arg(table, key));
            // If k1 was inserted as n and k2 as n+1, this update gives k1 a number above k2's,
            // despite the 1 written here; hence k2 sorts first below.
            ExecOrThrow(db, QStringLiteral("UPDATE %1 SET DownlogNo = 1 WHERE %2 = 'k1'").arg(table, key));
            RecordSet rows = RecordSet::Open(
                db, QStringLiteral("SELECT %2, DownlogNo FROM %1 ORDER BY DownlogNo").arg(table, key));
            ASSERT_EQ(rows.rowCount(), 2) << t.table;
            EXPECT_EQ(rows.value(0, 0).toString(), "k2");
            EXPECT_EQ(rows.value(1, 0).toString(), "k1"); // updated last, numbered last
            EXPECT_GT(rows.value(0, 1).toLongLong(), last);
            EXPECT_GT(rows.value(1, 1).toLongLong(), rows.value(0, 1).toLongLong());
            last = rows.value(1, 1).toLongLong();
        }
    }
    PgCluster::DropDatabase(book);
}
