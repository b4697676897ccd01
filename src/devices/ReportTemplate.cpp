/*
 * Fills HTML templates with shop data and record rows, and passes the result to a report engine
 * that prints it or opens it for design. FillReportTemplate splits the template around its band
 * and lets Filler replace the names in each piece, once for the surrounding text and once per row
 * for the band. Printing reads the template file on each call, so a saved layout takes effect with
 * the next print. Designing passes the template on unfilled, together with the variables and rows.
 * The remaining functions read, save and install the template files.
 */
#include "ReportTemplate.h"

#include "config/Failure.h"
#include "config/IniFile.h"
#include "data/Money.h"
#include "data/RecordSet.h"
#include "terminal/TerminalContext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// The markers are searched for exactly as written, letter case and blanks included, unlike the
// names inside other braces. A marker spelled differently is treated as an ordinary name.
const QString bandStart = QStringLiteral("{{#Band}}");
const QString bandEnd = QStringLiteral("{{/Band}}");

// Sums carry the rounding noise of their additions; six decimals are more than any amount holds.
constexpr int sumDecimals = 6;

QString numberText(double value) {
    return GeneralNumber(value == 0 ? 0.0 : value); // never "-0"
}

// A value may stand in an attribute quoted with either mark, so ' is escaped as well as ".
QString htmlText(const QString& text) {
    // The apostrophe is replaced after toHtmlEscaped(). The other way round, the "&" of "&#39;"
    // would itself be escaped and the code would show up in the printed text.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

QString marked(const QString& name) {
    return QStringLiteral("<span style=\"color:#c00000;background-color:#ffe4e4\">{{%1}}</span>")
        .arg(htmlText(name));
}

// Replaces the names in pieces of one template. It keeps references to the variables and rows, not
// copies, so both must outlive it; FillReportTemplate uses it as a local object.
class Filler {
  public:
    Filler(const ReportVariables& variables, const RecordSet& rows) : variables(variables), rows(rows) {}

    // One piece of the template for one row (-1: outside the band).
    QString expand(const QString& text, int row) const {
        QString out;
        qsizetype i = 0;
        // One pass from left to right. Inserted values go to the output and are not scanned again,
        // so a goods name that happens to contain "{{Shop Code}}" is printed as it stands.
        while (i < text.size()) {
            if (text.mid(i, 4) == QLatin1String("<!--")) {
                qsizetype end = text.indexOf(QLatin1String("-->"), i + 4);
                // The 3 is the length of "-->". A comment that is not closed runs to the end of
                // the piece, and all of it is copied unchanged.
                end = end < 0 ? text.size() : end + 3;
                out += text.mid(i, end - i);
                i = end;
                continue;
            }
            if (text.mid(i, 2) == QLatin1String("{{")) {
                // For "{{Qty}}" at i = 0 the closing braces are at 5, the name is the 3 characters
                // from 2, and scanning goes on at 7. Blanks around the name are dropped. Without
                // closing braces the text falls through and is copied character by character.
                const qsizetype close = text.indexOf(QLatin1String("}}"), i + 2);
                if (close >= 0) {
                    const QString name = text.mid(i + 2, close - i - 2).trimmed();
                    QString value;
                    out += lookup(name, row, value) ? htmlText(value) : marked(name);
                    i = close + 2;
                    continue;
                }
            }
            out += text.at(i++);
        }
        return out;
    }

  private:
    // The order decides which value wins when names clash. Inside the band a column of the current
    // row comes before a variable of the same name; outside it the variable comes before the
    // column. False means the name is unknown, and expand then marks it.
    bool lookup(const QString& name, int row, QString& value) const {
        if (row >= 0 && rows.hasField(name)) {
            value = ReportValueText(rows.value(row, name));
            return true;
        }
        for (const auto& [variable, text] : variables)
            if (variable.compare(name, Qt::CaseInsensitive) == 0) {
                value = text;
                return true;
            }
        if (name.startsWith(QLatin1String("SUM("), Qt::CaseInsensitive) && name.endsWith(QLatin1Char(')'))) {
            // "SUM(Amount)" has 11 characters, so the 6 from position 4 are the column name. The
            // sum runs over all rows even inside the band, so it is a grand total and not a
            // running one. An unknown column returns false and the whole name is marked.
            const QString column = name.mid(4, name.size() - 5).trimmed();
            if (!rows.hasField(column))
                return false;
            double sum = 0;
            for (int r = 0; r < rows.rowCount(); ++r)
                sum += rows.value(r, column).toDouble();
            // Adding 0.1 and 0.2 gives 0.30000000000000004 in doubles; rounding brings it back to
            // 0.3 before it is turned into text.
            value = numberText(RoundAmount(sum, sumDecimals));
            return true;
        }
        // Reached for names outside the band, since inside it a known column has already been
        // answered above. With no rows the column is still known, so it gives empty text and no
        // mark.
        if (rows.hasField(name)) {
            value = rows.isEmpty() ? QString() : ReportValueText(rows.value(0, name));
            return true;
        }
        return false;
    }

    const ReportVariables& variables;
    const RecordSet& rows;
};

QString optionText(TerminalContext& ctx, const char* key) {
    return ReadIniValue(ctx.IniFilePath, QStringLiteral("Options"), QLatin1String(key));
}

QString resourcePath(const QString& templateName) {
    return QStringLiteral(":/tavix/templates/") + templateName;
}

} // namespace

