#pragma once

#include "RecordSetModel.h"

#include <QTableView>

// The grid of every screen: a table over a RecordSet with whole-row selection, per-column
// read-only state, sort markers on the titles (a click sorts by one column, Ctrl+click adds
// columns in marking order) and an optional footer row of sums captioned "Total".
class DbGrid : public QTableView {
    Q_OBJECT
  public:
    explicit DbGrid(QWidget* parent = nullptr);

    RecordSetModel* recordModel() const { return gridModel; }
    void setRecordSet(RecordSet* set, QList<RecordSetModel::GridColumn> columns = {});
    void setFooterVisible(bool visible);
    bool footerVisible() const { return footer != nullptr; }
    QString footerText(int column) const; // what the footer shows under a column
    // The record set row under the cursor, -1 when there is none.
    int currentRecordRow() const;
    void refresh();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

  private:
    void placeFooter();
    RecordSetModel* gridModel;
    QWidget* footer = nullptr;
};
