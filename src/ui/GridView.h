#pragma once

#include <QList>
#include <QPair>
#include <QTableView>

// What the grids of the screens share: whole-row selection, no row numbers, titles that can be
// clicked to sort, and an optional footer row under the columns ("Total" under the first, the
// sums under the summed ones).
class GridView : public QTableView {
    Q_OBJECT
  public:
    explicit GridView(QWidget* parent = nullptr);

    void setFooterVisible(bool visible);
    // Sizes every column to its title and the rows shown, then gives the free width to
    // stretchColumn, so no text is cut while there is room. Returns the width still missing
    // (0 when all fits), for the screen to grow by.
    int fitColumns(int stretchColumn);
    bool footerVisible() const { return footer != nullptr; }
    // What the footer shows under a column.
    virtual QString footerText(int column) const = 0;

  protected:
    // Repaints the footer after the figures under it changed; a column too narrow for its figure
    // is widened.
    void updateFooter();
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

  private:
    void placeFooter();
    void widenForFooter();
    QWidget* footer = nullptr;
};

// Fits the grid's columns (GridView::fitColumns); when they need more room, its window grows, as far
// as the screen allows.
void FitGridToWindow(GridView* grid, int stretchColumn);

// A column title with its sort marker: an arrow up or down, numbered when several are marked.
QString SortMarkedTitle(const QString& title, const QList<QPair<int, Qt::SortOrder>>& marks, int column);
