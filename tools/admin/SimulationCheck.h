#pragma once

#include <QSqlDatabase>
#include <QString>
#include <set>

// The names a simulated run gives what it makes in the book: three letters of its own (tag), so
// that no two runs' cards, vouchers or bill numbers meet.
struct SimulationNames {
    QString tag;
    QString prefix(int till) const; // the till's bill prefix: bills "XS<tag>…"
    QString ownCard(int till) const;
    QString sharedCard() const;
    QString stallCard() const;
    QString voucher(int till, int k) const;
    QString stallVoucher() const;
    QString billPattern() const; // a LIKE pattern of the run's bill numbers
    QString ownCardPattern() const;
};

// Every card of a run starts with this balance.
constexpr double SimulationCardBalance = 1000000;

// What the book holds of a run against what its tills reported stored.
struct RunCheck {
    int lost = 0;       // reported stored, not in the book
    int linesLost = 0;  // lines of the reported bills not in the book
    int doubled = 0;    // a bill or a line twice, a voucher spent on two bills
    int unreported = 0; // in the book though the till reported no success (not a fault by itself)
    int cardsWrong = 0; // balance not the opening one less its bills' card parts, or count off
    bool sharedCardExact = false;
    bool passed() const { return lost == 0 && linesLost == 0 && doubled == 0 && cardsWrong == 0; }
};

// reported: the numbers of the bills the tills reported stored; reportedLines: their lines.
RunCheck CheckSimulatedRun(const QSqlDatabase& book, const SimulationNames& names,
                           const std::set<QString>& reported, qint64 reportedLines);
