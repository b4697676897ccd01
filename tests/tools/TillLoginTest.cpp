#include "../cards/CardFixture.h"
#include "LinkedTill.h"
#include "TillLogins.h"
#include "app/BillPrefix.h"
#include "app/Cashiers.h"
#include "app/Notices.h"
#include "bill/Bill.h"
#include "bill/SaveBill.h"
#include "cards/Cards.h"
#include "config/Failure.h"
#include "data/SchemaSteps.h"
#include "queries/Lookups.h"
#include "sale/SaleFixture.h"
#include "sale/Scan.h"
#include "shift/Shift.h"
#include "sync/Download.h"
#include "sync/Upload.h"

#include <QSqlError>

namespace {

const QString tillPassword = QStringLiteral("till pass 1");

// The demonstration terminal, cashier 001, linked-net on its own demonstration book through a
// login of the book's till role.
struct TillLoginFixture : LinkedTill {
    TillLoginFixture() : LinkedTill("TillDay", tillPassword) {}
    QSqlDatabase server() const { return ctx->dm.conServer(); }
    // Sells one line of water at the price, paid as given, through the real save.
    QString sell(double price, double cash, double card = 0, const QString& cardCode = {}, int cardKind = 0,
                 const QString& voucher = {}, double voucherAmount = 0, double quantity = 1) {
        SaleBill bill = waterBill(price, {cash, card, cardCode, cardKind, voucher, voucherAmount}, quantity);
        if (!SavePosBill(*ctx, bill.dtsMain, bill.dtsDetail, true))
            throw std::runtime_error("not saved: " + prompter.texts().join('\n').toStdString());
        return bill.dtsMain.value(0, "OrderNo").toString();
    }
    double serverNumber(const QString& sql, std::initializer_list<QVariant> values = {}) const {
        return RecordSet::Open(server(), sql, values).value(0, 0).toDouble();
    }
};

// The error a statement of the till's login gets, or empty when it runs.
QString refusalOf(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    return query.exec(sql) ? QString() : query.lastError().databaseText();
}

} // namespace

