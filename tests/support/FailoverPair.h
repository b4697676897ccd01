#pragma once

#include "AdminCommands.h"

#include <QString>
#include <memory>

// A primary with a synchronous streaming standby (scripts/pg-throwaway.sh start-failover-pair).
// The test script starts one, which its tests only read and write; a test that ends a primary
// starts a pair of its own, stopped and removed when it is destroyed.
class FailoverPair {
  public:
    static bool Available(); // the test script's pair runs (and so pairs can be made)
    static FailoverPair Script();
    static std::unique_ptr<FailoverPair> StartOwn();
    ~FailoverPair();
    FailoverPair(const FailoverPair&) = delete;
    FailoverPair& operator=(const FailoverPair&) = delete;

    ServerConnInfo Primary() const;
    QString PrimaryName() const { return Primary().serverName(); }
    QString StandbyName() const;
    // What the tills' ServerName holds: both servers.
    QString BothServers() const { return PrimaryName() + QLatin1Char(',') + StandbyName(); }
    void CrashPrimary() const; // pg_ctl -m immediate, as a power cut
    void PromoteStandby() const;

  private:
    friend class OwnStandby;
    FailoverPair(QString dir, int primaryPort, int standbyPort, QString password, bool own);
    void run(const char* action, const QString& folder) const;
    QString dir;
    int primaryPort, standbyPort;
    QString password;
    bool own;
};

// One more streaming standby of a pair's primary, of a test's own; stopped and removed when destroyed.
class OwnStandby {
  public:
    explicit OwnStandby(const FailoverPair& of);
    ~OwnStandby();
    OwnStandby(const OwnStandby&) = delete;
    OwnStandby& operator=(const OwnStandby&) = delete;
    QString Name() const;

  private:
    QString dir;
    int port = 0;
};

// Fails under CI and skips elsewhere when the test script's failover pair was not started.
#define REQUIRE_FAILOVER_PAIR()                                                                              \
    do {                                                                                                     \
        if (!FailoverPair::Available()) {                                                                    \
            if (qEnvironmentVariableIsSet("CI"))                                                             \
                FAIL() << "The failover pair of the test script is not running (TAVIX_TEST_FAILOVER_DIR)";   \
            GTEST_SKIP() << "no failover pair";                                                              \
        }                                                                                                    \
    } while (0)
