/*
 * Opens the look-up screens for bills, goods, cards, promotions and stock and checks what their
 * grids list, total, print and export. Most tests insert rows first, show the screen, set its
 * search fields, click its query button, and then read the grid's model and footers or the
 * exported file. Messages gather in the fixture's prompter, which is cleared between steps where a
 * later comparison must see only its own. An export gets its target from chooseExportFile or from
 * a scripted save dialog. Tests that build a linked fixture begin with REQUIRE_PG.
 */
#include "../cards/CardFixture.h"
#include "data/Money.h"
#include "devices/ReportTemplate.h"
#include "queries/uQryCKCurrStore.h"
#include "queries/uQryCards.h"
#include "queries/uQryGoods.h"
#include "queries/uQrySPGoods.h"
#include "queries/uQrySaleDetail.h"
#include "support/MenuFixture.h"
#include "support/ModalScript.h"
#include "ui/QueryGrid.h"
#include "ui/uKeyList.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace {

// Bills of the demonstration terminal's shop, each with one line of demo goods.
void addBill(const QSqlDatabase& db, const QString& shopNo, const QString& orderNo, const QDateTime& at,
             const QString& employeeNo = {}, const QString& cardCode = {}, double quantity = 1) {
    // Amount and RealAmount are fixed at 10, so a footer total tells the number of bills: 20.00
    // for two, 400.00 for forty.
    ExecOrThrow(
        db,
        "INSERT INTO QTSaleOrder(OrderNo, ShopNo, CashierNo, EmployeeNo, CardCode, OrderDate, Amount, "
        "RealAmount, AdjustAmount) VALUES(?, ?, '1111000001', ?, ?, ?, 10, 10, 0)",
        {orderNo, shopNo, employeeNo, cardCode, at});
    // The line's amount stays 10 whatever the quantity. The quantity is therefore the mark by
    // which a test tells whose line the detail grid shows.
    ExecOrThrow(db,
                "INSERT INTO QTSaleOrderDetail(OrderNo, SerialNo, GoodsNo, Quantity, Price, Amount) "
                "VALUES(?, 1, 'G0001', ?, 10, 10)",
                {orderNo, quantity});
}

// Reads the rows the model holds at the moment. The grids load by pages, so for a long list this
// is only the part fetched so far.
QStringList gridColumn(QueryGrid* grid, const QString& field) {
    QStringList values;
    QueryModel* model = grid->queryModel();
    for (int r = 0; r < model->rowCount(); ++r)
        values << model->value(r, field).toString();
    return values;
}

// Records what a report would print.
struct RecordingEngine : ReportEngine {
    QStringList printed;
    void print(const QString& html, const QString&) override { printed << html; }
    // The prefix sets a call to the designer apart from a print, so one made by mistake cannot
    // pass for printed output.
    void design(const QString&, const QString& text, const ReportVariables&, const RecordSet&) override {
        printed << "design:" + text;
    }
};

