/*
 * These tests check, against a real PostgreSQL server, how tills report to the book and how the
 * admin program uses those reports. A fixture builds a book with one connected till and an owner
 * session that can write rows directly. The first test sends a real report, adds an invented one,
 * reads both back through the "tills" command and then tries what the till's own login is refused.
 * The second takes the book's recorded schema version back and runs "upgrade-server" to see when
 * it stops for confirmation. Both tests judge the admin program by its exit code and output.
 */
#include "terminal/TillReport.h"
#include "AdminProcess.h"
#include "TillLogins.h"
#include "app/BillPrefix.h"
#include "app/Startup.h"
#include "data/RecordSet.h"
#include "data/SchemaSteps.h"
#include "data/SchemaVersion.h"
#include "data/Sql.h"
#include "support/Fixtures.h"
#include "terminal/Connections.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// A demonstration book with a till of shop S001 on its own login, linked-net and holding its prefix.
struct ReportingTill {
    // Members are initialised in the order they are declared, and owner logs in to book, so book
    // has to stand above it. The comma operator runs ClearAccountInfo before CreateBook and keeps
    // only the new book's name.
    QString book = (PgCluster::ClearAccountInfo(), PgCluster::CreateBook("Tills", true, true));
    QString login = PgCluster::UniqueName("reporter").toLower();
    TerminalFixture t{true};
    TemporaryServerConnection owner{PgCluster::Login(PgCluster::Info(), book)};
    ReportingTill() {
        if (AddTillLogin(PgCluster::Info(), book, "S001", login, "report pass", true) != 0 || !owner.open())
            throw std::runtime_error("no till login");
        InitShopInfo(*t.ctx);
        if (!ConnectServer(*t.ctx, PgCluster::ServerName(), login, "report pass"))
            throw std::runtime_error("the till login cannot connect");
        t.ctx->Mode = WorkMode::LinkedNet;
        ClaimBillPrefix(*t.ctx, "S001");
    }
    ~ReportingTill() {
        t.ctx.reset();
        PgCluster::DropDatabase(book);
    }
    AdminRun run(QStringList args) const {
        return admin(args << "--pg" << conninfoOf(PgCluster::Info()) << "--book" << book);
    }
    // A till of another program version, as the owner finds it in the reports.
    void reportOther(const QString& terminal, const QString& version, int hoursAgo) const {
        // Written as the owner and straight into the table, because the till's login may neither
        // insert here nor report for another terminal. That also lets ReportedAt lie in the past.
        ExecOrThrow(
            owner.db(),
            "INSERT INTO TillReport(TerminalId, LoginName, ShopNo, ProgramVersion, SchemaNeeded, Event, "
            "ReportedAt, BillsWaiting, ShiftsWaiting) VALUES (?, 'old_till', 'S002', ?, 12, 'start', "
            "now() - make_interval(hours => ?), 3, 0)",
            {terminal, version, hoursAgo});
    }
};

// Gives an empty string when the statement succeeds, so a check that the text contains a refusal
// also fails if the statement was let through.
QString refusalOf(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    return query.exec(sql) ? QString() : query.lastError().databaseText();
}

} // namespace

