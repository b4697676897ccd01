#include "SchemaVersion.h"

#include "RecordSet.h"
#include "Sql.h"
#include "config/Failure.h"

#include <QDateTime>
#include <QSqlQuery>

namespace {

bool onServer(const QSqlDatabase& db) {
    return db.driverName() == QLatin1String("QPSQL");
}

// Asked of the catalogue: a failed probe of the table would spoil an open server transaction.
bool hasStepTable(const QSqlDatabase& db) {
    const QString sql = onServer(db) ? QStringLiteral("SELECT 1 WHERE to_regclass('schemastep') IS NOT NULL")
                                     : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                                      "AND name = 'SchemaStep' COLLATE NOCASE");
    return !RecordSet::Open(db, sql).isEmpty();
}

void createStepTable(QSqlDatabase db);

// Two first upgrades at once make the table once.
void ensureStepTable(QSqlDatabase db) {
    if (hasStepTable(db))
        return;
    InWriteTransaction(db, [&] {
        if (onServer(db))
            ExecOrThrow(db, QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('SchemaStep'))"));
        createStepTable(db);
    });
}

void createStepTable(QSqlDatabase db) {
    ExecOrThrow(db, QStringLiteral("CREATE TABLE IF NOT EXISTS SchemaStep (StepNo INTEGER PRIMARY KEY, "
                                   "Description TEXT NOT NULL, TillCompatible INTEGER NOT NULL, "
                                   "IntroducedIn TEXT NOT NULL, AppliedAt TIMESTAMP NOT NULL, "
                                   "AppliedBy TEXT NOT NULL)"));
}

int appliedVersion(const QSqlDatabase& db) {
    return RecordSet::Open(db, QStringLiteral("SELECT COALESCE(MAX(StepNo), 0) FROM SchemaStep"))
        .value(0, 0)
        .toInt();
}

void recordStep(const QSqlDatabase& db, const SchemaStep& step) {
    ExecOrThrow(db,
                QStringLiteral("INSERT INTO SchemaStep(StepNo, Description, TillCompatible, IntroducedIn, "
                               "AppliedAt, AppliedBy) VALUES(?, ?, ?, ?, ?, ?)"),
                {step.number, QString::fromUtf8(step.description), step.tillCompatible ? 1 : 0,
                 QLatin1String(step.introducedIn), QDateTime::currentDateTime(), ProgramVersion()});
}

} // namespace

QString ProgramVersion() {
    return QStringLiteral(TAVIX_VERSION);
}

SchemaState ReadSchemaState(const QSqlDatabase& db) {
    SchemaState state;
    state.versioned = hasStepTable(db);
    if (!state.versioned)
        return state;
    state.version = appliedVersion(db);
    const RecordSet newest = RecordSet::Open(
        db, QStringLiteral("SELECT StepNo, IntroducedIn FROM SchemaStep WHERE TillCompatible = 0 "
                           "ORDER BY StepNo DESC LIMIT 1"));
    if (!newest.isEmpty()) {
        state.tillNeedsStep = newest.value(0, 0).toInt();
        state.tillNeeds = newest.value(0, 1).toString();
    }
    return state;
}

QString SchemaRefusal(const QSqlDatabase& db, const QList<SchemaStep>& steps, const QString& what,
                      const QString& upgradeCommand) {
    const SchemaState state = ReadSchemaState(db);
    const int known = steps.isEmpty() ? 0 : steps.last().number;
    if (state.version < known)
        return QStringLiteral("%1 is at schema version %2 and this program (version %3) needs version %4.%5")
            .arg(what)
            .arg(state.version)
            .arg(ProgramVersion())
            .arg(known)
            .arg(upgradeCommand.isEmpty() ? QString()
                                          : QStringLiteral(" Bring it up to date first: ") + upgradeCommand);
    if (state.tillNeedsStep > known)
        return QStringLiteral("%1 is at schema version %2, which needs version %3 or later of this program "
                              "(this one is version %4). Install the newer version first.")
            .arg(what)
            .arg(state.version)
            .arg(state.tillNeeds, ProgramVersion());
    return {};
}

int UpgradeSchema(QSqlDatabase db, const QList<SchemaStep>& steps, const UpgradeObserver& observer) {
    ensureStepTable(db);
    int applied = 0;
    for (const SchemaStep& step : steps) {
        bool done = false;
        try {
            InWriteTransaction(db, [&] {
                // A second upgrade waits here and then finds the step applied; tills reading the
                // version are not held up.
                if (onServer(db)) {
                    ExecOrThrow(db, QStringLiteral("LOCK TABLE SchemaStep IN EXCLUSIVE MODE"));
                    // What a step finds already there is expected, not news.
                    ExecOrThrow(db, QStringLiteral("SET LOCAL client_min_messages = warning"));
                    // A step waits for the tills' transactions on its tables this long, not for ever
                    // with every till queued behind it.
                    ExecOrThrow(db, QStringLiteral("SET LOCAL lock_timeout = '10s'"));
                }
                if (appliedVersion(db) >= step.number)
                    return;
                if (appliedVersion(db) != step.number - 1)
                    throw Failure(QStringLiteral("The schema steps before %1 are missing").arg(step.number));
                step.apply(db);
                recordStep(db, step);
                if (observer.beforeCommit)
                    observer.beforeCommit(step);
                done = true;
            });
        } catch (const Failure& e) {
            throw Failure(QStringLiteral("Step %1 (%2) was not applied; the database stays at version %3 and "
                                         "the next upgrade applies it. Reason: %4")
                              .arg(step.number)
                              .arg(QString::fromUtf8(step.description))
                              .arg(step.number - 1)
                              .arg(e.message()));
        }
        if (done) {
            ++applied;
            if (observer.applied)
                observer.applied(step);
        }
    }
    return applied;
}

void MarkSchemaCurrent(QSqlDatabase db, const QList<SchemaStep>& steps) {
    createStepTable(db); // inside the caller's transaction
    for (const SchemaStep& step : steps)
        recordStep(db, step);
}
