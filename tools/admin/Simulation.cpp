/*
 * Load-tests a book's server with many tills run as threads of this process, then checks the book
 * against what the tills reported and prints one line of figures. Preparation makes goods, cards,
 * vouchers and logins, then one template terminal that is copied for each till, so it must finish
 * before a thread starts. All threads follow one shared control, and each fills a record of its
 * own that is evaluated only after the threads are joined. The starts form a first phase, the
 * storm; the stall, the outage, the failover and the steady measurements are timed from its end.
 */
#include "Simulation.h"

#include "AdminCommands.h"
#include "ServerSession.h"
#include "SimulatedTill.h"
#include "SimulationCheck.h"
#include "TillLogins.h"
#include "config/Failure.h"
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "sync/Download.h"
#include "terminal/Connections.h"
#include "terminal/TerminalContext.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// The demonstration shop the template terminal is registered to, and so every till of a run.
const QString SimulatedShop = QStringLiteral("S001");

// What the command line asks for, with the defaults of a plain run. A zero stallSeconds,
// outageSeconds or failoverAt and an empty downloadFrom or stallCard switch that part off. Times
// are in seconds; billEvery is the pause of each single till, so 100 tills at 10 make about 10
// bills a second together.
struct Options {
    ServerConnInfo server;
    QString book, downloadFrom;
    QString stallCard;       // "shared" or "own": the stall holds cards the bills use
    QString failoverCommand; // run failoverAt seconds into the day
    int tills = 100, seconds = 60, startWithin = 60, stallSeconds = 0, outageSeconds = 0, goods = 1000;
    double billEvery = 10, failoverAt = 0;
    bool pooled = false, countRoundTrips = false;
};

// The tills whose own cards a stall of own cards holds.
constexpr int heldOwnCards = 10;

QTextStream& out() {
    return AdminOutput();
}

// The run's own names: cards, vouchers and bill prefixes of one run never meet another's.
QString runTag() {
    // Three letters out of 26 give 17,576 possible tags. They are letters only because the tag
    // also goes, in lower case, into the names of the run's logins.
    static const char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString tag;
    for (int i = 0; i < 3; ++i)
        tag += QLatin1Char(symbols[QRandomGenerator::global()->bounded(26)]);
    return tag;
}

// Enough vouchers for 5 % of the expected bills and two to spare, against the 2 % of bills that
// pay with one, as each voucher is spent once. With 60 seconds and a bill every 10 that is ceil(6
// * 0.05) + 2 = 3. prepareBook and the till plans must both take the count from here, or a till
// would hold vouchers the book does not have.
int vouchersPerTill(const Options& o) {
    return static_cast<int>(std::ceil(o.seconds / o.billEvery * 0.05)) + 2;
}

