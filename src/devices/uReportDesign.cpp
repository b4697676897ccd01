/*
 * Lets the user edit a report template with a live preview, and prints finished HTML to a printer
 * or PDF file. PrinterReportEngine::design opens TfrmReportDesign, where each text change fills
 * the template again from the same variables and rows. The editor's modified flag records whether
 * text is unsaved: Save clears it and reject asks when it is set. PrinterReportEngine::print works
 * apart from the designer and reports trouble by throwing Failure.
 */
#include "uReportDesign.h"

#include "config/Failure.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

// The variables and rows arrive by value and are moved into members, so the preview works on the
// dialog's own data.
TfrmReportDesign::TfrmReportDesign(TerminalContext& ctx, const QString& templatePath, const QString& text,
                                   ReportVariables variables, RecordSet rows, QWidget* parent)
    : TfrmRootSui(parent), ctx(ctx), templatePath(templatePath), variables(std::move(variables)),
      rows(std::move(rows)) {
    setObjectName(QStringLiteral("TfrmReportDesign"));
    setWindowTitle(QStringLiteral("Report designer - ") + QFileInfo(templatePath).fileName());
    lblFile = new QLabel(templatePath, this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    memTemplate = new QPlainTextEdit(this);
    memTemplate->setObjectName(QStringLiteral("memTemplate"));
    memTemplate->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    memTemplate->setLineWrapMode(QPlainTextEdit::NoWrap);
    memTemplate->setPlainText(text);
    txtPreview = new QTextBrowser(this);
    txtPreview->setObjectName(QStringLiteral("txtPreview"));
    txtPreview->setFocusPolicy(Qt::NoFocus);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(memTemplate);
    splitter->addWidget(txtPreview);
    suiBtSave = MakeButton(this, "suiBtSave", QStringLiteral("Save"));
    suiBtExit = MakeButton(this, "suiBtExit", QStringLiteral("Exit"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblFile);
    layout->addWidget(splitter, 1);
    layout->addLayout(ButtonRow({suiBtSave, suiBtExit}));
    resize(1000, 640);
    connect(memTemplate, &QPlainTextEdit::textChanged, this, [this] { UpdatePreview(); });
    connect(suiBtSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(suiBtExit, &QPushButton::clicked, this, [this] { reject(); });
    // Called once by hand, because the text was set before textChanged was connected.
    UpdatePreview();
    // The loaded text is the starting point, so reject asks only after a later edit.
    memTemplate->document()->setModified(false);
}

void TfrmReportDesign::UpdatePreview() {
    txtPreview->setHtml(FillReportTemplate(memTemplate->toPlainText(), variables, rows));
}

// Returns false once the error has been shown, which lets reject keep the dialog open. The
// modified flag and blnSave change only after the file was written.
bool TfrmReportDesign::Save() {
    try {
        SaveReportTemplate(templatePath, memTemplate->toPlainText());
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
        return false;
    }
    memTemplate->document()->setModified(false);
    blnSave = true;
    return true;
}

// Exit also comes through here. An answer other than Yes closes without saving; Yes closes only if
// Save succeeds, so a failed write does not lose the text.
void TfrmReportDesign::reject() {
    if (memTemplate->document()->isModified()) {
        const Answer answer =
            ShowBox(ctx, QStringLiteral("Hint"), QStringLiteral("Save the changes to the template?"),
                    MessageIcon::Question, true);
        if (answer == Answer::Yes && !Save())
            return;
    }
    TfrmRootSui::reject();
}

bool TfrmReportDesign::FormKeyDown(QKeyEvent* event) {
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+S goes on to the base class.
    if (event->key() == Qt::Key_S && event->modifiers() == Qt::ControlModifier) {
        Save();
        return true;
    }
    return TfrmRootSui::FormKeyDown(event);
}

void PrinterReportEngine::print(const QString& html, const QString& documentName) {
    QPrinter printer(QPrinter::HighResolution);
    // A PDF path takes precedence: the chosen printer is then ignored and none needs to be
    // installed.
    if (!pdfPath.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
    } else {
        // The default printer's name can be empty too, when the system has none, hence the check
        // that follows.
        const QString name = printerName.isEmpty() ? QPrinterInfo::defaultPrinterName() : printerName;
        if (name.isEmpty())
            throw Failure(QStringLiteral("No printer is installed"));
        // An unknown name would quietly turn the printer into a PDF writer.
        if (QPrinterInfo::printerInfo(name).isNull())
            throw Failure(QStringLiteral("The printer %1 is not installed").arg(name));
        printer.setPrinterName(name);
        if (!printer.isValid() || printer.outputFormat() != QPrinter::NativeFormat)
            throw Failure(QStringLiteral("The printer %1 cannot be used").arg(name));
    }
    printer.setDocName(documentName);
    printer.setCopyCount(1);
    printer.setCollateCopies(true);
    printer.setPrintRange(QPrinter::AllPages);
    // Laid out on the printer's own page: no page numbers and no added margins, which a narrow
    // receipt roll has no room for.
    QTextDocument document;
    // Set before the HTML, so that the text is measured at the printer's resolution and not the
    // screen's.
    document.documentLayout()->setPaintDevice(&printer);
    document.setHtml(html);
    // The printable area in device pixels, the same unit the layout uses for this printer.
    document.setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
    document.print(&printer);
    // QTextDocument::print returns no result, so the printer's state is the only sign of failure
    // here.
    if (printer.printerState() == QPrinter::Error)
        throw Failure(QStringLiteral("Printing %1 has failed").arg(documentName));
}

void PrinterReportEngine::design(const QString& templatePath, const QString& text,
                                 const ReportVariables& variables, const RecordSet& rows) {
    // exec returns only when the dialog closes, so the designer can live on the stack.
    TfrmReportDesign designer(ctx, templatePath, text, variables, rows, parent);
    designer.exec();
}
