#include "Catalogue.h"

#include "config/Failure.h"
#include "data/RecordSet.h"
#include "data/Schema.h"
#include "data/SchemaVersion.h"
#include "data/ServerAddress.h"
#include "data/Sql.h"
#include "terminal/Connections.h"
#include "terminal/TerminalContext.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

// GoodsName picks from these lists with % 18 and % 10, so the divisors must change together with
// the lists. A stored catalogue of the same size keeps its old names after such a change, because
// the checks for reuse compare sizes and not contents.
const char* const latinWords[] = {"Spring", "Water", "Green", "Tea",   "Oat",    "Biscuit",
                                  "Orange", "Juice", "Olive", "Oil",   "Rice",   "Cola",
                                  "Milk",   "Bread", "Salt",  "Sugar", "Coffee", "Soap"};
const char* const cjkWords[] = {"可口可乐", "康师傅", "牛肉面", "矿泉水", "绿茶",
                                "饼干",     "橙汁",   "大米",   "酱油",   "牛奶"};

// A deterministic spread of numbers for names and prices.
quint32 mix(quint32 x) {
    // Each step can be undone (a shifted xor, or a product with an odd factor modulo 2^32), so
    // different inputs give different results. The unsigned products wrap by definition. mix(0) is
    // 0.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Appends the EAN-13 check digit to a number padded to 12 digits. Positions weigh 1 and 3 in turn
// from the left: 690000000005 sums to 6 + 27 + 15 = 48, so the check digit is 2 and the code
// 6900000000052.
QString ean13(qint64 body12) {
    const QString digits = QStringLiteral("%1").arg(body12, 12, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += digits[i].digitValue() * (i % 2 ? 3 : 1);
    // The outer % 10 turns a 10 into 0 when the sum is itself a multiple of ten; without it the
    // code would get 14 digits.
    return digits + QString::number((10 - sum % 10) % 10);
}

// Runs several statements separated by semicolons and stops at the first that fails. The message
// belongs to SQLite, so it is copied into a QString before it is freed.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString text = QString::fromUtf8(error);
        sqlite3_free(error);
        throw Failure(text);
    }
}

// PGRES_COPY_IN counts as success because a COPY ... FROM STDIN leaves the connection waiting for
// rows, which the caller then sends and closes with finishCopy. The error text belongs to the
// connection, so it can still be read after PQclear.
void pgExec(PGconn* conn, const QString& sql) {
    PGresult* r = PQexec(conn, sql.toUtf8().constData());
    const auto status = PQresultStatus(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN)
        throw Failure(QString::fromUtf8(PQerrorMessage(conn)));
}

// Rows the server rejects during a COPY show up here, in the result that follows the end of the
// data. The next PQexec on the connection discards whatever results are still unread.
void finishCopy(PGconn* conn) {
    PQputCopyEnd(conn, nullptr);
    PGresult* r = PQgetResult(conn);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok)
        throw Failure(QString::fromUtf8(PQerrorMessage(conn)));
}

QString markerPath(const QString& home) {
    return QDir(home).filePath(QStringLiteral("catalogue.size"));
}

// The marker holds both sizes as text, such as "1000000 300000". A file that can't be opened
// counts as no marker, which leads to a rebuild.
bool hasMarker(const QString& path, const CatalogueSize& size) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == QByteArray::number(size.goods) + ' ' +
                                                                       QByteArray::number(size.affiliated);
}

} // namespace

// An unset or unreadable variable gives 0 and keeps the defaults. Otherwise packs follow goods at
// 3 to 10, as in the defaults: 200000 goods get 60000 pack codes.
CatalogueSize CatalogueSize::FromEnvironment() {
    CatalogueSize s;
    const int goods = qEnvironmentVariableIntValue("TAVIX_BENCH_GOODS");
    if (goods > 0) {
        s.goods = goods;
        s.affiliated = goods * 3 / 10;
    }
    return s;
}

bool IsStoppedGoods(int i) {
    return i % 100 == 99;
}

// Several packs may fall on one goods and other goods get none. goodsCount must be above zero and
// the same number the catalogue was loaded with, or the answer names a different goods than the
// stored row.
int AffiliatedGoods(int i, int goodsCount) {
    return static_cast<int>(mix(static_cast<quint32>(i) + 7) % goodsCount);
}

// Goods codes start from 690000000000 and pack codes from 480000000000, too far apart for an int
// index to make the two ranges meet.
QString GoodsBarCode(int i) {
    return ean13(690000000000LL + i);
}
QString AffiliatedBarCode(int i) {
    return ean13(480000000000LL + i);
}

