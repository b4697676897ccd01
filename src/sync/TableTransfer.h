#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

struct pg_conn;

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

class ServerStream;

// A server column: its name and the oid of its type.
struct ServerColumn {
    QString name;
    quint32 type = 0;
};

// What a download needs of the server, read for all its tables at once in the transaction whose
// snapshot they are all read in.
struct ServerFacts {
    QString system;              // the server's system identifier, in digits
    bool keepsDeletions = false; // it records the keys of deleted rows (DownDeleted)
    QString snapshotXmin;        // the oldest transaction still open when the snapshot was taken
    QHash<QString, QList<ServerColumn>> columns; // by lower-case table name; none: no such table
    QHash<QString, qint64> estimatedRows;        // the server's estimate of each table's size
};

// Begins the server transaction of a download (repeatable read, no statement time-out: a large
// table or a slow line takes longer than any interactive statement may) and reads the facts of
// tables in it: one round trip. SET LOCAL ends with the transaction, so the session keeps its
// limit for everything else (and a transaction-pooling pooler may hand the connection on).
ServerFacts BeginServerTransfer(pg_conn* conn, const QStringList& tables);

// Streams rows of one server table into the local table of the same name over the columns both
// share: the server sends them with COPY, the local side inserts them with one prepared statement.
// Dates travel as the local text form of Qt's driver. The statements to send come from here, the
// caller sends them (several tables in one message) and hands each its results in turn. The
// caller holds the local transaction.
class TableTransfer {
  public:
    // key: the column, or columns separated by commas, that tell one row. Throws Failure when the
    // server has no such table, the tables share no column or do not share the key.
    TableTransfer(const TransferLinks& links, const ServerFacts& facts, const QString& table,
                  const QString& key = QString());

    // The rows changed since mark, in change-number order: those of the transactions from
    // mark.openFrom on, or, before there is one, those whose change number is at least
    // mark.number (null counted as 0) and every row stamped with its transaction since.
    // Throws Failure when the server table has no change numbers.
    QString changedRowsStatement(const DownMark& mark) const;
    // How many rows changedRowsStatement sends.
    QString changedCountStatement(const DownMark& mark) const;
    QString allRowsStatement() const;
    // The deletions the server recorded since mark; empty when there is nothing to ask.
    QString deletionsStatement(const DownMark& mark) const;

    // Reads the rows of the COPY begun on stream: changed rows (replaceByKey) each replace the
    // local rows of their key and those holding a value of a unique index of the local table that
    // it brings (a card code reissued under a new card number); a row whose key is null names no
    // local row: it is left out and counted. Otherwise every row, inserted as it comes. total: the
    // rows expected, for the progress lines.
    TransferOutcome receive(ServerStream& stream, bool replaceByKey, qint64 total);
    // Applies the deletions of the COPY begun on stream (deletionsStatement): each removes the
    // local row of its key unless that row came with a later change (the key given out again).
    // Returns the highest change number among them, 0 when none came.
    qint64 removeDeleted(ServerStream& stream);

    const QStringList& columns() const { return localColumns; }

  private:
    QString rowsStatement(const QString& condition, const QString& order) const;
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
    QString snapshotXmin;              // of the transaction the rows are read in
    bool serverKeepsDeletions = false; // it records the keys of deleted rows
};