TEST(TillReport, TillsReportHowTheyStandAndHeadOfficeListsThem) {
    REQUIRE_PG();
    ReportingTill r;
    const QSqlDatabase local = r.t.ctx->dm.conClient();
    ExecOrThrow(local,
                "INSERT INTO QTSaleOrder(OrderNo, ShopNo) VALUES ('XSWAIT1', 'S001'), ('XSWAIT2', 'S001')");
    // Only the shift with OverFlag 1 counts as waiting: two rows go in here, and the report below
    // shows 1 shift beside its 2 bills.
    ExecOrThrow(local, "INSERT INTO QTOnOverOrder(OrderNo, ShopNo, OverFlag) VALUES ('XSSHIFT1', 'S001', 1), "
                       "('XSSHIFT2', 'S001', 0)");
    ReportTillToBook(*r.t.ctx, TillEvent::Start);
    // 30 hours is past the one-day mark, which brings the "not seen for a day" note.
    r.reportOther("old-terminal", "0.2", 30);

    // Sorting by version fixes the row order the checks rely on: 0.2 comes first, this till's own
    // version second.
    const AdminRun csv = r.run({"tills", "--csv", "--sort", "version"});
    ASSERT_EQ(csv.code, 0) << csv.out.toStdString();
    const QStringList lines = csv.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << csv.out.toStdString();
    EXPECT_EQ(lines[0], "terminal,shop,login,version,schema,event,seen,bills,shifts,notes");
    EXPECT_TRUE(lines[1].startsWith("old-terminal,S002,old_till,0.2,12,start,")) << lines[1].toStdString();
    EXPECT_TRUE(
        lines[1].endsWith(",3,0,not seen for a day; refused now: the book needs version " + ProgramVersion()))
        << lines[1].toStdString();
    const QStringList mine = lines[2].split(',');
    ASSERT_EQ(mine.size(), 10) << lines[2].toStdString();
    EXPECT_EQ(mine.mid(0, 6), (QStringList{TerminalId(*r.t.ctx), "S001", r.login, ProgramVersion(),
                                           QString::number(ServerSchemaSteps().last().number), "start"}));
    // Starts at field 7 to leave out "seen" at index 6, a time that changes with each run. The
    // last field is empty because a current till gets no notes.
    EXPECT_EQ(mine.mid(7), (QStringList{"2", "1", ""}));

    const AdminRun plain = r.run({"tills", "--sort", "seen"});
    EXPECT_EQ(plain.code, 0);
    EXPECT_TRUE(plain.out.contains("2 till(s) have reported")) << plain.out.toStdString();
    EXPECT_EQ(r.run({"tills", "--sort", "colour"}).code, 1);

    // A till reports for its own terminal and shop only, and never writes or reads the reports.
    const QSqlDatabase server = r.t.ctx->dm.conServer();
    for (const char* sql : {"SELECT ReportTill('old-terminal', 'S001', '0.3', 13, 'start', 0, 0)",
                            "SELECT ReportTill(NULL, 'S002', '9.9', 13, 'start', 0, 0)",
                            "UPDATE TillReport SET BillsWaiting = 0", "SELECT * FROM TillReport"})
        EXPECT_TRUE(refusalOf(server, sql).contains("permission denied")) << sql;
    // Terminal and shop are the till's own here, so the call gets past the permission check and is
    // refused for the count of -1 bills.
    EXPECT_TRUE(refusalOf(server, QString("SELECT ReportTill('%1', 'S001', '0.3', 13, 'start', -1, 0)")
                                      .arg(TerminalId(*r.t.ctx)))
                    .contains("is not valid"));
}

TEST(TillReport, AnUpgradeOlderTillsCannotFollowNamesThemAndGoesOnOnlyWithYes) {
    REQUIRE_PG();
    ReportingTill r;
    int last = 0;
    for (const SchemaStep& step : ServerSchemaSteps())
        if (!step.tillCompatible)
            last = step.number;
    // Deletes only the records of the steps, not what they changed in the book. If the last step
    // older tills cannot follow were 14 and the newest 16, records 14 to 16 would go and the book
    // would read as version 13.
    auto rollBack = [&] { ExecOrThrow(r.owner.db(), "DELETE FROM SchemaStep WHERE StepNo >= ?", {last}); };
    auto version = [&] { return ReadSchemaState(r.owner.db()).version; };

    // Every reporting till runs this version: the upgrade goes on without asking.
    rollBack();
    EXPECT_EQ(r.run({"upgrade-server"}).code, 0);
    EXPECT_EQ(version(), ServerSchemaSteps().last().number);

    r.reportOther("old-terminal", "0.1", 1);
    rollBack();
    const AdminRun asked = r.run({"upgrade-server"});
    EXPECT_EQ(asked.code, 1);
    EXPECT_TRUE(asked.out.contains("old-terminal of shop S002 (login old_till), version 0.1"))
        << asked.out.toStdString();
    EXPECT_TRUE(asked.out.contains("Run again with --yes")) << asked.out.toStdString();
    // The refusal comes before any step is recorded: the version is still where rollBack left it.
    EXPECT_EQ(version(), last - 1);
    EXPECT_EQ(r.run({"upgrade-server", "--yes"}).code, 0);
    EXPECT_EQ(version(), ServerSchemaSteps().last().number);

    // A book that keeps no reports cannot tell: it asks as well.
    rollBack();
    // The table goes only after the rollback, so an incompatible step is pending again when the
    // upgrade finds no reports to consult.
    ExecOrThrow(r.owner.db(), "DROP TABLE TillReport");
    const AdminRun unknown = r.run({"upgrade-server"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.out.contains("keeps no reports of its tills yet")) << unknown.out.toStdString();
}