// The goods the tills scan, the cards and vouchers they pay with, made in the book for this run.
void prepareBook(const QSqlDatabase& db, const Options& o, const SimulationNames& n) {
    InTransaction(db, [&] {
        // The remaining columns are read from the catalogue, so the copies of goods G0001 below
        // carry whatever columns this book's table has. The names are in lower case because
        // PostgreSQL stores unquoted names that way. The excluded ones either get values of their
        // own in the insert or, like downlogno and downlogxid, are not written by it.
        const RecordSet columns = RecordSet::Open(
            db, QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_name = "
                               "'jbgoods' AND column_name NOT IN ('goodsno', 'goodscode', 'barcode', "
                               "'goodsname', 'downlogno', 'downlogxid') ORDER BY ordinal_position"));
        QStringList rest;
        for (int r = 0; r < columns.rowCount(); ++r)
            rest << columns.value(r, 0).toString();
        // Both column lists come from rest in the same order, so each column is filled from its
        // namesake in G0001. Goods 1 becomes SIMG000001 with the 13-digit bar code 2900000000001.
        // Goods left by an earlier run are kept: after a run with 1000 goods, one with 1500 adds
        // only the last 500. Without a G0001 in the book nothing is inserted.
        ExecOrThrow(db,
                    QStringLiteral("INSERT INTO JBGoods(GoodsNo, GoodsCode, BarCode, GoodsName, %1) "
                                   "SELECT 'SIMG' || lpad(i::TEXT, 6, '0'), 'SG' || i, '29' || "
                                   "lpad(i::TEXT, 11, '0'), 'Simulated goods ' || i, %2 FROM JBGoods g, "
                                   "generate_series(1, ?) i WHERE g.GoodsNo = 'G0001' AND NOT EXISTS "
                                   "(SELECT 1 FROM JBGoods e WHERE e.GoodsNo = 'SIMG' || "
                                   "lpad(i::TEXT, 6, '0'))")
                        .arg(rest.join(QStringLiteral(", ")),
                             QStringLiteral("g.") + rest.join(QStringLiteral(", g."))),
                    {o.goods});
        // Prices of their own; every tenth goods from the first on a dated price promotion, every
        // tenth from the sixth on a quantity promotion that does not run out, every twentieth from
        // the third with a pack bar code of six.
        ExecOrThrow(
            db, QStringLiteral(
                    "UPDATE JBGoods g SET SRefPrice = 1 + n % 40 * 0.25, MemberPrice = 0.9 + n % 40 * 0.25, "
                    "MinSPrice = 0.5, SalesType = CASE n % 10 WHEN 1 THEN 1 WHEN 6 THEN 2 ELSE 0 END, "
                    "SBeginDate = CASE WHEN n % 10 = 1 THEN CURRENT_DATE - 30 END, "
                    "SEndDate = CASE WHEN n % 10 = 1 THEN CURRENT_DATE + 365 END, "
                    "SalesPrice = CASE WHEN n % 10 IN (1, 6) THEN 0.8 + n % 40 * 0.2 ELSE 0 END, "
                    "SalesQty = CASE WHEN n % 10 = 6 THEN 100000000 ELSE 0 END, FinishSaleQty = 0, "
                    "BigUnitQty = CASE WHEN n % 20 = 3 THEN 6 ELSE 0 END, "
                    "BUSRefPrice = CASE WHEN n % 20 = 3 THEN 6 * (0.9 + n % 40 * 0.25) ELSE 0 END, "
                    "BMemberPrice = CASE WHEN n % 20 = 3 THEN 6 * (0.8 + n % 40 * 0.25) ELSE 0 END "
                    "FROM (SELECT GoodsNo, substr(GoodsNo, 5)::INTEGER n FROM JBGoods WHERE GoodsNo LIKE "
                    "'SIMG%') s WHERE g.GoodsNo = s.GoodsNo"));
        // The pack bar code is the goods' own with 28 in place of the leading 29: goods 3 has
        // 2900000000003 and gets 2800000000003. The remainder 3 must match the one that sets
        // BigUnitQty above, or a pack code would belong to a goods without a pack. A goods that
        // already has a row here is passed over, so a repeated run adds no second code.
        ExecOrThrow(db,
                    QStringLiteral("INSERT INTO JBGoodsBarCode(GoodsNo, BarCode, UnitType) SELECT GoodsNo, "
                                   "'28' || substr(BarCode, 3), 2 FROM JBGoods g WHERE GoodsNo LIKE 'SIMG%' "
                                   "AND substr(GoodsNo, 5)::INTEGER % 20 = 3 AND NOT EXISTS (SELECT 1 FROM "
                                   "JBGoodsBarCode b WHERE b.GoodsNo = g.GoodsNo)"));
        // The parameters are the number, the code (the same text) and the opening amount. Every
        // card starts from the same balance and with zero totals.
        const QString card = QStringLiteral(
            "INSERT INTO QTCards(CardNo, CardsCode, HolderNAme, CardType, SalesType, Discount, Amount, "
            "TotalSaleAmount, TotalSaleCount, PointTotal, StopFlag) VALUES(?, ?, 'Simulated', 'Saving "
            "card', 'Consume at member price', 100, ?, 0, 0, 0, 0)");
        for (int i = 0; i < o.tills; ++i)
            ExecOrThrow(db, card, {n.ownCard(i), n.ownCard(i), SimulationCardBalance});
        ExecOrThrow(db, card, {n.sharedCard(), n.sharedCard(), SimulationCardBalance});
        // The stall card and the stall voucher below go into no till's plan. The plain stall can
        // therefore lock them without touching a row that a bill needs.
        ExecOrThrow(db, card, {n.stallCard(), n.stallCard(), SimulationCardBalance});
        // Valid from yesterday for a year, so a run that passes midnight does not meet a voucher
        // out of its dates.
        const QString voucher = QStringLiteral(
            "INSERT INTO QTVoucher(VoucherNo, VoucherCode, Amount, IsBack, BeginDate, EndDate) VALUES(?, ?, "
            "1, 0, CURRENT_DATE - 1, CURRENT_DATE + 365)");
        for (int i = 0; i < o.tills; ++i)
            for (int k = 0; k < vouchersPerTill(o); ++k)
                ExecOrThrow(db, voucher, {n.voucher(i, k), n.voucher(i, k)});
        ExecOrThrow(db, voucher, {n.stallVoucher(), n.stallVoucher()});
    });
}

// Copies file by file and makes the folders on the way, so an empty folder is not carried over.
// Hidden files are included. QFile::copy does not overwrite, so a file already at the target ends
// the run with a Failure.
void copyFolder(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The part of the path after from is put behind to: a/b.db under the template becomes
        // a/b.db under the till's folder.
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target))
            throw Failure(QStringLiteral("Cannot copy %1 to %2").arg(file, target));
    }
}

// A till's folder: the template's copy with the till's own identity and prefix.
void makeTillFolder(const QString& templateHome, const QString& home, const QString& prefix) {
    copyFolder(templateHome, home);
    const QString name = QStringLiteral("simulated-till-") + prefix;
    {
        // The connection is named after the prefix, which differs from till to till, so it cannot
        // replace another open connection of this process.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        TerminalContext paths;
        paths.SetHome(home);
        db.setDatabaseName(paths.SysFilePath(QStringLiteral("Tavix.db")));
        if (!db.open())
            throw Failure(QStringLiteral("Cannot open the copy in ") + home);
        // Without a new id every till would present itself as the template terminal it was copied
        // from.
        ExecOrThrow(db, QStringLiteral("UPDATE QTTerminal SET TerminalId = ?"),
                    {QUuid::createUuid().toString(QUuid::WithoutBraces)});
        // The first two characters of the bill prefix stay and the rest becomes the till's own:
        // AB001 with the prefix XYZ turns into ABXYZ.
        ExecOrThrow(db, QStringLiteral("UPDATE QTBill SET PreNo = substr(PreNo, 1, 2) || ?"), {prefix});
        db.close();
    }
    // Qt wants no QSqlDatabase object left on a connection when it is removed, which is why db
    // lives in the inner block.
    QSqlDatabase::removeDatabase(name);
}

