#pragma once

#include "GridView.h"
#include "RecordSetModel.h"

// The grid over a RecordSet held in memory: per-column read-only state, sort markers on the titles
// (a click sorts by one column, Ctrl+click adds columns in marking order) and the footer's sums
// taken over the set's rows. A number column widens to its widest figure: a figure cut short would
// read as another one.
class DbGrid : public GridView {
    Q_OBJECT
  public:
    explicit DbGrid(QWidget* parent = nullptr);

    RecordSetModel* recordModel() const { return gridModel; }
    void setRecordSet(RecordSet* set, QList<RecordSetModel::GridColumn> columns = {});
    QString footerText(int column) const override;
    // The record set row under the cursor, -1 when there is none.
    int currentRecordRow() const;
    void refresh();

  private:
    void fitFigureColumns();
    RecordSetModel* gridModel;
};
