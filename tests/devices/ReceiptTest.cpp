/*
 * Checks what a sale receipt prints, from computed text lines down to the bytes that reach the
 * port. Helpers write the shop's settings to the ini file, set cashier, guide and card on the
 * terminal context, and return a TestBill, which PrintSaleReceipt then prints to a file in place
 * of LPT1 or to a CUPS queue. Whole printouts are compared with golden files, and narrower tests
 * cover refused settings, paper widths, title centring and rounding. The report engine passed
 * along fails the test if it is used, because these receipts must take the text path.
 */
#include "devices/Receipt.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "data/Money.h"
#include "data/RecordSet.h"
#include "devices/ReportTemplate.h"
#include "sale/SaleFixture.h"
#include "support/Fixtures.h"

#include <QDateTime>
#include <QFile>
#include <functional>

namespace {

// A file that cannot be opened and an empty one both give an empty array, so callers that need the
// file must check for that.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The emptiness check keeps a missing golden file from matching an empty printout.
QByteArray golden(const char* name) {
    const QByteArray bytes = contents(QStringLiteral(TAVIX_DEVICES_GOLDEN_DIR "/") + QLatin1String(name));
    EXPECT_FALSE(bytes.isEmpty()) << name;
    return bytes;
}

void hardware(TerminalFixture& t, const char* key, const QString& value) {
    WriteIniValue(t.ctx->IniFilePath, "HardWareSet", QLatin1String(key), value);
}

void option(TerminalFixture& t, const char* key, const QString& value) {
    WriteIniValue(t.ctx->IniFilePath, "Options", QLatin1String(key), value);
}

// The bill of a receipt: the header row and the lines, shaped as the sale screen holds them.
struct TestBill {
    // One row is appended by the constructor and filled from its arguments; nothing is derived
    // from the lines, so a case must pass totals that fit them.
    RecordSet header{{{"OrderNo", QMetaType(QMetaType::QString)},
                      {"OrderDate", QMetaType(QMetaType::QDateTime)},
                      {"RealAmount", QMetaType(QMetaType::Double)},
                      {"BackAmount", QMetaType(QMetaType::Double)},
                      {"CardCode", QMetaType(QMetaType::QString)},
                      {"CashAmount", QMetaType(QMetaType::Double)},
                      {"CardAmount", QMetaType(QMetaType::Double)}}};
    // The spelling GoodsNAme is the field name used when the rows are filled here and when the
    // sale screen's lines are read further down, so it has to stay as it is.
    RecordSet lines{{{"GoodsCode", QMetaType(QMetaType::QString)},
                     {"BarCode", QMetaType(QMetaType::QString)},
                     {"GoodsNAme", QMetaType(QMetaType::QString)},
                     {"Quantity", QMetaType(QMetaType::Double)},
                     {"Price", QMetaType(QMetaType::Double)},
                     {"Discount", QMetaType(QMetaType::Double)},
                     {"Amount", QMetaType(QMetaType::Double)}}};

