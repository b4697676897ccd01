#include "DbGrid.h"

#include "data/Money.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>

namespace {

class GridFooter : public QWidget {
  public:
    explicit GridFooter(DbGrid* grid) : QWidget(grid), grid(grid) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, 0, width(), 0);
        p.setPen(palette().color(QPalette::ButtonText));
        QHeaderView* header = grid->horizontalHeader();
        for (int c = 0; c < grid->recordModel()->columnCount(); ++c) {
            const QString text = grid->footerText(c);
            if (text.isEmpty() || header->isSectionHidden(c))
                continue;
            const QRect cell(header->sectionViewportPosition(c) + 2, 0, header->sectionSize(c) - 4, height());
            p.drawText(cell, Qt::AlignVCenter | (c == 0 ? Qt::AlignLeft : Qt::AlignRight), text);
        }
    }

  private:
    DbGrid* grid;
};

} // namespace

DbGrid::DbGrid(QWidget* parent) : QTableView(parent), gridModel(new RecordSetModel(this)) {
    setModel(gridModel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        gridModel->markSort(column, QApplication::keyboardModifiers() & Qt::ControlModifier);
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (footer)
            footer->update();
    });
    connect(gridModel, &QAbstractItemModel::dataChanged, this, [this] {
        if (footer)
            footer->update();
    });
    connect(gridModel, &QAbstractItemModel::modelReset, this, [this] {
        if (footer)
            footer->update();
    });
}

void DbGrid::setRecordSet(RecordSet* set, QList<RecordSetModel::GridColumn> columns) {
    gridModel->setRecordSet(set, std::move(columns));
    if (set && set->rowCount() > 0)
        setCurrentIndex(gridModel->index(0, 0));
}

void DbGrid::refresh() {
    const int record = currentRecordRow();
    const int column = qMax(0, currentIndex().column());
    gridModel->refresh();
    const int row = gridModel->viewRow(qMin(record, gridModel->rowCount() - 1));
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
    if (columns[column].summed)
        return FormatAmount(gridModel->columnSum(column), 2);
    if (column == 0)
        return QStringLiteral("Total");
    return {};
}

void DbGrid::setFooterVisible(bool visible) {
    if (visible == footerVisible())
        return;
    if (visible) {
        footer = new GridFooter(this);
        footer->setObjectName(QStringLiteral("footer"));
        footer->show();
    } else {
        delete footer;
        footer = nullptr;
    }
    placeFooter();
}

void DbGrid::placeFooter() {
    // The table keeps its own margins for the column titles; the footer takes the bottom one.
    const int height = footer ? fontMetrics().height() + 8 : 0;
    QMargins margins = viewportMargins();
    if (margins.bottom() != height) {
        margins.setBottom(height);
        setViewportMargins(margins);
    }
    if (footer) {
        const QRect vp = viewport()->geometry();
        footer->setGeometry(vp.left(), vp.bottom() + 1, vp.width(), height);
    }
}

void DbGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    placeFooter();
}

void DbGrid::updateGeometries() {
    QTableView::updateGeometries(); // sets the margins of the headers, the bottom one to 0
    placeFooter();
}
