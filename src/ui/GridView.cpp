/*
 * Gives the table a footer row and fits its columns to their contents. The footer is a child
 * widget standing in a bottom margin cut from the viewport, so placeFooter has to run again
 * whenever Qt changes the size or the margins. It paints what footerText returns, using the
 * header's section positions. Every footer refresh first widens columns that are too narrow, and a
 * resized section triggers such a refresh.
 */
#include "GridView.h"

#include <QHeaderView>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>

namespace {

// Room a footer figure keeps on each side inside its column.
constexpr int footerPadding = 2;

class GridFooter : public QWidget {
  public:
    explicit GridFooter(GridView* grid) : QWidget(grid), grid(grid) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, 0, width(), 0);
        p.setPen(palette().color(QPalette::ButtonText));
        QHeaderView* header = grid->horizontalHeader();
        for (int c = 0; c < header->count(); ++c) {
            const QString text = grid->footerText(c);
            if (text.isEmpty() || header->isSectionHidden(c))
                continue;
            // The viewport position takes horizontal scrolling into account, so the text is
            // painted under its column.
            const QRect cell(header->sectionViewportPosition(c) + footerPadding, 0,
                             header->sectionSize(c) - 2 * footerPadding, height());
            p.drawText(cell, Qt::AlignVCenter | (c == 0 ? Qt::AlignHCenter : Qt::AlignRight), text);
        }
    }

  private:
    GridView* grid;
};

} // namespace

GridView::GridView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setSectionsClickable(true);
    // Widening a column for its figure emits this signal again; that ends by itself, since the
    // column is then wide enough. It also means a column can't be dragged narrower than its footer
    // figure.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { updateFooter(); });
}

int GridView::fitColumns(int stretchColumn) {
    resizeColumnsToContents();
    QHeaderView* header = horizontalHeader();
    // Negative when the columns are too wide. With a viewport of 800 and columns of 700, the
    // stretch column gains 100 and 0 is returned; with columns of 900, free is -100 and 100 is
    // returned.
    const int free = viewport()->width() - header->length();
    if (free > 0 && stretchColumn >= 0 && stretchColumn < header->count())
        header->resizeSection(stretchColumn, header->sectionSize(stretchColumn) + free);
    return qMax(0, -free);
}

void FitGridToWindow(GridView* grid, int stretchColumn) {
    const int missing = grid->fitColumns(stretchColumn);
    QWidget* window = grid->window();
    if (missing == 0 || !window)
        return;
    // Room for a vertical scroll bar is added to what is missing. A window of 800 lacking 100,
    // with a bar of 16, asks for 916, and gets 900 on a screen that wide.
    int width = window->width() + missing + grid->verticalScrollBar()->sizeHint().width();
    if (QScreen* screen = window->screen())
        width = qMin(width, screen->availableGeometry().width());
    // The window is never made narrower, even when it is already wider than the screen.
    if (width <= window->width())
        return;
    window->resize(width, window->height());
    // Lays the window out now instead of at the next event, so that the second fit measures the
    // grid's new width.
    if (window->layout())
        window->layout()->activate();
    grid->fitColumns(stretchColumn);
}

void GridView::updateFooter() {
    if (!footer)
        return;
    widenForFooter();
    footer->update();
}

void GridView::widenForFooter() {
    // A footer figure is never cut: its column is at least as wide as the figure.
    QHeaderView* header = horizontalHeader();
    const QFontMetrics metrics = footer->fontMetrics();
    for (int c = 0; c < header->count(); ++c) {
        const QString text = footerText(c);
        if (text.isEmpty() || header->isSectionHidden(c))
            continue;
        // The padding matches the cell that the footer paints into, with 2 pixels to spare: a
        // figure 60 wide needs a column of 66, which leaves a cell of 62.
        const int needed = metrics.horizontalAdvance(text) + 2 * footerPadding + 2;
        if (header->sectionSize(c) < needed)
            header->resizeSection(c, needed);
    }
}

void GridView::setFooterVisible(bool visible) {
    if (visible == footerVisible())
        return;
    if (visible) {
        footer = new GridFooter(this);
        footer->setObjectName(QStringLiteral("footer"));
        // A child made after its parent is on screen stays hidden until it is shown.
        footer->show();
        widenForFooter();
    } else {
        delete footer;
        // The null pointer is also what footerVisible() goes by.
        footer = nullptr;
    }
    placeFooter();
}

void GridView::placeFooter() {
    // The table keeps its own margins for the column titles; the footer takes the bottom one.
    const int height = footer ? fontMetrics().height() + 8 : 0;
    QMargins margins = viewportMargins();
    // Setting the margins lays the viewport out again, which can lead back here, so it is done
    // only for a real change.
    if (margins.bottom() != height) {
        margins.setBottom(height);
        setViewportMargins(margins);
    }
    if (footer) {
        const QRect vp = viewport()->geometry();
        // QRect's bottom() is the last pixel row inside: a viewport at 20 with height 100 ends at
        // 119 and the footer starts at 120.
        footer->setGeometry(vp.left(), vp.bottom() + 1, vp.width(), height);
    }
}

void GridView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    placeFooter();
}

void GridView::updateGeometries() {
    QTableView::updateGeometries(); // sets the margins of the headers, the bottom one to 0
    placeFooter();
}

// The number is the column's place in the marks, not its position in the grid. With column 2
// marked first and column 0 second and descending, column 0 gets a down arrow and 2; marked alone
// it gets just the arrow. An unmarked column keeps its plain title.
QString SortMarkedTitle(const QString& title, const QList<QPair<int, Qt::SortOrder>>& marks, int column) {
    for (int i = 0; i < marks.size(); ++i)
        if (marks[i].first == column)
            return title + QStringLiteral(" %1%2")
                               .arg(marks[i].second == Qt::AscendingOrder ? QChar(0x25B2) : QChar(0x25BC))
                               .arg(marks.size() > 1 ? QString::number(i + 1) : QString());
    return title;
}
