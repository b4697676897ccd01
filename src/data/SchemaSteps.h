#pragma once

#include <QList>
#include <QSqlDatabase>

// One change of a database's schema after its first release. Steps are numbered from 1 and applied
// in order, each in a transaction of its own; the highest applied number is the schema version.
// A step written for a book or file made before versions were recorded finds part of its change
// already there, so every step tolerates what it adds existing already.
struct SchemaStep {
    int number;
    const char* description;
    // Tills that know only the steps before this one still work on a database that has it (a new
    // table, a column with a default, an index). A step that is not raises the lowest program
    // version a till needs.
    bool tillCompatible;
    const char* introducedIn; // the program version that brought the step
    void (*apply)(QSqlDatabase db);
};

const QList<SchemaStep>& ServerSchemaSteps(); // an account book
const QList<SchemaStep>& LocalSchemaSteps();  // a terminal's SQLite file

// Gives a new local file the identity of its terminal, once.
void EnsureTerminalIdentity(QSqlDatabase db);
