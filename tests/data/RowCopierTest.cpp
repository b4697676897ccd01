/*
 * Copies rows between the terminal's local SQLite database and a PostgreSQL server and checks what
 * arrives, what is left out and what is refused. BuildInsertStatement first matches a record set's
 * fields with the table's columns, InsertAllRows then stores the rows through that statement, and
 * InTransaction around it makes a batch succeed or vanish as a whole. Tests that need the server
 * begin with REQUIRE_PG and use CopyFixture; the others get by with the plain terminal fixture.
 */
#include "data/RowCopier.h"
#include "config/Failure.h"
#include "data/RecordSet.h"
#include "data/RepeatedStatement.h"
#include "data/Sql.h"
#include "support/Fixtures.h"
#include "terminal/Connections.h"

namespace {

// Adds a server database to the terminal fixture and gives QTSaleOrder one column on each side
// that the other side lacks, so a copy in either direction meets a column it must leave out.
struct CopyFixture : TerminalFixture {
    QString book;
    CopyFixture() {
        PgCluster::ClearAccountInfo();
        book = PgCluster::CreateBook("Copy", true);
        // ASSERT macros cannot be used in a constructor, so an exception stops the test before it
        // works on a connection that is not there.
        if (!ConnectServer(*ctx, PgCluster::ServerName(), PgCluster::Info().user, PgCluster::Info().password))
            throw std::runtime_error("no server");
        // An extra column on each side.
        ExecOrThrow(ctx->dm.conClient(), "ALTER TABLE QTSaleOrder ADD COLUMN LocalNote TEXT");
        // The default shows whether an insert really left the column out: the text appears only if
        // no value, not even a null, was sent for it.
        ExecOrThrow(ctx->dm.conServer(),
                    "ALTER TABLE QTSaleOrder ADD COLUMN ServerNote TEXT DEFAULT 'from server'");
    }
    ~CopyFixture() {
        // PostgreSQL refuses a plain DROP DATABASE while sessions are open on it. The base class
        // would release the context only after this body, so it has to be let go here first.
        ctx.reset();
        PgCluster::DropDatabase(book);
    }
};

} // namespace

