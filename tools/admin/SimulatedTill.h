#pragma once

#include "config/ProgramSettings.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <vector>

// One measured piece of work of a simulated till: when it began (ms since the run began) and how
// long it took.
struct Timing {
    qint64 startMs = 0;
    double ms = 0;
};

// What a simulated till saw.
struct TillRecord {
    std::vector<Timing> saves, cardSaves, scans, uploads;
    Timing start;
    bool started = false;
    std::atomic<bool> startOver{false}; // started or given up; read by the run while the till goes on
    QStringList storedBills; // numbers of the bills reported stored (linked-net, or off-net and uploaded)
    qint64 storedLines = 0;  // their lines
    QStringList unsentBills; // kept off-net and still not uploaded at the end
    QStringList sharedCardBills, ownCardBills, voucherBills;
    QStringList problems; // messages the till would have shown, errors
};

// The clock and switches every till of a run follows.
struct RunControl {
    std::atomic<bool> stop{false};
    std::atomic<bool> offNet{false}; // the outage: bills are kept locally while set
    std::atomic<int> uploadRound{0}; // raised when the network is back: every till uploads once
    qint64 begunAtMs = 0;            // QDateTime::currentMSecsSinceEpoch() when the run began
    qint64 nowMs() const;
};

// The till's settings and what it sells.
struct TillPlan {
    int number = 0;
    QString folder; // its terminal folder, copied from the run's template
    QString server, login, password, book;
    ProgramSettings settings; // pooling and the standby as the run was told
    qint64 firstStartMs = 0;  // when it starts, ms into the run
    double billEverySeconds = 10;
    QStringList barCodes; // what it scans, three per bill
    QString ownCard, sharedCard;
    QStringList vouchers; // its own, each spent once
    quint32 seed = 1;
};

// Runs one till until control.stop: the linked-net start of a terminal (connection, prefix
// claim, upload of what waits, incremental download, shift take-over), then a bill every
// billEverySeconds: three scans through the server's goods search, a save with cash, its own
// stored-value card (10 % of bills), the shared card (1 %) or a voucher (2 %). While
// control.offNet the bills stay local; each raise of uploadRound uploads them.
void RunSimulatedTill(const TillPlan& plan, RunControl& control, TillRecord& record);
