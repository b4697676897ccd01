/*
 * Runs the shell script that starts, crashes, promotes and stops PostgreSQL failover pairs, and
 * hands tests the addresses of the servers. A shared pair is described by environment variables
 * alone, while an owned pair or an extra standby is started in a fresh folder and read back from
 * the env file the script leaves there. The own flag decides who may change a pair: only an owned
 * one can be crashed or promoted, and only an owned one is stopped by its destructor.
 */
#include "FailoverPair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

const QString script = QStringLiteral(TAVIX_SOURCE_DIR "/scripts/pg-throwaway.sh");

// The values of a pair's env file ("export NAME=VALUE" lines).
QString envValue(const QString& text, const QString& name) {
    // MultilineOption lets ^ and $ match at each line, so "export NAME=5433" among other lines
    // yields "5433". A name that is not found yields an empty string, which the callers' toInt()
    // turns into 0.
    const QRegularExpression line(QStringLiteral("^export %1=(.*)$").arg(name),
                                  QRegularExpression::MultilineOption);
    return line.match(text).captured(1).trimmed();
}

// A folder of a test's own in the script pair's, whose stop stops what a test cut short left
// running; the clusters' server user must reach it.
QString ownFolder(const QString& stem) {
    // The path is built on TAVIX_TEST_FAILOVER_DIR, so Available() must hold before a pair or
    // standby is started.
    const QString own = qEnvironmentVariable("TAVIX_TEST_FAILOVER_DIR") + QStringLiteral("/own");
    QDir().mkpath(own);
    QTemporaryDir parent(own + QLatin1Char('/') + stem + QStringLiteral(".XXXXXX"));
    // The QTemporaryDir object ends with this function; with auto-removal on, the folder would
    // vanish before the script could use it.
    parent.setAutoRemove(false);
    // QTemporaryDir creates its folder for the owner alone. Another user needs the execute right
    // on each folder along the path, so both levels are opened.
    for (const QString& folder : {own, parent.path()})
        QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ReadGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::ExeOther);
    // The result is a name inside the unique parent, such as own/pair.Ab12Cd/pair, and is not
    // created here.
    return parent.path() + QLatin1Char('/') + stem;
}

QString readEnv(const QString& dir) {
    QFile env(dir + QStringLiteral("/env"));
    if (!env.open(QIODevice::ReadOnly))
        throw std::runtime_error("the script wrote no env file in " + dir.toStdString());
    return QString::fromUtf8(env.readAll());
}

// Stops what the script started in dir and removes it with its parent.
void stopOwn(const QString& dir) {
    QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("stop"), dir});
    // rmdir removes only an empty folder, so the parent stays if the stop left anything in it.
    QDir().rmdir(QFileInfo(dir).path());
}

} // namespace

bool FailoverPair::Available() {
    return qEnvironmentVariableIsSet("TAVIX_TEST_FAILOVER_DIR");
}

// Returned as a temporary built in place, which is why the deleted copy constructor does not stand
// in the way. The last argument, false, leaves the shared pair running when this object ends.
FailoverPair FailoverPair::Script() {
    return FailoverPair(qEnvironmentVariable("TAVIX_TEST_FAILOVER_DIR"),
                        qEnvironmentVariableIntValue("TAVIX_TEST_FAILOVER_PRIMARY_PORT"),
                        qEnvironmentVariableIntValue("TAVIX_TEST_FAILOVER_STANDBY_PORT"),
                        qEnvironmentVariable("TAVIX_TEST_FAILOVER_PASSWORD"), false);
}

std::unique_ptr<FailoverPair> FailoverPair::StartOwn() {
    const QString dir = ownFolder(QStringLiteral("pair"));
    if (QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("start-failover-pair"), dir}) != 0)
        throw std::runtime_error("pg-throwaway.sh start-failover-pair failed");
    const QString text = readEnv(dir);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<FailoverPair>(
        new FailoverPair(dir, envValue(text, QStringLiteral("TAVIX_TEST_FAILOVER_PRIMARY_PORT")).toInt(),
                         envValue(text, QStringLiteral("TAVIX_TEST_FAILOVER_STANDBY_PORT")).toInt(),
                         envValue(text, QStringLiteral("TAVIX_TEST_FAILOVER_PASSWORD")), true));
}

FailoverPair::FailoverPair(QString dir, int primaryPort, int standbyPort, QString password, bool own)
    : dir(std::move(dir)), primaryPort(primaryPort), standbyPort(standbyPort), password(std::move(password)),
      own(own) {}

FailoverPair::~FailoverPair() {
    if (own)
        stopOwn(dir);
}

ServerConnInfo FailoverPair::Primary() const {
    ServerConnInfo info;
    info.host = QStringLiteral("127.0.0.1");
    info.port = primaryPort;
    info.user = QStringLiteral("sa");
    info.password = password;
    return info;
}

QString FailoverPair::StandbyName() const {
    return QStringLiteral("127.0.0.1:%1").arg(standbyPort);
}

void FailoverPair::CrashPrimary() const {
    run("crash", QStringLiteral("primary"));
}

void FailoverPair::PromoteStandby() const {
    run("promote", QStringLiteral("standby"));
}

// The folder is the server's subfolder in the pair's dir, so CrashPrimary() passes dir/primary to
// the script. The ownership check comes first, so a shared pair is never touched.
void FailoverPair::run(const char* action, const QString& folder) const {
    if (!own)
        throw std::logic_error(
            "the test script's pair is shared: a test that ends or promotes starts its own");
    if (QProcess::execute(QStringLiteral("bash"),
                          {script, QLatin1String(action), dir + QLatin1Char('/') + folder}) != 0)
        throw std::runtime_error(std::string("pg-throwaway.sh ") + action + " failed");
}

OwnStandby::OwnStandby(const FailoverPair& of) : dir(ownFolder(QStringLiteral("standby"))) {
    // Reads the pair's private dir as a friend to tell the script which primary to follow.
    // Ownership is not checked, so a shared pair serves too. If this throws, the destructor does
    // not run.
    if (QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("start-standby"), dir,
                                                   of.dir + QStringLiteral("/primary")}) != 0)
        throw std::runtime_error("pg-throwaway.sh start-standby failed");
    port = envValue(readEnv(dir), QStringLiteral("TAVIX_TEST_PGSTANDBY_PORT")).toInt();
}

OwnStandby::~OwnStandby() {
    stopOwn(dir);
}

QString OwnStandby::Name() const {
    return QStringLiteral("127.0.0.1:%1").arg(port);
}
