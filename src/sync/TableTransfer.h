#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

// The two connections a transfer works on, with what it reports on the way. A transfer may run
// on its own thread: the connections must then belong to that thread.
struct TransferLinks {
    QSqlDatabase local, server;
    // Rows done of rows to come for a table, every few thousand rows and at the end.
    std::function<void(const QString& table, qint64 done, qint64 total)> progress;
    // Test seam: called after each row is written locally, with its place in the stream (from 1).
    std::function<void(const QString& table, qint64 row)> afterRow;
    // Test seam of the download: called when a table's rows are in, before its mark is written.
    std::function<void(const QString& table)> beforeMark;
};

// Where the incremental download of a table goes on from: the highest change number it read,
// and the oldest server transaction that was still open when it read (empty before the first
// download of a server that records the transactions of its changes). Rows of that transaction
// and of later ones may still come, whatever their numbers.
struct DownMark {
    qint64 number = 0;
    // "<system identifier>:<transaction id>" of the server that was read, both in decimal digits
    QString openFrom;
};

// What a transfer moved: the rows and the highest change number among them (0 when none came
// or the server table has no DownlogNo), and the oldest transaction open when it read.
struct TransferOutcome {
    qint64 rows = 0;
    qint64 highestMark = 0;
    qint64 withoutKey = 0; // rows left out because their key was null
    QString openFrom;      // empty when the server table records no transactions
};

// Streams rows of one server table into the local table of the same name over the columns both
// share: the server sends them with COPY, the local side inserts them with one prepared statement.
// Dates travel as the local text form of Qt's driver. The caller holds the local transaction.
class TableTransfer {
  public:
    // key: the column, or columns separated by commas, that tell one row. Throws Failure when the
    // tables share no column or do not share the key.
    TableTransfer(const TransferLinks& links, const QString& table, const QString& key = QString());

    // The rows changed since mark, in change-number order: those of the transactions from
    // mark.openFrom on, or, before there is one, those whose change number is at least
    // mark.number (null counted as 0) and every row stamped with its transaction since.
    // each replacing the local rows of its key and those holding a value of a unique index of
    // the local table that it brings (a card code reissued under a new card number). A row whose
    // key is null names no local row: it is left out and counted. Without a mark, every row,
    // inserted as it comes.
    TransferOutcome copyChangedSince(const DownMark& mark);
    TransferOutcome copyAll();
    // Applies the deletions the server recorded since mark (DownDeleted): each removes the local
    // row of its key unless that row came with a later change (the key given out again). Returns
    // the highest change number among them, 0 when none came.
    qint64 removeDeletedSince(const DownMark& mark);

    const QStringList& columns() const { return localColumns; }

  private:
    TransferOutcome copy(const QString& condition, const QString& order, bool replaceByKey);
    // The server's condition for what changed since mark.
    QString changedSince(const DownMark& mark) const;
    // The column lists of the local table's unique indexes on shared columns, the key first.
    QStringList uniqueColumnSets() const;

    const TransferLinks& links;
    QString table, key;
    QStringList keyParts;              // the key's columns, local names
    QStringList localColumns;          // the shared columns, local names
    QStringList serverSelect;          // what the server sends for them, and the change number last
    QList<int> keyColumns;             // places of the key's columns among the shared columns
    bool serverHasMark = false;        // the change number is the last column sent
    bool serverHasXid = false;         // the server records the transaction of each change
    QString serverSystem;              // the server's system identifier, when it does
    bool serverKeepsDeletions = false; // it records the keys of deleted rows
};
