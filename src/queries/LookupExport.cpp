/*
 * Streams a query's rows into a sheet: titles, one sheet row per record, then a footer if a column
 * is summed. Errors in writing are kept by the sheet and come back from close(), while a Failure
 * of the query ends the export early.
 */
#include "LookupExport.h"

#include "XlsxSheet.h"
#include "config/Failure.h"
#include "data/Money.h"

#include <QSqlRecord>

namespace {

XlsxSheet::Kind sheetKind(LookupColumn::Kind kind) {
    switch (kind) {
    case LookupColumn::Number:
        return XlsxSheet::Kind::Number;
    case LookupColumn::Date:
        return XlsxSheet::Kind::DateTime;
    case LookupColumn::Text:
    default:
        return XlsxSheet::Kind::Text;
    }
}

bool anySummed(const QList<LookupColumn>& columns) {
    return std::any_of(columns.begin(), columns.end(), [](const LookupColumn& c) { return c.summed; });
}

} // namespace

qint64 ExportRowLimit(const QList<LookupColumn>& columns) {
    // A sheet of 100 rows would take 99 records, or 98 when a summed column needs the footer.
    return XlsxSheet::MaxRows - 1 - (anySummed(columns) ? 1 : 0);
}

QString ExportLookupToXlsx(const LookupQuery& query, const QList<LookupColumn>& columns,
                           const QString& fileName, const std::function<void(qint64 written)>& progress) {
    XlsxSheet sheet(fileName);
    QList<XlsxSheet::Column> sheetColumns;
    for (const LookupColumn& c : columns)
        sheetColumns.append({c.title, sheetKind(c.kind)});
    sheet.writeTitles(sheetColumns);

    QList<double> sums(columns.size(), 0.0);
    QList<int> fields;
    qint64 written = 0;
    QList<QVariant> values(columns.size());
    try {
        query.forEachRow([&](const QSqlRecord& record) {
            // Positions are looked up once, on the first record; a field the query lacks gives -1
            // and its cells stay blank.
            if (fields.isEmpty())
                for (const LookupColumn& c : columns)
                    fields.append(record.indexOf(c.field));
            for (int i = 0; i < columns.size(); ++i) {
                values[i] = fields[i] < 0 ? QVariant() : record.value(fields[i]);
                // A null or a text that is no number adds 0.
                if (columns[i].summed)
                    sums[i] += values[i].toDouble();
            }
            sheet.writeRow(values);
            if (++written % 10000 == 0 && progress)
                progress(written);
            return true;
        });
    } catch (const Failure& failure) {
        // Without close() the sheet's destructor removes the unfinished part file, and a file
        // already at the destination stays untouched.
        return failure.message();
    }
    if (anySummed(columns)) {
        QList<QVariant> footer;
        // If the first column is itself summed, its sum takes the place of the word Total.
        for (int i = 0; i < columns.size(); ++i)
            footer.append(columns[i].summed ? QVariant(RoundAmount(sums[i], 6))
                          : i == 0          ? QVariant(QStringLiteral("Total"))
                                            : QVariant());
        sheet.writeFooter(footer);
    }
    return sheet.close();
}

QString XlsxFileName(const QString& chosen) {
    if (chosen.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".xlsx");
}