TEST(TillLogin, WorksThroughAWholeLinkedNetDay) {
    REQUIRE_PG();
    TillLoginFixture t;
    TerminalContext& ctx = *t.ctx;
    EXPECT_TRUE(IsServerAlive(t.server()));
    // A till cut off inside a transaction holds its rows for a minute at most.
    EXPECT_EQ(RecordSet::Open(t.server(), "SHOW idle_in_transaction_session_timeout").value(0, 0).toString(),
              "1min");
    EXPECT_EQ(RecordSet::Open(t.server(), "SHOW tcp_keepalives_idle").value(0, 0).toString(), "15");
    EXPECT_NO_THROW(ClaimBillPrefix(ctx, ctx.TerminalShop.ShopNo));
    EXPECT_TRUE(RegisterShop(ctx, ReadShopChoice(ctx, ctx.TerminalShop.ShopNo)));
    EXPECT_TRUE(DownloadMasterData(ctx, DownloadKind::Incremental).isEmpty());
    EXPECT_TRUE(DownloadMasterData(ctx, DownloadKind::Entire).isEmpty());
    EXPECT_NO_THROW(RecentNotices(ctx));
    ASSERT_TRUE(TakeOverShift(ctx, 100));

    // A sale with a saving card and a voucher, a top-up, points by hand, a new card.
    const double balance = t.serverNumber("SELECT Amount FROM QTCards WHERE CardsCode = '80000002'");
    const QString sold = t.sell(40, 15, 5, "80000002", 0, "VC100001", 20);
    EXPECT_DOUBLE_EQ(t.serverNumber("SELECT Amount FROM QTCards WHERE CardsCode = '80000002'"), balance - 5);
    EXPECT_EQ(t.serverNumber("SELECT IsBack FROM QTVoucher WHERE VoucherCode = 'VC100001'"), 1);
    EXPECT_DOUBLE_EQ(TopUpCard(ctx, "80000002", 50).after, balance + 45);
    EXPECT_NO_THROW(AdjustCardPoints(ctx, "80000002", 10));
    EXPECT_EQ(ChangeCardPassword(ctx, "80000002", "123", "456", "456"), CardPasswordChange::Done);
    RecordSet card = RecordSet::EmptyOf(ctx.dm.conClient(), "QTCards");
    card.appendRow();
    for (const auto& [column, value] :
         {std::pair{"CardsCode", QVariant("80009999")}, std::pair{"HolderNAme", QVariant("New Holder")},
          std::pair{"CardType", QVariant("Saving card")},
          std::pair{"SalesType", QVariant("Consume at member price")}, std::pair{"Amount", QVariant(100.0)},
          std::pair{"SendDate", QVariant(QDateTime::currentDateTime())},
          std::pair{"BeginDate", QVariant(QDateTime::currentDateTime().addYears(1))}})
        card.setValue(0, QLatin1String(column), value);
    EXPECT_NO_THROW(IssueCard(ctx, card));
    EXPECT_EQ(t.serverNumber("SELECT Amount FROM QTCards WHERE CardsCode = '80009999'"), 100);
    EXPECT_EQ(ChangeCashierPassword(ctx, "123", "n3w", "n3w"), PasswordChange::Done);

    // A return paid back onto the card, and two bills of the card rung up off-net and uploaded:
    // each changes the balance by its card part, the guard of the book lets each through.
    t.sell(10, 0, -10, "80000002", 0, {}, 0, -1);
    EXPECT_DOUBLE_EQ(t.serverNumber("SELECT Amount FROM QTCards WHERE CardsCode = '80000002'"), balance + 55);
    ctx.Mode = WorkMode::OffNet;
    const QString offNet = t.sell(12.5, 12.5);
    t.sell(7, 0, 7, "80000002");
    t.sell(3, 0, 3, "80000002");
    ctx.Mode = WorkMode::LinkedNet;
    EXPECT_EQ(UploadLocalData(ctx).billsSent, 3);
    EXPECT_DOUBLE_EQ(t.serverNumber("SELECT Amount FROM QTCards WHERE CardsCode = '80000002'"), balance + 45);
    RecordSet shift;
    QStringList figures;
    ASSERT_NO_THROW(HandOverShift(ctx, shift, figures));
    EXPECT_EQ(UploadLocalData(ctx).shiftsSent, 1);
    EXPECT_EQ(t.serverNumber("SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo IN (?, ?)", {sold, offNet}), 2);

    // Every look-up reads what it shows.
    BillListFilter days{QDate::currentDate().addDays(-1), QDate::currentDate(), {}, {}, {}};
    for (const LookupQuery& query :
         {BillListQuery(t.server(), ctx.TerminalShop.ShopNo, days), BillLinesQuery(t.server(), sold),
          GoodsQuery(t.server(), {}), CardsQuery(t.server(), {{}, {}, SavingCardType, true}),
          PromotionGoodsQuery(t.server(), {}, PromotionKind::ByTime),
          CurrentStockQuery(t.server(), ctx.TerminalShop.StoreNo, {}, {})})
        EXPECT_NO_THROW(query.fetch(0, 10)) << query.pageSql(0, 10).toStdString();
    EXPECT_GE(BillListQuery(t.server(), ctx.TerminalShop.ShopNo, days).count(), 2);
    EXPECT_TRUE(t.prompter.texts().isEmpty()) << t.prompter.texts().join('\n').toStdString();
}

