/*
 * Turns the rows behind a grid into a spreadsheet and reports the outcome to the user. The cheap
 * refusals come first, then the write runs under a busy notice. A failure returned as text and one
 * thrown as Failure both end up in the same reason, so one error box serves both.
 */
#include "GridExport.h"

#include "LookupExport.h"
#include "config/Failure.h"
#include "data/Prompter.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "ui/QueryGrid.h"

#include <QDir>

bool ExportGridToXls(TerminalContext& ctx, QueryGrid* grid, const QString& fileName) {
    QueryModel* model = grid->queryModel();
    if (model->isEmpty() || !model->query().isValid()) {
        ShowHint(ctx, QStringLiteral("No data can be export!"));
        return false;
    }
    const QList<LookupColumn> columns = grid->visibleColumns();
    QString reason;
    qint64 rows = 0;
    try {
        // Counting first turns away a list that is too long before any file is begun. The same
        // count is the total in the progress line and the number in the closing hint.
        rows = model->query().count();
        const qint64 limit = ExportRowLimit(columns);
        if (rows > limit) {
            ShowHint(ctx,
                     QStringLiteral("The list has %1 rows; one sheet takes at most %2. Narrow the search "
                                    "and export again!")
                         .arg(rows)
                         .arg(limit));
            return false;
        }
        BusyScope busy(ctx.prompter, QStringLiteral("Exporting..."));
        reason = ExportLookupToXlsx(model->query(), columns, fileName, [&](qint64 written) {
            if (ctx.prompter)
                ctx.prompter->busyProgress(ProgressLine(QStringLiteral("Rows"), written, rows));
        });
    } catch (const Failure& failure) {
        reason = failure.message();
    }
    if (!reason.isEmpty()) {
        ShowError(ctx, QStringLiteral("The export to %1 has failed: %2").arg(fileName, reason));
        return false;
    }
    const QString noun = rows == 1 ? QStringLiteral("row") : QStringLiteral("rows");
    ShowHint(ctx,
             QStringLiteral("Exported %1 %2 to %3.").arg(rows).arg(noun, QDir::toNativeSeparators(fileName)));
    return true;
}