// The cells of an .xlsx file as "A1=value" lines, read by a spreadsheet reader.
QStringList xlsxCells(const QString& path) {
    QProcess python;
    // Needs /usr/bin/python3 with openpyxl. Values are printed in Python's own notation, so a text
    // shows quotes, as in A2='XS0000', and a number shows none, as in F301=1. That lets a test
    // check the type of a cell along with its value. Empty cells are left out.
    python.start("/usr/bin/python3",
                 {"-c",
                  "import sys, openpyxl\n"
                  "ws = openpyxl.load_workbook(sys.argv[1], read_only=True).active\n"
                  "for row in ws.iter_rows():\n"
                  "    for c in row:\n"
                  "        if c.value is not None: print(f'{c.coordinate}={c.value!r}')\n",
                  path});
    python.waitForFinished(60000);
    // Python's error output goes into the failure message, so a missing module or an unreadable
    // workbook can be told apart.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(BillListScreen, OpensOnYesterdayAndTodayAndTheLinesAreAlwaysTheHighlightedBills) {
    CardFixture t;
    const QSqlDatabase db = t.db(Side::Local);
    const QString shop = t.ctx->TerminalShop.ShopNo;
    const QDate today = QDate::currentDate();
    // The times sit on the edges of the opening range: B-OLD is one second before yesterday
    // begins, B-YESTERDAY is its very first moment, and B-TODAY is the last second of today.
    addBill(db, shop, "B-OLD", QDateTime(today.addDays(-2), QTime(23, 59, 59)));
    addBill(db, shop, "B-YESTERDAY", QDateTime(today.addDays(-1), QTime(0, 0)), {}, {}, 2);
    addBill(db, shop, "B-TODAY", QDateTime(today, QTime(23, 59, 59)), {}, {}, 3);

    TfrmQrySaleDetail screen(*t.ctx);
    screen.show();
    EXPECT_EQ(screen.windowTitle(), "Pos Bill list");
    EXPECT_EQ(screen.lblStatus->text(), "Off-net sale");
    EXPECT_EQ(screen.dtBeginDate->date(), today.addDays(-1));
    EXPECT_EQ(gridColumn(screen.dbgMain, "OrderNo"), (QStringList{"B-YESTERDAY", "B-TODAY"}));
    EXPECT_EQ(screen.dbgMain->footerText(0), "Total");
    // 2 + 3 from the two listed bills; B-OLD must not be counted.
    EXPECT_EQ(screen.dbgMain->footerText(5), "5.00"); // Qty
    EXPECT_EQ(screen.dbgMain->footerText(6), "20.00");
    // Opening highlights the first bill and shows its lines.
    EXPECT_EQ(screen.dbgMain->currentIndex().row(), 0);
    EXPECT_EQ(gridColumn(screen.dbgDetail, "Quantity"), (QStringList{"2"}));
    // Amounts in one format, cells and footers alike (the bill's amount decimals); counts as counted.
    const auto shown = [](QueryGrid* grid, int column) {
        // Asks for the display text, formatted as the cashier sees it, whereas gridColumn reads
        // the values behind it.
        return grid->queryModel()->data(grid->queryModel()->index(0, column), Qt::DisplayRole).toString();
    };
    EXPECT_EQ(QStringList({shown(screen.dbgMain, 6), shown(screen.dbgMain, 7), shown(screen.dbgMain, 8)}),
              (QStringList{"10.00", "0.00", "10.00"}));
    EXPECT_EQ(shown(screen.dbgMain, 5), "2");
    EXPECT_EQ(shown(screen.dbgDetail, 9), "10.00");
    EXPECT_EQ(screen.dbgDetail->footerText(9), "10.00");

    // Sends a real mouse click to the middle of the cell, so the highlight moves through the
    // view's own mouse handling. visualRect is in viewport coordinates, which is why the click
    // goes to the viewport and not to the grid.
    const auto click = [&](int row) {
        const QModelIndex cell = screen.dbgMain->queryModel()->index(row, 0);
        QTest::mouseClick(screen.dbgMain->viewport(), Qt::LeftButton, {},
                          screen.dbgMain->visualRect(cell).center());
    };
    click(1);
    EXPECT_EQ(gridColumn(screen.dbgDetail, "Quantity"), (QStringList{"3"}));
    EXPECT_FALSE(screen.dbgDetail->columnShown("OrigPrice"));

    // A search highlights its first bill, and the lines are that bill's.
    screen.dtBeginDate->setDate(today.addDays(-3));
    screen.suiBtQuery->click();
    EXPECT_EQ(gridColumn(screen.dbgMain, "OrderNo"), (QStringList{"B-OLD", "B-YESTERDAY", "B-TODAY"}));
    EXPECT_EQ(screen.dbgMain->currentIndex().row(), 0);
    // The quantity 1 belongs to B-OLD. Had the lines stayed with the bill clicked before the
    // search, it would still be 3.
    EXPECT_EQ(gridColumn(screen.dbgDetail, "Quantity"), (QStringList{"1"}));
    EXPECT_EQ(screen.dbgDetail->footerText(5), "1.00");
    // Highlights the third row before a search that leaves only one, so the old position cannot
    // carry over. The text typed next also shows that part of a number is enough and that case
    // does not matter.
    click(2);
    screen.edtOrderNo->setText("yesterday");
    screen.suiBtQuery->click();
    EXPECT_EQ(gridColumn(screen.dbgMain, "OrderNo"), (QStringList{"B-YESTERDAY"}));
    EXPECT_EQ(gridColumn(screen.dbgDetail, "Quantity"), (QStringList{"2"}));
    EXPECT_EQ(screen.dbgDetail->footerText(5), "2.00");
    // A search that finds nothing shows no lines.
    screen.edtOrderNo->setText("nothing like it");
    screen.suiBtQuery->click();
    EXPECT_EQ(screen.dbgMain->queryModel()->rowCount(), 0);
    // The lines shown before must go as well, or they would stand under a list without a bill.
    EXPECT_EQ(screen.dbgDetail->queryModel()->rowCount(), 0);
    EXPECT_EQ(screen.dbgDetail->footerText(5), "0.00");

    // Esc stays in the screen.
    QTest::keyClick(screen.dbgMain, Qt::Key_Escape);
    EXPECT_TRUE(screen.isVisible());
    EXPECT_TRUE(t.prompter.texts().isEmpty()) << t.prompter.texts().join("|").toStdString();
}

// Days in a month whose bills went to the archive book are said once per search, not per page.
TEST(BillListScreen, ASearchReachingIntoAnArchivedMonthSaysSoOnce) {
    REQUIRE_PG();
    CardFixture t(true);
    const QDate yesterday = QDate::currentDate().addDays(-1);
    // Marks the month of yesterday, the day on which the opening range begins, so merely showing
    // the screen reaches into it.
    ExecOrThrow(t.db(Side::Server),
                "INSERT INTO QTArchivedMonth(Month, ArchiveBook, ArchivedAt) VALUES(?, 'Archive', "
                "LOCALTIMESTAMP)",
                {yesterday.toString("yyyy-MM")});
    const QString hint = "The bills of " + yesterday.toString("yyyy-MM") +
                         " were moved to the archive and are not in this list. Head office can bring "
                         "them back.";
    TfrmQrySaleDetail screen(*t.ctx);
    screen.show();
    EXPECT_EQ(t.prompter.texts(), QStringList{hint});
    screen.suiBtQuery->click();
    // The second hint comes from the second search; each search gives it once.
    EXPECT_EQ(t.prompter.texts(), (QStringList{hint, hint}));
    // Two months on, the whole range lies outside the marked month, so the count of hints must
    // stay at two.
    const QDate later = QDate::currentDate().addMonths(2);
    screen.dtBeginDate->setDate(later);
    screen.dtEndDate->setDate(later);
    screen.suiBtQuery->click();
    EXPECT_EQ(t.prompter.texts().size(), 2);
}