// The index in base 36, padded to seven places, makes each name unique; the words and the weight
// of 50 to 999 g come from the hash. Index 0 hashes to 0 and gives "Spring 可口可乐 0000000 50g".
QString GoodsName(int i) {
    const quint32 h = mix(static_cast<quint32>(i));
    QString name = QString::fromUtf8(latinWords[h % 18]) + QLatin1Char(' ');
    if (h % 3 == 0)
        name += QString::fromUtf8(cjkWords[(h >> 8) % 10]) + QLatin1Char(' ');
    else
        name += QString::fromUtf8(latinWords[(h >> 8) % 18]) + QLatin1Char(' ');
    return name + QStringLiteral("%1 %2g").arg(i, 7, 36, QLatin1Char('0')).arg(50 + (h >> 16) % 950);
}

void EnsureLocalCatalogue(const QString& home, const CatalogueSize& size) {
    if (hasMarker(markerPath(home), size))
        return;
    // Everything in the folder goes, bills stored by other benchmarks included, so home must be a
    // folder kept for this data. The old marker goes with it, and a build that breaks off midway
    // is therefore started anew next time.
    QDir(home).removeRecursively();
    QDir().mkpath(QDir(home).filePath(QStringLiteral("SysFile")));
    TerminalContext ctx;
    ctx.SetHome(home);
    const QString path = ctx.SysFilePath(QStringLiteral("Tavix.db"));
    {
        // The schema is made through Qt's connection, which is closed before the bare SQLite
        // handle below opens the same file for the bulk insert.
        QSqlDatabase db = ctx.dm.conClient();
        db.setDatabaseName(path);
        if (!db.open())
            throw Failure(db.lastError().text());
        CreateLocalSchema(db);
        WriteLocalDbGuard(db, ctx.Settings.LocalDbPassword);
        db.close();
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // The journal mode can't change to WAL inside a transaction, so BEGIN comes last. A negative
    // cache size counts KiB, here 64 MiB. One transaction around all inserts spares a commit for
    // each row.
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA cache_size=-65536; BEGIN");
    sqlite3_stmt* goods = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, BaseUnit, SRefPrice, MemberPrice, "
        "CostPrice, MinSPrice, StopFlag, DiscountFlag, SmallUnitQty, BigUnitQty, SalesType, DownlogNo) "
        "VALUES(?,?,?,?,'pcs',?,?,?,?,?,0,2,12,0,?)",
        -1, &goods, nullptr);
    for (int i = 0; i < size.goods; ++i) {
        const QByteArray no = QByteArray::number(i), code = "C" + QByteArray::number(i + 100000);
        const QByteArray bar = GoodsBarCode(i).toLatin1(), name = GoodsName(i).toUtf8();
        // Between 1.00 and 100.99. EnsureServerCatalogue repeats this formula and the factors
        // below, so a change here belongs there too.
        const double price = 1 + (mix(static_cast<quint32>(i)) % 10000) / 100.0;
        sqlite3_bind_text(goods, 1, no.constData(), static_cast<int>(no.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(goods, 2, code.constData(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(goods, 3, bar.constData(), static_cast<int>(bar.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(goods, 4, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(goods, 5, price);
        sqlite3_bind_double(goods, 6, price * 0.95);
        sqlite3_bind_double(goods, 7, price * 0.7);
        sqlite3_bind_double(goods, 8, price * 0.8);
        sqlite3_bind_int(goods, 9, IsStoppedGoods(i) ? 1 : 0);
        sqlite3_bind_int(goods, 10, i + 1);
        if (sqlite3_step(goods) != SQLITE_DONE)
            throw Failure(QString::fromUtf8(sqlite3_errmsg(db)));
        // A statement must be reset before new values can be bound to it for the next row.
        sqlite3_reset(goods);
    }
    sqlite3_finalize(goods);
    sqlite3_stmt* packs = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO JBGoodsBarCode(GoodsNo, BarCode, UnitType) VALUES(?,?,?)", -1, &packs,
                       nullptr);
    for (int i = 0; i < size.affiliated; ++i) {
        const QByteArray no = QByteArray::number(AffiliatedGoods(i, size.goods));
        const QByteArray bar = AffiliatedBarCode(i).toLatin1();
        sqlite3_bind_text(packs, 1, no.constData(), static_cast<int>(no.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(packs, 2, bar.constData(), static_cast<int>(bar.size()), SQLITE_TRANSIENT);
        // Unit types 0, 1 and 2 take turns, so each kind of pack gets about a third of the codes.
        sqlite3_bind_int(packs, 3, i % 3);
        if (sqlite3_step(packs) != SQLITE_DONE)
            throw Failure(QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_reset(packs);
    }
    sqlite3_finalize(packs);
    // ANALYZE gives the planner statistics on the full tables, and the checkpoint moves the log
    // into the database file and empties it.
    exec(db, "COMMIT; ANALYZE; PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    // Written last, so that its presence means the load above went through.
    QFile marker(markerPath(home));
    marker.open(QIODevice::WriteOnly);
    marker.write(QByteArray::number(size.goods) + ' ' + QByteArray::number(size.affiliated));
}

void EnsureServerCatalogue(const QString& conninfo, const CatalogueSize& size) {
    PGconn* conn = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK)
        throw Failure(QString::fromUtf8(PQerrorMessage(conn)));
    // Only the goods count is compared. The status is tested before the value is read, so a failed
    // query, as with a missing table, counts as not ready.
    PGresult* count = PQexec(conn, "SELECT count(*) FROM JBGoods");
    const bool ready =
        PQresultStatus(count) == PGRES_TUPLES_OK && QByteArray(PQgetvalue(count, 0, 0)).toInt() == size.goods;
    PQclear(count);
    // The change numbers the catalogue was loaded with are taken: later changes number above them.
    auto numberChangesAfterLoad = [&] {
        // GREATEST keeps the sequence from moving backwards. After 1,000,000 goods on a fresh
        // sequence the next number drawn is 1,000,001.
        pgExec(conn,
               QStringLiteral("SELECT setval('DownLogSeq', GREATEST((SELECT MAX(DownlogNo) FROM JBGoods), "
                              "(SELECT last_value FROM DownLogSeq)))"));
    };
    if (ready) {
        numberChangesAfterLoad();
        PQfinish(conn);
        return;
    }
    // Bulk load: triggers and trigram indexes off while copying, indexes built afterwards.
    pgExec(conn,
           QStringLiteral(
               "BEGIN; TRUNCATE JBGoods, JBGoodsBarCode; ALTER TABLE JBGoods DISABLE TRIGGER USER; "
               "DROP INDEX IF EXISTS JBGoods_BarCodeTrgm, JBGoods_GoodsCodeTrgm, JBGoods_GoodsNameTrgm"));
    pgExec(conn, QStringLiteral(
                     "COPY JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, BaseUnit, SRefPrice, MemberPrice, "
                     "CostPrice, MinSPrice, StopFlag, DiscountFlag, SmallUnitQty, BigUnitQty, SalesType, "
                     "DownlogNo) FROM STDIN"));
    QByteArray chunk;
    // Sends the buffer once it passes 1 MiB, or whatever is left on the last call. COPY data may
    // be split at any byte. Both COPY runs share the buffer, and flush(true) leaves it empty for
    // the next one.
    auto flush = [&](bool last) {
        if (chunk.size() > (1 << 20) || (last && !chunk.isEmpty())) {
            PQputCopyData(conn, chunk.constData(), static_cast<int>(chunk.size()));
            chunk.clear();
        }
    };
    for (int i = 0; i < size.goods; ++i) {
        const double price = 1 + (mix(static_cast<quint32>(i)) % 10000) / 100.0;
        // The fields follow the column order of the COPY above, separated by tabs. The generated
        // names hold no tab, newline or backslash, so nothing needs escaping.
        chunk += QStringLiteral("%1\tC%2\t%3\t%4\tpcs\t%5\t%6\t%7\t%8\t%9\t0\t2\t12\t0\t%10\n")
                     .arg(i)
                     .arg(i + 100000)
                     .arg(GoodsBarCode(i), GoodsName(i))
                     .arg(price)
                     .arg(price * 0.95)
                     .arg(price * 0.7)
                     .arg(price * 0.8)
                     .arg(IsStoppedGoods(i) ? 1 : 0)
                     .arg(i + 1)
                     .toUtf8();
        flush(false);
    }
    flush(true);
    finishCopy(conn);
    pgExec(conn, QStringLiteral("COPY JBGoodsBarCode(GoodsNo, BarCode, UnitType) FROM STDIN"));
    for (int i = 0; i < size.affiliated; ++i) {
        chunk += QStringLiteral("%1\t%2\t%3\n")
                     .arg(AffiliatedGoods(i, size.goods))
                     .arg(AffiliatedBarCode(i))
                     .arg(i % 3)
                     .toUtf8();
        flush(false);
    }
    flush(true);
    finishCopy(conn);
    // COMMIT closes the transaction opened before the load. Until then a failure leaves the former
    // rows, indexes and triggers in force.
    pgExec(conn,
           QStringLiteral("CREATE INDEX JBGoods_BarCodeTrgm ON JBGoods USING gin (BarCode gin_trgm_ops); "
                          "CREATE INDEX JBGoods_GoodsCodeTrgm ON JBGoods USING gin (GoodsCode gin_trgm_ops); "
                          "CREATE INDEX JBGoods_GoodsNameTrgm ON JBGoods USING gin (GoodsName gin_trgm_ops); "
                          "ALTER TABLE JBGoods ENABLE TRIGGER USER; COMMIT; ANALYZE"));
    numberChangesAfterLoad();
    PQfinish(conn);
}

// The fixed seed repeats the same draws in every run, and a key may be drawn twice. Draws that hit
// a stopped goods, such as 199, are replaced by a further draw, so the range must hold at least
// one goods on sale or the loop doesn't end.
std::vector<QString> SampleKeys(int count, int range, QString (*make)(int), int (*goodsOf)(int)) {
    QRandomGenerator random(42);
    std::vector<QString> out;
    while (static_cast<int>(out.size()) < count) {
        const int n = static_cast<int>(random.bounded(range));
        if (!IsStoppedGoods(goodsOf(n)))
            out.push_back(make(n));
    }
    return out;
}

int ItsOwnGoods(int i) {
    return i;
}

QString CatalogueHome() {
    return qEnvironmentVariable("TAVIX_BENCH_DIR", QDir::current().filePath(QStringLiteral("bench-data")));
}

bool OpenCatalogueTerminal(TerminalContext& ctx, const QString& home) {
    ctx.SetHome(home);
    if (!OpenLocalDatabase(ctx, ctx.SysFilePath(QStringLiteral("Tavix.db"))))
        return false;
    // The database is kept between runs, so the row is added only when an earlier run has not left
    // it.
    ExecOrThrow(ctx.dm.conClient(),
                QStringLiteral("INSERT INTO QTBill(BillName, PreNo, BillLine) SELECT 'SaleOrder', 'XS', 1 "
                               "WHERE NOT EXISTS (SELECT 1 FROM QTBill WHERE BillName = 'SaleOrder')"));
    return true;
}

QString OpenServerCatalogue(TerminalContext& ctx, const CatalogueSize& size) {
    if (!qEnvironmentVariableIsSet("TAVIX_TEST_PG_PORT"))
        return QString();
    const QString host = qEnvironmentVariable("TAVIX_TEST_PG_HOST", "127.0.0.1"),
                  port = qEnvironmentVariable("TAVIX_TEST_PG_PORT");
    const QString server = host + QLatin1Char(':') + port;
    const QString user = qEnvironmentVariable("TAVIX_TEST_PG_USER"),
                  password = qEnvironmentVariable("TAVIX_TEST_PG_PASSWORD");
    const QString book = QStringLiteral("bench_catalogue");
    {
        TemporaryServerConnection admin(ServerLogin{server, user, password, "postgres", 10, 0});
        if (!admin.open())
            return QString();
        if (RecordSet::Open(admin.db(), "SELECT 1 FROM pg_database WHERE datname = ?", {book}).isEmpty()) {
            ExecOrThrow(admin.db(), "CREATE DATABASE " + book);
            TemporaryServerConnection fresh(ServerLogin{server, user, password, book, 10, 0});
            fresh.open();
            CreateServerSchema(fresh.db());
        }
    }
    {
        // A catalogue made by an earlier version is brought up to date.
        TemporaryServerConnection made(ServerLogin{server, user, password, book, 10, 0});
        if (!made.open())
            return QString();
        UpgradeSchema(made.db(), ServerSchemaSteps());
    }
    const QString conninfo =
        QStringLiteral("host=%1 port=%2 user=%3 password=%4 dbname=%5").arg(host, port, user, password, book);
    EnsureServerCatalogue(conninfo, size);
    QSqlDatabase conServer = ctx.dm.conServer();
    ConfigureServerConnection(conServer, ServerLogin{server, user, password, book, 10, 0});
    return conServer.open() ? conninfo : QString();
}
