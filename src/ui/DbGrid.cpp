/*
 * Ties a RecordSetModel to the shared grid and keeps the cursor, column widths and footer in step
 * with it. The model may show the records in another order than the set holds them, so the cursor
 * is translated between view rows and record rows. Data changes and resets coming from the model
 * refresh the footer and widen the figure columns.
 */
#include "DbGrid.h"

#include "data/Money.h"

#include <QApplication>
#include <QHeaderView>
#include <algorithm>

DbGrid::DbGrid(QWidget* parent) : GridView(parent), gridModel(new RecordSetModel(this)) {
    setModel(gridModel);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // With Ctrl held the column joins those already marked; without it the flag is false.
        gridModel->markSort(column, QApplication::keyboardModifiers() & Qt::ControlModifier);
    });
    connect(gridModel, &QAbstractItemModel::dataChanged, this, [this] {
        updateFooter();
        fitFigureColumns();
    });
    connect(gridModel, &QAbstractItemModel::modelReset, this, [this] {
        updateFooter();
        fitFigureColumns();
    });
    connect(gridModel, &QAbstractItemModel::rowsInserted, this, [this] { fitFigureColumns(); });
}

void DbGrid::fitFigureColumns() {
    // The alignment that tells a figure column is read from the first row, so an empty grid has
    // nothing to go by.
    if (gridModel->rowCount() == 0)
        return;
    for (int column = 0; column < gridModel->columnCount(); ++column) {
        const auto alignment = gridModel->index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        if (isColumnHidden(column) || !(alignment & Qt::AlignRight))
            continue;
        const int needed = sizeHintForColumn(column);
        // Columns only grow here; one that is already wider keeps its width.
        if (needed > columnWidth(column))
            setColumnWidth(column, needed);
    }
}

void DbGrid::setRecordSet(RecordSet* set, QList<RecordSetModel::GridColumn> columns) {
    gridModel->setRecordSet(set, std::move(columns));
    if (set && set->rowCount() > 0)
        setCurrentIndex(gridModel->index(0, 0));
}

void DbGrid::refresh() {
    // Remembered as a record row, because a view row may show another record after the refresh. If
    // records have gone, the cursor moves to the last one: from record 4 of a set now holding four
    // rows, qMin(4, 3) gives 3.
    const int record = currentRecordRow();
    const int column = qMax(0, currentIndex().column());
    gridModel->refresh();
    const int row = gridModel->viewRow(qMin(record, gridModel->rowCount() - 1));
    // Without a current row, or in a grid that is now empty, the cursor is left alone.
    if (row >= 0)
        setCurrentIndex(gridModel->index(row, column));
}

int DbGrid::currentRecordRow() const {
    return gridModel->recordRow(currentIndex().row());
}

QString DbGrid::footerText(int column) const {
    const auto& columns = gridModel->gridColumns();
    if (column < 0 || column >= columns.size())
        return {};
    // Sums show at least two decimals: a column with 0 decimals gets 2, one with 3 keeps 3. A
    // summed first column shows its sum in place of "Total".
    if (columns[column].summed)
        return FormatAmount(gridModel->columnSum(column), std::max(columns[column].decimals, 2));
    if (column == 0)
        return QStringLiteral("Total");
    return {};
}
