#pragma once

#include "TableTransfer.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

struct TerminalContext;

enum class DownloadKind { Incremental, Entire };

// One table of the download, in order; groupText is shown before it when set.
struct DownloadStep {
    const char* groupText; // null: the group of the table before
    const char* table;
    const char* key; // null: the table is replaced whole
};
const QList<DownloadStep>& DownloadSteps();
extern const char* const DownloadStartText;

// The highest change number taken at the last download of a table; 0 without a DownLog row.
DownMark ReadDownMarks(const QSqlDatabase& local, const QString& table);
qint64 ReadDownMark(const QSqlDatabase& local, const QString& table); // the change number alone
void WriteDownMark(const QSqlDatabase& local, const QString& table, const DownMark& mark);

// One table fetched by change number: incrementally the rows changed since the mark replace their
// local rows (rows without a key are left out and counted), entirely the table is replaced. Rows
// and mark are written in one local transaction: on a Failure the local table and its mark are as
// they were.
TransferOutcome DownloadTable(const TransferLinks& links, const QString& table, const QString& key,
                              DownloadKind kind);
// One table replaced whole in one local transaction, its indexes and search index rebuilt once.
void ReplaceTable(const TransferLinks& links, const QString& table);

// Runs every step on links; a failing table is reported through report with the message to show
// and the next one tried, as are rows left out for want of a key. showGroup gets each group's text. Returns
// the tables that failed.
QStringList DownloadTables(const TransferLinks& links, DownloadKind kind,
                           const std::function<void(const QString&)>& showGroup,
                           const std::function<void(const QString&)>& report);

// The download of the terminal: behind the please-wait box with the group texts and a progress
// line, on a thread of its own with its own connections while the screen keeps painting; failures
// shown in error boxes. Linked-net only. Returns the tables that failed.
//
// bookWritten: where the account book's server had written to (pg_current_wal_lsn) as the download
// began, read by the caller; empty: read here. The book is read through screenBook when it is
// open (the screen's connection, which its thread leaves alone meanwhile; only its libpq handle
// is used), else through ctx's connection, opened here if it is closed and the standby cannot
// serve the download.
QStringList DownloadMasterData(TerminalContext& ctx, DownloadKind kind, const QString& bookWritten = {},
                               const QSqlDatabase& screenBook = {});

// The same on a worker terminal beside the screen (RunOnWorkerTerminal); a connection that cannot
// be opened for it is shown in an error box. The worker opens no connection of its own to the
// book's server while the screen's is open: it reads the book through the screen's, and when a
// standby serves the download, where the book's server had written to is read on the screen's
// connection first.
void DownloadBesideScreen(TerminalContext& ctx, DownloadKind kind);
