#pragma once

#include <QList>
#include <QSqlDatabase>

// How a step runs against an account book that tills keep writing.
enum class StepKind {
    // The change and its record in one transaction: only for changes that hold a bill or card
    // table for no longer than a catalogue update.
    InTransaction,
    // Outside a transaction, so that its indexes are built concurrently while tills save; its other
    // changes run in short transactions of their own. A cut run leaves the step unrecorded and the
    // next run carries on from what it finds (an index left invalid is built again). Recorded when
    // done. A local file runs it in one transaction like any other.
    Concurrent,
};

// One change of a database's schema after its first release. Steps are numbered from 1 and applied
// in order; the highest applied number is the schema version. A step written for a book or file
// made before versions were recorded finds part of its change already there, so every step
// tolerates what it adds existing already.
struct SchemaStep {
    int number;
    const char* description;
    // Tills that know only the steps before this one still work on a database that has it (a new
    // table, a column with a default, an index). A step that is not raises the lowest program
    // version a till needs.
    bool tillCompatible;
    const char* introducedIn; // the program version that brought the step
    void (*apply)(QSqlDatabase db);
    StepKind kind = StepKind::InTransaction;
    // Whether the step would rewrite a table of db, holding it against every till while it does:
    // such a step runs only in a maintenance window. Null for a step that never rewrites.
    bool (*rewrites)(const QSqlDatabase& db) = nullptr;
};

const QList<SchemaStep>& ServerSchemaSteps(); // an account book
const QList<SchemaStep>& LocalSchemaSteps();  // a terminal's SQLite file

// Gives a new local file the identity of its terminal, once.
void EnsureTerminalIdentity(QSqlDatabase db);