QString ReportValueText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return numberText(value.toDouble());
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    default:
        break;
    }
    // The local database hands date-times back as ISO text.
    static const QRegularExpression isoDateTime(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?$"));
    // The pattern must match the whole text. "2024-03-05T14:07:09.250" becomes "2024-03-05
    // 14:07:09", while text without seconds or with a zone suffix is returned unchanged. Integers
    // and ordinary strings also end up here.
    const QString text = value.toString();
    if (isoDateTime.match(text).hasMatch())
        return QDateTime::fromString(text, Qt::ISODateWithMs).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return text;
}

// The values are copied from the context at the time of the call. Callers may append their own
// variables, but lookup takes the first match, so an added name equal to one of these would not be
// used.
ReportVariables SetReportVariables(TerminalContext& ctx) {
    return {
        {QStringLiteral("Tab title 1"), optionText(ctx, "Header")},
        {QStringLiteral("Tab title 2"), optionText(ctx, "HeaderExplain")},
        {QStringLiteral("Tab footnote 1"), optionText(ctx, "Footer")},
        {QStringLiteral("Tab footnote 2"), optionText(ctx, "FooterExplain")},
        {QStringLiteral("Shop Code"), ctx.TerminalShop.ShopCode},
        {QStringLiteral("Shop Name"), ctx.TerminalShop.ShopName},
        {QStringLiteral("Warehouse name"), ctx.TerminalShop.StoreName},
        {QStringLiteral("Cashier code"), ctx.LoginCashier.CashierCode},
        {QStringLiteral("Cashier name"), ctx.LoginCashier.CashierName},
        {QStringLiteral("Guide code"), ctx.CurrentGuide.EmployeeCode},
        {QStringLiteral("Guide name"), ctx.CurrentGuide.EmployeeName},
        {QStringLiteral("Cardholder name"), ctx.CurrentCard.HolderName},
        {QStringLiteral("Consumption marks"), numberText(ctx.CurrentCard.PointTotal)},
    };
}

QString FillReportTemplate(const QString& templateText, const ReportVariables& variables,
                           const RecordSet& rows) {
    const Filler filler(variables, rows);
    const qsizetype start = templateText.indexOf(bandStart);
    // The end marker is looked for after the start marker, so one standing earlier is no partner.
    // Only the first pair forms a band; markers of a second pair are handled as unknown names.
    const qsizetype end = start < 0 ? -1 : templateText.indexOf(bandEnd, start + bandStart.size());
    if (start < 0 || end < 0)
        return filler.expand(templateText, -1);
    const QString band = templateText.mid(start + bandStart.size(), end - start - bandStart.size());
    QString out = filler.expand(templateText.left(start), -1);
    // "A{{#Band}}x{{/Band}}B" with three rows gives "AxxxB"; with no rows the band disappears and
    // "AB" is left.
    for (int row = 0; row < rows.rowCount(); ++row)
        out += filler.expand(band, row);
    return out + filler.expand(templateText.mid(end + bandEnd.size()), -1);
}

QString ReadReportTemplate(TerminalContext& ctx, const QString& templateName) {
    QFile file(ctx.SysFilePath(templateName));
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot read the report template %1: %2")
                          .arg(file.fileName(), file.errorString()));
    return QString::fromUtf8(file.readAll());
}

void SaveReportTemplate(const QString& path, const QString& text) {
    QSaveFile file(path);
    // The order matters: commit() is reached only after a successful open and write, and it is
    // what puts the new file in place. Leaving without it discards the temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw Failure(QStringLiteral("Cannot save the report template %1: %2").arg(path, file.errorString()));
}

QString ShippedReportTemplate(const QString& templateName) {
    QFile file(resourcePath(templateName));
    // A template name with no resource gives empty text, not a Failure.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void InstallReportTemplates(const QString& sysFileDir) {
    for (const QString& name : {ReceiptTemplate, BillListTemplate, HandOverTemplate}) {
        const QString path = QDir(sysFileDir).filePath(name);
        // The test for an existing file makes repeated calls harmless. If one template cannot be
        // written, the exception ends the loop and those already written stay.
        if (!QFile::exists(path))
            SaveReportTemplate(path, ShippedReportTemplate(name));
    }
}

void PrintReportTemplate(TerminalContext& ctx, ReportEngine& engine, const QString& templateName,
                         const RecordSet& rows) {
    PrintReportTemplate(ctx, engine, templateName, SetReportVariables(ctx), rows);
}

void DesignReportTemplate(TerminalContext& ctx, ReportEngine& engine, const QString& templateName,
                          const RecordSet& rows) {
    DesignReportTemplate(ctx, engine, templateName, SetReportVariables(ctx), rows);
}

void PrintReportTemplate(TerminalContext& ctx, ReportEngine& engine, const QString& templateName,
                         const ReportVariables& variables, const RecordSet& rows) {
    // Reading and filling come before the engine is called, so a missing template throws with
    // nothing sent to the printer. The document is named after the file without its last
    // extension: "QTPrint.html" prints as "QTPrint".
    const QString html = FillReportTemplate(ReadReportTemplate(ctx, templateName), variables, rows);
    engine.print(html, QFileInfo(templateName).completeBaseName());
}

void DesignReportTemplate(TerminalContext& ctx, ReportEngine& engine, const QString& templateName,
                          const ReportVariables& variables, const RecordSet& rows) {
    const QString path = ctx.SysFilePath(templateName);
    // The shipped layout stands in only for a file that does not exist. One that exists but cannot
    // be read throws, so the designer does not open on the shipped layout in place of the shop's
    // own.
    const QString text =
        QFile::exists(path) ? ReadReportTemplate(ctx, templateName) : ShippedReportTemplate(templateName);
    engine.design(path, text, variables, rows);
}