    TestBill(double realAmount, double backAmount, const QString& cardCode, double cash, double card) {
        header.appendRow();
        header.setValue(0, "OrderNo", "XS01220260305000017");
        header.setValue(0, "OrderDate", QDateTime(QDate(2026, 3, 5), QTime(8, 7, 9)));
        header.setValue(0, "RealAmount", realAmount);
        header.setValue(0, "BackAmount", backAmount);
        header.setValue(0, "CardCode", cardCode);
        header.setValue(0, "CashAmount", cash);
        header.setValue(0, "CardAmount", card);
    }
    // The amount is passed in and not calculated. Discount is the percentage still paid, with 100
    // meaning none: 1 × 56 at 87.5 gives 49.
    void line(const QString& code, const QString& barCode, const QString& name, double qty, double price,
              double discount, double amount) {
        const int row = lines.appendRow();
        lines.setValue(row, "GoodsCode", code);
        lines.setValue(row, "BarCode", barCode);
        lines.setValue(row, "GoodsNAme", name);
        lines.setValue(row, "Quantity", qty);
        lines.setValue(row, "Price", price);
        lines.setValue(row, "Discount", discount);
        lines.setValue(row, "Amount", amount);
    }
};

// The shop's receipt options; every case changes what it needs.
void receiptOptions(TerminalFixture& t, const QString& paperType, const QString& content, bool discount,
                    bool card, bool orderNo, bool disAmount, bool guide) {
    // PrintModel 0 selects the text receipt; the template tests use 1. Tests that need another
    // value overwrite it after this call, since this would set it back.
    hardware(t, "HavePrinter", "Y");
    hardware(t, "PrintModel", "0");
    hardware(t, "PrintPort", "LPT1");
    hardware(t, "PaperType", paperType);
    option(t, "PrintContent", content);
    option(t, "PrintDiscount", discount ? "1" : "0");
    option(t, "PrintCardNo", card ? "1" : "0");
    option(t, "PrintOrderNo", orderNo ? "1" : "0");
    option(t, "PrintDisAmount", disAmount ? "1" : "0");
    option(t, "PrintPOSEmployee", guide ? "1" : "0");
    option(t, "Header", "Riverside Shop");
    option(t, "HeaderExplain", "Open 8:00-22:00");
    option(t, "Footer", "Thank you!");
    option(t, "FooterExplain", "Goods are exchanged within 7 days");
    t.ctx->LoginCashier.CashierName = "Solvad";
}

// Forty columns, with the card, bill number, discount amount and guide options on but per-line
// discounts off. The amounts 3 + 49 + 30 − 3.2 add up to the 78.8 in the header.
TestBill fortyColumnsWithCard(TerminalFixture& t) {
    receiptOptions(t, "0", "Name+Qty+Price+Amount", false, true, true, true, true);
    t.ctx->CurrentGuide.EmployeeName = "Marit";
    t.ctx->CurrentCard.CardCode = "80000002";
    t.ctx->CurrentCard.HolderName = "李文";
    TestBill bill(78.8, 21.2, "80000002", 50, 28.8);
    bill.line("1001", "6901234567892", "Mineral Water 550ml", 2, 1.5, 100, 3);
    // With its two leading blanks the name has 43 characters, more than the whole paper width, so
    // it cannot be printed in full on one line.
    bill.line("1002", "6901234567946", "  Extra Virgin Olive Oil Cold Pressed 750ml", 1, 56, 87.5, 49);
    // Mixes Chinese characters, which take two columns, with single-column ones, so padding by
    // character count would shift the figures.
    bill.line("1003", "6901234500124", "可口可乐330ml罐装", 12, 2.5, 100, 30);
    // A negative quantity and amount, as for returned goods, have to keep their sign in the
    // columns.
    bill.line("1004", "6901234567915", "Green Tea 500ml", -1, 3.2, 100, -3.2);
    return bill;
}

TestBill fortyColumnsWithDiscounts(TerminalFixture& t) {
    receiptOptions(t, "0", "Code+Qty+Price+Amount", true, true, false, false, false);
    // Blanks alone count as no text, so this title gets no line of its own; the second case in
    // TitleLines shows the same.
    option(t, "HeaderExplain", "   ");
    TestBill bill(50.78, 0, "", 50.78, 0); // card line asked for, but no card attached
    bill.line("G0001", "", "Rice", 3, 10, 95, 28.5);
    bill.line("G0002", "", "Salt", 1, 5, 100, 5);
    bill.line("G0003", "", "Pork", 1.5, 12.8, 90, 17.28);
    return bill;
}

// Thirty columns with all four titles empty, and bar codes in place of names. The 1234567.5 line
// puts long figures into the narrow layout.
TestBill thirtyColumnsWithBarCodes(TerminalFixture& t) {
    receiptOptions(t, "1", "Bar Code+Qty+Price+Amount", false, true, true, false, false);
    option(t, "Header", "");
    option(t, "HeaderExplain", "");
    option(t, "Footer", "");
    option(t, "FooterExplain", "");
    t.ctx->CurrentCard.CardCode = "80000001";
    t.ctx->CurrentCard.HolderName = "Wen Li";
    TestBill bill(1234606.5, 0, "80000001", 1234606.5, 0);
    bill.line("1001", "6901234567892", "Water", 2, 1.5, 100, 3);
    bill.line("2001", "6901234500124", "Cola case", 1, 36, 100, 36);
    bill.line("3001", "2000000000015", "Gold bar", 1, 1234567.5, 100, 1234567.5);
    return bill;
}

// An empty PaperType also means thirty columns. The titles, cashier, guide and goods names are
// Chinese, so centring and cutting must count columns and not characters.
TestBill thirtyColumnsInChinese(TerminalFixture& t) {
    receiptOptions(t, "", "Name+Qty+Price+Amount", true, false, false, true, true);
    option(t, "Header", "河畔商店");
    option(t, "HeaderExplain", "欢迎光临");
    option(t, "Footer", "谢谢惠顾");
    option(t, "FooterExplain", "");
    t.ctx->LoginCashier.CashierName = "索尔瓦";
    t.ctx->CurrentGuide.EmployeeName = "马丽特";
    TestBill bill(163.93, 36.07, "", 200, 0);
    bill.line("1", "", "特级初榨橄榄油", 2, 56, 80, 89.6);
    bill.line("2", "", "牛肉", 1.25, 48, 100, 60);
    // Four narrow and four wide characters make 12 columns. The amount is 6 × 2.5 × 0.955 =
    // 14.325, given as 14.33.
    bill.line("3", "", "Cola可口可乐", 6, 2.5, 95.5, 14.33); // a wide character never straddles the cut
    return bill;
}

// Pairs a golden file with the function that both configures the terminal and builds the bill, so
// the two cannot drift apart in the loop.
struct Layout {
    const char* golden;
    std::function<TestBill(TerminalFixture&)> make;
};

const QList<Layout> layouts{
    {"receipt-40-name-card.prn", fortyColumnsWithCard},
    {"receipt-40-code-discounts.prn", fortyColumnsWithDiscounts},
    {"receipt-30-barcode-card.prn", thirtyColumnsWithBarCodes},
    {"receipt-30-name-discounts.prn", thirtyColumnsInChinese},
};

// A file standing in for LPT1, holding a longer printout from before.
QString standInForLpt1(TerminalFixture& t) {
    const QString path = t.dir.filePath("lpt1.out");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The old content is longer than a receipt: any of it left behind would break the byte
    // comparison, and finding it intact proves that nothing was printed.
    file.write(QByteArray(4096, 'x'));
    // The entries stand for LPT1 to LPT3 in that order; the file is reached through the port name
    // LPT1, not through its path.
    t.ctx->Settings.LptDevices = {path, "", ""};
    return path;
}

// Receipts never need an engine on the quick text path.
struct NoTemplates : ReportEngine {
    // ADD_FAILURE marks the test as failed but lets it run on, so the remaining checks still
    // report.
    void print(const QString&, const QString&) override { ADD_FAILURE() << "template printed"; }
    void design(const QString&, const QString&, const ReportVariables&, const RecordSet&) override {
        ADD_FAILURE() << "designer opened";
    }
};

} // namespace

