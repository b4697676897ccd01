#pragma once

#include "data/RecordSet.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>

// A table model over a RecordSet: one column per chosen field, with a title, per-column
// read-only state, multi-column sorting in marking order and sums for a footer. Numbers are shown
// as text in their column's format, never in the view's own (six digits, exponents).
class RecordSetModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    struct GridColumn {
        QString field;
        QString title;
        bool readOnly = true;
        bool summed = false;
        // How a number is shown: to this many decimals by the program's rounding (amounts), or in
        // the general number format when negative (prices, quantities, counts).
        int decimals = -1;
    };

    explicit RecordSetModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Shows set (not owned) with the given columns; all fields when columns is empty.
    void setRecordSet(RecordSet* set, QList<GridColumn> columns = {});
    RecordSet* recordSet() const { return set; }
    const QList<GridColumn>& gridColumns() const { return columns; }
    void setColumnReadOnly(int column, bool readOnly);
    // Call after the record set changed behind the model.
    void refresh();
    // Call after rows were appended to the set: shows them without resetting the view (the
    // cursor and the scroll position stay).
    void rowsAppended();
    // Call after the set changed behind the model when `before` is a copy of it from before the
    // change: repaints only the rows whose shown values changed and adds the appended ones.
    void showChanges(const RecordSet& before);

    // The record set row shown in a view row, and back.
    int recordRow(int viewRow) const;
    int viewRow(int recordRow) const;

    // Sorting: a column added to the marks (or its direction flipped when already marked).
    void markSort(int column, bool addToMarks);
    const QList<QPair<int, Qt::SortOrder>>& sortMarks() const { return marks; }
    double columnSum(int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    void applySort();
    RecordSet* set = nullptr;
    QList<GridColumn> columns;
    QList<int> order; // view row -> record set row
    QList<QPair<int, Qt::SortOrder>> marks;
};
