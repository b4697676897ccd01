#pragma once

#include "AdminCommands.h"
#include "ScriptedPrompter.h"
#include "data/ServerAddress.h"
#include "terminal/TerminalContext.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Texts in test failures as text, not as bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < texts.size(); ++i)
        *os << (i ? ", \"" : "\"") << texts[i].toStdString() << '"';
    *os << '}';
}

// A terminal folder in a temporary directory with a context pointed at it.
struct TerminalFixture {
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    std::unique_ptr<TerminalContext> ctx = std::make_unique<TerminalContext>();

    // Creates SysFile with a new local database (demonstration data when demo) and opens it.
    explicit TerminalFixture(bool demo = false, bool open = true);
    QString dbPath() const { return ctx->SysFilePath(QStringLiteral("Tavix.db")); }
};

// The throw-away PostgreSQL cluster of the test script; in the runs through its pooler
// (TAVIX_TEST_THROUGH_POOLER set) the pgbouncer in front of it, which terminal fixtures are told of.
struct PgCluster {
    static bool Available();
    static bool Pooled();
    static ServerConnInfo Info();
    static QString ServerName(); // host:port as ServerName holds it
    static QString UniqueName(const QString& stem);
    // Creates an account book with the server schema (and demonstration data when demo),
    // registered in msdb with PosFlag as given; on another cluster than this one when told.
    static QString CreateBook(const QString& stem, bool pos, bool demo = false,
                              const ServerConnInfo& on = Info());
    static void DropDatabase(const QString& name, const ServerConnInfo& on = Info());
    static void ClearAccountInfo(const ServerConnInfo& on = Info());
    static ServerLogin Login(const ServerConnInfo& on, const QString& database);
};

// The test script's second cluster, with ssl = on: its certificate is made for the host name
// localhost (only) and signed by the CA file CaPath(); WrongCaPath() is a CA that signed nothing of it.
struct PgSslCluster {
    static bool Available();
    static ServerConnInfo Info(const QString& host = QStringLiteral("localhost"));
    static QString CaPath();
    static QString WrongCaPath();
};

// Fails under CI and skips elsewhere when the cluster with TLS was not started.
#define REQUIRE_PGSSL()                                                                                      \
    do {                                                                                                     \
        if (!PgSslCluster::Available()) {                                                                    \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                FAIL() << "PostgreSQL test cluster with TLS not reachable (TAVIX_TEST_PGSSL_* not set)";     \
            GTEST_SKIP() << "no PostgreSQL test cluster with TLS";                                           \
        }                                                                                                    \
    } while (0)

// Fails under CI and skips elsewhere when no cluster was started.
#define REQUIRE_PG()                                                                                         \
    do {                                                                                                     \
        if (!PgCluster::Available()) {                                                                       \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                FAIL() << "PostgreSQL test cluster (or its pooler) not reachable (TAVIX_TEST_PG* not set)";  \
            GTEST_SKIP() << "no PostgreSQL test cluster";                                                    \
        }                                                                                                    \
    } while (0)

// The throw-away print spooler of the test script: the raw queue TavixRaw, whose backend writes
// each job into a file.
struct CupsSpooler {
    static bool Available();
    static QString Queue();
    static QString RejectingQueue(); // a printer that refuses every job
    static QString OutputPath();
    // Removes the output of earlier jobs.
    static void ClearOutput();
    // The bytes of the next job once it is done; empty when none came within the time.
    static QByteArray WaitForJob(int timeoutMs = 10000);
};

// Fails under CI and skips elsewhere when no print spooler was started.
#define REQUIRE_CUPS()                                                                                       \
    do {                                                                                                     \
        if (!CupsSpooler::Available()) {                                                                     \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                FAIL() << "Test print spooler not reachable (CUPS_SERVER not set)";                          \
            GTEST_SKIP() << "no test print spooler";                                                         \
        }                                                                                                    \
    } while (0)
