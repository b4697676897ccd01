#pragma once

#include "config/ProgramSettings.h"

#include <QMap>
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

// Round trips to the book counted at a till's own proxy: their sum over the operations counted.
struct TripCount {
    qint64 trips = 0, operations = 0;
    void add(qint64 n) {
        trips += n;
        ++operations;
    }
};

// What a simulated till saw.
struct TillRecord {
    // Every linked-net save, stored or refused (its time from the payment's server time to the
    // book's answer), and apart: those refused, those of bills paid with a card, those of bills on a
    // card the run's stall holds and those of the other bills.
    std::vector<Timing> saves, failedSaves, cardSaves, heldCardSaves, freeSaves, scans, uploads;
    std::vector<Timing> heldCardRefusals; // saves the book refused because the card was held
    Timing start;
    bool started = false;
    std::atomic<bool> startOver{false}; // started or given up; read by the run while the till goes on
    QMap<QString, QString> storedBills; // number: token of the bills reported stored (linked-net,
                                        // or off-net and uploaded)
    qint64 storedLines = 0;             // their lines
    QStringList unsentBills;            // kept off-net and still not uploaded at the end
    QStringList sharedCardBills, ownCardBills, voucherBills;
    int returnBills = 0, wholeReturns = 0, promotionLines = 0, packLines = 0;
    // The server lost (a failed save or scan it did not answer): when first, when linked-net again
    // (ms into the run; -1 never), and the bills kept off-net meanwhile.
    qint64 lostAtMs = -1, backAtMs = -1;
    int keptWhileLost = 0;
    TripCount startTrips, billTrips, scanTrips, saveTrips; // with --count-round-trips
    QStringList notices;  // what the till was told of a lost server or a held card, which it met
    QStringList problems; // any other message the till would have shown, errors
};

// The clock and switches every till of a run follows.
struct RunControl {
    std::atomic<bool> stop{false};
    std::atomic<bool> offNet{false}; // the outage: bills are kept locally while set
    std::atomic<int> uploadRound{0}; // raised when the network is back: every till uploads once
    qint64 begunAtMs = 0;            // QDateTime::currentMSecsSinceEpoch() when the run began
    qint64 nowMs() const;
};

// A goods a till scans: the bar code and what the run made of its goods.
struct SimulatedGoods {
    QString barCode;
    bool promotion = false; // on a dated price or a quantity promotion
    bool pack = false;      // a pack bar code, whose unit rate is not 1
};

// The till's settings and what it sells.
struct TillPlan {
    int number = 0;
    QString folder; // its terminal folder, copied from the run's template
    QString server, login, password, book;
    ProgramSettings settings; // pooling and the standby as the run was told
    qint64 firstStartMs = 0;  // when it starts, ms into the run
    double billEverySeconds = 10;
    QList<SimulatedGoods> goods; // what it scans, 3-8 different goods a bill
    QString ownCard, sharedCard;
    bool ownCardHeld = false, sharedCardHeld = false; // by the run's stall of cards
    QStringList vouchers;                             // its own, each spent once
    QString tokenStem;                                // of the run-wide unique tokens of its bills
    // With --count-round-trips: the book's server a proxy of the till's own sits in front of.
    bool countRoundTrips = false;
    QString proxyTargetHost;
    int proxyTargetPort = 0;
    quint32 seed = 1;
};

// Runs one till until control.stop: the linked-net start of a terminal (connection, prefix
// claim, upload of what waits, incremental download, shift take-over), then a bill every
// billEverySeconds: 3-8 scans of different goods through the server's goods search (some on a
// promotion, some pack bar codes; 5 % of the bills carry a returned line, 1 % are returned whole),
// then the payment as the payment dialog makes it (the server's time, then the save): cash, its own
// stored-value card (10 %), the shared card (1 %) or a voucher (2 %); a card the book refuses as
// held is replaced by cash. Every bill carries a token of its own in its memo. A save or scan the
// server does not answer makes the till reconnect once and otherwise go off-net with the bill, as
// the sale screen does; it reconnects at each next bill and then uploads what it kept. While
// control.offNet the bills stay local; each raise of uploadRound uploads them.
void RunSimulatedTill(const TillPlan& plan, RunControl& control, TillRecord& record);
