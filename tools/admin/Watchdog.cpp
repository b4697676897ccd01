/*
 * Ends, in one pass, the till sessions of an account book that have sat idle inside a transaction
 * for too long, and reports each. One query both picks the sessions and ends them, so by the time
 * its rows are read the work is done and the loop only reports and counts. It returns 0 when no
 * session was left standing, 1 when one could not be ended or a Failure stopped the run.
 */
#include "Watchdog.h"

#include "ServerSession.h"
#include "data/RecordSet.h"

#include <QTextStream>

int Watchdog(const ServerConnInfo& server, const QString& book, int idleSeconds) {
    QTextStream out(stdout), err(stderr);
    try {
        if (idleSeconds < 1)
            throw Failure(QStringLiteral("--idle must be one second or more"));
        ServerSession session(server, book);
        // to_regprocedure gives null for a function the book lacks; without this test
        // TillRoleName() in the next query would raise a bare SQL error instead of the advice
        // below.
        if (RecordSet::Open(session.db(), QStringLiteral("SELECT to_regprocedure('tillrolename()')"))
                .value(0, 0)
                .isNull())
            throw Failure(
                QStringLiteral("The account book %1 has no role for tills; bring it up to date with "
                               "upgrade-server first")
                    .arg(book));
        // A superuser passes pg_has_role for every role, so without NOT r.rolsuper head office's
        // superusers would count as tills.
        const RecordSet ended = RecordSet::Open(
            session.db(),
            QStringLiteral(
                "SELECT a.pid, a.usename::TEXT, floor(extract(epoch FROM now() - a.state_change))::BIGINT, "
                "pg_terminate_backend(a.pid) FROM pg_stat_activity a JOIN pg_roles r ON r.rolname = "
                "a.usename "
                "WHERE a.datname = current_database() AND a.pid <> pg_backend_pid() "
                "AND a.state IN ('idle in transaction', 'idle in transaction (aborted)') "
                "AND a.state_change < now() - make_interval(secs => ?) AND NOT r.rolsuper "
                "AND pg_has_role(r.oid, TillRoleName(), 'MEMBER') ORDER BY a.pid"),
            {idleSeconds});
        int refused = 0;
        for (int i = 0; i < ended.rowCount(); ++i) {
            const bool done = ended.value(i, 3).toBool();
            refused += done ? 0 : 1;
            (done ? out : err) << (done ? "Ended" : "Could not end") << " the session "
                               << ended.value(i, 0).toInt() << " of the till login "
                               << ended.value(i, 1).toString() << ", idle in a transaction for "
                               << ended.value(i, 2).toLongLong() << " s\n";
        }
        if (refused > 0)
            throw Failure(
                QStringLiteral("%1 session(s) could not be ended: run the watchdog as a superuser or a "
                               "login granted pg_signal_backend")
                    .arg(refused));
        return 0;
    } catch (const Failure& e) {
        err << "watchdog failed: " << e.message() << "\n";
        return 1;
    }
}
