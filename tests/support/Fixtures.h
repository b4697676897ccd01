#pragma once

#include "AdminCommands.h"
#include "ScriptedPrompter.h"
#include "terminal/TerminalContext.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A terminal folder in a temporary directory with a context pointed at it.
struct TerminalFixture {
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    std::unique_ptr<TerminalContext> ctx = std::make_unique<TerminalContext>();

    // Creates SysFile with a new local database (demonstration data when demo) and opens it.
    explicit TerminalFixture(bool demo = false, bool open = true);
    QString dbPath() const { return ctx->SysFilePath(QStringLiteral("Tavix.db")); }
};

// The throw-away PostgreSQL cluster of the test script.
struct PgCluster {
    static bool Available();
    static ServerConnInfo Info();
    static QString ServerName(); // host:port as ServerName holds it
    static QString UniqueName(const QString& stem);
    // Creates an account book with the server schema (and demonstration data when demo),
    // registered in msdb with PosFlag as given.
    static QString CreateBook(const QString& stem, bool pos, bool demo = false);
    static void DropDatabase(const QString& name);
    static void ClearAccountInfo();
};

// Fails under CI and skips elsewhere when no cluster was started.
#define REQUIRE_PG()                                                                                         \
    do {                                                                                                     \
        if (!PgCluster::Available()) {                                                                       \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                FAIL() << "PostgreSQL test cluster not reachable (TAVIX_TEST_PG_* not set)";                 \
            GTEST_SKIP() << "no PostgreSQL test cluster";                                                    \
        }                                                                                                    \
    } while (0)