TEST(TillLogin, IsRefusedWhatATillNeverDoes) {
    REQUIRE_PG();
    TillLoginFixture t;
    const QString other = PgCluster::CreateBook("OtherBook", false);
    ASSERT_NO_THROW(ClaimBillPrefix(*t.ctx, t.ctx->TerminalShop.ShopNo));
    ASSERT_TRUE(TakeOverShift(*t.ctx, 0));
    const QString sold = t.sell(10, 10);
    struct Case {
        const char* what;
        QString sql;
    };
    const QList<Case> cases{
        {"a goods' price", "UPDATE JBGoods SET SRefPrice = 0.01 WHERE GoodsNo = 'G0001'"},
        {"a goods' name", "UPDATE JBGoods SET GoodsName = 'x' WHERE GoodsNo = 'G0001'"},
        {"a stored bill's amount", "UPDATE QTSaleOrder SET Amount = 0 WHERE OrderNo = '" + sold + "'"},
        {"a stored bill", "DELETE FROM QTSaleOrder WHERE OrderNo = '" + sold + "'"},
        {"a stored bill's lines", "DELETE FROM QTSaleOrderDetail WHERE OrderNo = '" + sold + "'"},
        {"a card's balance outside a sale or top-up",
         "UPDATE QTCards SET Amount = 100000 WHERE CardsCode = '80000002'"},
        {"a card's balance with a bill of another card",
         "WITH bill AS (INSERT INTO QTSaleOrder(OrderNo, CardCode, CardAmount) VALUES('XSFAKE1', '80000003', "
         "-1000)) UPDATE QTCards SET Amount = Amount + 1000 WHERE CardsCode = '80000002'"},
        {"a card's balance with one refund for several raises",
         "DO $$ BEGIN INSERT INTO QTSaleOrder(OrderNo, CardCode, CardAmount) VALUES('XSFAKE2', '80000002', "
         "-10); "
         "UPDATE QTCards SET Amount = Amount + 10 WHERE CardsCode = '80000002'; "
         "UPDATE QTCards SET Amount = Amount + 10 WHERE CardsCode = '80000002'; END $$"},
        {"a card's balance with one top-up for two, one of them in a savepoint",
         "DO $$ BEGIN INSERT INTO QTAddCardAmount(AddCardNo, CardsCode, Amount) VALUES('AFAKE1', '80000002', "
         "1000); UPDATE QTCards SET Amount = Amount + 1000 WHERE CardsCode = '80000002'; BEGIN "
         "UPDATE QTCards SET Amount = Amount + 1000 WHERE CardsCode = '80000002'; END; END $$"},
        {"a new card with sales and points",
         "INSERT INTO QTCards(CardNo, CardsCode, PointTotal, TotalSaleAmount) VALUES('X1', 'X1', 1e6, 1e6)"},
        {"a promotion started", "UPDATE JBGoods SET SalesType = 1, SBeginDate = '2026-01-01', SEndDate = "
                                "'2099-01-01' WHERE GoodsNo = 'G0001'"},
        {"a used-up promotion's quantity", "UPDATE JBGoods SET SalesQty = 1000 WHERE SalesType = 2"},
        {"the ledger of card changes", "DELETE FROM TillCardLedger"},
        {"a spent voucher", "UPDATE QTVoucher SET IsBack = 0 WHERE VoucherCode = 'VC100002'"},
        {"another till's prefix claim", "UPDATE QTTerminalPrefix SET TerminalId = 'mine'"},
        {"the prefix claims", "DELETE FROM QTTerminalPrefix"},
        {"a prefix claim of its own, unchecked",
         "INSERT INTO QTTerminalPrefix(ShopNo, PreNo, TerminalId) VALUES('S002', 'XS9', 'someone')"},
        {"the change numbers", "SELECT setval('DownLogSeq', 1)"},
        {"a new table", "CREATE TABLE Intruder (x INTEGER)"},
        {"a column", "ALTER TABLE QTCards ADD COLUMN Intruder INTEGER"},
        {"a table", "DROP TABLE QTSaleOrderDetail"},
        {"a trigger", "DROP TRIGGER QTCards_TillBalance ON QTCards"},
    };
    for (const Case& c : cases) {
        const QString refusal = refusalOf(t.server(), c.sql);
        EXPECT_TRUE(refusal.contains("permission denied") || refusal.contains("must be owner"))
            << c.what << ": " << refusal.toStdString();
    }
    EXPECT_EQ(t.serverNumber("SELECT Amount FROM QTCards WHERE CardsCode = '80000002'"), 500);
    EXPECT_EQ(t.serverNumber("SELECT COUNT(*) FROM QTSaleOrder WHERE OrderNo = ?", {sold}), 1);

    // Another book of the same server stays closed to this book's tills.
    TemporaryServerConnection elsewhere(
        ServerLogin{PgCluster::ServerName(), t.login, tillPassword, other, 10, 0});
    EXPECT_FALSE(elsewhere.open());
    EXPECT_TRUE(elsewhere.errorText().contains("permission denied")) << elsewhere.errorText().toStdString();
    PgCluster::DropDatabase(other);
}

