#pragma once

#include "GridView.h"
#include "QueryModel.h"

// The read-only grid of the look-up screens over a QueryModel: a click on a title sorts by that
// column, Ctrl+click adds it to the marked ones; the footer shows the query's sums.
class QueryGrid : public GridView {
    Q_OBJECT
  public:
    explicit QueryGrid(QWidget* parent = nullptr);

    QueryModel* queryModel() const { return model; }
    void setColumns(QList<LookupColumn> columns);
    // Runs the query and puts the cursor on its first row. Throws Failure, the grid keeping what it
    // showed.
    void open(LookupQuery query);
    // The columns not hidden, in order.
    QList<LookupColumn> visibleColumns() const;
    void setColumnShown(const QString& field, bool shown);
    bool columnShown(const QString& field) const;
    QString footerText(int column) const override;

  signals:
    // Sorting or reading more rows failed.
    void failed(const QString& reason);

  private:
    int columnOf(const QString& field) const;
    QueryModel* model;
    bool sizedToContents = false;
};
