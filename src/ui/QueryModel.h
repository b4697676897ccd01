#pragma once

#include "data/LookupQuery.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPair>

// A table model over a look-up query: the rows are fetched a page at a time as the view scrolls
// down, the footer's sums come from one aggregate query over the whole result and sorting asks
// the query for the new order.
class QueryModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int PageRows = 256;

    explicit QueryModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setColumns(QList<LookupColumn> columns);
    const QList<LookupColumn>& lookupColumns() const { return columns; }
    // Runs the query in the marked order: its first page and its sums. When it fails (Failure) the
    // rows shown before stay.
    void open(LookupQuery query);
    // Empties the model; the query is forgotten.
    void close();
    const LookupQuery& query() const { return current; }

    bool isEmpty() const { return rows.isEmpty(); }
    const RecordSet& fetchedRows() const { return rows; }
    QVariant value(int row, const QString& field) const;
    double sum(int column) const { return sums.value(column); }

    // Sorting: a column added to the marks (or its direction flipped when already marked), then the
    // query run again. Throws Failure, the marks and rows staying as they were.
    void markSort(int column, bool addToMarks);
    void setSortMarks(QList<QPair<int, Qt::SortOrder>> marks);
    const QList<QPair<int, Qt::SortOrder>>& sortMarks() const { return marks; }

    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  signals:
    // A page asked for by the view could not be read.
    void fetchFailed(const QString& reason);

  private:
    void load(LookupQuery query, const QList<QPair<int, Qt::SortOrder>>& newMarks);

    QList<LookupColumn> columns;
    QList<int> fields; // the record set column of each grid column, -1 when absent
    LookupQuery current;
    RecordSet rows;
    QList<double> sums;
    bool more = false;
    QList<QPair<int, Qt::SortOrder>> marks;
};

// How a look-up value is shown: numbers in the general number format or to the column's decimals,
// dates as yyyy-MM-dd hh:mm:ss, nothing for an empty value.
QString LookupValueText(const QVariant& value, LookupColumn::Kind kind, int decimals = -1);
