/*
 * Connects a QueryModel to the shared grid for look-up screens. Opening or sorting goes to the
 * model, which runs the query and resets itself; that reset refreshes the footer. A Failure from
 * open reaches the caller, while one from a title click or from reading further rows is sent out
 * as the failed signal. Columns are addressed by field name through columnOf.
 */
#include "QueryGrid.h"

#include "config/Failure.h"
#include "data/Money.h"

#include <QApplication>
#include <QHeaderView>

QueryGrid::QueryGrid(QWidget* parent) : GridView(parent), model(new QueryModel(this)) {
    setModel(model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Called from Qt's event handling, which exceptions must not pass through, so the Failure
        // becomes a signal here.
        try {
            model->markSort(column, QApplication::keyboardModifiers() & Qt::ControlModifier);
            // The new order brings other rows to the top, so the cursor goes back to the first
            // one.
            if (model->rowCount() > 0)
                setCurrentIndex(model->index(0, 0));
        } catch (const Failure& failure) {
            emit failed(failure.message());
        }
    });
    connect(model, &QueryModel::fetchFailed, this, &QueryGrid::failed);
    connect(model, &QAbstractItemModel::modelReset, this, [this] { updateFooter(); });
}

void QueryGrid::setColumns(QList<LookupColumn> columns) {
    model->setColumns(std::move(columns));
}

void QueryGrid::open(LookupQuery query) {
    model->open(std::move(query));
    // An empty result doesn't use up the one-time sizing below; that waits for the first query
    // with rows.
    if (model->rowCount() == 0)
        return;
    // Widths follow the first rows shown, then stay as the cashier may set them.
    if (!sizedToContents) {
        resizeColumnsToContents();
        sizedToContents = true;
    }
    setCurrentIndex(model->index(0, 0));
}

// Finds the position of a field whatever its letter case, or -1 when no column has it.
int QueryGrid::columnOf(const QString& field) const {
    const auto& columns = model->lookupColumns();
    for (int c = 0; c < columns.size(); ++c)
        if (columns[c].field.compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void QueryGrid::setColumnShown(const QString& field, bool shown) {
    const int column = columnOf(field);
    // An unknown field is ignored here, and columnShown answers false for it.
    if (column >= 0)
        setColumnHidden(column, !shown);
}

bool QueryGrid::columnShown(const QString& field) const {
    const int column = columnOf(field);
    return column >= 0 && !isColumnHidden(column);
}

// The order is that of the model's columns.
QList<LookupColumn> QueryGrid::visibleColumns() const {
    QList<LookupColumn> visible;
    const auto& columns = model->lookupColumns();
    for (int c = 0; c < columns.size(); ++c)
        if (!isColumnHidden(c))
            visible.append(columns[c]);
    return visible;
}

QString QueryGrid::footerText(int column) const {
    const auto& columns = model->lookupColumns();
    if (column < 0 || column >= columns.size())
        return {};
    // Unset decimals, below 0, give two places, while 0 is kept and shows whole numbers.
    if (columns[column].summed)
        return FormatAmount(model->sum(column), columns[column].decimals >= 0 ? columns[column].decimals : 2);
    if (column == 0)
        return QStringLiteral("Total");
    return {};
}
