#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One record of a CSV file and the line of the file it begins on (a quoted field may hold line
// breaks, so a record can span several lines).
struct CsvRecord {
    int line = 0;
    QStringList fields;
};

struct CsvContent {
    QList<CsvRecord> records; // the header first
    QString error;            // empty when the whole file was read
    int errorLine = 0;
};

// Reads UTF-8 CSV as RFC 4180 has it: fields separated by commas, a field in double quotes may
// hold commas, line breaks and quotes written twice; lines end in LF or CR LF; a leading byte
// order mark is skipped. Bytes that are no UTF-8, a quote inside an unquoted field and a quote
// left open are errors; empty lines are skipped.
CsvContent ReadCsv(const QByteArray& bytes);