TEST(TillLogin, IsBoundToItsShopAndToTheFirstTerminalThatClaimsWithIt) {
    REQUIRE_PG();
    TillLoginFixture t;
    TerminalFixture other(true);
    ExecOrThrow(other.ctx->dm.conClient(),
                "UPDATE QTBill SET PreNo = 'XSOTHER' WHERE BillName = 'SaleOrder'");
    ASSERT_TRUE(ConnectServer(*other.ctx, PgCluster::ServerName(), t.login, tillPassword));
    auto refusal = [](TerminalContext& ctx, const QString& shop) {
        try {
            ClaimBillPrefix(ctx, shop);
            return QString();
        } catch (const Failure& e) {
            return e.message();
        }
    };
    // A login of S001 claims in S001 only; the first claim binds it to the terminal and prefix.
    EXPECT_EQ(refusal(*t.ctx, "S002"),
              "The server login of this pos machine belongs to shop [S001], not to shop [S002]!");
    EXPECT_EQ(refusal(*t.ctx, "S001"), "");
    EXPECT_EQ(refusal(*t.ctx, "S001"), "");
    const QString holder = TerminalId(*t.ctx);
    EXPECT_TRUE(refusal(*other.ctx, "S001")
                    .startsWith("The server login of this pos machine belongs to another pos machine [" +
                                holder + "]"))
        << refusal(*other.ctx, "S001").toStdString();
    // The same terminal with another prefix is another series of numbers: refused too.
    ExecOrThrow(t.ctx->dm.conClient(), "UPDATE QTBill SET PreNo = 'XSNEW' WHERE BillName = 'SaleOrder'");
    EXPECT_FALSE(refusal(*t.ctx, "S001").isEmpty());
    // Bound, the login stays in its shop; the till cannot read or change its binding itself.
    EXPECT_EQ(AddTillLogin(PgCluster::Info(), t.book, "S002", t.login, tillPassword, true), 1);
    EXPECT_TRUE(refusalOf(t.server(), "SELECT * FROM TillLogin").contains("permission denied"));
    EXPECT_TRUE(
        refusalOf(t.server(), "UPDATE TillLogin SET TerminalId = NULL").contains("permission denied"));
    // Released at head office, the next terminal that claims holds it.
    EXPECT_EQ(ReleaseTillLogin(PgCluster::Info(), t.book, t.login), 0);
    EXPECT_EQ(refusal(*other.ctx, "S001"), "");
    EXPECT_FALSE(refusal(*t.ctx, "S001").isEmpty());
    EXPECT_EQ(ReleaseTillLogin(PgCluster::Info(), t.book, "nobody"), 1);
}

TEST(TillLogin, AnExistingLoginOfAnotherKindIsNotTakenOver) {
    REQUIRE_PG();
    const QString book = PgCluster::CreateBook("TillNames", false, true);
    // The cluster's administrator is no till login: its password stays.
    EXPECT_EQ(AddTillLogin(PgCluster::Info(), book, "S001", PgCluster::Info().user, "other"), 1);
    const QString login = PgCluster::UniqueName("till").toLower();
    EXPECT_EQ(AddTillLogin(PgCluster::Info(), book, "S001", login, "first"), 0);
    EXPECT_EQ(AddTillLogin(PgCluster::Info(), book, "S001", login, "second"), 0); // a new password
    TemporaryServerConnection till(ServerLogin{PgCluster::ServerName(), login, "second", book, 10, 0});
    EXPECT_TRUE(till.open()) << till.errorText().toStdString();
    PgCluster::DropDatabase(book);
}

// A till asks for its own command time-out as it connects; behind a pooler, which passes no such
// request on, the time-out of its login holds.
TEST(TillLogin, ItsCommandTimeOutHoldsBehindAPoolerToo) {
    REQUIRE_PG();
    TillLoginFixture t;
    for (const bool pooled : {false, true}) {
        if (PgCluster::Pooled() && !pooled)
            continue; // the pooler refuses a start-up time-out
        SCOPED_TRACE(pooled ? "pooled" : "direct");
        t.ctx->Settings.ServerCommandTimeout = 5;
        t.ctx->Settings.ServerPooled = pooled;
        ASSERT_TRUE(ConnectServer(*t.ctx, PgCluster::ServerName(), t.login, tillPassword));
        EXPECT_EQ(RecordSet::Open(t.server(), "SHOW statement_timeout").value(0, 0).toString(),
                  pooled ? "80s" : "5s");
    }
}

