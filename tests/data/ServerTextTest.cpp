/*
 * Checks the two ways in which values get into SQL for the server: written into the text as
 * literals, and sent as numbered parameters of libpq. Both start from statements with question
 * marks, so first the scanner must tell real placeholders from those inside quotes, dollar quotes
 * and comments. The same values then go through both ways against a live server, and each must
 * come back unchanged.
 */
#include "data/ServerText.h"
#include "config/Failure.h"
#include "data/EngineHandles.h"
#include "data/EngineRead.h"
#include "data/RecordSet.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "support/Fixtures.h"

#include <QDateTime>

TEST(ServerText, PlaceholdersInQuotesAndCommentsStay) {
    // Numbers are given only to real placeholders, so they run on without gaps. In an E string a
    // backslash escapes the quote after it, so the string goes on past it; a doubled quote does
    // the same in an ordinary string.
    const QList<std::pair<const char*, const char*>> cases{
        {"SELECT '?', \"a?\", ? -- ?\n, ? /* ? */, 'it''s ?', ?",
         "SELECT '?', \"a?\", $1 -- ?\n, $2 /* ? */, 'it''s ?', $3"},
        {"SELECT E'\\' ?', ?, e'?', ?", "SELECT E'\\' ?', $1, e'?', $2"},
        {"SELECT $$ ? $$, ?, $q$ ' ? $q$, ?", "SELECT $$ ? $$, $1, $q$ ' ? $q$, $2"},
        {"SELECT some'?', ?", "SELECT some'?', $1"}, // no E before the quote
    };
    for (const auto& [sql, numbered] : cases)
        EXPECT_EQ(NumberedPlaceholders(sql), QByteArray(numbered)) << sql;
}

// Whatever a value holds, the server reads it back as it was sent, as a value and never as SQL:
// also with backslashes taken as escapes in ordinary quotes, as older servers did.
TEST(ServerText, ValuesReachTheServerAsTheyAre) {
    REQUIRE_PG();
    const ServerConnInfo info = PgCluster::Info();
    TemporaryServerConnection conn(
        ServerLogin{info.serverName(), info.user, info.password, QStringLiteral("postgres"), 10, 0});
    ASSERT_TRUE(conn.open());
    const QSqlDatabase db = conn.db();
    // Some values show a particular loss: 9007199254740993 is 2 to the power of 53 plus 1 and
    // would end in 2 if it passed through a double, and 0.1 + 0.2 needs 17 digits. An empty string
    // must stay distinct from the null string, null date and empty variant.
    const QVariantList values{QStringLiteral("O'Brien"),
                              QStringLiteral("back\\slash\\'"),
                              QStringLiteral("x'); SELECT pg_sleep(5); --"),
                              QStringLiteral("?"),
                              QStringLiteral("绿茶 500ml"),
                              QString(""),
                              QVariant(),
                              QString(),
                              QDate(),
                              0.1 + 0.2,
                              qint64(9007199254740993LL),
                              true,
                              QDateTime(QDate(2027, 1, 3), QTime(23, 59, 58, 120))};
    const QStringList expected{"O'Brien",
                               "back\\slash\\'",
                               "x'); SELECT pg_sleep(5); --",
                               "?",
                               "绿茶 500ml",
                               "",
                               QString(),
                               QString(),
                               QString(),
                               "0.30000000000000004",
                               "9007199254740993",
                               "1",
                               "2027-01-03 23:59:58.120"};
    QStringList marks;
    for (qsizetype i = 0; i < values.size(); ++i)
        marks << QStringLiteral("CAST(? AS TEXT)");
    // The quoted mark becomes the first column, so the values begin at column 1. If the marks in
    // quotes or in the comment were counted, the number of values would no longer fit.
    const QString sql = QStringLiteral("SELECT '?' AS quoted, %1 /* ? */").arg(marks.join(", "));
    for (const char* conforming : {"on", "off"}) {
        SCOPED_TRACE(conforming);
        // When this is off, a backslash escapes in ordinary quotes too, and the value ending in a
        // backslash and a quote would break out of a literal that only doubles its quotes.
        ExecOrThrow(db, QStringLiteral("SET standard_conforming_strings = %1").arg(conforming));
        ExecOrThrow(db, "SET escape_string_warning = off");
        QSqlQuery query = ExecOrThrow(db, sql, values);
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), "?");
        for (qsizetype i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(query.value(static_cast<int>(i) + 1).toString(), expected[i]) << i;
            // Compares null as well as text, because toString gives an empty string for both.
            EXPECT_EQ(query.value(static_cast<int>(i) + 1).isNull(), expected[i].isNull()) << i;
        }
        // The same values as numbered parameters of libpq (the look-ups' and the goods search's way).
        const std::optional<RecordSet> rows = ReadThroughEngine(db, sql, values);
        ASSERT_TRUE(rows.has_value());
        for (qsizetype i = 0; i < expected.size(); ++i)
            EXPECT_EQ(rows->value(0, static_cast<int>(i) + 1).toString(), expected[i]) << i;
    }
}

TEST(ServerText, PlaceholdersAndValuesMustAgreeInNumber) {
    REQUIRE_PG();
    const ServerConnInfo info = PgCluster::Info();
    TemporaryServerConnection conn(
        ServerLogin{info.serverName(), info.user, info.password, QStringLiteral("postgres"), 10, 0});
    ASSERT_TRUE(conn.open());
    // Two placeholders get one value and then three: too few and too many are both refused with a
    // Failure instead of being filled up or cut.
    for (const QVariantList& values : {QVariantList{1}, QVariantList{1, 2, 3}})
        EXPECT_THROW(WithLiteralValues(PostgresHandle(conn.db()), "SELECT ?, ?", values), Failure);
}