// A till without a window manager has no title bar: the screen closes from the keyboard with F9,
// or with its Close button, and the key list names the key.
TEST(BillListScreen, F9OrCloseLeavesTheScreen) {
    CardFixture t;
    // Each way of leaving gets a screen of its own, because the first one closes it.
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "F9" : "Close");
        TfrmQrySaleDetail screen(*t.ctx);
        screen.show();
        ASSERT_TRUE(screen.isVisible());
        EXPECT_EQ(screen.btnClose->text(), "Close(F9)");
        if (byKey)
            QTest::keyClick(screen.edtOrderNo, Qt::Key_F9);
        else
            screen.btnClose->click();
        EXPECT_FALSE(screen.isVisible());
        EXPECT_EQ(screen.result(), QDialog::Rejected);
    }
    EXPECT_TRUE(KeyListPage().contains("<td>F9</td><td>Close the bill list"));
}

// Every footer figure is whole: a column narrower than its sum is widened, also after the cashier
// narrowed it.
TEST(BillListScreen, FooterFiguresAreNeverCut) {
    CardFixture t;
    const QSqlDatabase db = t.db(Side::Local);
    // Forty bills bring the footers to 40.00 and 400.00, figures wider than those of a single
    // bill. One transaction spares a commit for every insert.
    InTransaction(db, [&] {
        for (int i = 0; i < 40; ++i)
            addBill(db, t.ctx->TerminalShop.ShopNo, QString("BF%1").arg(i),
                    QDateTime(QDate::currentDate(), QTime(9, 0)).addSecs(i), {}, {}, 1);
    });
    TfrmQrySaleDetail screen(*t.ctx);
    screen.show();
    const auto checkWhole = [](QueryGrid* grid) {
        // The width is measured with the footer's own font, which need not be that of the cells or
        // titles.
        QWidget* footer = grid->findChild<QWidget*>("footer");
        ASSERT_NE(footer, nullptr);
        QHeaderView* header = grid->horizontalHeader();
        for (int c = 0; c < header->count(); ++c) {
            const QString text = grid->footerText(c);
            // A hidden column or one without a total has no figure that could be cut.
            if (text.isEmpty() || header->isSectionHidden(c))
                continue;
            // The section has to be at least 4 pixels wider than the text.
            EXPECT_GE(header->sectionSize(c) - 4, footer->fontMetrics().horizontalAdvance(text))
                << grid->objectName().toStdString() << " column " << c << ": " << text.toStdString();
        }
    };
    EXPECT_EQ(screen.dbgMain->footerText(5), "40.00");
    EXPECT_EQ(screen.dbgMain->footerText(6), "400.00");
    checkWhole(screen.dbgMain);
    checkWhole(screen.dbgDetail);
    // Narrows the amount column as a drag would. The check follows at once, with no events
    // processed in between, so the grid has to widen the column before resizeSection returns.
    screen.dbgMain->horizontalHeader()->resizeSection(6, 5);
    checkWhole(screen.dbgMain);
}

