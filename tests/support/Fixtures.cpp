/*
 * Gives tests their surroundings: a local terminal folder, PostgreSQL clusters with and without
 * TLS, and a print spooler. The external services are found through environment variables, which
 * the Available() functions test for presence without connecting. Account books get unique names,
 * so tests can share one cluster, and the connection details from Info() feed both the creation of
 * a book and the logins used to clean up.
 */
#include "Fixtures.h"

#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "terminal/Connections.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

// Throws instead of leaving a half-built fixture. With open false the database file is still
// created, but the context is not connected to it.
TerminalFixture::TerminalFixture(bool demo, bool open) {
    ctx->prompter = &prompter;
    if (InitLocal({dir.path(), demo, false, {}}) != 0)
        throw std::runtime_error("init-local failed");
    // The home is set before dbPath() is used, since that asks the context for the path. The
    // pooler setting is likewise in place before the database is opened.
    ctx->SetHome(dir.path());
    ctx->Settings.ServerPooled = PgCluster::Pooled();
    if (open && !OpenLocalDatabase(*ctx, dbPath()))
        throw std::runtime_error("cannot open the local database");
}

bool PgCluster::Available() {
    return qEnvironmentVariableIsSet(Pooled() ? "TAVIX_TEST_PGPOOL_PORT" : "TAVIX_TEST_PG_PORT");
}

bool PgCluster::Pooled() {
    // Only presence counts: TAVIX_TEST_THROUGH_POOLER=0 still selects the pooler, and with it the
    // port that Available() and Info() look at.
    return qEnvironmentVariableIsSet("TAVIX_TEST_THROUGH_POOLER");
}

ServerConnInfo PgCluster::Info() {
    ServerConnInfo info;
    info.host = qEnvironmentVariable("TAVIX_TEST_PG_HOST", QStringLiteral("127.0.0.1"));
    info.port = qEnvironmentVariableIntValue(Pooled() ? "TAVIX_TEST_PGPOOL_PORT" : "TAVIX_TEST_PG_PORT");
    info.user = qEnvironmentVariable("TAVIX_TEST_PG_USER", QStringLiteral("sa"));
    info.password = qEnvironmentVariable("TAVIX_TEST_PG_PASSWORD");
    return info;
}

QString PgCluster::ServerName() {
    return Info().serverName();
}

QString PgCluster::UniqueName(const QString& stem) {
    // The counter separates names within a process and the process id separates processes running
    // at once: stem "book" in process 4711 gives book_4711_0, then book_4711_1.
    static QAtomicInt counter;
    return QStringLiteral("%1_%2_%3")
        .arg(stem)
        .arg(QCoreApplication::applicationPid())
        .arg(counter.fetchAndAddRelaxed(1));
}

QString PgCluster::CreateBook(const QString& stem, bool pos, bool demo, const ServerConnInfo& on) {
    const QString name = UniqueName(stem);
    if (InitServer({on, name, pos, demo}) != 0)
        throw std::runtime_error("init-server failed");
    return name;
}

ServerLogin PgCluster::Login(const ServerConnInfo& on, const QString& database) {
    return ServerLogin{
        on.serverName(), on.user, on.password, database, 10, 0, ServerTls{on.sslmode, on.sslrootcert}};
}

void PgCluster::DropDatabase(const QString& name, const ServerConnInfo& on) {
    // PostgreSQL refuses to drop the database a session is connected to, so the login goes to
    // postgres instead.
    TemporaryServerConnection db(Login(on, QStringLiteral("postgres")));
    // FORCE ends other sessions still on the database, which would otherwise block the drop. When
    // the connection cannot be opened, nothing is dropped and no error is raised; a failing
    // statement is left to ExecOrThrow.
    if (db.open())
        ExecOrThrow(db.db(), QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
}

void PgCluster::ClearAccountInfo(const ServerConnInfo& on) {
    TemporaryServerConnection db(Login(on, QStringLiteral("msdb")));
    if (db.open())
        ExecOrThrow(db.db(), QStringLiteral("DELETE FROM AccountInfo"));
}

bool PgSslCluster::Available() {
    // All four variables must be present, the wrong CA included, so tests of a refused certificate
    // can rely on it.
    for (const char* name : {"TAVIX_TEST_PGSSL_PORT", "TAVIX_TEST_PGSSL_PASSWORD", "TAVIX_TEST_PGSSL_CA",
                             "TAVIX_TEST_PGSSL_WRONG_CA"})
        if (!qEnvironmentVariableIsSet(name))
            return false;
    return true;
}

ServerConnInfo PgSslCluster::Info(const QString& host) {
    ServerConnInfo info;
    info.host = host;
    info.port = qEnvironmentVariableIntValue("TAVIX_TEST_PGSSL_PORT");
    info.user = qEnvironmentVariable("TAVIX_TEST_PGSSL_USER", QStringLiteral("sa"));
    info.password = qEnvironmentVariable("TAVIX_TEST_PGSSL_PASSWORD");
    // verify-full checks the signing CA and also that the host matches the certificate, so a
    // caller passing a host other than localhost puts the name check to the test.
    info.sslmode = QStringLiteral("verify-full");
    info.sslrootcert = CaPath();
    return info;
}

QString PgSslCluster::CaPath() {
    return qEnvironmentVariable("TAVIX_TEST_PGSSL_CA");
}

QString PgSslCluster::WrongCaPath() {
    return qEnvironmentVariable("TAVIX_TEST_PGSSL_WRONG_CA");
}

bool CupsSpooler::Available() {
    return qEnvironmentVariableIsSet("CUPS_SERVER") && qEnvironmentVariableIsSet("TAVIX_TEST_CUPS_OUTPUT");
}

QString CupsSpooler::Queue() {
    return qEnvironmentVariable("TAVIX_TEST_CUPS_QUEUE", QStringLiteral("TavixRaw"));
}

QString CupsSpooler::RejectingQueue() {
    return qEnvironmentVariable("TAVIX_TEST_CUPS_REJECTING", QStringLiteral("TavixRejecting"));
}

QString CupsSpooler::OutputPath() {
    return qEnvironmentVariable("TAVIX_TEST_CUPS_OUTPUT");
}

// Call this before sending a job: WaitForJob() takes any existing output file as its result, so an
// older one would be returned at once.
void CupsSpooler::ClearOutput() {
    QFile::remove(OutputPath());
}

QByteArray CupsSpooler::WaitForJob(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QFile out(OutputPath());
    // Polls every 20 ms until the file exists or the time is up. A timeout of 0 skips the waiting
    // and reads whatever is there.
    while (!out.exists() && clock.elapsed() < timeoutMs)
        QThread::msleep(20);
    // After a timeout the open fails on the missing file and gives an empty array, so an empty job
    // and no job look the same to the caller.
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}