// CPU seconds the server's processes have used, when its data folder is on this machine: the
// postmaster's own and its children's that ended, and those of the living children.
double serverCpuSeconds(const QSqlDatabase& db) {
    // Returns -1 whenever the time cannot be measured: the server is elsewhere, its files may not
    // be read, or the query fails. Callers test for a value of at least 0 before they print a
    // figure. The result is a running total, so only the difference of two calls tells what a
    // phase used.
    try {
        const QString dataDir =
            RecordSet::Open(db, QStringLiteral("SHOW data_directory")).value(0, 0).toString();
        QFile pidFile(dataDir + QStringLiteral("/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return -1;
        // The first line of postmaster.pid is the process id of the postmaster, the parent of the
        // server's other processes.
        const QByteArray postmaster = pidFile.readLine().trimmed();
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        auto fields = [](const QString& path) {
            QFile stat(path);
            if (!stat.open(QIODevice::ReadOnly))
                return QList<QByteArray>();
            const QByteArray text = stat.readAll();
            // The program name stands in brackets and may itself hold spaces or brackets, so the
            // split starts behind the last closing one. Index 0 is then the state, 1 the parent's
            // id, 11 and 12 the user and system time, 13 and 14 those of ended children.
            return text.mid(text.lastIndexOf(')') + 2).split(' '); // from the state on
        };
        double ticks = 0;
        const QList<QByteArray> own =
            fields(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(postmaster)));
        // Too few fields mean that the process could not be read.
        if (own.size() < 15)
            return -1;
        for (int i : {11, 12, 13, 14}) // utime, stime, cutime, cstime
            ticks += own[i].toDouble();
        const QDir proc(QStringLiteral("/proc"));
        for (const QString& pid : proc.entryList(QDir::Dirs)) {
            const QList<QByteArray> child = fields(QStringLiteral("/proc/%1/stat").arg(pid));
            // The parent's id picks out the server's processes among all those of the machine.
            // Only their own two times are added, because a child that has ended is already
            // counted in the postmaster's cutime and cstime.
            if (child.size() > 12 && child[1] == postmaster)
                ticks += child[11].toDouble() + child[12].toDouble();
        }
        // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2.5 seconds.
        return ticks / tick;
    } catch (const Failure&) {
        return -1;
    }
}

// The nearest-rank percentile: the result is one of the measured values, never one between two.
// The values come as a copy, so sorting leaves the caller's order alone. An empty list gives 0, so
// a printed 0.0 can also mean that nothing was measured.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // For ten values, p 0.5 gives ceil(5) - 1 = 4, the fifth smallest, and p 1 gives 9, the
    // largest. With p 0 the subtraction wraps round to a huge number; the min keeps the index in
    // range and the next line takes the smallest value instead.
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(std::ceil(p * values.size())) - 1);
    return values[p <= 0 ? 0 : index];
}

// The durations of the timings that began within [from, to).
std::vector<double> within(const std::vector<TillRecord>& records, std::vector<Timing> TillRecord::*which,
                           qint64 from, qint64 to) {
    // A timing belongs to the window in which it began, even if it ended later, and the end is
    // exclusive, so two adjoining windows never both count it. The tills append to these lists
    // while they run, so call this only after they are joined.
    std::vector<double> ms;
    for (const TillRecord& r : records)
        for (const Timing& t : r.*which)
            if (t.startMs >= from && t.startMs < to)
                ms.push_back(t.ms);
    return ms;
}

QString figure(double value) {
    return QString::number(value, 'f', 1);
}

// Samples the book's server connections while the run goes on.
class ConnectionSampler {
  public:
    ConnectionSampler(const ServerConnInfo& server, const QString& book, const QString& loginStem,
                      const std::atomic<bool>& stop)
        : thread([this, server, book, loginStem, &stop] {
              // A server lost meanwhile (a failover) is connected again, the new primary with it.
              while (!stop) {
                  try {
                      // The session goes to the postgres database, not to the book, so it does not
                      // appear in its own count.
                      ServerSession session(server, QStringLiteral("postgres"));
                      while (!stop) {
                          // Only logins that begin with the run's stem count. Sessions opened with
                          // the server options' own login, such as the administrator's, stay out.
                          const int now =
                              RecordSet::Open(session.db(),
                                              QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity "
                                                             "WHERE datname = ? AND starts_with(usename, ?)"),
                                              {book, loginStem})
                                  .value(0, 0)
                                  .toInt();
                          // Only this thread writes most, so reading it and storing the larger
                          // value needs no lock. A peak shorter than the 250 ms between two
                          // samples can go unseen.
                          most = std::max(most.load(), now);
                          sampled = true;
                          std::this_thread::sleep_for(std::chrono::milliseconds(250));
                      }
                  } catch (const Failure&) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(250));
                  }
              }
          }) {}
    // The join returns only once the stop flag is set. Whoever owns a sampler must set the flag
    // before the sampler is destroyed, which RunStopper does here.
    ~ConnectionSampler() { thread.join(); }
    // The most server connections of the tills' logins to the book seen at once; -1 when no
    // sample was taken.
    int maximum() const { return sampled ? most.load() : -1; }

  private:
    // The thread starts in the constructor and uses both values at once. Members are initialised
    // in the order of their declaration, so these two must stay above the thread.
    std::atomic<int> most{0};
    std::atomic<bool> sampled{false};
    std::thread thread;
};

// Ends the tills and then the sampler however the run is left, a failure included.
struct RunStopper {
    // Holds references only: the control, the flag and the vector must outlive it. Since the
    // vector is taken while still empty, the threads already begun are joined even if starting a
    // later one fails.
    RunControl& control;
    std::atomic<bool>& samplingOver;
    std::vector<std::thread>& threads;
    // May run twice, once called at the end of the run and again by the destructor, because a
    // joined thread is no longer joinable. The sampler's flag is set last, so sampling covers the
    // tills' final connections too.
    void now() {
        control.stop = true;
        for (std::thread& t : threads)
            if (t.joinable())
                t.join();
        samplingOver = true;
    }
    ~RunStopper() { now(); }
};