TEST(BillListScreen, PrintCarriesTheListedBillsGuideAndCard) {
    CardFixture t;
    const QSqlDatabase db = t.db(Side::Local);
    // The expected name and points come from whichever card the demo data yields first, so the
    // test does not depend on a particular holder. The guide is taken in the same way.
    const RecordSet card =
        RecordSet::Open(db, "SELECT CardsCode, HolderNAme, PointTotal FROM QTCards LIMIT 1");
    const RecordSet guide = RecordSet::Open(db, "SELECT EmployeeNo, EmployeeName FROM JBEmployee LIMIT 1");
    const QString goodsCode =
        RecordSet::Open(db, "SELECT GoodsCode FROM JBGoods WHERE GoodsNo = 'G0001'").value(0, 0).toString();
    ASSERT_FALSE(card.isEmpty());
    ASSERT_FALSE(guide.isEmpty());
    addBill(db, t.ctx->TerminalShop.ShopNo, "B-CARD", QDateTime::currentDateTime(),
            guide.value(0, 0).toString(), card.value(0, 0).toString());
    // The sale screen meanwhile serves another customer.
    t.ctx->CurrentCard.HolderName = "Someone Else";
    t.ctx->CurrentGuide.EmployeeName = "Other Guide";
    QFile layout(t.ctx->SysFilePath(BillListTemplate));
    // Replaces the bill list's layout with a short one that names only the fields under test, so
    // the printed text can be compared as a whole.
    ASSERT_TRUE(layout.open(QIODevice::WriteOnly | QIODevice::Truncate));
    layout.write("{{Cardholder name}}/{{Consumption marks}}/{{Guide name}}/{{#Band}}{{GoodsCode}};{{/Band}}");
    // Closing writes the buffered text to disk before the screen reads the layout.
    layout.close();

    RecordingEngine engine;
    TfrmQrySaleDetail screen(*t.ctx);
    // The screen holds a plain pointer. The engine is declared before the screen and is therefore
    // destroyed after it.
    screen.reportEngine = &engine;
    screen.show();
    // Emits the grid's signal directly, which picks the first bill without a mouse event.
    emit screen.dbgMain->clicked(screen.dbgMain->queryModel()->index(0, 0));
    screen.btnPrint->click();
    ASSERT_EQ(engine.printed.size(), 1) << t.prompter.texts().join("|").toStdString();
    // Follows the layout: holder, points, guide, then each line's goods code with a semicolon. The
    // bill has one line, so one code follows.
    EXPECT_EQ(engine.printed[0], card.value(0, 1).toString() + "/" +
                                     GeneralNumber(card.value(0, 2).toDouble()) + "/" +
                                     guide.value(0, 1).toString() + "/" + goodsCode + ";");
}

TEST(LookupScreens, EachScreenChecksItsRight) {
    REQUIRE_PG();
    CardFixture t(true, "1111000002"); // Brenna holds rights 1 to 3 only
    // Holds functions that make the screens, not the screens themselves, so each one is built only
    // when its turn comes.
    const QList<std::pair<QString, std::function<std::unique_ptr<QDialog>()>>> screens{
        {"bill list", [&] { return std::make_unique<TfrmQrySaleDetail>(*t.ctx); }},
        {"goods", [&] { return std::make_unique<TfrmQryGoods>(*t.ctx); }},
        {"cards", [&] { return std::make_unique<TfrmQryCards>(*t.ctx); }},
        {"promotions", [&] { return std::make_unique<TfrmQrySPGoods>(*t.ctx); }},
        {"stock", [&] { return std::make_unique<TfrmQryCKCurrStore>(*t.ctx); }},
    };
    for (const auto& [name, make] : screens) {
        SCOPED_TRACE(name.toStdString());
        // Without this the refusals of the earlier screens would still be in the list compared
        // below.
        t.prompter.shown.clear();
        std::unique_ptr<QDialog> screen = make();
        // The accept makes exec() return Accepted, which the next check refuses, so a screen that
        // wrongly opens fails the test instead of blocking it. With the screen as the timer's
        // context, nothing fires once it is gone.
        QTimer::singleShot(2000, screen.get(), &QDialog::accept); // a screen left open fails below
        EXPECT_EQ(screen->exec(), QDialog::Rejected);
        EXPECT_EQ(t.prompter.texts(), QStringList{"You are not authorized to use this operation!"});
    }
}

TEST(LookupScreens, GoodsArriveAPageAtATimeAndSearchNarrowsThem) {
    CardFixture t;
    const QSqlDatabase db = t.db(Side::Local);
    // 600 goods make the list longer than the first page, which the count right after opening
    // relies on.
    InTransaction(db, [&] {
        for (int i = 0; i < 600; ++i)
            ExecOrThrow(db,
                        "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, SRefPrice) VALUES(?, ?, "
                        "?, ?, ?)",
                        {QString("Z%1").arg(i, 4, 10, QChar('0')), QString("ZC%1").arg(i),
                         QString("99%1").arg(i), QString("Bulk goods %1").arg(i), 1234567.5});
    });
    // Counted from the table because the demo goods are listed along with the 600 added here.
    const int all = RecordSet::Open(db, "SELECT COUNT(*) FROM JBGoods").value(0, 0).toInt();
    TfrmQryGoods screen(*t.ctx);
    screen.show();
    EXPECT_EQ(screen.windowTitle(), "Look Goods ");
    // This pointer is still used after the searches below, so the grid has to refill its model
    // rather than put another in its place.
    QueryModel* model = screen.dbgGoods->queryModel();
    EXPECT_EQ(model->rowCount(), QueryModel::PageRows);
    // Fetches page after page, as a view does while it is scrolled to the end.
    while (model->canFetchMore({}))
        model->fetchMore({});
    EXPECT_EQ(model->rowCount(), all);
    // The price must appear in full. General number formatting with six digits would turn it into
    // 1.23457e+06.
    EXPECT_EQ(model->data(model->index(all - 1, 8), Qt::DisplayRole).toString(), "1234567.5");

    // Capitals find "Bulk goods", and the text may stand anywhere in the name: number 59 and the
    // ten from 590 to 599 make eleven rows.
    screen.edtName->setText("GOODS 59");
    screen.suiBtQuery->click();
    EXPECT_EQ(gridColumn(screen.dbgGoods, "GoodsNo"),
              (QStringList{"Z0059", "Z0590", "Z0591", "Z0592", "Z0593", "Z0594", "Z0595", "Z0596", "Z0597",
                           "Z0598", "Z0599"}));
    screen.edtName->clear();
    screen.suiBtQuery->click();
    // An emptied field stops narrowing, and the list starts again with its first page only.
    EXPECT_EQ(model->rowCount(), QueryModel::PageRows);
    // Esc closes the look-ups.
    QTest::keyClick(screen.edtCode, Qt::Key_Escape);
    EXPECT_FALSE(screen.isVisible());
}

