#pragma once

#include <QSqlDatabase>
#include <QString>

// Creates the tables of a new database from the SQL scripts the program carries.
void CreateLocalSchema(QSqlDatabase db);     // a terminal's SQLite file
void UpgradeLocalSchema(QSqlDatabase db);    // applies the steps a file made by an earlier version lacks
void CreateServerSchema(QSqlDatabase db);    // an account book, with its goods-search function
void CreateMasterSchema(QSqlDatabase db);    // msdb: the list of account books
void CreateDirectorySchema(QSqlDatabase db); // a directory database

// Runs every statement of a script; throws Failure naming the statement that failed.
void RunSqlScript(QSqlDatabase db, const QString& script);
QString ReadSqlResource(const QString& name);

// The tables fetched by change number, in download order, with their keys.
struct DownloadedTable {
    const char* table;
    const char* key;
};
const QList<DownloadedTable>& IncrementalTables();
