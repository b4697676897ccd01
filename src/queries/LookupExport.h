#pragma once

#include "data/LookupQuery.h"

#include <QString>
#include <functional>

// The most rows of data one sheet takes: the sheet's rows less the titles and the footer.
qint64 ExportRowLimit(const QList<LookupColumn>& columns);

// Writes every row of the query (not only those a grid fetched) to an .xlsx file: a title row,
// the columns in order with numbers as numbers and dates as dates, and a footer ("Total" and the
// sums) when a column is summed. Streams the rows, so memory stays bounded. progress gets the rows
// written so far now and then. Returns an empty text on success, else why it failed.
QString ExportLookupToXlsx(const LookupQuery& query, const QList<LookupColumn>& columns,
                           const QString& fileName, const std::function<void(qint64 written)>& progress = {});

// The file name an export writes: ".xlsx" added unless the name already ends with it.
QString XlsxFileName(const QString& chosen);
