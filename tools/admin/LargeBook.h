#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>

// A generated account book of a chain's size, for the benchmarks and the tests of what tills do
// while the book is large: bills spread evenly over days and shops with their lines, cards and
// goods (some of them on promotion), and a shift of each shop a day. Loaded with COPY, the tables' own
// triggers left out.
struct LargeBookSize {
    int bills = 2'000'000;
    int linesPerBill = 4;
    int shops = 20;
    QDate firstDay = QDate(2026, 9, 1);
    int days = 60;
    int cards = 500'000;
    int goods = 200'000;
};

QString LargeBookShop(int shop);    // the number of the shop, from 0
QString LargeBookBill(qint64 bill); // the bill number, from 0
QString LargeBookHolder(int card);  // a card holder's name
// The share of the goods on promotion of each kind, one in this many.
constexpr int LargeBookPromotionEvery = 50;

// Adds the generated rows to the book db (made by the newest schema); throws Failure.
void FillLargeBook(const QSqlDatabase& db, const LargeBookSize& size);
