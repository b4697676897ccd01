#pragma once

#include "AdminCommands.h"

#include <QDate>
#include <QString>

// What one month's move carried, from the book to its archive book or back.
struct MonthMoved {
    qint64 bills = 0, lines = 0, shifts = 0;
};

// The archive book of a book unless another is named: NAME_archive on the same server.
QString DefaultArchiveBook(const QString& book);

// Moves the bills, their lines and the shift records of every month before `before` (the first day
// of a month, no later than this month) from the book to its archive book (made with the book's
// schema when missing), a few thousand rows per short transaction: each batch is copied, its counts
// and sums checked in both books, and only then deleted from the book. Tills go on saving
// meanwhile. The book records each month as archived. A cut run leaves every row in one book or in
// both, and the next run finishes the month. Prints a line per month; 0 on success.
int ArchiveBills(const ServerConnInfo& server, const QString& book, const QDate& before,
                 const QString& archiveBook, int batch = 2000);
// Brings one archived month back from the archive book the book recorded for it, the same way.
int RestoreBills(const ServerConnInfo& server, const QString& book, const QDate& month, int batch = 2000);