TEST(RowCopier, CopiesSharedColumnsBothWaysWhateverTheLetterCase) {
    REQUIRE_PG();
    CopyFixture t;
    TerminalContext& ctx = *t.ctx;
    // The 345 milliseconds are there to show that a time keeps its fraction on the way up and on
    // the way back.
    const QDateTime when(QDate(2026, 12, 16), QTime(10, 11, 12, 345));
    // CardCode gets a typed null, which must arrive as null and not as an empty string.
    ExecOrThrow(ctx.dm.conClient(),
                "INSERT INTO QTSaleORder(OrderNo, OrderDate, Amount, TotalFlag, CardCode, LocalNote) "
                "VALUES(?,?,?,?,?,?)",
                {"XS0122026121600001", when, 12.5, 0, QVariant(QMetaType(QMetaType::QString)), "local only"});
    ExecOrThrow(ctx.dm.conClient(),
                "INSERT INTO QTSaleOrder(OrderNo, OrderDate, Amount, TotalFlag) VALUES(?,?,?,?)",
                {"XS0122026121600002", when.addSecs(60), 7.0, 0});

    // Field names spelt in another case than the tables'.
    RecordSet bills =
        RecordSet::Open(ctx.dm.conClient(), "SELECT ORDERNO, orderdate, AMOUNT, TotalFLAG, cardcode, "
                                            "LocalNote FROM qtsaleorder ORDER BY OrderNo");
    ASSERT_EQ(bills.rowCount(), 2);
    // Six fields were selected; LocalNote has no counterpart on the server, which leaves five
    // columns. ServerNote is not among the fields, so it cannot enter the statement either.
    const InsertStatement up = BuildInsertStatement(ctx.dm.connection(Side::Server), "QTSaleOrder", bills);
    EXPECT_FALSE(up.columns.contains("localnote", Qt::CaseInsensitive));
    EXPECT_FALSE(up.columns.contains("servernote", Qt::CaseInsensitive));
    EXPECT_EQ(up.columns.size(), 5);
    InTransaction(ctx.dm.conServer(), [&] { InsertAllRows(ctx.dm.connection(Side::Server), up, bills); });

    RecordSet onServer = RecordSet::Open(ctx.dm.conServer(), "SELECT * FROM QTSaleOrder ORDER BY OrderNo");
    ASSERT_EQ(onServer.rowCount(), 2);
    EXPECT_EQ(onServer.value(0, "OrderNo").toString(), "XS0122026121600001");
    EXPECT_EQ(onServer.value(0, "OrderDate").toDateTime(), when);
    EXPECT_DOUBLE_EQ(onServer.value(0, "Amount").toDouble(), 12.5);
    EXPECT_TRUE(onServer.value(0, "CardCode").isNull());
    EXPECT_EQ(onServer.value(0, "ServerNote").toString(), "from server");

    // And back into an emptied local table.
    ExecOrThrow(ctx.dm.conClient(), "DELETE FROM QTSaleOrder");
    // This record set came from SELECT *, so it also carries ServerNote, which the local table
    // lacks. PostgreSQL reports unquoted names in lower case, so the match must ignore case in
    // this direction as well.
    const InsertStatement down =
        BuildInsertStatement(ctx.dm.connection(Side::Local), "qtsaleorder", onServer);
    EXPECT_FALSE(down.columns.contains("LocalNote", Qt::CaseInsensitive));
    InTransaction(ctx.dm.conClient(), [&] { InsertAllRows(ctx.dm.connection(Side::Local), down, onServer); });
    RecordSet local = RecordSet::Open(ctx.dm.conClient(), "SELECT * FROM QTSaleOrder ORDER BY OrderNo");
    ASSERT_EQ(local.rowCount(), 2);
    EXPECT_EQ(local.value(1, "OrderDate").toDateTime(), when.addSecs(60));
    EXPECT_DOUBLE_EQ(local.value(1, "Amount").toDouble(), 7.0);
    // The first bill held "local only" before the table was emptied. The note never went up, so
    // the returning row has none.
    EXPECT_TRUE(local.value(0, "LocalNote").isNull());
    EXPECT_TRUE(local.value(0, "CardCode").isNull());
}

TEST(RowCopier, NoSharedColumnGivesAnEmptyStatementAndAFailedRowRollsBack) {
    REQUIRE_PG();
    CopyFixture t;
    TerminalContext& ctx = *t.ctx;
    RecordSet unrelated({{"Nothing", QMetaType(QMetaType::QString)}});
    unrelated.appendRow();
    // A record set that shares no column yields an empty statement here, not an exception; the
    // refusal comes later, when rows are to be stored with it.
    EXPECT_TRUE(BuildInsertStatement(ctx.dm.connection(Side::Server), "QTSaleOrder", unrelated).isEmpty());

    // The second row breaks the key: nothing of the batch stays.
    RecordSet rows({{"OrderNo", QMetaType(QMetaType::QString)}, {"Amount", QMetaType(QMetaType::QString)}});
    for (const char* no : {"B1", "B1"}) {
        rows.appendRow();
        rows.setField("OrderNo", no);
        rows.setField("Amount", "3.25"); // text converted to the column's number type
    }
    const InsertStatement insert = BuildInsertStatement(ctx.dm.connection(Side::Server), "QTSaleOrder", rows);
    EXPECT_THROW(InTransaction(ctx.dm.conServer(),
                               [&] { InsertAllRows(ctx.dm.connection(Side::Server), insert, rows); }),
                 Failure);
    // PostgreSQL rejects further commands in a failed transaction until it is rolled back, so this
    // query also shows that the connection is usable again.
    EXPECT_TRUE(RecordSet::Open(ctx.dm.conServer(), "SELECT * FROM QTSaleOrder").isEmpty());
    // Dropping the duplicate leaves a single B1. The statement built earlier still fits, because
    // it depends on the fields and not on the number of rows.
    rows.removeRow(1);
    InTransaction(ctx.dm.conServer(), [&] { InsertAllRows(ctx.dm.connection(Side::Server), insert, rows); });
    EXPECT_DOUBLE_EQ(
        RecordSet::Open(ctx.dm.conServer(), "SELECT Amount FROM QTSaleOrder").value(0, 0).toDouble(), 3.25);
}