TEST(Receipt, LayoutsByteForByte) {
    for (const Layout& layout : layouts) {
        // A fresh terminal per layout keeps options and the current card of one case from leaking
        // into the next.
        TerminalFixture t;
        const QString lpt1 = standInForLpt1(t);
        TestBill bill = layout.make(t);
        NoTemplates engine;
        PrintSaleReceipt(*t.ctx, engine, bill.header, bill.lines);
        const QByteArray expected = golden(layout.golden);
        EXPECT_EQ(contents(lpt1), expected) << layout.golden << "\n" << contents(lpt1).toStdString();
        EXPECT_TRUE(t.prompter.shown.isEmpty()) << layout.golden;
        // PrintSaleReceipt moves the cursor of the caller's own line set, so code that reads the
        // rows afterwards has to position it again.
        EXPECT_TRUE(bill.lines.eof()) << "the line set is left at its end";
    }
}

TEST(Receipt, PrintedToAnInstalledPrinter) {
    REQUIRE_CUPS();
    TerminalFixture t;
    TestBill bill = fortyColumnsWithCard(t);
    // Has to come after the bill is built, because receiptOptions writes LPT1. The part after the
    // bar is the name of the printer queue.
    hardware(t, "PrintPort", "USB|" + CupsSpooler::Queue());
    // Emptied before printing, so that WaitForJob cannot pick up the output of an earlier job.
    CupsSpooler::ClearOutput();
    NoTemplates engine;
    PrintSaleReceipt(*t.ctx, engine, bill.header, bill.lines);
    // The same golden file as for LPT1: the queue must receive the receipt bytes unaltered.
    EXPECT_EQ(CupsSpooler::WaitForJob(), golden("receipt-40-name-card.prn"));
    EXPECT_TRUE(t.prompter.shown.isEmpty());
}