TEST(LookupScreens, ExportWritesEveryRowOrRefuses) {
    CardFixture t;
    const QSqlDatabase db = t.db(Side::Local);
    const QString shop = t.ctx->TerminalShop.ShopNo;
    // The bills lie one second apart and their numbers are padded to four digits, so order by time
    // and order by number agree and the row of each bill is known.
    InTransaction(db, [&] {
        for (int i = 0; i < 300; ++i)
            addBill(db, shop, QString("XS%1").arg(i, 4, 10, QChar('0')),
                    QDateTime(QDate::currentDate(), QTime(9, 0)).addSecs(i));
    });
    QTemporaryDir out;
    QString chosen;
    TfrmQrySaleDetail screen(*t.ctx);
    // The lambda reads chosen at each click, so a step picks its target by assigning it
    // beforehand. An empty name stands for a cancelled dialog.
    screen.chooseExportFile = [&] { return chosen; };
    screen.show();

    chosen = out.filePath("bills");
    screen.btnExportMain->click();
    // The name was given without a suffix; the export adds .xlsx itself.
    ASSERT_TRUE(QFile::exists(out.filePath("bills.xlsx"))) << t.prompter.texts().join("|").toStdString();
    // The cashier is told how many rows went, and where.
    EXPECT_EQ(t.prompter.texts(), QStringList{"Exported 300 rows to " + out.filePath("bills.xlsx") + "."});
    t.prompter.shown.clear();
    // Row 1 holds the titles, rows 2 to 301 the 300 bills and row 302 the totals. XS0299, the last
    // bill, is therefore in A301.
    const QStringList cells = xlsxCells(out.filePath("bills.xlsx"));
    EXPECT_TRUE(cells.contains("A1='Bill No.'"));
    EXPECT_TRUE(cells.contains("A2='XS0000'"));
    EXPECT_TRUE(cells.contains("A301='XS0299'")); // past the rows the grid fetched
    EXPECT_TRUE(cells.contains("F301=1")) << cells.filter("F301").join("|").toStdString(); // a number
    EXPECT_TRUE(cells.contains("A302='Total'"));
    // 300 bills of 10 each. The missing quotes show that the total is a number, not text.
    EXPECT_TRUE(cells.contains("G302=3000")) << cells.filter("302").join("|").toStdString();
    // The bill's time must arrive as a real date cell; a text would print in quotes instead. The
    // anchor keeps cells such as AB2 out of the match.
    EXPECT_TRUE(cells.filter(QRegularExpression("^B2=datetime\\.datetime\\(")).size() == 1)
        << cells.filter("B2").join("|").toStdString();

    // A name that ends in the suffix, in any case, keeps it.
    chosen = out.filePath("Again.XLSX");
    screen.btnExportMain->click();
    EXPECT_TRUE(QFile::exists(out.filePath("Again.XLSX")));
    EXPECT_FALSE(QFile::exists(out.filePath("Again.XLSX.xlsx")));

    // The lines of the highlighted bill; one row is one row.
    chosen = out.filePath("lines");
    t.prompter.shown.clear();
    screen.btnExportDetail->click();
    // The title shows that the lines were exported and not the bills, whose first title is Bill
    // No.
    EXPECT_TRUE(xlsxCells(out.filePath("lines.xlsx")).contains("A1='Goods Code'"));
    EXPECT_EQ(t.prompter.texts(), QStringList{"Exported 1 row to " + out.filePath("lines.xlsx") + "."});

    // No bill found, so no lines: nothing to export.
    screen.edtOrderNo->setText("no such bill");
    screen.suiBtQuery->click();
    chosen = out.filePath("nolines");
    t.prompter.shown.clear();
    screen.btnExportDetail->click();
    // The refusal must come without leaving an empty workbook behind.
    EXPECT_FALSE(QFile::exists(out.filePath("nolines.xlsx")));
    EXPECT_EQ(t.prompter.texts(), QStringList{"No data can be export!"});
    screen.edtOrderNo->clear();
    screen.suiBtQuery->click();

    // A folder that is not there.
    t.prompter.shown.clear();
    // Only the temporary folder itself exists, so the file cannot be created. The message names
    // the full path with the suffix already added.
    chosen = out.filePath("missing/bills");
    screen.btnExportMain->click();
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_EQ(t.prompter.shown[0].caption, "Error!");
    EXPECT_TRUE(t.prompter.shown[0].text.contains("missing/bills.xlsx"));

    // Cancelling the save dialog writes nothing and says nothing.
    t.prompter.shown.clear();
    chosen.clear();
    screen.btnExportMain->click();
    // Also rules out an error message about an empty file name.
    EXPECT_TRUE(t.prompter.shown.isEmpty());
}

