/*
 * Checks reports built from templates: printed to a PDF file, sent to a CUPS queue, and edited in
 * the designer window. Printed output is turned back into text with pdftotext and searched for the
 * values that fillVariables and the data sets put in. The designer test queues its window handlers
 * and prompt answers first, because the calls that open the window are driven by them. A missing
 * template makes printing fail, whereas the designer starts from the shipped layout.
 */
#include "config/Failure.h"
#include "config/IniFile.h"
#include "devices/Receipt.h"
#include "devices/ReportTemplate.h"
#include "devices/uReportDesign.h"
#include "sale/SaleFixture.h"
#include "shift/Shift.h"
#include "support/ModalScript.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextBrowser>

using S = ModalScript;

namespace {

// The text of a PDF as pdftotext reads it.
QString pdfText(const QString& path) {
    // Runs the external pdftotext, which must be installed; the final dash sends its text to
    // standard output. A failure or a wait beyond 30 seconds comes back as text, so the caller's
    // search fails and shows the reason in its message.
    QProcess reader;
    reader.start("pdftotext", {"-layout", path, "-"});
    if (!reader.waitForFinished(30000) || reader.exitCode() != 0)
        return QStringLiteral("(pdftotext failed: %1)").arg(QString::fromUtf8(reader.readAllStandardError()));
    return QString::fromUtf8(reader.readAllStandardOutput());
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A terminal with every report variable set to a value of its own.
void fillVariables(TerminalFixture& t) {
    for (const auto& [key, value] :
         {std::pair{"Header", "Riverside Shop"}, std::pair{"HeaderExplain", "Open daily"},
          std::pair{"Footer", "Thank you"}, std::pair{"FooterExplain", "Keep the receipt"}})
        WriteIniValue(t.ctx->IniFilePath, "Options", key, value);
    // These lists are filled by position, so reordering the fields of the structures would
    // silently swap values.
    t.ctx->TerminalShop = {"S001", "012", "Riverside", "ST01", "Main store"};
    t.ctx->LoginCashier = {"1111000001", "001", "Solvad"};
    t.ctx->CurrentGuide = {"E101", "101", "Marit"};
    t.ctx->CurrentCard.CardCode = "80000002";
    t.ctx->CurrentCard.HolderName = "李文";
    t.ctx->CurrentCard.PointTotal = 1234.5;
}

// The thirteen values to be found in the print: four titles, three of the shop, two each of
// cashier, guide and card. The card code is set as well but is not among them.
const QStringList variableValues{"Riverside Shop", "Open daily", "Thank you", "Keep the receipt", "012",
                                 "Riverside",      "Main store", "001",       "Solvad",           "101",
                                 "Marit",          "李文",       "1234.5"};

RecordSet receiptLines() {
    RecordSet lines{{{"GoodsNAme", QMetaType(QMetaType::QString)},
                     {"Quantity", QMetaType(QMetaType::Double)},
                     {"Price", QMetaType(QMetaType::Double)},
                     {"Discount", QMetaType(QMetaType::Double)},
                     {"Amount", QMetaType(QMetaType::Double)}}};
    // The markup in the first name must come out as literal text. The amount is stored separately
    // from price and quantity: 48 at one piece stays 43.2.
    const QList<std::tuple<const char*, double, double, double>> rows{
        {"Spring Water <b>550ml</b>", 2, 1.5, 3}, {"牛肉", 1, 48, 43.2}};
    for (const auto& [name, qty, price, amount] : rows) {
        const int row = lines.appendRow();
        lines.setValue(row, "GoodsNAme", name);
        lines.setValue(row, "Quantity", qty);
        lines.setValue(row, "Price", price);
        lines.setValue(row, "Discount", 100.0);
        lines.setValue(row, "Amount", amount);
    }
    return lines;
}

} // namespace

TEST(TemplatePrint, ReceiptWithTheThirteenVariables) {
    TerminalFixture t;
    fillVariables(t);
    WriteIniValue(t.ctx->IniFilePath, "HardWareSet", "HavePrinter", "Y");
    // PrintModel 1 sends PrintSaleReceipt through the report engine instead of the text path.
    WriteIniValue(t.ctx->IniFilePath, "HardWareSet", "PrintModel", "1");
    WriteIniValue(t.ctx->IniFilePath, "HardWareSet", "PrintPort", "LPT1"); // not used by templates
    // The header is an empty record set; the values looked for come from the settings, the context
    // and the lines.
    RecordSet header, lines = receiptLines();
    const QString pdf = t.dir.filePath("receipt.pdf");
    PrinterReportEngine engine(*t.ctx);
    // Directs the engine's output to a file, so this test needs no printer.
    engine.setPdfOutput(pdf);
    PrintSaleReceipt(*t.ctx, engine, header, lines);
    ASSERT_TRUE(contents(pdf).startsWith("%PDF"));
    const QString text = pdfText(pdf);
    for (const QString& value : variableValues)
        EXPECT_TRUE(text.contains(value)) << value.toStdString() << " missing in\n" << text.toStdString();
    // The sum appears in no field, so the template has to add it up: 3 + 43.2 = 46.2.
    for (const char* value : {"Spring Water <b>550ml</b>", "牛肉", "43.2", "46.2"}) // the lines and their sum
        EXPECT_TRUE(text.contains(QString::fromUtf8(value))) << value << " missing in\n"
                                                             << text.toStdString();
    EXPECT_TRUE(t.prompter.shown.isEmpty());

    // A template that is gone fails to the caller.
    QFile::remove(t.ctx->SysFilePath(ReceiptTemplate));
    EXPECT_THROW(PrintSaleReceipt(*t.ctx, engine, header, lines), Failure);
}

TEST(TemplatePrint, HandOverReportOfTheClosedShift) {
    SaleFixture t;
    fillVariables(t);
    ASSERT_TRUE(TakeOverShift(*t.ctx, 500));
    // The flag tells whether the amount is added to or taken from the drawer: 500 + 87.35 − 50
    // gives the 537.35 expected below.
    AddShiftAmount(*t.ctx, t.ctx->Shift.OnOverOrderNo, "CashAmount", true, 87.35);
    AddShiftAmount(*t.ctx, t.ctx->Shift.OnOverOrderNo, "GetAmount", false, 50);
    RecordSet closed;
    QStringList figures;
    // Fills the closed record set, which is then the data of the report, so it has to run before
    // printing.
    HandOverShift(*t.ctx, closed, figures);
    const QString pdf = t.dir.filePath("over.pdf");
    PrinterReportEngine engine(*t.ctx);
    engine.setPdfOutput(pdf);
    PrintReportTemplate(*t.ctx, engine, HandOverTemplate, closed);
    const QString text = pdfText(pdf);
    for (const QString& value : {closed.value(0, "OrderNo").toString(), QStringLiteral("500"),
                                 QStringLiteral("87.35"), QStringLiteral("537.35"), QStringLiteral("Solvad")})
        EXPECT_TRUE(text.contains(value)) << value.toStdString() << " missing in\n" << text.toStdString();
    // A placeholder with no matching value stays in the text with its braces, so finding none
    // means that each one was filled.
    EXPECT_FALSE(text.contains("{{")) << text.toStdString();
    const QString handedOver = closed.value(0, "OverTime").toDateTime().toString("yyyy-MM-dd hh:mm:ss");
    EXPECT_TRUE(text.contains(handedOver)) << handedOver.toStdString() << " missing in\n"
                                           << text.toStdString();
}

TEST(TemplatePrint, ToAnInstalledPrinter) {
    REQUIRE_CUPS();
    TerminalFixture t;
    fillVariables(t);
    CupsSpooler::ClearOutput();
    PrinterReportEngine engine(*t.ctx);
    engine.setPrinterName(CupsSpooler::Queue());
    // Called directly, without passing through PrintSaleReceipt and its choice of receipt kind.
    PrintTemplateReceipt(*t.ctx, engine, RecordSet(), receiptLines());
    const QByteArray job = CupsSpooler::WaitForJob(20000);
    ASSERT_TRUE(job.startsWith("%PDF")) << job.left(64).toStdString();
    const QString pdf = t.dir.filePath("job.pdf");
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(job);
    // Closing flushes the bytes to disk before the separate pdftotext process reads the file.
    out.close();
    EXPECT_TRUE(pdfText(pdf).contains("Riverside Shop"));

    // The engine is reused with an unknown name and must throw instead of dropping the job.
    engine.setPrinterName("NoSuchPrinter");
    EXPECT_THROW(PrintTemplateReceipt(*t.ctx, engine, RecordSet(), receiptLines()), Failure);
}

TEST(ReportDesigner, EditsWithALivePreviewAndSaves) {
    TerminalFixture t;
    fillVariables(t);
    const QString path = t.ctx->SysFilePath(ReceiptTemplate);
    PrinterReportEngine engine(*t.ctx);
    // Mixes a known variable, an unknown one and a band, which is repeated for each line of the
    // data set.
    const QString ours = "<p>{{Shop Name}} {{Nope}}</p>{{#Band}}<p>{{GoodsName}}</p>{{/Band}}";
    ModalScript script;
    // Two handlers for the same window, used in turn by the two DesignReceiptTemplate calls below.
    script
        .on("TfrmReportDesign",
            [&](QWidget* d) {
                auto* editor = S::child<QPlainTextEdit>(d, "memTemplate");
                auto* preview = S::child<QTextBrowser>(d, "txtPreview");
                EXPECT_EQ(editor->toPlainText(), ShippedReportTemplate(ReceiptTemplate));
                EXPECT_TRUE(preview->toPlainText().contains("Riverside Shop"));
                editor->setFocus();
                editor->setPlainText(ours);
                // The preview follows the editor before anything is saved. The unknown name stays
                // visible in braces, GoodsName finds the field spelled GoodsNAme, and markup in a
                // goods name shows as text.
                EXPECT_EQ(preview->toPlainText(), "Riverside {{Nope}}\nSpring Water <b>550ml</b>\n牛肉");
                S::key(d, Qt::Key_Return); // Enter belongs to the editor
                // setPlainText leaves the cursor at the start, so the new line lands in front of
                // the text and no button is triggered.
                EXPECT_EQ(editor->toPlainText(), "\n" + ours);
                S::key(d, Qt::Key_S, Qt::ControlModifier);
                // Ctrl+S writes the file while the window is still open, which makes this the
                // state that the later No falls back to.
                EXPECT_EQ(QString::fromUtf8(contents(path)), "\n" + ours);
                editor->appendPlainText("<p>not kept</p>");
                S::key(d, Qt::Key_Escape); // asks; the script answers No
            })
        .on("TfrmReportDesign", [&](QWidget* d) {
            // The second window starts from the saved file, and appendPlainText adds a new
            // paragraph, hence the line break before it in the expected text.
            S::child<QPlainTextEdit>(d, "memTemplate")->appendPlainText("<p>kept</p>");
            S::click(d, "suiBtExit"); // asks; the script answers Yes
        });
    // Answers are taken in the order of the prompts: No for the first window, Yes for the second.
    // They must be in place before the first window opens.
    t.prompter.answers = {Answer::No, Answer::Yes};
    DesignReceiptTemplate(*t.ctx, engine, RecordSet(), receiptLines());
    // Answering No left the file as Ctrl+S had written it, without the appended paragraph.
    EXPECT_EQ(QString::fromUtf8(contents(path)), "\n" + ours);
    DesignReceiptTemplate(*t.ctx, engine, RecordSet(), receiptLines());
    EXPECT_EQ(QString::fromUtf8(contents(path)), "\n" + ours + "\n<p>kept</p>");
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(script.unexpected.isEmpty());
    // Exactly two prompts, so saving with Ctrl+S asked nothing.
    EXPECT_EQ(t.prompter.texts(),
              (QStringList{"Save the changes to the template?", "Save the changes to the template?"}));

    // A template not there yet starts from the shipped layout.
    QFile::remove(t.ctx->SysFilePath(HandOverTemplate));
    script.on("TfrmReportDesign", [](QWidget* d) {
        EXPECT_EQ(S::child<QPlainTextEdit>(d, "memTemplate")->toPlainText(),
                  ShippedReportTemplate(HandOverTemplate));
        // Saving without an edit still creates the file, with the shipped text unchanged.
        S::click(d, "suiBtSave");
        S::click(d, "suiBtExit");
    });
    DesignReportTemplate(*t.ctx, engine, HandOverTemplate, RecordSet());
    EXPECT_EQ(QString::fromUtf8(contents(t.ctx->SysFilePath(HandOverTemplate))),
              ShippedReportTemplate(HandOverTemplate));
}
