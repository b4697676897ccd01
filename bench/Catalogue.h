#pragma once

#include <QString>
#include <QStringList>
#include <vector>

struct TerminalContext;

// A generated goods catalogue: 13-digit bar codes, names of about 20 characters (many with CJK
// text), 1 % stopped goods, and affiliated pack bar codes.
struct CatalogueSize {
    int goods = 1'000'000;
    int affiliated = 300'000;
    static CatalogueSize FromEnvironment(); // TAVIX_BENCH_GOODS scales both
};

QString GoodsBarCode(int i);
QString AffiliatedBarCode(int i);
QString GoodsName(int i);
// The goods an affiliated bar code belongs to, and whether a goods is stopped.
int AffiliatedGoods(int i, int goodsCount);
bool IsStoppedGoods(int i);

// Builds the local database file once (kept for later runs when the size matches).
void EnsureLocalCatalogue(const QString& home, const CatalogueSize& size);
// Loads the catalogue into the account book given by a libpq connection string (once).
void EnsureServerCatalogue(const QString& conninfo, const CatalogueSize& size);

// Opens ctx's server connection on the account book bench_catalogue of the cluster named by
// TAVIX_TEST_PG_*, made and loaded with the catalogue when missing. Returns its libpq connection
// string, empty without a cluster.
QString OpenServerCatalogue(TerminalContext& ctx, const CatalogueSize& size);

// Keys of goods on sale, drawn the same way in every run: make(n) for n below range whose goods
// goodsOf(n) is not stopped (a stopped goods falls through every search, another measurement).
std::vector<QString> SampleKeys(int count, int range, QString (*make)(int), int (*goodsOf)(int));
int ItsOwnGoods(int i); // goodsOf for keys made from the goods' own number

// The catalogue's folder: TAVIX_BENCH_DIR, else bench-data in the current folder.
QString CatalogueHome();
// Opens the terminal's local database in the catalogue's folder and gives it a sale bill series;
// false when the database does not open.
bool OpenCatalogueTerminal(TerminalContext& ctx, const QString& home);