// The save dialog offers workbooks and adds their suffix to a name typed without one, so its
// question about an existing file is about the file the export writes. A name with another
// suffix still becomes a workbook, and the export asks before replacing that one.
TEST(LookupScreens, TheExportAsksAboutTheFileItWrites) {
    CardFixture t;
    const QSqlDatabase db = t.db(Side::Local);
    for (int i = 0; i < 3; ++i)
        addBill(db, t.ctx->TerminalShop.ShopNo, QString("XD%1").arg(i),
                QDateTime(QDate::currentDate(), QTime(9, i)));
    QTemporaryDir out;
    // A text that is no workbook, so an untouched file is easily told from one the export wrote.
    const QByteArray earlier = "an earlier file";
    const auto prefill = [&](const QString& name) {
        QFile file(out.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    };
    // Returns a fixed text for an absent file, so a file that was deleted is not mistaken for an
    // empty one.
    const auto contents = [&](const QString& name) {
        QFile file(out.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    prefill("bills.xlsx");
    TfrmQrySaleDetail screen(*t.ctx);
    screen.show();

    // Typed in the save dialog: the name, and the answer to its question (none when it asks none).
    struct Case {
        const char* typed;
        // Without an answer no step is registered for a question, so one that appears anyway
        // counts as unexpected and fails the case.
        std::optional<QMessageBox::StandardButton> answer;
        const char* written; // the workbook written, null for none
    };
    // The order matters: bills.xlsx must still hold the earlier text when No is answered, and only
    // the second case replaces it.
    for (const Case& c :
         {Case{"bills", QMessageBox::No, nullptr}, Case{"bills", QMessageBox::Yes, "bills.xlsx"},
          Case{"fresh", std::nullopt, "fresh.xlsx"}}) {
        SCOPED_TRACE(c.typed);
        QStringList questions;
        ModalScript script;
        // The step has to be registered before the export button is clicked, as that click does
        // not return until the dialog is closed.
        script.on("ExportFileDialog", [&](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(files, nullptr);
            EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(files->defaultSuffix(), "xlsx");
            EXPECT_EQ(files->nameFilters(), QStringList{"Excel workbook (*.xlsx)"});
            files->setDirectory(out.path());
            ModalScript::type(files, "fileNameEdit", c.typed); // the name field of Qt's own dialog
            // Called by name because accept is a protected slot of QFileDialog and cannot be
            // called from here directly.
            QMetaObject::invokeMethod(files, "accept");        // as the Save button does
            if (files->isVisible()) // the replacement was refused: the dialog is still open
                files->reject();
        });
        if (c.answer) {
            script.on("", [&](QWidget* box) {
                auto* question = qobject_cast<QMessageBox*>(box);
                ASSERT_NE(question, nullptr);
                questions << question->text();
                // The question runs inside the accept call of the step above, so after No that
                // step goes on with the file dialog still open.
                question->button(*c.answer)->click();
            });
        }
        screen.btnExportMain->click();
        EXPECT_TRUE(script.finished());
        EXPECT_TRUE(script.unexpected.isEmpty()) << script.unexpected.join('|').toStdString();
        EXPECT_EQ(questions, c.answer ? QStringList{"bills.xlsx already exists.\nDo you want to replace it?"}
                                      : QStringList{});
        if (c.written)
            EXPECT_TRUE(xlsxCells(out.filePath(c.written)).contains("A2='XD0'"));
        else
            EXPECT_EQ(contents("bills.xlsx"), earlier);
        // A refused replacement ends without any message, just as a cancelled dialog does.
        EXPECT_EQ(t.prompter.texts(), c.written
                                          ? QStringList{"Exported 3 rows to " + out.filePath(c.written) + "."}
                                          : QStringList{});
        t.prompter.shown.clear();
    }
    // The names as typed, without the suffix, must not exist as files either.
    EXPECT_FALSE(QFile::exists(out.filePath("bills")));
    EXPECT_FALSE(QFile::exists(out.filePath("fresh")));

    // Chosen with another suffix: the workbook's name has .xlsx added, and when that file is there
    // the export asks first.
    prefill("sales.2026.xlsx");
    // Stands in for the save dialog, so Qt asks nothing here and the question has to come from the
    // export through the prompter.
    screen.chooseExportFile = [&] { return out.filePath("sales.2026"); };
    // No goes first, while the earlier text is still there to be compared; Yes then overwrites it.
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        t.prompter.shown.clear();
        t.prompter.answers = {answer};
        screen.btnExportMain->click();
        // After Yes there are two messages, the question and the report of the rows written; after
        // No there is only the question.
        ASSERT_EQ(t.prompter.shown.size(), answer == Answer::Yes ? 2 : 1);
        EXPECT_EQ(t.prompter.shown[0].text, "sales.2026.xlsx already exists.\nDo you want to replace it?");
        EXPECT_TRUE(t.prompter.shown[0].yesNo);
        if (answer == Answer::No)
            EXPECT_EQ(contents("sales.2026.xlsx"), earlier);
        else
            EXPECT_TRUE(xlsxCells(out.filePath("sales.2026.xlsx")).contains("A2='XD0'"));
    }
    // The name as chosen is not used for a file of its own.
    EXPECT_FALSE(QFile::exists(out.filePath("sales.2026")));
}

// An export that fails on the way (here the disk fills up) leaves the file it was to replace as it
// was, byte for byte, and says why.
TEST(LookupScreens, AFailedExportLeavesTheEarlierFileAsItWas) {
    CardFixture t;
    const QSqlDatabase db = t.db(Side::Local);
    InTransaction(db, [&] {
        for (int i = 0; i < 300; ++i)
            addBill(db, t.ctx->TerminalShop.ShopNo, QString("XF%1").arg(i, 4, 10, QChar('0')),
                    QDateTime(QDate::currentDate(), QTime(9, 0)).addSecs(i));
    });
    QTemporaryDir out;
    QByteArray earlier;
    // All 256 byte values, so that any conversion or cut in the file would show in the comparison.
    for (int i = 0; i < 256; ++i)
        earlier += char(i);
    {
        QFile file(out.filePath("bills.xlsx"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    TfrmQrySaleDetail screen(*t.ctx);
    screen.chooseExportFile = [&] { return out.filePath("bills.xlsx"); };
    screen.show();
    // Kept so that the limit can be put back; it applies to the whole process and would otherwise
    // make later writes fail too.
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    limited.rlim_cur = 4096; // no file of the process grows past it: a write beyond fails
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that the export can report.
    const auto signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    screen.btnExportMain->click();
    // Limit and signal are put back before any check, because an ASSERT that fails below leaves
    // the function at once.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signalBefore);

    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_EQ(t.prompter.shown[0].caption, "Error!");
    EXPECT_TRUE(
        t.prompter.shown[0].text.startsWith("The export to " + out.filePath("bills.xlsx") + " has failed: "))
        << t.prompter.shown[0].text.toStdString();
    QFile file(out.filePath("bills.xlsx"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), earlier);
    // Hidden files are listed as well, so a half-written temporary file left beside the workbook
    // would be noticed.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"bills.xlsx"});

    // With room on the disk the same export replaces it.
    t.prompter.shown.clear();
    // The failure must not leave the screen unable to export: the same button works again on the
    // same target.
    screen.btnExportMain->click();
    EXPECT_EQ(t.prompter.texts(), QStringList{"Exported 300 rows to " + out.filePath("bills.xlsx") + "."});
    EXPECT_TRUE(xlsxCells(out.filePath("bills.xlsx")).contains("A301='XF0299'"));
}

TEST(LookupScreens, CardsOfTheChosenKindAndAddingOnlyLinkedNet) {
    REQUIRE_PG();
    CardFixture t(true);
    TfrmQryCards screen(*t.ctx);
    screen.show();
    EXPECT_EQ(screen.lblStatus->text(), "Linked-Net Sale");
    for (const QString& type : gridColumn(screen.dbgCards, "CardType"))
        EXPECT_EQ(type, "Common card");
    // Index 1 lists the saving cards; the screen opened on the common ones.
    screen.suicmbCardType->setCurrentIndex(1);
    screen.suiBtQuery->click();
    const QStringList saving = gridColumn(screen.dbgCards, "CardType");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(saving.isEmpty());
    for (const QString& type : saving)
        EXPECT_EQ(type, "Saving card");

    // Issuing a card runs the list asked for last again, whatever the fields hold meanwhile.
    screen.suicmbCardType->setCurrentIndex(0);
    ModalScript script;
    // The window is closed without issuing a card. The box already says common cards by then, but
    // the grid has to go on showing the saving cards of the last search.
    script.on("TfrmQTAddCards", [](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
    screen.btnAddCards->click();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(gridColumn(screen.dbgCards, "CardType"), saving);

    // The mode changes while the screen is open, so the button has to look at it on each click.
    // The single message below also shows that the first click, in linked mode, raised none.
    t.ctx->Mode = WorkMode::OffNet;
    screen.btnAddCards->click();
    EXPECT_EQ(t.prompter.texts(),
              QStringList{"This function will take affect only under the [linked-net sale] mode!"});
}

TEST(LookupScreens, PromotionKindShowsItsColumns) {
    CardFixture t;
    TfrmQrySPGoods screen(*t.ctx);
    screen.show();
    EXPECT_EQ(screen.lblStatus->text(), "off-net sale");
    // Each entry holds the index of the kind, whether the end date shows and whether both quantity
    // columns show. The third kind shows all of them.
    const QList<std::tuple<int, bool, bool>> kinds{{0, true, false}, {1, false, true}, {2, true, true}};
    for (const auto& [index, dates, quantities] : kinds) {
        screen.suiCmbSaleType->setCurrentIndex(index);
        EXPECT_EQ(screen.dbgGoods->columnShown("SEndDate"), dates) << index;
        EXPECT_EQ(screen.dbgGoods->columnShown("SalesQty"), quantities) << index;
        EXPECT_EQ(screen.dbgGoods->columnShown("FinishSaleQty"), quantities) << index;
    }
}

TEST(LookupScreens, StockSortsByTheMarkedTitles) {
    REQUIRE_PG();
    CardFixture t(true);
    const QSqlDatabase server = t.db(Side::Server);
    // Leaves only the three rows inserted next, so that the list and its total are known.
    ExecOrThrow(server, "DELETE FROM CKCurrStore");
    for (const auto& [no, qty] : QList<std::pair<QString, double>>{{"G0001", 4}, {"G0002", 1}, {"G0003", 0}})
        ExecOrThrow(server, "INSERT INTO CKCurrStore(StoreNo, GoodsNo, Quantity) VALUES(?, ?, ?)",
                    {t.ctx->TerminalShop.StoreNo, no, qty});
    // The names are read from the server rather than written here, so the expected order is worked
    // out from whatever the demo data holds.
    const QStringList names = [&] {
        QStringList n;
        for (const char* no : {"G0001", "G0002"})
            n << RecordSet::Open(server, "SELECT GoodsName FROM JBGoods WHERE GoodsNo = ?", {no})
                     .value(0, 0)
                     .toString();
        return n;
    }();
    TfrmQryCKCurrStore screen(*t.ctx);
    screen.show();
    EXPECT_EQ(screen.lblStatus->text(), t.ctx->TerminalShop.StoreName);
    // G0003 has a quantity of 0 and is left out of the list.
    EXPECT_EQ(gridColumn(screen.dbgStock, "GoodsNo"), (QStringList{"G0001", "G0002"}));
    EXPECT_EQ(screen.dbgStock->footerText(4), "5.00");
    // The mark follows the title after a blank, so only the start is compared. At opening it
    // stands at the code, the column the list is sorted by.
    EXPECT_TRUE(screen.dbgStock->queryModel()
                    ->headerData(0, Qt::Horizontal, Qt::DisplayRole)
                    .toString()
                    .startsWith("Code "));

    QHeaderView* titles = screen.dbgStock->horizontalHeader();
    // A first click on a title sorts upwards and a second on the same title turns the order round.
    emit titles->sectionClicked(1); // Name, ascending
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(gridColumn(screen.dbgStock, "GoodsName"), sorted);
    emit titles->sectionClicked(1); // descending
    std::reverse(sorted.begin(), sorted.end());
    EXPECT_EQ(gridColumn(screen.dbgStock, "GoodsName"), sorted);
    emit titles->sectionClicked(4); // Quantity alone, ascending
    // 1 comes before 4, so G0002 leads. The descending order by name must not linger.
    EXPECT_EQ(gridColumn(screen.dbgStock, "GoodsNo"), (QStringList{"G0002", "G0001"}));
}

TEST(LookupScreens, TheMainMenuOpensThem) {
    MenuFixture f;
    const QList<std::pair<Qt::Key, QString>> keys{{Qt::Key_F3, "TfrmQrySaleDetail"},
                                                  {Qt::Key_F10, "TfrmQryGoods"},
                                                  {Qt::Key_F11, "TfrmQryCards"},
                                                  {Qt::Key_F12, "TfrmQrySPGoods"}};
    for (const auto& [key, screen] : keys) {
        ModalScript script;
        // Closing each window at once returns control to the menu, so the next key reaches it.
        script.on(screen, [](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
        f.press(key);
        EXPECT_TRUE(script.finished()) << screen.toStdString();
    }
    f.press(Qt::Key_K, Qt::ControlModifier);
    // The count covers the whole test: the four keys above raised no message, and Ctrl+K raised
    // exactly one.
    EXPECT_EQ(f.prompter.texts().size(), 1);
}

TEST(LookupScreens, AListLongerThanASheetIsRefused) {
    CardFixture t;
    const QSqlDatabase db = t.db(Side::Local);
    // One bill more than a sheet takes besides its titles and totals.
    ExecOrThrow(db,
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1048574) "
                "INSERT INTO QTSaleOrder(OrderNo, ShopNo, OrderDate, Amount) "
                "SELECT printf('M%07d', i), ?, ?, 1 FROM n",
                {t.ctx->TerminalShop.ShopNo, QDateTime(QDate::currentDate(), QTime(8, 0))});
    // The query counts from 0 to 1048574, which makes 1048575 bills. A sheet of an .xlsx file has
    // 1048576 rows; without the titles and the totals 1048574 remain, one too few.
    QTemporaryDir out;
    TfrmQrySaleDetail screen(*t.ctx);
    screen.chooseExportFile = [&] { return out.filePath("all"); };
    screen.show();
    screen.btnExportMain->click();
    EXPECT_EQ(t.prompter.texts(),
              QStringList{"The list has 1048575 rows; one sheet takes at most 1048574. Narrow "
                          "the search and export again!"});
    // The list is refused as a whole; no workbook holding only part of it is left behind.
    EXPECT_FALSE(QFile::exists(out.filePath("all.xlsx")));
}
