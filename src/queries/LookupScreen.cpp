/*
 * Gives the look-up screens their shared behaviour: the check of the cashier's right, error boxes
 * for failures, the grid export and common widgets. An export gets a name from chooseExportFile,
 * completes the suffix, asks before replacing a file the completed name hits, and hands over to
 * ExportGridToXls.
 */
#include "LookupScreen.h"

#include "GridExport.h"
#include "LookupExport.h"
#include "config/Failure.h"
#include "terminal/RecordHelpers.h"
#include "terminal/Rights.h"
#include "terminal/TerminalContext.h"
#include "ui/QueryGrid.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TfrmLookup::TfrmLookup(TerminalContext& ctx, QWidget* parent) : TfrmRootDialog(parent), ctx(ctx) {
    // Kept in a public member, so a caller can put another source of file names in place of the
    // dialog.
    chooseExportFile = [this] {
        // The suffix is the dialog's own: a name typed without one gets it before the dialog asks
        // whether to replace an existing file, so the question is about the file written.
        QFileDialog dialog(this, QStringLiteral("Export"));
        dialog.setObjectName(QStringLiteral("ExportFileDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("Excel workbook (*.xlsx)"));
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
}

bool TfrmLookup::checkRight(int rightId) {
    // Stays false when HasRight throws: a right that could not be read counts as not granted, and
    // the hint follows the error box.
    bool allowed = false;
    guarded([&] { allowed = HasRight(ctx, ctx.LoginCashier.CashierNo, rightId); });
    if (allowed)
        return true;
    ShowHint(ctx, QStringLiteral("You are not authorized to use this operation!"));
    // Queued, so the dialog is rejected only when control is back in the event loop and not in the
    // middle of the show handler.
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    return false;
}

// Catches Failure alone; another kind of exception passes through to the caller.
bool TfrmLookup::guarded(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const Failure& failure) {
        ShowError(ctx, failure.message());
        return false;
    }
}

void TfrmLookup::exportGrid(QueryGrid* grid) {
    // A chooseExportFile that was set to nothing acts like a cancelled dialog.
    const QString chosen = chooseExportFile ? chooseExportFile() : QString();
    if (chosen.isEmpty())
        return;
    // A name chosen with another suffix ("sales.2026") still becomes a workbook; nobody was asked
    // about replacing that file yet.
    const QString fileName = XlsxFileName(chosen);
    // A chosen "sales.xlsx" is unchanged and skips the question; "sales.2026" becomes
    // "sales.2026.xlsx" and is asked about if that file exists. An answer other than Yes ends the
    // export.
    if (fileName != chosen && QFileInfo::exists(fileName) &&
        ShowBox(ctx, QStringLiteral("Export"),
                QStringLiteral("%1 already exists.\nDo you want to replace it?")
                    .arg(QFileInfo(fileName).fileName()),
                MessageIcon::Question, true) != Answer::Yes)
        return;
    ExportGridToXls(ctx, grid, fileName);
}

QueryGrid* TfrmLookup::makeGrid(const char* objectName) {
    auto* grid = new QueryGrid(this);
    grid->setObjectName(QLatin1String(objectName));
    // With the screen as context the connection ends when the screen is destroyed, so the captured
    // pointer is not used after that.
    connect(grid, &QueryGrid::failed, this, [this](const QString& reason) { ShowError(ctx, reason); });
    return grid;
}

QLabel* TfrmLookup::makeStatusLabel() {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("lblStatus"));
    label->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    return label;
}

QString TfrmLookup::workModeText() const {
    // A mode other than LinkedNet is shown as off-net.
    return ctx.Mode == WorkMode::LinkedNet ? QStringLiteral("Linked-Net Sale")
                                           : QStringLiteral("Off-net sale");
}

QHBoxLayout* TfrmLookup::filterRow(const QList<QPair<QString, QWidget*>>& fields, QPushButton* search) {
    // Created without a parent: the caller must add the row to a layout, which then owns it, while
    // the caption labels belong to the screen.
    auto* row = new QHBoxLayout;
    for (const auto& [caption, field] : fields) {
        row->addWidget(new QLabel(caption, this));
        row->addWidget(field);
    }
    row->addWidget(search);
    return row;
}

QHBoxLayout* TfrmLookup::bottomRow(const QString& caption, QLabel* status,
                                   std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(caption, this));
    row->addWidget(status);
    row->addStretch();
    for (QPushButton* button : buttons)
        row->addWidget(button);
    return row;
}
