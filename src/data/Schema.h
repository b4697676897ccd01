#pragma once

#include "config/Failure.h"

#include <QSqlDatabase>
#include <QString>

// A database this program cannot work on, or cannot bring up to date; the message says why.
class SchemaRefused : public Failure {
  public:
    using Failure::Failure;
};

// Creates the tables of a new database from the SQL scripts the program carries.
void CreateLocalSchema(QSqlDatabase db); // a terminal's SQLite file
// Applies the steps a file made by an earlier version lacks; throws SchemaRefused when this
// program cannot work on the file, Failure when a step fails.
void UpgradeLocalSchema(QSqlDatabase db);
void CreateServerSchema(QSqlDatabase db);    // an account book, with its goods-search function
void CreateMasterSchema(QSqlDatabase db);    // msdb: the list of account books
void CreateDirectorySchema(QSqlDatabase db); // a directory database

// Runs every statement of a script; throws Failure naming the statement that failed.
void RunSqlScript(QSqlDatabase db, const QString& script);
// Runs a script of an upgrade step outside a transaction, each statement on its own, while tills
// write: "CREATE [UNIQUE] INDEX IF NOT EXISTS name ON …" and "DROP INDEX IF EXISTS name" run
// concurrently, an index that a cut build left invalid is dropped and built again; every other
// statement commits by itself. A new book runs the same script with RunSqlScript. Throws Failure.
void RunSqlScriptConcurrently(QSqlDatabase db, const QString& script);
// The book's functions through which tills write, their checks, and the till role's rights.
void RunTillWriteScripts(QSqlDatabase db);
QString ReadSqlResource(const QString& name);

// The tables fetched by change number, in download order, with their keys (several columns
// separated by commas).
struct DownloadedTable {
    const char* table;
    const char* key;
};
// Those that had change numbers from the first release on; the upgrade steps of that time work on
// these alone.
const QList<DownloadedTable>& IncrementalTables();
// Every table fetched by change number: those and the ones that were replaced whole before.
const QList<DownloadedTable>& TablesByChangeNumber();
// The columns of a server table a till never copies (lower case): the card holder's identity
// papers and postal code, which no till shows.
QStringList ColumnsNotKept(const QString& table);
// The columns of a card a till reads and keeps, in the local table's spelling (the book grants
// these and its change transaction, TillCardColumns).
const QStringList& KeptCardColumns();
