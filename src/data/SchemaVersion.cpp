#include "SchemaVersion.h"

#include "EngineRead.h"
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
    // The version and the newest step a till must follow, in one round trip.
    const QString sql =
        QStringLiteral("SELECT (SELECT COALESCE(MAX(StepNo), 0) FROM SchemaStep), n.StepNo, n.IntroducedIn "
                       "FROM (SELECT 1) AS one LEFT JOIN (SELECT StepNo, IntroducedIn FROM SchemaStep "
                       "WHERE TillCompatible = 0 ORDER BY StepNo DESC LIMIT 1) AS n ON 1 = 1");
    std::optional<RecordSet> read = ReadThroughEngine(db, sql, {});
    const RecordSet row = read ? *read : RecordSet::Open(db, sql);
    state.version = row.value(0, 0).toInt();
    if (!row.value(0, 1).isNull()) {
        state.tillNeedsStep = row.value(0, 1).toInt();
        state.tillNeeds = row.value(0, 2).toString();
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

namespace {

// Held by the upgrade for as long as a step outside a transaction runs: a second upgrade waits for
// it, as it waits for the step table's lock, and then finds the step applied.
class UpgradeLock {
  public:
    explicit UpgradeLock(QSqlDatabase db) : db(std::move(db)) {
        ExecOrThrow(this->db, QStringLiteral("SELECT pg_advisory_lock(hashtext('SchemaStep'))"));
    }
    ~UpgradeLock() {
        QSqlQuery unlock(db);
        unlock.exec(QStringLiteral("SELECT pg_advisory_unlock(hashtext('SchemaStep'))"));
    }
    UpgradeLock(const UpgradeLock&) = delete;
    UpgradeLock& operator=(const UpgradeLock&) = delete;

  private:
    QSqlDatabase db;
};

void checkOrder(const QSqlDatabase& db, const SchemaStep& step) {
    if (appliedVersion(db) != step.number - 1)
        throw Failure(QStringLiteral("The schema steps before %1 are missing").arg(step.number));
}

void refuseRewrite(const QSqlDatabase& db, const SchemaStep& step, bool maintenance) {
    if (!maintenance && step.rewrites && step.rewrites(db))
        throw Failure(QStringLiteral("This step rewrites tables that the tills write, holding them against "
                                     "every till while it runs. Stop the tills and run upgrade-server again "
                                     "with --maintenance"));
}

// The step and its record in one transaction. True when this run applied it.
bool applyInTransaction(QSqlDatabase db, const SchemaStep& step, const UpgradeObserver& observer,
                        bool maintenance) {
    bool done = false;
    InWriteTransaction(db, [&] {
        // A second upgrade waits here and then finds the step applied; tills reading the
        // version are not held up.
        if (onServer(db)) {
            ExecOrThrow(db, QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('SchemaStep'))"));
            ExecOrThrow(db, QStringLiteral("LOCK TABLE SchemaStep IN EXCLUSIVE MODE"));
            // What a step finds already there is expected, not news.
            ExecOrThrow(db, QStringLiteral("SET LOCAL client_min_messages = warning"));
            // A step waits for the tills' transactions on its tables this long, not for ever
            // with every till queued behind it.
            ExecOrThrow(db, QStringLiteral("SET LOCAL lock_timeout = '10s'"));
        }
        if (appliedVersion(db) >= step.number)
            return;
        checkOrder(db, step);
        refuseRewrite(db, step, maintenance);
        step.apply(db);
        recordStep(db, step);
        if (observer.beforeCommit)
            observer.beforeCommit(step);
        done = true;
    });
    return done;
}

// The step on its own, then its record. True when this run applied it.
bool applyOutsideTransaction(QSqlDatabase db, const SchemaStep& step, const UpgradeObserver& observer,
                             bool maintenance) {
    UpgradeLock lock(db);
    if (appliedVersion(db) >= step.number)
        return false;
    checkOrder(db, step);
    refuseRewrite(db, step, maintenance);
    // What a step finds already there is expected, not news.
    ExecOrThrow(db, QStringLiteral("SET client_min_messages = warning"));
    const auto reset = [&db] { QSqlQuery(db).exec(QStringLiteral("RESET client_min_messages")); };
    try {
        step.apply(db);
    } catch (...) {
        reset();
        throw;
    }
    reset();
    InWriteTransaction(db, [&] {
        recordStep(db, step);
        if (observer.beforeCommit)
            observer.beforeCommit(step);
    });
    return true;
}

} // namespace

int UpgradeSchema(QSqlDatabase db, const QList<SchemaStep>& steps, const UpgradeObserver& observer,
                  bool maintenance) {
    ensureStepTable(db);
    int applied = 0;
    for (const SchemaStep& step : steps) {
        bool done = false;
        try {
            if (onServer(db) && step.kind == StepKind::Concurrent)
                done = applyOutsideTransaction(db, step, observer, maintenance);
            else
                done = applyInTransaction(db, step, observer, maintenance);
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