// Fills o from the arguments and returns false with the reason in error at the first one that does
// not fit. Checks that involve several options follow the loop, since options may come in any
// order.
bool parse(const QStringList& args, Options& o, QString& error) {
    QString pg;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option. arg was bound before that and still names the option in the message. Zero is
        // refused like a missing value: a part is switched off by leaving its option out.
        auto number = [&](auto& target) {
            bool ok = false;
            const double v = hasValue ? args[++i].toDouble(&ok) : 0;
            if (!ok || v <= 0)
                error = arg + QStringLiteral(" needs a positive number");
            target = static_cast<std::remove_reference_t<decltype(target)>>(v);
        };
        auto text = [&](QString& target) {
            if (!hasValue)
                error = arg + QStringLiteral(" needs a value");
            else
                target = args[++i];
        };
        if (arg == QLatin1String("--pg"))
            text(pg);
        else if (arg == QLatin1String("--book"))
            text(o.book);
        else if (arg == QLatin1String("--download-from"))
            text(o.downloadFrom);
        else if (arg == QLatin1String("--tills"))
            number(o.tills);
        else if (arg == QLatin1String("--seconds"))
            number(o.seconds);
        else if (arg == QLatin1String("--bill-every"))
            number(o.billEvery);
        else if (arg == QLatin1String("--start-within"))
            number(o.startWithin);
        else if (arg == QLatin1String("--stall"))
            number(o.stallSeconds);
        else if (arg == QLatin1String("--outage"))
            number(o.outageSeconds);
        else if (arg == QLatin1String("--goods"))
            number(o.goods);
        else if (arg == QLatin1String("--stall-card"))
            text(o.stallCard);
        else if (arg == QLatin1String("--failover-at"))
            number(o.failoverAt);
        else if (arg == QLatin1String("--failover-command"))
            text(o.failoverCommand);
        else if (arg == QLatin1String("--count-round-trips"))
            o.countRoundTrips = true;
        else if (arg == QLatin1String("--pooled"))
            o.pooled = true;
        else
            error = QStringLiteral("unknown argument ") + arg;
        if (!error.isEmpty())
            return false;
    }
    if (pg.isEmpty() || o.book.isEmpty()) {
        error = QStringLiteral("simulate needs --pg CONNINFO and --book NAME");
        return false;
    }
    o.server = ServerConnInfo::Parse(pg);
    // The tests form one chain, so only the first that applies is reported. The failover
    // comparison is true when just one of the two options was given. Without a failover failoverAt
    // is 0 and below any positive --seconds. A comma in the host means a list of servers, while
    // each till's counting proxy has a single target.
    if (!o.stallCard.isEmpty() && o.stallCard != QLatin1String("shared") &&
        o.stallCard != QLatin1String("own"))
        error = QStringLiteral("--stall-card takes shared or own");
    else if (!o.stallCard.isEmpty() && o.stallSeconds <= 0)
        error = QStringLiteral("--stall-card needs --stall SECONDS");
    else if ((o.failoverAt > 0) != !o.failoverCommand.isEmpty())
        error = QStringLiteral("--failover-at and --failover-command go together");
    else if (o.failoverAt >= o.seconds)
        error = QStringLiteral("--failover-at lies within the day's --seconds");
    else if (o.countRoundTrips && o.server.host.contains(QLatin1Char(',')))
        error = QStringLiteral("--count-round-trips counts the round trips to one server");
    return error.isEmpty();
}

} // namespace

