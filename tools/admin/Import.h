#pragma once

#include "AdminCommands.h"

// Brings a CSV file of the chain's master data into one table of the account book, all of it in one
// transaction or nothing: every row that does not fit is reported as FILE:LINE: COLUMN: why, and then
// nothing is stored. Rows are matched by the table's key, so the same file imported again changes
// nothing. Says what it did; non-zero on failure.
int ImportCsv(const ServerConnInfo& server, const QString& book, const QString& table, const QString& path);
