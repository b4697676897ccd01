#include "shift/Shift.h"
#include "../sale/SaleFixture.h"
#include "bill/SaveBill.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "terminal/Connections.h"

#include <QFile>
#include <QSqlQuery>
#include <functional>

namespace {

// Another program's context on the same terminal folder, its state read from the files as it
// starts; the cashier is the second one of the demonstration data.
std::unique_ptr<TerminalContext> secondProgram(SaleFixture& t, ScriptedPrompter& prompter) {
    auto ctx = std::make_unique<TerminalContext>();
    ctx->prompter = &prompter;
    ctx->SetHome(t.dir.path());
    if (!OpenLocalDatabase(*ctx, t.dbPath()))
        throw std::runtime_error("cannot open the local database");
    InitShopInfo(*ctx);
    ctx->LoginCashier = {"1111000002", "002", "Brenna"};
    return ctx;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

RecordSet shiftRows(const TerminalContext& ctx) {
    return RecordSet::Open(ctx.dm.conClient(), "SELECT * FROM QTOnOverOrder ORDER BY OrderNo");
}

// A bill paid in cash only, saved with the shift's figures; a negative amount is a return.
void cashBill(SaleFixture& t, double amount) {
    ClearBillLines(t.bill);
    ASSERT_TRUE(SetdtsMainValue(*t.ctx, t.bill));
    t.serialNo = 1;
    t.scan("6901234567892", amount < 0 ? -1 : 1, std::abs(amount));
    CalcBillTotals(*t.ctx, t.bill);
    t.ctx->CurrentCard = {};
    t.bill.dtsMain.setValue(0, "CashAmount", amount);
    ASSERT_TRUE(SavePosBill(*t.ctx, t.bill.dtsMain, t.bill.dtsDetail, true));
}

} // namespace

TEST(Shift, TakeOverBillsCashOutAndHandOver) {
    SaleFixture t;
    ASSERT_TRUE(TakeOverShift(*t.ctx, 500));
    const QString shiftNo = t.ctx->Shift.OnOverOrderNo;
    EXPECT_TRUE(shiftNo.startsWith("JB"));
    EXPECT_EQ(t.ctx->Shift.OverFlag, 0);
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OnOverOrderNo"), shiftNo);
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OverFlag"), "0");
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OnOperatorNo"), "1111000001");

    // A cash bill of 87.35 (the customer hands 100) and a stored-value card bill of 60.
    auto pay = [&](double amount, double cash, double card, const QString& cardCode) {
        ClearBillLines(t.bill);
        ASSERT_TRUE(SetdtsMainValue(*t.ctx, t.bill));
        t.serialNo = 1;
        t.scan("6901234567892", 1, amount);
        CalcBillTotals(*t.ctx, t.bill);
        t.ctx->CurrentCard.CardCode = cardCode;
        t.ctx->CurrentCard.CardKind = cardCode.isEmpty() ? 0 : 2;
        t.bill.dtsMain.setValue(0, "CardCode", cardCode);
        t.bill.dtsMain.setValue(0, "CashAmount", cash);
        t.bill.dtsMain.setValue(0, "CardAmount", card);
        t.bill.dtsMain.setValue(0, "BackAmount", cardCode.isEmpty() ? 12.65 : 0);
        ASSERT_TRUE(SavePosBill(*t.ctx, t.bill.dtsMain, t.bill.dtsDetail, true));
        EXPECT_EQ(t.bill.dtsMain.value(0, "OnOverOrderNo").toString(), shiftNo);
    };
    pay(87.35, 87.35, 0, "");
    pay(60, 0, 60, "80000002");
    // Bank card money is no cash in the drawer.
    const double overBefore =
        RecordSet::Open(t.ctx->dm.conClient(), "SELECT OverAmount FROM QTOnOverOrder").value(0, 0).toDouble();
    AddShiftAmount(*t.ctx, shiftNo, "BankCardAmount", true, 25);
    AddShiftAmount(*t.ctx, shiftNo, "BankCardAmount", true, -25);
    EXPECT_EQ(
        RecordSet::Open(t.ctx->dm.conClient(), "SELECT OverAmount FROM QTOnOverOrder").value(0, 0).toDouble(),
        overBefore);
    AddShiftAmount(*t.ctx, shiftNo, "GetAmount", false, 50);

    // Taken over 7 h 35 min 30 s ago.
    ExecOrThrow(t.ctx->dm.conClient(), "UPDATE QTOnOverOrder SET OnTime = ? WHERE OrderNo = ?",
                {QDateTime::currentDateTime().addSecs(-(7 * 3600 + 35 * 60 + 30)), shiftNo});
    RecordSet closed;
    QStringList figures;
    HandOverShift(*t.ctx, closed, figures);
    EXPECT_EQ(figures,
              (QStringList{"500", "147.35", "50", "537.35", "7Hour 35Minute", "87.35", "60", "0", ""}));
    EXPECT_EQ(closed.value(0, "OrderNo").toString(), shiftNo);
    EXPECT_EQ(closed.value(0, "OverFlag").toInt(), 1);
    EXPECT_EQ(t.ctx->Shift.OverFlag, 1);
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OverFlag"), "1");
    // A closed shift takes nothing more.
    EXPECT_THROW(AddShiftAmount(*t.ctx, shiftNo, "CashAmount", true, 1), Failure);
}

TEST(Shift, ABillNotedOnceIsCountedOnce) {
    SaleFixture t;
    ASSERT_TRUE(TakeOverShift(*t.ctx, 500));
    const QString shiftNo = t.ctx->Shift.OnOverOrderNo;
    t.bill.dtsMain.setValue(0, "CashAmount", 10.0);
    t.bill.dtsMain.setValue(0, "CardAmount", 4.0);
    const auto figures = [&] {
        const RecordSet row = RecordSet::Open(
            t.ctx->dm.conClient(),
            "SELECT CashAmount, CardAmount, SaleAmount FROM QTOnOverOrder WHERE OrderNo = ?", {shiftNo});
        return QStringList{row.value(0, 0).toString(), row.value(0, 1).toString(),
                           row.value(0, 2).toString()};
    };
    const QStringList before = figures();
    // Without a note nothing is counted.
    EXPECT_FALSE(CountShiftBill(*t.ctx, shiftNo, "XSBILL1", t.bill.dtsMain));
    EXPECT_EQ(figures(), before);
    NoteShiftBill(*t.ctx, shiftNo, "XSBILL1");
    // Another shift's count finds no note of its own.
    EXPECT_FALSE(CountShiftBill(*t.ctx, "JBOTHER", "XSBILL1", t.bill.dtsMain));
    EXPECT_EQ(figures(), before);
    EXPECT_TRUE(CountShiftBill(*t.ctx, shiftNo, "XSBILL1", t.bill.dtsMain));
    const QStringList counted = figures();
    EXPECT_EQ(counted, (QStringList{"10", "4", "14"}));
    // The second count of the same bill changes nothing, and the bill cannot be noted again.
    EXPECT_FALSE(CountShiftBill(*t.ctx, shiftNo, "XSBILL1", t.bill.dtsMain));
    EXPECT_EQ(figures(), counted);
    EXPECT_THROW(NoteShiftBill(*t.ctx, shiftNo, "XSBILL1"), Failure);
    EXPECT_EQ(figures(), counted);
}

TEST(Shift, LengthsCountWholeSeconds) {
    const QDate day(2026, 12, 16);
    struct Case {
        QTime on, over;
        const char* length;
    };
    const QList<Case> cases{
        {QTime(8, 0, 0), QTime(15, 35, 59), "7Hour 35Minute"},
        {QTime(8, 0, 0), QTime(8, 24, 0), "0Hour 24Minute"},
        {QTime(8, 0, 0), QTime(8, 0, 59), "0Hour 0Minute"},
        {QTime(0, 0, 0), QTime(23, 59, 59), "23Hour 59Minute"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShiftLength(QDateTime(day, c.on), QDateTime(day, c.over)), c.length);
    // Milliseconds are cut from both times before the difference, as the clock showed them.
    const QList<Case> split{
        {QTime(8, 0, 0, 999), QTime(8, 24, 0, 0), "0Hour 24Minute"},
        {QTime(8, 0, 0, 0), QTime(8, 23, 59, 999), "0Hour 23Minute"},
        {QTime(8, 0, 0, 999), QTime(8, 1, 0, 0), "0Hour 1Minute"},
        {QTime(8, 0, 59, 999), QTime(8, 1, 0, 0), "0Hour 0Minute"},
        {QTime(7, 59, 59, 500), QTime(16, 0, 0, 1), "8Hour 0Minute"},
    };
    for (const Case& c : split)
        EXPECT_EQ(ShiftLength(QDateTime(day, c.on), QDateTime(day, c.over)), QString(c.length))
            << c.on.toString("HH:mm:ss.zzz").toStdString();
    EXPECT_EQ(ShiftLength(QDateTime(day, QTime(22, 0)), QDateTime(day.addDays(1), QTime(6, 30))),
              "8Hour 30Minute");
}

TEST(Shift, MoneyColumnsOnlyAndNoNumberNoShift) {
    SaleFixture t;
    ASSERT_TRUE(TakeOverShift(*t.ctx, 0));
    EXPECT_THROW(AddShiftAmount(*t.ctx, t.ctx->Shift.OnOverOrderNo, "OverFlag", false, 1), Failure);
    const ShiftState before = t.ctx->Shift;
    ExecOrThrow(t.ctx->dm.conClient(), "DELETE FROM QTBill WHERE BillName = 'OnOverOrder'");
    t.prompter.shown.clear();
    EXPECT_FALSE(TakeOverShift(*t.ctx, 100));
    EXPECT_EQ(t.prompter.texts(), QStringList{"Getting bill number has failed!"});
    EXPECT_EQ(t.ctx->Shift.OnOverOrderNo, before.OnOverOrderNo);
}

TEST(Shift, TimesShowSecondsAndTheWholeYear) {
    const struct {
        QDateTime time;
        const char* text;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 16), QTime(8, 24, 0, 999)), "2026-12-16 08:24:00"},
        {QDateTime(QDate(2031, 1, 2), QTime(23, 5, 9)), "2031-01-02 23:05:09"},
        {QDateTime(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShiftTimeText(c.time), c.text);
}

TEST(Shift, SumsAreRoundedToTheAmountDecimals) {
    struct Case {
        int amountPoint;
        double drawer;
        QList<std::pair<const char*, double>> additions;
        double cash, sales, taken, over;
        QStringList figures; // OnBoxAmount, SaleAmount, GetAmount, OverAmount
    };
    const QList<Case> cases{
        // Bills of 1.10 and 2.20 in cash and a return of 3.30 leave no binary residue behind.
        {2,
         0,
         {{"CashAmount", 1.10}, {"CashAmount", 2.20}, {"CashAmount", -3.30}},
         0,
         0,
         0,
         0,
         {"0", "0", "0", "0"}},
        // The residue of the other sign is no "-0".
        {2,
         0,
         {{"CashAmount", -1.10}, {"CashAmount", -2.20}, {"CashAmount", 3.30}},
         0,
         0,
         0,
         0,
         {"0", "0", "0", "0"}},
        {3,
         100.1,
         {{"CashAmount", 0.1}, {"CashAmount", 0.2}, {"GetAmount", 0.3}},
         0.3,
         0.3,
         0.3,
         100.1,
         {"100.1", "0.3", "0.3", "100.1"}},
        // A shop without decimals still keeps the cents of the payments, as the bills do.
        {0, 10, {{"CashAmount", 6.5}, {"BankCardAmount", 3.5}}, 6.5, 10, 0, 16.5, {"10", "10", "0", "16.5"}},
        // Four decimals are kept, each sum rounded as it is stored.
        {4,
         0,
         {{"CashAmount", 0.33336}, {"CashAmount", 0.33336}},
         0.6668,
         0.6668,
         0,
         0.6668,
         {"0", "0.6668", "0", "0.6668"}},
    };
    for (const Case& c : cases) {
        SaleFixture t;
        t.ctx->ShopOpts.AmountPoint = c.amountPoint;
        ASSERT_TRUE(TakeOverShift(*t.ctx, c.drawer));
        for (const auto& [column, amount] : c.additions)
            AddShiftAmount(*t.ctx, t.ctx->Shift.OnOverOrderNo, column, QLatin1String(column) != "GetAmount",
                           amount);
        const RecordSet row = shiftRows(*t.ctx);
        EXPECT_EQ(row.value(0, "CashAmount").toDouble(), c.cash) << c.amountPoint;
        EXPECT_EQ(row.value(0, "SaleAmount").toDouble(), c.sales) << c.amountPoint;
        EXPECT_EQ(row.value(0, "GetAmount").toDouble(), c.taken) << c.amountPoint;
        EXPECT_EQ(row.value(0, "OverAmount").toDouble(), c.over) << c.amountPoint;
        RecordSet closed;
        QStringList figures;
        HandOverShift(*t.ctx, closed, figures);
        EXPECT_EQ(figures.mid(0, 4), c.figures) << c.amountPoint;
    }
}

TEST(Shift, CashBillsAndAReturnThatCancelOutHandOverZero) {
    SaleFixture t;
    ASSERT_TRUE(TakeOverShift(*t.ctx, 0));
    for (const double amount : {1.10, 2.20, -3.30})
        cashBill(t, amount);
    RecordSet closed;
    QStringList figures;
    HandOverShift(*t.ctx, closed, figures);
    EXPECT_EQ(figures, (QStringList{"0", "0", "0", "0", "0Hour 0Minute", "0", "", "", ""}));
    EXPECT_EQ(closed.value(0, "OverAmount").toDouble(), 0.0);
}

// Two additions to one shift from two programs: the second waits for the first to store its sums
// and never writes over them with what it read before.
TEST(Shift, AdditionsFromTwoProgramsAreBothCounted) {
    SaleFixture t;
    ASSERT_TRUE(TakeOverShift(*t.ctx, 0));
    ScriptedPrompter otherPrompter;
    auto other = secondProgram(t, otherPrompter);
    ExecOrThrow(other->dm.conClient(), "PRAGMA busy_timeout = 200"); // no need to wait 3 s here
    const QString shiftNo = t.ctx->Shift.OnOverOrderNo;
    bool stepped = false;
    double reported = 0; // what the additions that succeeded say they added
    t.ctx->BeforeShiftSumsStored = [&](const QString& no) {
        // This program has read the sums; the other one adds between the read and the update.
        if (stepped)
            return;
        stepped = true;
        EXPECT_EQ(no, shiftNo);
        try {
            AddShiftAmount(*other, shiftNo, "CashAmount", true, 2.25);
            reported += 2.25;
        } catch (const Failure&) { // it waited for the first and gave up
        }
    };
    AddShiftAmount(*t.ctx, shiftNo, "CashAmount", true, 1.5);
    reported += 1.5;
    ASSERT_TRUE(stepped);
    EXPECT_EQ(shiftRows(*t.ctx).value(0, "CashAmount").toDouble(), reported); // nothing reported was lost
    EXPECT_EQ(reported, 1.5);
    AddShiftAmount(*other, shiftNo, "CashAmount", true, 2.25); // tried again once the first is stored
    const RecordSet row = shiftRows(*t.ctx);
    EXPECT_EQ(row.value(0, "CashAmount").toDouble(), 3.75);
    EXPECT_EQ(row.value(0, "SaleAmount").toDouble(), 3.75);
    EXPECT_EQ(row.value(0, "OverAmount").toDouble(), 3.75);

    // Inside a transaction of the caller the addition is part of it, and goes with its rollback.
    QSqlDatabase local = t.ctx->dm.conClient();
    BeginWriteOrThrow(local);
    AddShiftAmount(*t.ctx, shiftNo, "CashAmount", true, 10);
    local.rollback();
    EXPECT_EQ(shiftRows(*t.ctx).value(0, "CashAmount").toDouble(), 3.75);
}

TEST(Shift, TakeOverIsRefusedWhileTheDatabaseHoldsAnOpenShift) {
    SaleFixture t;
    ScriptedPrompter otherPrompter;
    auto other = secondProgram(t, otherPrompter); // started before the take-over: no shift in memory
    EXPECT_EQ(OpenShiftCashier(*other), std::nullopt);
    ASSERT_TRUE(TakeOverShift(*t.ctx, 500));
    const QString shiftNo = t.ctx->Shift.OnOverOrderNo;
    const QByteArray ini = fileBytes(t.ctx->IniFilePath);
    EXPECT_EQ(OpenShiftCashier(*other), std::optional<QString>("1111000001"));

    EXPECT_FALSE(TakeOverShift(*other, 100));
    EXPECT_EQ(otherPrompter.texts(),
              QStringList{"Someone haven't handed over the shift,you can not take over "
                          "the shift!\r\n The cashier who is on duty,is: Solvad !"});
    EXPECT_EQ(shiftRows(*t.ctx).rowCount(), 1);
    EXPECT_EQ(other->Shift.OverFlag, 1);
    EXPECT_EQ(fileBytes(t.ctx->IniFilePath), ini);

    // An open row of a cashier the terminal does not know is named by number.
    ExecOrThrow(t.ctx->dm.conClient(), "UPDATE QTOnOverOrder SET CashierNo = '9999' WHERE OrderNo = ?",
                {shiftNo});
    otherPrompter.shown.clear();
    EXPECT_FALSE(TakeOverShift(*other, 100));
    EXPECT_TRUE(otherPrompter.texts().value(0).endsWith("is: 9999 !"));

    // Once the shift is handed over the other program may take over.
    RecordSet closed;
    QStringList figures;
    HandOverShift(*t.ctx, closed, figures);
    EXPECT_TRUE(TakeOverShift(*other, 100));
    EXPECT_EQ(shiftRows(*t.ctx).rowCount(), 2);
    EXPECT_EQ(ReadIniValue(t.ctx->IniFilePath, "SysSet", "OnOperatorNo"), "1111000002");
}

// A hand-over that cannot close exactly the one open row, or cannot mirror it in the settings,
// fails with its reason and changes nothing: not the row, not the file, not the state in memory.
TEST(Shift, HandOverClosesOnlyTheOpenRowOrNothing) {
    struct Case {
        const char* name;
        std::function<void(SaleFixture&, TerminalContext& other)> before;
        std::function<QString(const QString& shiftNo)> message;
    };
    const QList<Case> cases{
        {"closed by the other program",
         [](SaleFixture& t, TerminalContext&) {
             RecordSet closed;
             QStringList figures;
             HandOverShift(*t.ctx, closed, figures);
             ExecOrThrow(t.ctx->dm.conClient(), "UPDATE QTOnOverOrder SET OverTime = ?",
                         {QDateTime(QDate(2026, 12, 16), QTime(8, 24, 0, 250))});
         },
         [](const QString& no) {
             return QString("The shift [%1] has been handed over already, at "
                            "2026-12-16 08:24:00!")
                 .arg(no);
         }},
        {"row missing",
         [](SaleFixture& t, TerminalContext&) {
             ExecOrThrow(t.ctx->dm.conClient(), "DELETE FROM QTOnOverOrder");
         },
         [](const QString& no) { return QString("The shift [%1] was not found!").arg(no); }},
        {"settings cannot be written",
         [](SaleFixture& t, TerminalContext& other) {
             other.IniFilePath = t.dir.filePath("SysFile"); // a folder: the file cannot be written
         },
         [](const QString&) { return QString(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaleFixture t;
        ASSERT_TRUE(TakeOverShift(*t.ctx, 500));
        AddShiftAmount(*t.ctx, t.ctx->Shift.OnOverOrderNo, "CashAmount", true, 12.5);
        ScriptedPrompter otherPrompter;
        auto other = secondProgram(t, otherPrompter); // started during the shift
        ASSERT_EQ(other->Shift.OverFlag, 0);
        const QString shiftNo = other->Shift.OnOverOrderNo;
        c.before(t, *other);
        const RecordSet rowsBefore = shiftRows(*t.ctx);
        const QByteArray ini = fileBytes(t.ctx->IniFilePath);
        RecordSet shown;
        QStringList figures{"as before"};
        try {
            HandOverShift(*other, shown, figures);
            ADD_FAILURE() << "handed over";
        } catch (const Failure& e) {
            if (!c.message(shiftNo).isEmpty())
                EXPECT_EQ(e.message(), c.message(shiftNo));
            else
                EXPECT_TRUE(e.message().startsWith("Cannot")) << e.message().toStdString();
        }
        EXPECT_EQ(other->Shift.OverFlag, 0);
        EXPECT_EQ(figures, QStringList{"as before"});
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_EQ(fileBytes(t.ctx->IniFilePath), ini);
        const RecordSet rowsAfter = shiftRows(*t.ctx);
        ASSERT_EQ(rowsAfter.rowCount(), rowsBefore.rowCount());
        for (int row = 0; row < rowsAfter.rowCount(); ++row)
            for (const char* column : {"OverFlag", "OverTime", "CashAmount", "OverAmount"})
                EXPECT_EQ(rowsAfter.value(row, column).toString(), rowsBefore.value(row, column).toString())
                    << column;
    }
}

// The take-over likewise: a file that cannot take the new shift leaves no row behind.
TEST(Shift, TakeOverThatCannotWriteTheSettingsLeavesNoShift) {
    SaleFixture t;
    const QString ini = t.ctx->IniFilePath;
    t.ctx->IniFilePath = t.dir.filePath("SysFile");
    EXPECT_FALSE(TakeOverShift(*t.ctx, 100));
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_TRUE(t.prompter.shown[0].text.startsWith("Cannot"));
    EXPECT_TRUE(shiftRows(*t.ctx).isEmpty());
    EXPECT_EQ(t.ctx->Shift.OverFlag, 1);
    t.ctx->IniFilePath = ini;
    EXPECT_TRUE(TakeOverShift(*t.ctx, 100));
}