TEST(RowCopier, KeepsSixtyFourBitIntegersAndRefusesWhatDoesNotConvert) {
    TerminalFixture t; // local only: the SQLite driver reports INTEGER columns as 32-bit
    const QSqlDatabase local = t.ctx->dm.conClient();
    RecordSet marks(
        {{"DownTable", QMetaType(QMetaType::QString)}, {"DownLogNo", QMetaType(QMetaType::LongLong)}});
    marks.appendRow();
    marks.setField("DownTable", "JBGoodsCopyTest");
    // This is 2 to the power of 40; cut to 32 bits it would become 0, so a narrowing anywhere on
    // the way shows up.
    marks.setField("DownLogNo", Q_INT64_C(1099511627776));
    const InsertStatement insert = BuildInsertStatement(local, "DownLog", marks);
    InTransaction(local, [&] { InsertAllRows(local, insert, marks); });
    EXPECT_EQ(RecordSet::Open(local, "SELECT DownLogNo FROM DownLog WHERE DownTable = 'JBGoodsCopyTest'")
                  .value(0, 0)
                  .toLongLong(),
              Q_INT64_C(1099511627776));

    struct Case {
        QVariant value;
        const char* why;
    };
    // Each of these could be turned into some integer by a lenient conversion, for instance 12
    // from "12abc", and would then be stored as a wrong mark without notice.
    const QList<Case> refused{
        {"twelve", "letters for an integer"},
        {3.7, "a fraction for an integer"},
        {"12abc", "a number with letters after it"},
    };
    for (const Case& c : refused) {
        // The copy keeps the fields of marks, so the same insert statement serves; only the row's
        // two values change.
        RecordSet bad = marks;
        bad.setValue(0, "DownTable", "Refused");
        bad.setValue(0, "DownLogNo", c.value);
        try {
            InTransaction(local, [&] { InsertAllRows(local, insert, bad); });
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining values are still tried.
            ADD_FAILURE() << c.why << " was stored";
        } catch (const Failure& e) {
            EXPECT_TRUE(e.message().contains("DownLogNo")) << e.message().toStdString();
        }
    }
    EXPECT_TRUE(RecordSet::Open(local, "SELECT * FROM DownLog WHERE DownTable = 'Refused'").isEmpty());
}

