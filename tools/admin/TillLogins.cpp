#include "TillLogins.h"

#include "ServerSession.h"
#include "config/Failure.h"
#include "config/ProgramSettings.h"
#include "data/Dialect.h"
#include "data/EngineHandles.h"
#include "data/RecordSet.h"
#include "data/Sql.h"

#include <QTextStream>
#include <libpq-fe.h>

namespace {

// The verifier libpq makes for the login, as psql's \password sends it.
QString scramVerifier(const QSqlDatabase& db, const QString& login, const QString& password) {
    pg_conn* conn = PostgresHandle(db);
    char* made = conn ? PQencryptPasswordConn(conn, password.toUtf8().constData(), login.toUtf8().constData(),
                                              "scram-sha-256")
                      : nullptr;
    if (!made)
        throw Failure(QStringLiteral("The password cannot be prepared: %1")
                          .arg(QString::fromUtf8(conn ? PQerrorMessage(conn) : "no connection")));
    const QString verifier = QString::fromUtf8(made);
    PQfreemem(made);
    return verifier;
}

QString literal(const QString& text) {
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

} // namespace

int AddTillLogin(const ServerConnInfo& server, const QString& book, const QString& login,
                 const QString& password) {
    QTextStream out(stdout), err(stderr);
    try {
        if (login.isEmpty() || password.isEmpty())
            throw Failure(QStringLiteral("A till login needs a name and a password"));
        const Dialect& sql = Dialect::Server();
        ServerSession session(server, book);
        const QSqlDatabase db = session.db();
        const bool hasRoleName =
            !RecordSet::Open(db, QStringLiteral("SELECT 1 FROM pg_proc WHERE proname = 'tillrolename'"))
                 .isEmpty();
        const RecordSet roles =
            hasRoleName ? RecordSet::Open(db, QStringLiteral("SELECT TillRoleName() FROM pg_roles "
                                                             "WHERE rolname = TillRoleName()"))
                        : RecordSet();
        const QString role = roles.isEmpty() ? QString() : roles.value(0, 0).toString();
        if (role.isEmpty())
            throw Failure(
                QStringLiteral("The account book %1 has no role for tills; bring it up to date with "
                               "upgrade-server first")
                    .arg(book));
        const RecordSet existing = RecordSet::Open(
            db,
            QStringLiteral(
                "SELECT rolsuper, pg_has_role(rolname, ?, 'MEMBER') FROM pg_roles WHERE rolname = ?"),
            {role, login});
        const QString verifier = scramVerifier(db, login, password);
        if (existing.isEmpty()) {
            ExecOrThrow(db,
                        QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2 IN ROLE %3")
                            .arg(sql.quoteIdentifier(login), literal(verifier), sql.quoteIdentifier(role)));
            out << "Created the till login " << login << " of the account book " << book << "\n";
        } else if (!existing.value(0, 0).toBool() && existing.value(0, 1).toBool()) {
            ExecOrThrow(db, QStringLiteral("ALTER ROLE %1 PASSWORD %2")
                                .arg(sql.quoteIdentifier(login), literal(verifier)));
            out << "Set a new password for the till login " << login << "\n";
        } else {
            throw Failure(
                QStringLiteral("The login %1 exists already and is no till login of %2; choose another name")
                    .arg(login, book));
        }
        // The till's command time-out as the login's own setting: a till behind a transaction pooler
        // cannot ask for it as it connects, and one connecting directly asks for its own.
        ExecOrThrow(db, QStringLiteral("ALTER ROLE %1 SET statement_timeout = '%2s'")
                            .arg(sql.quoteIdentifier(login))
                            .arg(ProgramSettings().ServerCommandTimeout));
        // The tills find their book in the list of account books.
        ServerSession msdb(server, QStringLiteral("msdb"));
        ExecOrThrow(msdb.db(),
                    QStringLiteral("GRANT SELECT (AccountNo, DBName, PosFlag) ON AccountInfo TO %1")
                        .arg(sql.quoteIdentifier(role)));
        return 0;
    } catch (const Failure& e) {
        err << "add-till-login failed: " << e.message() << "\n";
        return 1;
    }
}
