#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

class RecordSet;
struct TerminalContext;

// The variables every report template gets, by name, in order.
using ReportVariables = QList<std::pair<QString, QString>>;

// Report templates are HTML files in SysFile. "{{Name}}" stands for a report variable or, inside the
// repeated band between "{{#Band}}" and "{{/Band}}", for a column of the band's current row (outside
// the band, for a column of the first row); "{{SUM(Column)}}" is the column's sum over all rows.
// Names match without regard to letter case. HTML comments are left as they are.
inline const QString ReceiptTemplate = QStringLiteral("QTPrint.html");      // the sale receipt: bill lines
inline const QString BillListTemplate = QStringLiteral("QTSalePrint.html"); // a bill of the bill list
inline const QString HandOverTemplate = QStringLiteral("QTOver.html");      // the closed shift record

// What the screens carry to print and lay out reports; logic asks it and never opens a widget.
class ReportEngine {
  public:
    virtual ~ReportEngine() = default;
    // Prints the filled report once to the engine's printer, without a dialog. Throws Failure.
    virtual void print(const QString& html, const QString& documentName) = 0;
    // Opens the designer on a template: `text` is what the file holds (or the shipped layout when it
    // does not exist yet), the variables and rows fill the preview; the designer saves the file.
    virtual void design(const QString& templatePath, const QString& text, const ReportVariables& variables,
                        const RecordSet& rows) = 0;
};

// The thirteen variables: "Tab title 1", "Tab title 2", "Tab footnote 1", "Tab footnote 2" (Options
// Header, HeaderExplain, Footer, FooterExplain), "Shop Code", "Shop Name", "Warehouse name", "Cashier
// code", "Cashier name", "Guide code", "Guide name", "Cardholder name" and "Consumption marks" (the
// card's points in the general number format).
ReportVariables SetReportVariables(TerminalContext& ctx);

// The template with every name replaced by its value, HTML-escaped (&, <, >, " and ', so a value is
// safe inside an attribute quoted either way), and the band repeated once per row. A name that is
// neither a variable nor a column is kept visibly marked, never dropped; so is a band marker
// without its partner.
QString FillReportTemplate(const QString& templateText, const ReportVariables& variables,
                           const RecordSet& rows);

// How a value of a row appears in a report: numbers in the general number format, date-times (also
// ISO date-time text) as yyyy-MM-dd hh:mm:ss, nothing for an empty value.
QString ReportValueText(const QVariant& value);

// Reads SysFile/<templateName>; throws Failure when it is missing or unreadable.
QString ReadReportTemplate(TerminalContext& ctx, const QString& templateName);
// Writes a template file whole (the old one stays until the new one is complete); throws Failure.
void SaveReportTemplate(const QString& path, const QString& text);
// The layout shipped with the program (a resource).
QString ShippedReportTemplate(const QString& templateName);
// Copies the shipped templates into SysFile where the terminal has none yet (a shop's own layout
// stays). Throws Failure when one cannot be written.
void InstallReportTemplates(const QString& sysFileDir);

// Loads SysFile/<templateName>, fills it with the variables and the rows and prints it once.
void PrintReportTemplate(TerminalContext& ctx, ReportEngine& engine, const QString& templateName,
                         const RecordSet& rows);
// Opens the designer on SysFile/<templateName> with the variables and the rows.
void DesignReportTemplate(TerminalContext& ctx, ReportEngine& engine, const QString& templateName,
                          const RecordSet& rows);
// The same with variables of the caller's own (a bill printed again carries its own guide and card).
void PrintReportTemplate(TerminalContext& ctx, ReportEngine& engine, const QString& templateName,
                         const ReportVariables& variables, const RecordSet& rows);
void DesignReportTemplate(TerminalContext& ctx, ReportEngine& engine, const QString& templateName,
                          const ReportVariables& variables, const RecordSet& rows);
