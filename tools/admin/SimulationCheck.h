#pragma once

#include <QMap>
#include <QSqlDatabase>
#include <QString>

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
    QString tokenStem(int till) const; // of the tokens the till's bills carry in their memo
    QString billPattern() const;       // a LIKE pattern of the run's bill numbers
    QString ownCardPattern() const;
    QString tokenPattern() const; // a LIKE pattern of the run's tokens
};

// Every card of a run starts with this balance.
constexpr double SimulationCardBalance = 1000000;

// What the book holds of a run against what its tills reported stored.
struct RunCheck {
    int lost = 0;       // reported stored, not in the book by its number or by its token
    int linesLost = 0;  // lines of the reported bills not in the book
    int doubled = 0;    // a bill or a line twice, a token on two bills, a voucher spent on two bills
    int unreported = 0; // in the book though the till reported no success (not a fault by itself)
    int cardsWrong = 0; // balance not the opening one less its bills' card parts, or count off
    bool sharedCardExact = false;
    bool passed() const { return lost == 0 && linesLost == 0 && doubled == 0 && cardsWrong == 0; }
};

// reported: number and token of each bill the tills reported stored; reportedLines: their lines.
// Tokens are counted on every bill of the book, whatever its number.
RunCheck CheckSimulatedRun(const QSqlDatabase& book, const SimulationNames& names,
                           const QMap<QString, QString>& reported, qint64 reportedLines);
