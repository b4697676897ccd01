/*
 * Stores four bills, their lines and three cards in a fresh book so that all of them agree, then
 * breaks the book one way per case and compares the counts CheckSimulatedRun returns with the
 * expected ones. The map of reported bills stays the same throughout and plays the part of what
 * the tills say they stored. Every case runs in a transaction that is rolled back, so it starts
 * from the sound book and the order of the cases does not matter.
 */
#include "SimulationCheck.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "support/Fixtures.h"

// The simulator's verdict on a run: each fault of the book against the tills' reports is found, a
// bill stored twice under two numbers among them.
TEST(SimulationCheck, FindsLostBillsDoubleSpentVouchersAndWrongBalances) {
    REQUIRE_PG();
    const QString book = PgCluster::CreateBook("SimCheck", false);
    {
        const ServerConnInfo info = PgCluster::Info();
        // The connection lives in this inner block so that it is closed before the book is dropped
        // below; PostgreSQL does not drop a database that still has sessions, unless forced.
        TemporaryServerConnection conn(ServerLogin{info.serverName(), info.user, info.password, book, 10, 0});
        ASSERT_TRUE(conn.open());
        QSqlDatabase db = conn.db();
        const SimulationNames names{"QQQ"};
        const QString card = QStringLiteral("INSERT INTO QTCards(CardNo, CardsCode, Amount, TotalSaleCount) "
                                            "VALUES(?, ?, ?, ?)");
        // Balances and sale counts fit the bills below: 10 spent in one sale, 5.25 in one sale,
        // and nothing on the third card. The sound run needs this to report no wrong card.
        ExecOrThrow(db, card, {names.ownCard(0), names.ownCard(0), SimulationCardBalance - 10, 1});
        ExecOrThrow(db, card, {names.sharedCard(), names.sharedCard(), SimulationCardBalance - 5.25, 1});
        ExecOrThrow(db, card, {names.stallCard(), names.stallCard(), SimulationCardBalance, 0});
        const QString bill = QStringLiteral(
            "INSERT INTO QTSaleOrder(OrderNo, CardCode, CardAmount, CardNo1, Memo) VALUES(?, ?, ?, ?, ?)");
        const QString token = names.tokenStem(0);
        ExecOrThrow(db, bill, {"XSQQQ0001", names.ownCard(0), 10.0, "", token + "1"});
        ExecOrThrow(db, bill, {"XSQQQ0002", names.sharedCard(), 5.25, "", token + "2"});
        ExecOrThrow(db, bill, {"XSQQQ0003", "", 0.0, names.voucher(0, 0), token + "3"});
        ExecOrThrow(db, bill, {"XSQQQ0004", "", 0.0, "", names.tokenStem(1) + "1"});
        // Each bill gets exactly one line, so deleting the line of XSQQQ0004 later leaves a bill
        // that is still there but has lost its lines.
        ExecOrThrow(db,
                    "INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo) SELECT OrderNo, 1 FROM QTSaleOrder");
        const QMap<QString, QString> reported{{"XSQQQ0001", token + "1"},
                                              {"XSQQQ0002", token + "2"},
                                              {"XSQQQ0003", token + "3"},
                                              {"XSQQQ0004", names.tokenStem(1) + "1"}};

        struct Case {
            const char* what;
            const char* change;
            int lost, linesLost, doubled, cardsWrong;
            bool sharedExact;
        };
        // A reported bill whose token is gone counts as lost even though its number is still
        // stored. So when XSQQQ0004 takes the token of XSQQQ0003, two counts move: its own token
        // is missing (lost 1) and the other one stands on two bills (doubled 1).
        const QList<Case> cases{
            {"a sound run", "SELECT 1", 0, 0, 0, 0, true},
            {"a reported bill missing", "DELETE FROM QTSaleOrder WHERE OrderNo = 'XSQQQ0004'", 1, 0, 0, 0,
             true},
            {"a line missing", "DELETE FROM QTSaleOrderDetail WHERE OrderNo = 'XSQQQ0004'", 0, 1, 0, 0, true},
            {"a bill stored twice under two numbers",
             "INSERT INTO QTSaleOrder(OrderNo, Memo) SELECT 'XSQQQ0009', Memo FROM QTSaleOrder WHERE OrderNo "
             "= "
             "'XSQQQ0002'",
             0, 0, 1, 0, true},
            {"a bill stored twice, once under a number of another run",
             "INSERT INTO QTSaleOrder(OrderNo, Memo) SELECT 'XSZZZ0001', Memo FROM QTSaleOrder WHERE OrderNo "
             "= "
             "'XSQQQ0004'",
             0, 0, 1, 0, true},
            {"a reported bill's token missing",
             "UPDATE QTSaleOrder SET Memo = '' WHERE OrderNo = 'XSQQQ0003'", 1, 0, 0, 0, true},
            {"a reported bill's token on another bill",
             "UPDATE QTSaleOrder SET Memo = 'SIM-QQQ-0-3' WHERE OrderNo = 'XSQQQ0004'", 1, 0, 1, 0, true},
            {"a voucher on two bills",
             "UPDATE QTSaleOrder SET CardNo1 = 'SVQQQ00000_0' WHERE OrderNo = 'XSQQQ0004'", 0, 0, 1, 0, true},
            {"a balance a cent off",
             "UPDATE QTCards SET Amount = Amount - 0.01 WHERE CardsCode = 'SCQQQ00000'", 0, 0, 0, 1, true},
            {"a sale the shared card did not count",
             "UPDATE QTCards SET TotalSaleCount = 0 WHERE CardsCode = 'SSQQQ'", 0, 0, 0, 1, false},
            {"a card part with no bill behind it",
             "UPDATE QTSaleOrder SET CardAmount = 0 WHERE OrderNo = 'XSQQQ0001'", 0, 0, 0, 1, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            BeginOrThrow(db);
            ExecOrThrow(db, c.change);
            const RunCheck check = CheckSimulatedRun(db, names, reported, 4);
            db.rollback();
            EXPECT_EQ(check.lost, c.lost);
            EXPECT_EQ(check.linesLost, c.linesLost);
            EXPECT_EQ(check.doubled, c.doubled);
            EXPECT_EQ(check.cardsWrong, c.cardsWrong);
            EXPECT_EQ(check.sharedCardExact, c.sharedExact);
            // The shared card's flag has no term of its own here: where it is expected to be
            // false, cardsWrong is 1 as well, so the run fails by the sum already.
            EXPECT_EQ(check.passed(), c.lost + c.linesLost + c.doubled + c.cardsWrong == 0);
        }
    }
    PgCluster::DropDatabase(book);
}
