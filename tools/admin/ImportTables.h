#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// The tables and columns the import takes: the program's own fixed list. Names from a file are only
// looked up here (without regard to letter case); the statements are made from these words alone.

enum class ImportKind {
    Text,     // at most `width` characters
    Integer,  // whole number between `least` and `most`
    Decimal,  // any finite number written with a point
    Money,    // a figure in whole cents
    Date,     // yyyy-MM-dd, optionally with hh:mm or hh:mm:ss
    Password, // taken as typed, stored as its Argon2id hash
};

struct ImportColumn {
    const char* name;
    ImportKind kind;
    int width = 0; // of a text
    bool requiredForNew = false;
    // The book's row it names (table and key column), which must exist.
    const char* refTable = nullptr;
    const char* refColumn = nullptr;
    qint64 least = 0, most = 0; // of an integer
    QStringList choices{};      // a text that must be one of these
    bool openingOnly = false;   // set on a new row only: a running figure the tills change
};

struct ImportTableInfo {
    const char* name;
    QList<const char*> key;        // the columns a row is matched by (the table's unique index)
    QList<const char*> uniqueWith; // another set of columns no two rows share
    QList<ImportColumn> columns;
    const ImportColumn* column(const QString& name) const;
    bool isKey(const char* column) const;
};

const QList<ImportTableInfo>& ImportTables();
const ImportTableInfo* FindImportTable(const QString& name);

// The value a field of the column stands for, or why it stands for none. An empty field is an empty
// text, or NULL for the other kinds.
QString ReadImportField(const ImportColumn& column, const QString& field, QVariant& value);
