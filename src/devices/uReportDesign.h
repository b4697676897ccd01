#pragma once

#include "data/RecordSet.h"
#include "devices/ReportTemplate.h"
#include "ui/uRoot.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;
struct TerminalContext;

// The report designer: the template's HTML on the left, a live preview filled with the report
// variables and the data rows on the right. "Save" (or Ctrl+S) writes the template file; closing
// with changes not saved asks first.
class TfrmReportDesign : public TfrmRootSui {
    Q_OBJECT
  public:
    TfrmReportDesign(TerminalContext& ctx, const QString& templatePath, const QString& text,
                     ReportVariables variables, RecordSet rows, QWidget* parent = nullptr);

    bool blnSave = false; // the file was saved at least once

    QLabel* lblFile;
    QPlainTextEdit* memTemplate;
    QTextBrowser* txtPreview;
    QPushButton* suiBtSave;
    QPushButton* suiBtExit;

  public slots:
    void reject() override;

  protected:
    bool FormKeyDown(QKeyEvent* event) override;

  private:
    void UpdatePreview();
    bool Save();

    TerminalContext& ctx;
    QString templatePath;
    ReportVariables variables;
    RecordSet rows;
};

// The report engine of the screens: prints through Qt's text document to a printer of the system
// (the default one unless another is chosen) or, when asked, into a PDF file; designs with
// TfrmReportDesign.
class PrinterReportEngine : public ReportEngine {
  public:
    explicit PrinterReportEngine(TerminalContext& ctx, QWidget* parent = nullptr)
        : ctx(ctx), parent(parent) {}

    void setPrinterName(const QString& name) { printerName = name; } // empty: the default printer
    void setPdfOutput(const QString& path) { pdfPath = path; }       // print into this PDF file

    void print(const QString& html, const QString& documentName) override;
    void design(const QString& templatePath, const QString& text, const ReportVariables& variables,
                const RecordSet& rows) override;

  private:
    TerminalContext& ctx;
    QWidget* parent;
    QString printerName;
    QString pdfPath;
};
