#pragma once

#include "SchemaSteps.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>

// The version of this program, as the step table records it.
QString ProgramVersion();

// What a database's step table says about it.
struct SchemaState {
    bool versioned = false; // it has a step table
    int version = 0;        // the highest step applied; 0 for a database made before versions
    // The program version a till needs: that of the newest applied step older tills cannot work
    // with; empty when there is none.
    QString tillNeeds;
    int tillNeedsStep = 0;
};
SchemaState ReadSchemaState(const QSqlDatabase& db);

// Why a program that knows `steps` cannot work on db, or empty when it can: the database (`what`
// names it) lacks a step (upgradeCommand says how to add it, if anything does), or has a newer one
// that older tills cannot work with.
QString SchemaRefusal(const QSqlDatabase& db, const QList<SchemaStep>& steps, const QString& what,
                      const QString& upgradeCommand);

struct UpgradeObserver {
    std::function<void(const SchemaStep&)> applied;
    // Called after a step's change, inside the transaction that records it, before the commit (a
    // test seam).
    std::function<void(const SchemaStep&)> beforeCommit;
};

// Applies every step db lacks, in order (see StepKind); a step that fails leaves db at the step
// before. Two upgrades at once apply each step once. A step that would rewrite a table stops the
// upgrade unless maintenance says the tills are stopped. Returns how many steps were applied.
// Throws Failure.
int UpgradeSchema(QSqlDatabase db, const QList<SchemaStep>& steps, const UpgradeObserver& observer = {},
                  bool maintenance = false);

// Records every step as applied, for a database just made by the newest schema.
void MarkSchemaCurrent(QSqlDatabase db, const QList<SchemaStep>& steps);