TEST(Receipt, WhatTheSettingsRefuse) {
    TerminalFixture t;
    const QString lpt1 = standInForLpt1(t);
    const QString elsewhere = t.dir.filePath("elsewhere.txt");
    // Creates the file empty. It is a writable path, so a refusal below comes from the port rule
    // and not from a failed open.
    QFile(elsewhere).open(QIODevice::WriteOnly);
    struct Case {
        const char* key;
        QString value;
        QStringList messages;
    };
    // Both texts are compared exactly, including the spelling and the trailing blank.
    const QString portHint = "You have not set up the printer Port! ";
    const QString typeHint = "Unkonw print type,unable to print!";
    // HavePrinter must be an upper-case Y; any other value tried here ends printing without a
    // word. A wrong PrintModel or PrintPort brings one hint. A port has to be a known LPT name or
    // an installed printer, so a plain file path is refused too.
    const QList<Case> cases{
        {"HavePrinter", "N", {}},
        {"HavePrinter", "y", {}},
        {"PrintModel", "2", {typeHint}},
        {"PrintModel", "", {typeHint}},
        {"PrintPort", "", {portHint}},
        {"PrintPort", elsewhere, {portHint}},
        {"PrintPort", "LPT9", {portHint}},
        {"PrintPort", "USB|NoSuchPrinter", {portHint}},
        {"PrintPort", "USB|../../etc", {portHint}},
    };
    for (const Case& c : cases) {
        t.prompter.shown.clear();
        // Building the bill rewrites every receipt setting, which undoes the previous case. The
        // one changed key must therefore be written after it.
        TestBill bill = fortyColumnsWithCard(t);
        hardware(t, c.key, c.value);
        NoTemplates engine;
        PrintSaleReceipt(*t.ctx, engine, bill.header, bill.lines);
        EXPECT_EQ(t.prompter.texts(), c.messages) << c.key << "=" << c.value.toStdString();
        for (const Message& m : t.prompter.shown)
            EXPECT_EQ(m.caption, "Hint!");
    }
    // Checked once after the loop: had any case printed, the old content would be gone or the
    // other file filled.
    EXPECT_EQ(contents(lpt1), QByteArray(4096, 'x'));
    EXPECT_TRUE(contents(elsewhere).isEmpty());
}

// Unlike a port name that is not set up, which brings a hint, a valid port whose device cannot be
// opened throws Failure to the caller. Here the folder of the device path does not exist.
TEST(Receipt, PortThatFailsThrows) {
    TerminalFixture t;
    TestBill bill = fortyColumnsWithCard(t);
    t.ctx->Settings.LptDevices = {t.dir.filePath("missing/lp0"), "", ""};
    NoTemplates engine;
    EXPECT_THROW(PrintSaleReceipt(*t.ctx, engine, bill.header, bill.lines), Failure);
}

TEST(Receipt, PaperWidths) {
    for (const auto& [paper, width] : {std::pair{"0", 40}, std::pair{"1", 30}, std::pair{"", 30}}) {
        TerminalFixture t;
        const QString lpt1 = standInForLpt1(t);
        TestBill bill = fortyColumnsWithCard(t);
        // Overrides the 0 written by receiptOptions; only 0 gives forty columns, while 1 and an
        // empty value give thirty.
        hardware(t, "PaperType", paper);
        NoTemplates engine;
        PrintSaleReceipt(*t.ctx, engine, bill.header, bill.lines);
        const QList<QByteArray> printed = contents(lpt1).split('\n');
        // Splitting at the line feed leaves the carriage return on each piece. The list looks for
        // a whole equal line, so forty dashes do not pass for thirty.
        EXPECT_TRUE(printed.contains(QByteArray(width, '-') + "\r")) << paper;
    }
}

// Feeds PrintSaleReceipt the data sets of the sale screen itself instead of a TestBill, which
// shows that the field names and types used above match the real ones.
TEST(Receipt, BillOfTheSaleScreen) {
    SaleFixture s;
    const QString lpt1 = standInForLpt1(s);
    receiptOptions(s, "0", "Name+Qty+Price+Amount", true, false, true, true, false);
    s.scan("6901234567892", 2);
    s.scan("6901234567946", 1, 0, 90);
    ASSERT_EQ(s.lines(), 2);
    CalcBillTotals(*s.ctx, s.bill);
    NoTemplates engine;
    PrintSaleReceipt(*s.ctx, engine, s.bill.dtsMain, s.bill.dtsDetail);
    const QStringList printed = QString::fromUtf8(contents(lpt1)).split("\r\n");
    // Stops the test here if the printout is too short, because fixed positions up to 7 are read
    // below.
    ASSERT_GE(printed.size(), 10);
    // The title has 15 characters, so (40 − 15) / 2 rounds down to 12 blanks in front.
    EXPECT_EQ(printed[1], QString(12, ' ') + "Open 8:00-22:00");
    EXPECT_EQ(printed[2], "Cashier:SolvadBill No.:" + s.bill.dtsMain.value(0, "OrderNo").toString());
    // Two titles, the cashier line and three more come first, so the goods start at index 6. A
    // line fills exactly 40 columns, opening with at most 19 characters of the name and ending
    // with the amount.
    for (int row = 0; row < 2; ++row) {
        const QString line = printed[6 + row];
        EXPECT_EQ(line.size(), 40) << line.toStdString();
        EXPECT_TRUE(line.startsWith(s.line(row, "GoodsNAme").toString().left(19))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(GeneralNumber(s.number(row, "Amount")))) << line.toStdString();
    }
    const double discount = s.number(1, "Discount");
    // The discount sits right-aligned in the four columns from 29 and is left blank at 100; a
    // value of 90 would read as two blanks and 90.
    EXPECT_EQ(printed[7].mid(29, 4), discount == 100 ? "    " : GeneralNumber(discount).rightJustified(4));
}