namespace {

// Copies one bill whose Amount (a number column on both engines) is each value in turn: every one
// is refused with the column's name, and nothing of the bill is stored, neither an infinity nor a
// null in its place.
void ExpectNonFiniteAmountsRefused(const QSqlDatabase& destination) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The list mixes text in several spellings, one with blanks around it, text whose number
    // overflows a double, and true double and float values, since each kind may take another path
    // through the conversion.
    const QList<QVariant> values{"inf",
                                 "-inf",
                                 "nan",
                                 "NaN",
                                 "Infinity",
                                 " -infinity ",
                                 "1e999",
                                 inf,
                                 -inf,
                                 std::numeric_limits<double>::quiet_NaN(),
                                 QVariant(std::numeric_limits<float>::infinity()),
                                 QVariant(std::numeric_limits<float>::quiet_NaN())};
    for (const QVariant& value : values) {
        // The type name is added because the text "inf" and the double infinity would look alike
        // in a failure message.
        const std::string shown = value.toString().toStdString() + " (" + value.typeName() + ")";
        // The field takes the value's own type, so a float or double is offered as a number and
        // not as text.
        RecordSet bill({{"OrderNo", QMetaType(QMetaType::QString)}, {"Amount", value.metaType()}});
        bill.appendRow();
        bill.setField("OrderNo", "NOT-FINITE");
        bill.setField("Amount", value);
        const InsertStatement insert = BuildInsertStatement(destination, "QTSaleOrder", bill);
        try {
            InTransaction(destination, [&] { InsertAllRows(destination, insert, bill); });
            ADD_FAILURE() << shown << " was stored";
        } catch (const Failure& e) {
            EXPECT_TRUE(e.message().contains("Amount", Qt::CaseInsensitive))
                << shown << ": " << e.message().toStdString();
        }
        // Checked inside the loop, so a stored row is blamed on the value that caused it.
        EXPECT_TRUE(
            RecordSet::Open(destination, "SELECT * FROM QTSaleOrder WHERE OrderNo = 'NOT-FINITE'").isEmpty())
            << shown;
    }
    // Finite figures still go in, from a number or its text.
    RecordSet bills({{"OrderNo", QMetaType(QMetaType::QString)}, {"Amount", QMetaType(QMetaType::QString)}});
    // 1.5e300 is huge yet finite, which shows that the refusal depends on the value being
    // non-finite and not on its size.
    for (const auto& [no, amount] : {std::pair{"FINITE-1", "1.5e300"}, std::pair{"FINITE-2", "-0.25"}}) {
        bills.appendRow();
        bills.setField("OrderNo", no);
        bills.setField("Amount", amount);
    }
    const InsertStatement insert = BuildInsertStatement(destination, "QTSaleOrder", bills);
    InTransaction(destination, [&] { InsertAllRows(destination, insert, bills); });
    // LIKE matches from the start of the text, so 'FINITE-%' does not pick up a NOT-FINITE bill.
    // Sorting by OrderNo puts 1.5e300 in row 0.
    const RecordSet stored = RecordSet::Open(
        destination, "SELECT Amount FROM QTSaleOrder WHERE OrderNo LIKE 'FINITE-%' ORDER BY OrderNo");
    ASSERT_EQ(stored.rowCount(), 2);
    EXPECT_DOUBLE_EQ(stored.value(0, 0).toDouble(), 1.5e300);
    EXPECT_DOUBLE_EQ(stored.value(1, 0).toDouble(), -0.25);
}

} // namespace

TEST(RowCopier, NoInfinityOrNaNReachesALocalNumberColumn) {
    // The local half needs no server, so it runs without the REQUIRE_PG guard.
    TerminalFixture t;
    ExpectNonFiniteAmountsRefused(t.ctx->dm.connection(Side::Local));
}

TEST(RowCopier, NoInfinityOrNaNReachesAServerNumberColumn) {
    REQUIRE_PG();
    CopyFixture t;
    ExpectNonFiniteAmountsRefused(t.ctx->dm.connection(Side::Server));
}

// Rows the table has no column for are refused on both engines and through both inserts, the table
// named; with no rows there is nothing to refuse.
TEST(RowCopier, RowsWithoutAColumnOfTheTableAreRefused) {
    REQUIRE_PG();
    CopyFixture t;
    RecordSet unrelated({{"Nothing", QMetaType(QMetaType::QString)}});
    // Copied before the row is appended: the same foreign field, but no rows.
    const RecordSet none = unrelated;
    unrelated.appendRow();
    unrelated.setField("Nothing", "x");
    for (Side side : {Side::Server, Side::Local}) {
        for (bool prepared : {false, true}) {
            SCOPED_TRACE(std::string(side == Side::Server ? "server" : "local") +
                         (prepared ? ", prepared" : ""));
            const QSqlDatabase db = t.ctx->dm.connection(side);
            const InsertStatement insert = BuildInsertStatement(db, "QTSaleOrderDetail", unrelated);
            ASSERT_TRUE(insert.isEmpty());
            // The prepared overload takes a statement object in place of a connection; SELECT 1
            // merely gives it valid SQL to be created with.
            RepeatedStatement query(db, QStringLiteral("SELECT 1"));
            const auto run = [&](const RecordSet& rows) {
                if (prepared)
                    InsertAllRows(query, insert, rows);
                else
                    InsertAllRows(db, insert, rows);
            };
            try {
                run(unrelated);
                ADD_FAILURE() << "rows stored as nothing";
            } catch (const Failure& e) {
                // The whole text is compared, so both engines and both overloads must word the
                // refusal alike.
                EXPECT_EQ(e.message(), "The table QTSaleOrderDetail has no column of the rows to store");
            }
            // An empty statement alone is no error; it becomes one only when there are rows that
            // would be lost.
            EXPECT_NO_THROW(run(none));
        }
    }
}