// A till login made before logins carried the time-out gets it at the next upgrade.
TEST(TillLogin, AnUpgradeGivesOlderLoginsTheirTimeOut) {
    REQUIRE_PG();
    TillLoginFixture t;
    const ServerConnInfo info = PgCluster::Info();
    TemporaryServerConnection admin(ServerLogin{info.serverName(), info.user, info.password, t.book, 10, 0});
    ASSERT_TRUE(admin.open());
    const auto setting = [&] { // the login's own time-out, empty when it has none
        const RecordSet rows = RecordSet::Open(
            admin.db(),
            "SELECT c FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole, unnest(s.setconfig) c "
            "WHERE r.rolname = ? AND c LIKE 'statement\\_timeout=%'",
            {t.login});
        return rows.isEmpty() ? QString() : rows.value(0, 0).toString();
    };
    EXPECT_EQ(setting(), "statement_timeout=80s");
    ExecOrThrow(admin.db(), QString("ALTER ROLE \"%1\" RESET statement_timeout").arg(t.login));
    EXPECT_EQ(setting(), "");
    ASSERT_EQ(UpgradeServer(info, t.book), 0);
    EXPECT_EQ(setting(), "statement_timeout=80s");
}

// An upgrade with a step older tills cannot follow ends the till sessions still connected: their
// reconnect checks the version again.
TEST(TillLogin, AnIncompatibleStepEndsTheTillSessionsStillConnected) {
    REQUIRE_PG();
    TillLoginFixture t;
    ASSERT_TRUE(IsServerAlive(t.server()));
    {
        // The book as it was before its newest incompatible step (steps after it go as well).
        const ServerConnInfo info = PgCluster::Info();
        TemporaryServerConnection owner(
            ServerLogin{info.serverName(), info.user, info.password, t.book, 10, 0});
        ASSERT_TRUE(owner.open());
        int last = 0;
        for (const SchemaStep& step : ServerSchemaSteps())
            if (!step.tillCompatible)
                last = step.number;
        ASSERT_GT(last, 0);
        ExecOrThrow(owner.db(), "DELETE FROM SchemaStep WHERE StepNo >= ?", {last});
    }
    ASSERT_EQ(UpgradeServer(PgCluster::Info(), t.book), 0);
    EXPECT_FALSE(IsServerAlive(t.server()));
}

// A till's copy of the cards holds no identity papers nor postal codes, whoever downloads it: a
// till's login cannot read them, head office's leaves them on the server.
TEST(TillLogin, ItsCopyOfTheCardsHoldsNoIdentityPapers) {
    REQUIRE_PG();
    TillLoginFixture t;
    const ServerConnInfo info = PgCluster::Info();
    TemporaryServerConnection office(ServerLogin{info.serverName(), info.user, info.password, t.book, 10, 0});
    ASSERT_TRUE(office.open());
    ExecOrThrow(office.db(),
                "UPDATE QTCards SET IDCardType = 'Passport', IDCardNo = 'E12345678', PostNo = '200000'");
    const QSqlDatabase local = t.ctx->dm.conClient();
    const auto papers = [&] {
        return RecordSet::Open(local,
                               "SELECT COUNT(*) FROM QTCards WHERE IDCardType IS NOT NULL OR IDCardNo IS "
                               "NOT NULL OR PostNo IS NOT NULL")
            .value(0, 0)
            .toInt();
    };
    for (const DownloadKind kind : {DownloadKind::Entire, DownloadKind::Incremental}) {
        EXPECT_TRUE(DownloadMasterData(*t.ctx, kind).isEmpty());
        EXPECT_EQ(papers(), 0);
    }
    ASSERT_TRUE(ConnectServer(*t.ctx, PgCluster::ServerName(), info.user, info.password));
    EXPECT_TRUE(DownloadMasterData(*t.ctx, DownloadKind::Entire).isEmpty());
    EXPECT_EQ(papers(), 0);
    EXPECT_GT(
        RecordSet::Open(local, "SELECT COUNT(*) FROM QTCards WHERE HolderNAme <> ''").value(0, 0).toInt(), 0);
}