TEST(Receipt, TextPrintout) {
    TerminalFixture t;
    const QString lpt1 = standInForLpt1(t);
    hardware(t, "PrintPort", "LPT1");
    // The empty first line must still be printed, as a bare line break.
    const QStringList lines{"", "                       Bank Card：50", "2026-03-05 15:35:59"};
    hardware(t, "HavePrinter", "N");
    PrintTextLines(*t.ctx, lines);
    EXPECT_EQ(contents(lpt1), QByteArray(4096, 'x'));
    hardware(t, "HavePrinter", "Y");
    PrintTextLines(*t.ctx, lines);
    // The full-width colon becomes the two bytes A3BA, its GB18030 form, where UTF-8 would take
    // three. Each line ends in a carriage return and line feed, the last one included.
    EXPECT_EQ(contents(lpt1).toHex(' '), (QByteArray("\r\n                       Bank Card") +
                                          QByteArray::fromHex("A3BA") + "50\r\n2026-03-05 15:35:59\r\n")
                                             .toHex(' '));
    hardware(t, "PrintPort", "");
    PrintTextLines(*t.ctx, lines);
    // One message for the whole test, so neither the switched-off printer nor the successful print
    // said anything.
    EXPECT_EQ(t.prompter.texts(), QStringList{"You have not set up the printer Port! "});
}

TEST(Receipt, TitleLines) {
    struct Case {
        int width;
        QString header, explain;
        QStringList titles; // the lines before "Cashier:"
    };
    // Blanks in front are half the free columns, rounded down: (40 − 4) / 2 = 18 for Shop. Four
    // Chinese characters count as eight columns, giving (30 − 8) / 2 = 11. Blanks around a text
    // that is not empty, as in the third case, are kept and counted.
    const QList<Case> cases{
        {40, "", "", {QString(20, ' ')}}, // an empty title still takes its line
        {30, "", "   ", {QString(15, ' ')}},
        {40, "Shop", " x ", {QString(18, ' ') + "Shop", QString(18, ' ') + " x "}},
        {30, QString(31, 'W'), "", {QString(31, 'W')}}, // wider than the paper: no blanks, not cut
        {30, "河畔商店", "", {QString(11, ' ') + "河畔商店"}},
    };
    for (const Case& c : cases) {
        TerminalFixture t;
        TestBill bill = fortyColumnsWithCard(t);
        option(t, "Header", c.header);
        option(t, "HeaderExplain", c.explain);
        // The width is passed in directly, so the PaperType written with the bill plays no part.
        const QStringList lines = TextReceiptLines(*t.ctx, c.width, bill.header, bill.lines);
        EXPECT_EQ(lines.mid(0, c.titles.size()), c.titles) << c.header.toStdString();
        // The cashier line must follow at once, which proves that no further title line was added.
        EXPECT_TRUE(lines.value(c.titles.size()).startsWith("Cashier:")) << c.header.toStdString();
    }
}

TEST(Receipt, ComputedFiguresCarryNoResidue) {
    TerminalFixture t;
    receiptOptions(t, "0", "Name+Qty+Price+Amount", false, false, false, true, false);
    TestBill bill(9.9, 0.1, "", 10, 0);
    bill.line("1", "", "Soap", 3, 3.3, 100, 9.9); // 3.3 × 3 − 9.9 is −1.8e-15 in doubles
    const QStringList lines = TextReceiptLines(*t.ctx, 40, bill.header, bill.lines);
    // Unrounded, the residue would show up in place of the 0. The left part is 23 characters long
    // and the right one follows without a gap, while the 18 characters of the payment line below
    // are followed by two blanks.
    EXPECT_TRUE(lines.contains("Account Receivable: 9.9Discount amount: 0"))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Client Payment: 10  Change: 0.1")) << lines.join('\n').toStdString();
}
