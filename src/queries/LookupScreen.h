#pragma once

#include "ui/uRoot.h"

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QueryGrid;
struct TerminalContext;

// What the bill list and the look-up screens share: the right checked on show, the error box for
// a failing query, the grid export and the work-mode line.
class TfrmLookup : public TfrmRootDialog {
    Q_OBJECT
  public:
    // The file an export writes to; by default asked with the platform's save dialog
    // ("ExportFileDialog", .xlsx files, the suffix added to a name typed without one). Empty: none.
    // A name without the .xlsx suffix gets it, and when that file exists the export asks first.
    std::function<QString()> chooseExportFile;

  protected:
    TfrmLookup(TerminalContext& ctx, QWidget* parent);

    // Without the right: the hint, and the screen closes once the show has run. True with it.
    bool checkRight(int rightId);
    // Runs work; a failure is shown in an error box. True when it went through.
    bool guarded(const std::function<void()>& work);
    // Asks for a file and exports the grid's rows to it.
    void exportGrid(QueryGrid* grid);
    QueryGrid* makeGrid(const char* objectName);
    // A bold red label for the work-mode line.
    QLabel* makeStatusLabel();
    QString workModeText() const; // "Linked-Net Sale" or "Off-net sale"
    // The filter bar: each field after its caption, the search button last.
    QHBoxLayout* filterRow(const QList<QPair<QString, QWidget*>>& fields, QPushButton* search);
    // The bottom bar: the work-mode caption and line on the left, the buttons on the right.
    QHBoxLayout* bottomRow(const QString& caption, QLabel* status,
                           std::initializer_list<QPushButton*> buttons);

    TerminalContext& ctx;
};
