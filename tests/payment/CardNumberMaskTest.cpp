#include "payment/CardNumberMask.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {

// What a number is kept as: six and four of a card number, four of a shorter one, a masked
// number unchanged, separators dropped.
const std::pair<const char*, const char*> cases[] = {
    {"", ""},
    {"6222", "****"},
    {"62220", "*2220"},
    {"622202123456", "********3456"},
    {"6222021234567", "622202***4567"},
    {"6222021234567890123", "622202*********0123"},
    {"6222 0212-3456 7890", "622202******7890"},
    {"622202******7890", "622202******7890"},
    {"********3456", "********3456"},
    {"card 4111111111111111 ok", "411111******1111"},
};

} // namespace

TEST(CardNumberMask, KeepsTheFirstSixAndLastFourDigitsOnly) {
    for (const auto& [number, masked] : cases)
        EXPECT_EQ(MaskedCardNumber(number), masked) << number;
}

// The book masks every bill's number as the till does, whoever writes it, and the script that
// makes the rule masks the numbers stored before.
TEST(CardNumberMask, TheBookMasksEveryStoredNumberTheSameWay) {
    REQUIRE_PG();
    const QString book = PgCluster::CreateBook("Masked", false);
    {
        TemporaryServerConnection session(PgCluster::Login(PgCluster::Info(), book));
        ASSERT_TRUE(session.open());
        const QSqlDatabase db = session.db();
        for (const auto& [number, masked] : cases)
            EXPECT_EQ(
                RecordSet::Open(db, "SELECT MaskedCardNumber(?)", {QString(number)}).value(0, 0).toString(),
                masked)
                << number;
        EXPECT_TRUE(RecordSet::Open(db, "SELECT MaskedCardNumber(NULL)").value(0, 0).isNull());
        for (const char* table : {"QTSaleOrder", "QTHalSaleOrder"}) {
            ExecOrThrow(db,
                        QStringLiteral("INSERT INTO %1(OrderNo, BankCardNo) VALUES ('XS1', ?)").arg(table),
                        {QString("6222021234567890123")});
            ExecOrThrow(db, QStringLiteral("UPDATE %1 SET BankCardNo = ? WHERE OrderNo = 'XS1'").arg(table),
                        {QString("4111111111111111")});
            EXPECT_EQ(RecordSet::Open(db, QStringLiteral("SELECT BankCardNo FROM %1").arg(table)).value(0, 0),
                      "411111******1111")
                << table;
            // A number stored before the rule existed.
            ExecOrThrow(db, QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER %1_MaskBankCardNo").arg(table));
            ExecOrThrow(db, QStringLiteral("UPDATE %1 SET BankCardNo = '6222021234567890123'").arg(table));
            ExecOrThrow(db, QStringLiteral("ALTER TABLE %1 ENABLE TRIGGER %1_MaskBankCardNo").arg(table));
        }
        RunSqlScript(db, ReadSqlResource("server/bank_card_mask.sql"));
        for (const char* table : {"QTSaleOrder", "QTHalSaleOrder"})
            EXPECT_EQ(RecordSet::Open(db, QStringLiteral("SELECT BankCardNo FROM %1").arg(table)).value(0, 0),
                      "622202*********0123")
                << table;
    }
    PgCluster::DropDatabase(book);
}