// Returns 2 for wrong arguments, 1 for a run that failed or whose result did not pass, and 0
// otherwise. The steps build on each other: the book's goods and logins first, then the template
// that downloads them, then the copies, and only then the threads.
int Simulate(const QStringList& args) {
    Options o;
    QString error;
    if (!parse(args, o, error)) {
        QTextStream(stderr) << "tavixpos-admin simulate: " << error << "\n";
        return 2;
    }
    try {
        const SimulationNames names{runTag()};
        ServerSession admin(o.server, o.book);
        out() << "Preparing " << o.tills << " tills (run " << names.tag << ")\n" << Qt::flush;
        prepareBook(admin.db(), o, names);
        // Each till holds a login of its own, as real tills do; the template's is one more.
        const QString password = QUuid::createUuid().toString(QUuid::Id128);
        // Every login of the run begins with this stem, which is what the sampler counts by. The
        // tag ABC gives sim_till_abc_7 for till 7 and sim_till_abc_template for the template.
        const QString loginStem = QStringLiteral("sim_till_") + names.tag.toLower();
        auto loginOf = [&](int till) { return loginStem + QLatin1Char('_') + QString::number(till); };
        const QString login = loginStem + QStringLiteral("_template");
        // The round with -1 makes the template's login; the others make one for each till. All
        // share the run's random password.
        for (int i = -1; i < o.tills; ++i)
            if (AddTillLogin(o.server, o.book, SimulatedShop, i < 0 ? login : loginOf(i), password, true) !=
                0)
                throw Failure(QStringLiteral("no till login"));

        // Holds the template and all the tills' folders and removes them when it is destroyed. It
        // is declared outside the block that runs the threads, so the folders are still there
        // until the last till has ended.
        QTemporaryDir root;
        const QString templateHome = root.filePath(QStringLiteral("template"));
        if (InitLocal({templateHome, true, true, QStringLiteral("RTMPL")}) != 0)
            throw Failure(QStringLiteral("init-local failed"));
        // Kept outside the template's block because every till's plan gets a copy. The same values
        // are put back into the context before it connects, so the template's download runs under
        // the settings the tills will have.
        ProgramSettings settings;
        {
            TerminalContext ctx;
            ctx.SetHome(templateHome);
            settings = ctx.Settings;
            settings.ServerPooled = o.pooled;
            settings.ServerSslMode = o.server.sslmode;
            settings.ServerSslRootCert = o.server.sslrootcert;
            if (!o.downloadFrom.isEmpty())
                settings.DownloadServer = ServerConnInfo::Parse(o.downloadFrom).serverName();
            ctx.Settings = settings;
            ctx.DirectoryDbName = o.book;
            QStringList problems;
            if (!OpenLocalDatabase(ctx, ctx.SysFilePath(QStringLiteral("Tavix.db"))) ||
                !ConnectServer(ctx, o.server.serverName(), login, password))
                throw Failure(QStringLiteral("The template terminal cannot connect: ") + ctx.ServerOpenError);
            ctx.Mode = WorkMode::LinkedNet;
            // The full download is done once here. The tills start from copies of its result and
            // only need to fetch what changed since.
            const QStringList failed = DownloadMasterData(ctx, DownloadKind::Entire);
            if (!failed.isEmpty())
                throw Failure(QStringLiteral("The template's download failed for ") + failed.join(", "));
        }
        // Sized once and not changed in length afterwards, as the threads keep references to its
        // elements.
        std::vector<TillPlan> plans(o.tills);
        // The goods made above as the book holds them: a goods with a pack bar code is scanned by
        // that.
        QList<SimulatedGoods> goods;
        // Read back from the book instead of worked out again. The limit matters when an earlier
        // run left more goods than this one asks for: the order by number then takes the first
        // ones. Of 1000 goods, 200 are on a promotion and 50 are scanned by a pack bar code.
        const RecordSet made = RecordSet::Open(
            admin.db(),
            QStringLiteral(
                "SELECT COALESCE(b.BarCode, g.BarCode), COALESCE(g.SalesType, 0) <> 0, b.BarCode IS "
                "NOT NULL FROM JBGoods g LEFT JOIN JBGoodsBarCode b ON b.GoodsNo = g.GoodsNo AND "
                "b.UnitType = 2 WHERE g.GoodsNo LIKE 'SIMG%' ORDER BY g.GoodsNo LIMIT ?"),
            {o.goods});
        for (int r = 0; r < made.rowCount(); ++r)
            goods.append({made.value(r, 0).toString(), made.value(r, 1).toBool(), made.value(r, 2).toBool()});
        // Stays empty unless --stall-card was given, and that decides below which of the two
        // stalls is run. With own it names the cards of the first ten tills, or of all when there
        // are fewer.
        QStringList heldCards;
        if (o.stallCard == QLatin1String("shared"))
            heldCards << names.sharedCard();
        for (int i = 0; o.stallCard == QLatin1String("own") && i < std::min(heldOwnCards, o.tills); ++i)
            heldCards << names.ownCard(i);
        for (int i = 0; i < o.tills; ++i) {
            TillPlan& p = plans[i];
            p.number = i;
            p.folder = root.filePath(QStringLiteral("till%1").arg(i));
            makeTillFolder(templateHome, p.folder, names.prefix(i));
            p.server = o.server.serverName();
            p.login = loginOf(i);
            p.password = password;
            p.book = o.book;
            p.settings = settings;
            // Spreads the starts evenly over the start time: with 60 seconds and 100 tills, till 1
            // starts at 600 ms and till 99 at 59,400 ms. The cast comes first so that the
            // multiplication is done in 64 bits.
            p.firstStartMs = static_cast<qint64>(o.startWithin) * 1000 * i / o.tills;
            p.billEverySeconds = o.billEvery;
            p.goods = goods;
            p.ownCard = names.ownCard(i);
            p.sharedCard = names.sharedCard();
            // Tells the till whether the stall will hold its card, so that it can keep its saves
            // on held and on free cards apart for the stall figures.
            p.ownCardHeld = heldCards.contains(p.ownCard);
            p.sharedCardHeld = heldCards.contains(p.sharedCard);
            p.tokenStem = names.tokenStem(i);
            p.countRoundTrips = o.countRoundTrips;
            // Without a host or port in the connection data, the proxy's target is this machine
            // and 5432, PostgreSQL's standard port.
            p.proxyTargetHost = o.server.host.isEmpty() ? QStringLiteral("localhost") : o.server.host;
            p.proxyTargetPort = o.server.port > 0 ? o.server.port : 5432;
            for (int k = 0; k < vouchersPerTill(o); ++k)
                p.vouchers << names.voucher(i, k);
            // Depends only on the till's number, so the same till gets the same seed in every run,
            // and never 0.
            p.seed = static_cast<quint32>(i + 1);
        }
        // Every start downloads the goods changed since the template's copy was made.
        ExecOrThrow(admin.db(),
                    QStringLiteral("UPDATE JBGoods SET GoodsName = GoodsName WHERE GoodsNo LIKE 'SIMG%'"));

        out() << "Running\n" << Qt::flush;
        // The control, the flag and the records are declared outside the block of the threads,
        // which hold references to them until they are joined.
        RunControl control;
        std::atomic<bool> samplingOver{false};
        std::vector<TillRecord> records(o.tills);
        // The standby's CPU too, when the downloads read from it.
        std::unique_ptr<ServerSession> standby;
        if (!o.downloadFrom.isEmpty())
            standby = std::make_unique<ServerSession>(ServerConnInfo::Parse(o.downloadFrom),
                                                      QStringLiteral("postgres"), false);
        // Taken before the first thread starts, so that the difference to the value at the storm's
        // end covers all the starts.
        const double cpuBefore = serverCpuSeconds(admin.db());
        const double standbyCpuBefore = standby ? serverCpuSeconds(standby->db()) : -1;
        // Must be set before a thread runs, because nowMs and with it every time in the records
        // counts from here.
        control.begunAtMs = QDateTime::currentMSecsSinceEpoch();
        std::vector<std::thread> threads;
        {
            // The order of these two declarations matters. The stopper is destroyed first; it
            // joins the tills and sets samplingOver, and only then can the sampler's destructor
            // finish its join. The other way round, an exception would leave the sampler waiting
            // for a flag nobody sets.
            ConnectionSampler sampler(o.server, o.book, loginStem, samplingOver);
            RunStopper stopper{control, samplingOver, threads};
            threads.reserve(o.tills);
            for (int i = 0; i < o.tills; ++i)
                threads.emplace_back([&, i] { RunSimulatedTill(plans[i], control, records[i]); });
            // The storm ends when every till has started or given up.
            auto startsDone = [&] {
                return std::all_of(records.begin(), records.end(),
                                   [](const TillRecord& r) { return r.startOver.load(); });
            };
            // The wait has a limit, so a till that hangs in its start cannot hold up the run: with
            // the default of 60 seconds it ends after 180 at the latest. Such a till is missing
            // from started, and the run does not pass.
            while (!startsDone() && control.nowMs() < (o.startWithin + 120) * 1000LL)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const qint64 stormEnd = control.nowMs();
            const double cpuAfterStorm = serverCpuSeconds(admin.db());
            const double standbyCpuAfterStorm = standby ? serverCpuSeconds(standby->db()) : -1;
            // With --seconds 60 the stall begins 20 seconds after the storm, the outage after 30,
            // and the measured time ends after 60. The stall and the outage run one after the
            // other on this thread, so a stall of more than 10 seconds delays the outage, whose
            // end stays where it was.
            const qint64 steadyEnd = stormEnd + o.seconds * 1000LL;
            const qint64 stallFrom = stormEnd + o.seconds * 1000LL / 3;
            const qint64 stallTo = stallFrom + o.stallSeconds * 1000LL;
            const qint64 outageFrom = stormEnd + o.seconds * 1000LL / 2;
            const qint64 outageTo = outageFrom + o.outageSeconds * 1000LL;
            // Returns at once when the moment has already passed.
            auto sleepUntil = [&](qint64 ms) {
                while (control.nowMs() < ms)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            };
            // The failover: at its moment the command that ends the primary and promotes the standby,
            // while the tills go on.
            qint64 failoverFrom = -1, failoverTo = -1;
            // Stays -1 unless the command has run, so a failover that never took place does not
            // count as a success.
            int failoverExit = -1;
            // Declared after the variables its thread writes, so on an exception it is stopped and
            // joined before they go. They are plain variables and may be read here only after the
            // join further down.
            std::jthread failover;
            if (o.failoverAt > 0)
                failover = std::jthread([&](std::stop_token stopping) {
                    const qint64 at = stormEnd + static_cast<qint64>(o.failoverAt * 1000);
                    while (!stopping.stop_requested() && control.nowMs() < at)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    if (stopping.stop_requested())
                        return;
                    // From here on a request to stop has no effect: the command runs to its end
                    // and the join waits for it.
                    failoverFrom = control.nowMs();
                    failoverExit = QProcess::execute(QStringLiteral("/bin/sh"),
                                                     {QStringLiteral("-c"), o.failoverCommand});
                    failoverTo = control.nowMs();
                });
            if (!heldCards.isEmpty()) {
                // Cards the bills use, held by a head office session (a long card change) in an
                // open transaction.
                sleepUntil(stallFrom);
                ServerSession office(o.server, o.book);
                ExecOrThrow(office.db(), QStringLiteral("BEGIN"));
                // One placeholder for each held card. FOR UPDATE locks the rows without changing
                // them, and the locks last until the COMMIT after the stall.
                ExecOrThrow(
                    office.db(),
                    QStringLiteral("SELECT 1 FROM QTCards WHERE CardsCode IN (%1) FOR UPDATE")
                        .arg(QStringList(heldCards.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                    QVariantList(heldCards.cbegin(), heldCards.cend()));
                sleepUntil(stallTo);
                ExecOrThrow(office.db(), QStringLiteral("COMMIT"));
            } else if (o.stallSeconds > 0) {
                // A card save that stops before its commit (its network gone): rows of a card and a
                // voucher no bill uses, held open by a session that locked them (a till cannot
                // write them itself any more; its StoreBill holds them the same way), and a goods
                // row held by the back office meanwhile.
                sleepUntil(stallFrom);
                // Two sessions, because each holds a transaction of its own open at the same time.
                ServerSession stalled(o.server, o.book), office(o.server, o.book);
                ExecOrThrow(stalled.db(), QStringLiteral("BEGIN"));
                ExecOrThrow(stalled.db(),
                            QStringLiteral("SELECT 1 FROM QTCards WHERE CardsCode = ? FOR UPDATE"),
                            {names.stallCard()});
                ExecOrThrow(stalled.db(),
                            QStringLiteral("SELECT 1 FROM QTVoucher WHERE VoucherCode = ? FOR UPDATE"),
                            {names.stallVoucher()});
                ExecOrThrow(office.db(), QStringLiteral("BEGIN"));
                // Setting the name to itself leaves the goods as they are, but locks the row until
                // the commit.
                ExecOrThrow(
                    office.db(),
                    QStringLiteral("UPDATE JBGoods SET GoodsName = GoodsName WHERE GoodsNo = 'G0005'"));
                sleepUntil(stallTo);
                ExecOrThrow(stalled.db(), QStringLiteral("COMMIT"));
                ExecOrThrow(office.db(), QStringLiteral("COMMIT"));
            }
            if (o.outageSeconds > 0) {
                sleepUntil(outageFrom);
                control.offNet = true;
                sleepUntil(outageTo);
                // The switch is cleared before the round is raised, so a till that sees the new
                // round already finds the network back.
                control.offNet = false;
                ++control.uploadRound;
            }
            sleepUntil(steadyEnd);
            // The thread is joined before its results are read and before the tills are stopped,
            // so the tills still run while a slow command finishes.
            if (failover.joinable()) {
                failover.request_stop(); // a command still running is waited for
                failover.join();
            }
            // Read before the tills are stopped, so their closing work is not charged to the
            // steady phase. If the failover has ended the server this session belongs to, the
            // query fails, the value is -1 and the CPU figures per bill are left out.
            const double cpuAtEnd = serverCpuSeconds(admin.db());
            // Joins every till. After this no thread writes to the records, and the code below
            // reads them without a lock.
            stopper.now();
            const qint64 endMs = control.nowMs();

            // Merges the bills of all tills, keyed by bill number. The numbers must differ between
            // tills, which the prefix set in makeTillFolder provides for; equal ones would
            // overwrite each other here.
            QMap<QString, QString> reported;
            qint64 reportedLines = 0;
            int unsent = 0;
            for (const TillRecord& r : records) {
                reported.insert(r.storedBills);
                reportedLines += r.storedLines;
                unsent += static_cast<int>(r.unsentBills.size());
            }
            // On the server that takes writes now: after a failover, the promoted standby.
            ServerSession writable(o.server, o.book);
            const RunCheck check = CheckSimulatedRun(writable.db(), names, reported, reportedLines);

            int started = 0, problems = 0, notices = 0, returnBills = 0, wholeReturns = 0, promotionLines = 0,
                packLines = 0, tillsLost = 0, keptWhileLost = 0;
            std::vector<double> starts, backAfter;
            for (const TillRecord& r : records) {
                started += r.started ? 1 : 0;
                problems += static_cast<int>(r.problems.size());
                notices += static_cast<int>(r.notices.size());
                returnBills += r.returnBills;
                wholeReturns += r.wholeReturns;
                promotionLines += r.promotionLines;
                packLines += r.packLines;
                keptWhileLost += r.keptWhileLost;
                if (r.started)
                    starts.push_back(r.start.ms);
                if (r.lostAtMs >= 0) {
                    ++tillsLost;
                    // Counted from the end of the command: a till back at 36,500 ms after a
                    // command that ended at 34,000 took 2.5 seconds. The value is negative for a
                    // till that was back while the command still ran. Without a failover
                    // failoverTo is -1 and nothing is added.
                    if (r.backAtMs > r.lostAtMs && failoverTo >= 0)
                        backAfter.push_back(static_cast<double>(r.backAtMs - failoverTo) / 1000);
                }
            }
            // At most three messages a till are printed, so one fault met by every till does not
            // flood the output; the problems figure counts them all.
            for (const TillRecord& r : records)
                for (const QString& p : r.problems.mid(0, 3))
                    out() << "  till problem: " << p << "\n";
            // The main figures cover the steady phase only, without the starts. The saves include
            // refused ones, so their percentiles do too, and the failed ones are subtracted to get
            // the stored bills.
            const std::vector<double> saves = within(records, &TillRecord::saves, stormEnd, steadyEnd);
            const size_t failedSaves = within(records, &TillRecord::failedSaves, stormEnd, steadyEnd).size();
            const size_t storedSaves = saves.size() - failedSaves;
            const std::vector<double> cardSaves =
                within(records, &TillRecord::cardSaves, stormEnd, steadyEnd);
            const std::vector<double> scans = within(records, &TillRecord::scans, stormEnd, steadyEnd);
            const double steadySeconds = (steadyEnd - stormEnd) / 1000.0;

            QStringList line;
            auto add = [&](const char* key, const QString& value) {
                line << QLatin1String(key) + QLatin1Char('=') + value;
            };
            add("tills", QString::number(o.tills));
            add("bills", QString::number(reported.size()));
            // Bills kept off-net are not among the reported ones, so the check cannot miss them;
            // they are added here.
            add("lost", QString::number(check.lost + unsent));
            add("unsent", QString::number(unsent)); // of lost: still kept off-net at the end
            add("lines_lost", QString::number(check.linesLost));
            add("doubled", QString::number(check.doubled));
            add("save_p50_ms", figure(percentile(saves, 0.5)));
            add("save_p99_ms", figure(percentile(saves, 0.99)));
            add("card_save_p99_ms", figure(percentile(cardSaves, 0.99)));
            add("scan_p99_ms", figure(percentile(scans, 0.99)));
            add("server_connections", QString::number(sampler.maximum()));
            add("saves_failed", QString::number(failedSaves));
            add("bills_per_s", figure(storedSaves / std::max(1.0, steadySeconds)));
            add("lines_per_bill",
                figure(reported.isEmpty() ? 0.0 : reportedLines / static_cast<double>(reported.size())));
            add("return_bills", QString::number(returnBills));
            add("whole_returns", QString::number(wholeReturns));
            add("promotion_lines", QString::number(promotionLines));
            add("pack_lines", QString::number(packLines));
            add("cards_exact", QString::number(check.cardsWrong == 0 ? 1 : 0));
            add("shared_card_exact", QString::number(check.sharedCardExact ? 1 : 0));
            add("unreported", QString::number(check.unreported));
            add("started", QString::number(started));
            add("start_p50_ms", figure(percentile(starts, 0.5)));
            add("start_p99_ms", figure(percentile(starts, 0.99)));
            add("storm_s", figure(stormEnd / 1000.0));
            if (cpuBefore >= 0 && cpuAtEnd >= 0 && storedSaves > 0) {
                // What the starts cost the server: the storm's CPU less that of the bills the
                // started tills rang up meanwhile, at the steady state's cost per bill.
                const double perBill = (cpuAtEnd - cpuAfterStorm) / static_cast<double>(storedSaves);
                // Suppose the steady phase used 30 CPU seconds for 600 stored bills, so 0.05 each.
                // If the storm used 40 and saw 200 saves, 10 of those went into bills and 30 into
                // the starts. The estimate is held at 0, since bills may have been cheaper during
                // the storm than later.
                const size_t stormBills = within(records, &TillRecord::saves, 0, stormEnd).size();
                add("server_cpu_per_bill_ms", figure(perBill * 1000));
                add("storm_server_cpu_s", figure(cpuAfterStorm - cpuBefore));
                add("storm_starts_server_cpu_s",
                    figure(std::max(0.0,
                                    cpuAfterStorm - cpuBefore - perBill * static_cast<double>(stormBills))));
            }
            if (standbyCpuBefore >= 0)
                add("storm_standby_cpu_s", figure(standbyCpuAfterStorm - standbyCpuBefore));
            if (!heldCards.isEmpty()) {
                // The bills on no held card, and how those on a held one ended.
                const std::vector<double> refusals =
                    within(records, &TillRecord::heldCardRefusals, stallFrom, stallTo);
                add("stall_free_save_p99_ms",
                    figure(percentile(within(records, &TillRecord::freeSaves, stallFrom, stallTo), 0.99)));
                add("stall_held_saves",
                    QString::number(within(records, &TillRecord::heldCardSaves, stallFrom, stallTo).size()));
                add("stall_held_refused", QString::number(refusals.size()));
                add("stall_refusal_p50_ms", figure(percentile(refusals, 0.5)));
                // A percentile of 1 is the largest value.
                add("stall_refusal_max_ms", figure(percentile(refusals, 1)));
            }
            // Printed for both kinds of stall. With held cards these figures mix the saves on held
            // and on free cards, which the figures above keep apart.
            if (o.stallSeconds > 0) {
                add("stall_save_p99_ms",
                    figure(percentile(within(records, &TillRecord::saves, stallFrom, stallTo), 0.99)));
                add("stall_card_save_p99_ms",
                    figure(percentile(within(records, &TillRecord::cardSaves, stallFrom, stallTo), 0.99)));
            }
            // The window runs to the end of the run, not of the steady phase, since uploads of the
            // kept bills may begin later than that.
            if (o.outageSeconds > 0)
                add("upload_p99_ms",
                    figure(percentile(within(records, &TillRecord::uploads, outageTo, endMs), 0.99)));
            if (o.countRoundTrips) {
                // Divides the sum of all trips by the sum of all operations, so a till with more
                // operations weighs more. Tills with 10 trips in 2 operations and 90 in 30 give
                // 100 / 32 = 3.1, not the 4.0 that the mean of their own averages would be.
                auto perOperation = [&](TripCount TillRecord::*which) {
                    TripCount all;
                    for (const TillRecord& r : records) {
                        all.trips += (r.*which).trips;
                        all.operations += (r.*which).operations;
                    }
                    return figure(all.operations == 0 ? 0.0
                                                      : static_cast<double>(all.trips) / all.operations);
                };
                add("round_trips_per_bill", perOperation(&TillRecord::billTrips));
                add("round_trips_per_scan", perOperation(&TillRecord::scanTrips));
                add("round_trips_per_save", perOperation(&TillRecord::saveTrips));
                add("round_trips_per_start", perOperation(&TillRecord::startTrips));
            }
            if (o.failoverAt > 0) {
                add("failover_exit", QString::number(failoverExit));
                add("failover_command_s", figure(std::max<qint64>(0, failoverTo - failoverFrom) / 1000.0));
                add("tills_lost", QString::number(tillsLost));
                add("tills_back", QString::number(backAfter.size()));
                add("kept_while_lost", QString::number(keptWhileLost));
                add("back_p99_s", figure(percentile(backAfter, 0.99)));
            }
            add("notices", QString::number(notices));
            add("problems", QString::number(problems));
            out() << line.join(QLatin1Char(' ')) << "\n" << Qt::flush;
            const bool failedOver = o.failoverAt <= 0 || failoverExit == 0;
            // Passing needs a clean check, no bill left unsent, every till started and, if a
            // failover was asked for, a command that ended with 0. Refused saves, notices and
            // problems are only reported; they do not change the result by themselves.
            return check.passed() && unsent == 0 && started == o.tills && failedOver ? 0 : 1;
        }
    } catch (const Failure& e) {
        QTextStream(stderr) << "simulate failed: " << e.message() << "\n";
        return 1;
    }
}
