#pragma once

#include <QString>

class QueryGrid;
struct TerminalContext;

// Exports the grid's visible columns and every row of its query to an .xlsx file. An empty list
// or one longer than a sheet is refused with a hint, a failing write shown in an error box. A
// written file is named in a hint with the number of rows. True when the file was written.
bool ExportGridToXls(TerminalContext& ctx, QueryGrid* grid, const QString& fileName);
