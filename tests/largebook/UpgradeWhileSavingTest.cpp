#include "SavingTill.h"
#include "data/Schema.h"
#include "data/SchemaVersion.h"

#include <QProcess>

namespace {

// The indexes the upgrade steps after the first build on the bill, card and goods tables.
QStringList indexesOfLaterSteps() {
    QStringList names{"QTSaleOrder_Date",      "QTSaleOrder_ShopDateNo", "QTCards_Telephone",
                      "QTCards_CardsCodeTrgm", "QTCards_HolderNameTrgm", "QTCards_CardNoFirst",
                      "JBGoods_GoodsNoFirst",  "JBGoods_Promotion",      "CKCurrStore_StoreGoodsFirst"};
    for (const DownloadedTable& t : IncrementalTables())
        names << QLatin1String(t.table) + "_DownLog" << QLatin1String(t.table) + "_DownLogXid";
    return names;
}

} // namespace

// A book of a few million bills upgraded from its first schema step while a till saves every
// 100 ms: the indexes are built concurrently, so no save waits on the upgrade for long.
TEST(LargeBook, AnUpgradeHoldsNoSaveUp) {
    REQUIRE_PG();
    SavingTill till;
    {
        TemporaryServerConnection owner(till.owner());
        ASSERT_TRUE(owner.open());
        LargeBookSize size;
        size.bills = 2'000'000;
        size.linesPerBill = 2;
        size.cards = 300'000;
        size.goods = 50'000;
        FillLargeBook(owner.db(), size);
        for (const QString& index : indexesOfLaterSteps())
            ExecOrThrow(owner.db(), QStringLiteral("DROP INDEX IF EXISTS %1").arg(index));
        ExecOrThrow(owner.db(), "DELETE FROM SchemaStep WHERE StepNo > 1");
    }

    QProcess upgrade;
    upgrade.setProcessChannelMode(QProcess::MergedChannels);
    upgrade.start(TAVIX_ADMIN_BINARY,
                  {"upgrade-server", "--pg", conninfoOf(PgCluster::Info()), "--book", till.book, "--yes"});
    ASSERT_TRUE(upgrade.waitForStarted());
    const SavingTill::Saves saves = till.saveWhile(
        [&] { return !upgrade.waitForFinished(0) && upgrade.state() != QProcess::NotRunning; });
    upgrade.waitForFinished(300000);
    const QString said = QString::fromUtf8(upgrade.readAll());
    EXPECT_EQ(upgrade.exitCode(), 0) << said.toStdString();

    TemporaryServerConnection owner(till.owner());
    ASSERT_TRUE(owner.open());
    EXPECT_EQ(ReadSchemaState(owner.db()).version, ServerSchemaSteps().last().number);
    EXPECT_GE(saves.count, 10) << "the upgrade ran for " << saves.count << " saves";
    EXPECT_EQ(saves.failed, 0) << till.prompter.texts().join('\n').toStdString();
    EXPECT_LT(saves.worstMs, 1000) << said.toStdString();
    std::printf("%d saves during the upgrade, the slowest %lld ms\n", saves.count,
                static_cast<long long>(saves.worstMs));
}
