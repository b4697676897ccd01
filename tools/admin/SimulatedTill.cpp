/*
 * Plays one till of a run through the program's own start, sale, save and upload functions, and
 * writes timings, bill numbers and problems into a TillRecord. RunSimulatedTill builds a Till,
 * whose run() starts it up and then sells bills on a fixed schedule until the control says stop.
 * For each bill, sell() takes a number, rings up goods, and repeats tender() and pay() until the
 * bill is stored or given up. A lost server turns ctx.Mode to off-net; bills stored in that mode
 * wait in pendingOffNet until upload() finds them gone from the local file.
 */
#include "SimulatedTill.h"

#include "DelayProxy.h"
#include "app/BillPrefix.h"
#include "app/Startup.h"
#include "bill/Bill.h"
#include "bill/SaveBill.h"
#include "config/Failure.h"
#include "data/Money.h"
#include "data/Prompter.h"
#include "data/RecordSet.h"
#include "sale/Choosers.h"
#include "sale/EntryRules.h"
#include "sale/Scan.h"
#include "shift/Shift.h"
#include "sync/Download.h"
#include "sync/Upload.h"
#include "terminal/Connections.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"
#include "terminal/TillReport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

// Milliseconds of wall clock since the run began. The start times in the plan and the times in the
// record are on this scale.
qint64 RunControl::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch() - begunAtMs;
}

namespace {

// What a cashier would have been told counts as a problem of the run.
class RecordingPrompter : public Prompter {
  public:
    // Writes straight into the list of the record, which has to outlive the prompter. pay() relies
    // on this: it finds the messages of one save by the growth of that list.
    explicit RecordingPrompter(QStringList& problems) : problems(problems) {}
    // Answers at once, so no question can block the till's loop; a yes/no question is always
    // agreed to.
    Answer show(const Message& message) override {
        problems << message.text;
        return message.yesNo ? Answer::Yes : Answer::Ok;
    }
    void busyBegin(const QString&) override {}
    void busyEnd() override {}

  private:
    QStringList& problems;
};

// Several hits of one bar code are not expected; the first is taken as a cashier would.
class FirstGoods : public GoodsChooser {
  public:
    // -1 means that nothing was chosen.
    int choose(const RecordSet& rows) override { return rows.isEmpty() ? -1 : 0; }
};

double msSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// How long the sale screen's one reconnect after a lost server waits.
constexpr int reconnectSeconds = 15;

// What the book says when another session holds a card or voucher the bill books.
bool heldByAnother(const QStringList& said) {
    // The match is on the wording of the message, so a change of that text would turn a held card
    // into a plain refusal in pay().
    return said.join(QLatin1Char('\n')).contains(QLatin1String("is held by another pos machine"));
}

class Till {
  public:
    // The seed fixes the sequence of random draws behind the first offset, the goods, the returns
    // and the payments.
    Till(const TillPlan& plan, RunControl& control, TillRecord& record)
        : plan(plan), control(control), record(record), prompter(record.problems), random(plan.seed) {
        ctx.prompter = &prompter;
    }

    void run() {
        waitUntil(plan.firstStartMs);
        const bool running = !control.stop && start();
        // Set after a failed or cancelled start too, so it says only that the start is finished;
        // record.started tells whether it succeeded.
        record.startOver = true;
        if (!running)
            return;
        // The first bill falls at a random point within one interval, which keeps tills started
        // together from selling in step.
        std::uniform_real_distribution<double> offset(0, plan.billEverySeconds * 1000);
        qint64 next = control.nowMs() + static_cast<qint64>(offset(random));
        // The round current at the start is taken as done, so only a later change of the counter
        // triggers an upload.
        int uploadRound = control.uploadRound;
        while (!control.stop) {
            waitUntil(next);
            if (control.stop)
                break;
            // The reconnect comes before the check for an upload round, because a till that is
            // still lost has to leave the round open and take it up at a later bill.
            if (lost)
                reconnect();
            if (uploadRound != control.uploadRound && !lost) {
                uploadRound = control.uploadRound;
                upload();
            }
            // Set anew for each bill, since upload() and reconnect() leave the mode at linked-net
            // even when the control asks for off-net.
            ctx.Mode = control.offNet || lost ? WorkMode::OffNet : WorkMode::LinkedNet;
            sell();
            // Counted from the planned time, not from the end of the bill, so a slow bill does not
            // thin out the load. At 10 second intervals, a bill due at 3 s that ends at 17 s is
            // followed at once by the one due at 13 s, and then by one at 23 s.
            next += static_cast<qint64>(plan.billEverySeconds * 1000);
        }
        // One last try after the stop. It uploads by itself when it succeeds, which leaves the
        // next step nothing to do.
        if (lost)
            reconnect();
        if (!pendingOffNet.isEmpty() && !lost) { // what the outage left behind goes up before the end
            ctx.Mode = WorkMode::LinkedNet;
            upload();
        }
        // Whatever is still pending was stored locally but is not known to have reached the book.
        for (auto it = pendingOffNet.cbegin(); it != pendingOffNet.cend(); ++it)
            record.unsentBills << it.key();
    }

  private:
    struct Kept {
        int lines = 0;
        QString token;
    };
    enum class Payment { Cash, OwnCard, SharedCard, Voucher };
    enum class Outcome { Stored, ServerLost, CardHeld, Refused };

    void waitUntil(qint64 ms) {
        // Sleeps 50 ms at most, so a stop is noticed soon: 120 ms are waited as 50, 50 and about
        // 20.
        while (!control.stop && control.nowMs() < ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(qMin<qint64>(50, ms - control.nowMs())));
    }

    // Callers take the difference of two readings; without the proxy that is 0.
    qint64 trips() const { return proxy ? proxy->roundTrips() : 0; }

    // Brings the till to the point where it can sell. A Failure becomes a "start:" problem and
    // false, while the steps that return false themselves add no such entry. The duration and
    // round trips are recorded on success only.
    bool start() {
        QElapsedTimer timer;
        timer.start();
        record.start.startMs = control.nowMs();
        QString server = plan.server;
        // The till logs in to the proxy on the loopback address instead of the server, so its
        // traffic passes through the counter.
        if (plan.countRoundTrips) {
            proxy = std::make_unique<DelayProxy>(plan.proxyTargetHost.toStdString(), plan.proxyTargetPort, 0);
            server = QStringLiteral("127.0.0.1:") + QString::number(proxy->port());
        }
        try {
            ctx.SetHome(plan.folder);
            ctx.Settings = plan.settings;
            ctx.DirectoryDbName = plan.book;
            if (!OpenLocalDatabase(ctx, ctx.SysFilePath(QStringLiteral("Tavix.db"))))
                return false;
            if (!ConnectServer(ctx, server, plan.login, plan.password))
                return false;
            ctx.Mode = WorkMode::LinkedNet;
            InitShopInfo(ctx);
            ClaimBillPrefix(ctx, ctx.TerminalShop.ShopNo);
            ReportTillToBook(ctx, TillEvent::Start);
            InitShopSysSet(ctx);
            // Bills left in the till's folder by an earlier run go up before the master data is
            // downloaded.
            if (CountUnsentDocuments(ctx).any())
                UploadLocalData(ctx);
            // Failed parts come back as a list, not as an exception, so they are turned into one
            // here to end the start.
            const QStringList failed = DownloadMasterData(ctx, DownloadKind::Incremental);
            if (!failed.isEmpty())
                throw Failure(QStringLiteral("the download failed for ") + failed.join(QStringLiteral(", ")));
            // The demonstration's first cashier, who has every right, the return's (10) among them.
            ctx.LoginCashier = {QStringLiteral("1111000001"), QStringLiteral("001"), QStringLiteral("Sim")};
            ctx.ShopOpts.PerJFAmount = 1;
            if (!TakeOverShift(ctx, 0))
                return false;
            // Opened once; sell() reuses this bill and clears its lines each time.
            OpenSaleBill(ctx, bill);
        } catch (const Failure& e) {
            record.problems << QStringLiteral("start: ") + e.message();
            return false;
        }
        record.start.ms = msSince(timer);
        record.startTrips.add(trips());
        record.started = true;
        return true;
    }

    // The sale screen's answer to a server that stopped answering: one reconnect, or off-net with
    // the bill on the screen. True when linked-net again.
    bool keepLinked() {
        // Called only while linked-net, so on success neither lost nor the mode needs changing.
        if (ReopenServerConnection(ctx, reconnectSeconds)) {
            record.backAtMs = control.nowMs();
            return true;
        }
        lost = true;
        // Keeps the time of the first loss, whereas backAtMs is overwritten by each return.
        if (record.lostAtMs < 0)
            record.lostAtMs = control.nowMs();
        ctx.Mode = WorkMode::OffNet;
        record.notices << QStringLiteral(
            "Network fault! The system will switch to [off-net sale] automatically!");
        return false;
    }

    // At the next bill after a lost server: the reconnect, then the upload of what was kept.
    void reconnect() {
        // On failure lost stays true and the till remains off-net, so the next bill tries again.
        if (!ReopenServerConnection(ctx, reconnectSeconds))
            return;
        lost = false;
        record.backAtMs = control.nowMs();
        ctx.Mode = WorkMode::LinkedNet;
        upload();
    }

    // A step that reads the server: when it fails because the server is gone, the reconnect and
    // then the step once more in the mode that left.
    template <class Step> void withServer(Step step) {
        // The step may run twice, so it has to read the mode and start its timers inside itself. A
        // failure off-net or with a live server is a real one and is passed on, as is any failure
        // of the second try.
        try {
            step();
            return;
        } catch (const Failure&) {
            if (ctx.Mode != WorkMode::LinkedNet || IsServerAlive(ctx.dm.conServer()))
                throw;
        }
        keepLinked();
        step();
    }

    Payment choosePayment(double due) {
        // Drawn before the refund check, so a refund uses up a draw like any other bill. Of 100
        // rolls, 0 is the shared card, 1 to 10 the own card, 11 and 12 a voucher and the rest
        // cash. A voucher also needs one left in the plan and at least 1 due, because tender()
        // books 1.0 on it.
        const int roll = std::uniform_int_distribution<int>(0, 99)(random);
        if (due <= 0) // a refund goes back in cash
            return Payment::Cash;
        if (roll == 0)
            return Payment::SharedCard;
        if (roll <= 10)
            return Payment::OwnCard;
        if (roll <= 12 && due >= 1 && nextVoucher < plan.vouchers.size())
            return Payment::Voucher;
        return Payment::Cash;
    }

    // The lines of a bill: 3-8 different goods, one of them returned on 5 % of the bills and all of
    // them on 1 %, each rung up as the screen does (a return's negative quantity typed first, which
    // needs right 10).
    void ringUp() {
        const int count = std::uniform_int_distribution<int>(3, 8)(random);
        const int roll = std::uniform_int_distribution<int>(0, 99)(random);
        const bool wholeReturn = roll == 0;
        // Rolls 1 to 5 are the 5 % with a single returned line. Roll 0 picks an index as well, but
        // wholeReturn already covers all the lines.
        const int returned = roll <= 5 ? std::uniform_int_distribution<int>(0, count - 1)(random) : -1;
        std::vector<qsizetype> chosen;
        std::uniform_int_distribution<qsizetype> pick(0, plan.goods.size() - 1);
        // The bound by the size of the plan's list ends the loop when there are fewer different
        // goods than count.
        while (static_cast<int>(chosen.size()) < std::min<qsizetype>(count, plan.goods.size())) {
            const qsizetype g = pick(random);
            if (std::find(chosen.begin(), chosen.end(), g) == chosen.end())
                chosen.push_back(g);
        }
        int serialNo = 1;
        bool anyReturn = false;
        for (size_t i = 0; i < chosen.size(); ++i) {
            const SimulatedGoods& goods = plan.goods[chosen[i]];
            double quantity = 1;
            if (wholeReturn || static_cast<int>(i) == returned) {
                const EntryCheck typed = CheckLineEntry(ctx, LineEntry::Quantity, QStringLiteral("-1"));
                if (!typed.accepted())
                    throw Failure(typed.refusal);
                quantity = typed.value;
                anyReturn = true;
            }
            // The lambda takes its row count, clock and mode afresh on each try, so a scan
            // repeated after a reconnect is timed without the wait, and one repeated off-net is
            // not recorded as linked.
            withServer([&] {
                const int before = bill.dtsDetail.rowCount();
                QElapsedTimer timer;
                timer.start();
                const qint64 at = control.nowMs();
                const qint64 tripsBefore = trips();
                const bool linked = ctx.Mode == WorkMode::LinkedNet;
                ScanGoods(ctx, goods.barCode, serialNo, bill, 100, 0, quantity, chooser);
                // An unchanged row count is how a scan that added nothing is recognised.
                if (bill.dtsDetail.rowCount() == before)
                    throw Failure(QStringLiteral("nothing rung up for ") + goods.barCode);
                if (linked) {
                    record.scans.push_back({at, msSince(timer)});
                    record.scanTrips.add(trips() - tripsBefore);
                }
            });
            record.promotionLines += goods.promotion ? 1 : 0;
            record.packLines += goods.pack ? 1 : 0;
        }
        record.returnBills += anyReturn && !wholeReturn ? 1 : 0;
        record.wholeReturns += wholeReturn ? 1 : 0;
        // Has to follow the last line: sell() and tender() read the header's Amount next.
        CalcBillTotals(ctx, bill);
    }

    // The tender on the header as the payment dialog writes it: every payment column.
    void tender(Payment payment, const QString& voucher) {
        const double amount = bill.dtsMain.value(0, QStringLiteral("Amount")).toDouble();
        const double due = RoundAmount(amount, 2);
        QString card;
        if (payment == Payment::OwnCard)
            card = plan.ownCard;
        if (payment == Payment::SharedCard)
            card = plan.sharedCard;
        const double voucherPart = payment == Payment::Voucher ? 1.0 : 0.0;
        ctx.CurrentCard.CardCode = card;
        ctx.CurrentCard.CardKind = card.isEmpty() ? 0 : 2;
        RecordSet& h = bill.dtsMain;
        h.setValue(0, QStringLiteral("RealAmount"), due);
        // What rounding to cents took off: an amount of 12.344 gives 12.34 due and, with three
        // decimals in AmountPoint, 0.004 here.
        h.setValue(0, QStringLiteral("AdjustAmount"),
                   RoundAmount(amount - due, std::max(ctx.ShopOpts.AmountPoint, 2)));
        h.setValue(0, QStringLiteral("CardCode"), card);
        h.setValue(0, QStringLiteral("CardAmount"), card.isEmpty() ? 0.0 : due);
        h.setValue(0, QStringLiteral("CardNo1"), payment == Payment::Voucher ? voucher : QString());
        h.setValue(0, QStringLiteral("Card1Amount"), voucherPart);
        h.setValue(0, QStringLiteral("CashAmount"), card.isEmpty() ? RoundAmount(due - voucherPart, 2) : 0.0);
        h.setValue(0, QStringLiteral("BackAmount"), 0.0);
    }

    // The payment dialog's save: the server's time, then the save, both timed; a refusal's messages
    // are a lost server's or a held card's when they are.
    Outcome pay(Payment payment) {
        const bool linked = ctx.Mode == WorkMode::LinkedNet;
        const QString card = bill.dtsMain.value(0, QStringLiteral("CardCode")).toString();
        const bool held = (payment == Payment::OwnCard && plan.ownCardHeld) ||
                          (payment == Payment::SharedCard && plan.sharedCardHeld);
        // Messages from this index on belong to this attempt.
        const qsizetype shown = record.problems.size();
        QElapsedTimer timer;
        timer.start();
        const qint64 at = control.nowMs();
        const qint64 tripsBefore = trips();
        bool stored = false;
        try {
            bill.dtsMain.setValue(0, QStringLiteral("OrderDate"), CurrentTime(ctx));
            stored = SavePosBill(ctx, bill.dtsMain, bill.dtsDetail, true);
        } catch (const Failure& e) {
            record.problems << e.message(); // shown by the payment dialog
        }
        const Timing took{at, msSince(timer)};
        // Only linked saves are measured. One save can enter several lists: a refused one is in
        // saves and failedSaves, and cash and voucher saves count among freeSaves.
        if (linked) {
            record.saves.push_back(took);
            record.saveTrips.add(trips() - tripsBefore);
            if (!stored)
                record.failedSaves.push_back(took);
            if (!card.isEmpty())
                record.cardSaves.push_back(took);
            (held ? record.heldCardSaves : record.freeSaves).push_back(took);
        }
        if (stored)
            return Outcome::Stored;
        const QStringList said = record.problems.mid(shown);
        // Asked before the held card, so that a dead server is treated as such whatever the
        // messages say. In both cases the messages move from problems to notices, as the run
        // expects them; those of any other refusal stay problems.
        if (linked && !IsServerAlive(ctx.dm.conServer())) {
            record.problems.resize(shown);
            record.notices << said;
            // Its result is not needed: linked again or off-net, the caller repeats the payment in
            // the mode that is left.
            keepLinked();
            return Outcome::ServerLost;
        }
        if (linked && heldByAnother(said)) {
            record.problems.resize(shown);
            record.notices << said;
            record.heldCardRefusals.push_back(took);
            return Outcome::CardHeld;
        }
        return Outcome::Refused;
    }

    // One bill from its number to its entry in the record. A Failure is noted as a "bill:" problem
    // and ends this bill only, not the run.
    void sell() {
        const qint64 tripsBefore = trips();
        const bool linkedAtStart = ctx.Mode == WorkMode::LinkedNet;
        try {
            ClearBillLines(bill);
            bool numbered = false;
            withServer([&] { numbered = SetdtsMainValue(ctx, bill); });
            if (!numbered)
                throw Failure(QStringLiteral("no bill number"));
            // The counter moves on even if the bill fails later, so no token is used twice within
            // a till.
            const QString token = plan.tokenStem + QString::number(++billsRung);
            bill.dtsMain.setValue(0, QStringLiteral("Memo"), token);
            ringUp();
            const double due = RoundAmount(bill.dtsMain.value(0, QStringLiteral("Amount")).toDouble(), 2);
            Payment payment = choosePayment(due);
            const QString voucher = payment == Payment::Voucher ? plan.vouchers[nextVoucher++] : QString();
            const QString orderNo = bill.dtsMain.value(0, QStringLiteral("OrderNo")).toString();
            // A lost server is met once per payment, a held card makes the cashier take cash.
            Outcome outcome = Outcome::Refused;
            // Off-net, pay() reports neither a lost server nor a held card, so such an attempt
            // ends the loop. The three attempts cover the longest mixed case: server lost, then
            // card held, then cash.
            for (int attempt = 0; attempt < 3; ++attempt) {
                tender(payment, voucher);
                outcome = pay(payment);
                if (outcome == Outcome::CardHeld)
                    payment = Payment::Cash;
                else if (outcome != Outcome::ServerLost)
                    break;
            }
            if (outcome != Outcome::Stored)
                return;
            const int lines = bill.dtsDetail.rowCount();
            // The mode after the payment decides, since the server may have been lost during the
            // bill. A linked bill counts as stored now, an off-net one only after upload().
            if (ctx.Mode == WorkMode::LinkedNet) {
                record.storedBills.insert(orderNo, token);
                record.storedLines += lines;
                // A bill that began off-net did not make all its round trips, so it would distort
                // the figures.
                if (linkedAtStart)
                    record.billTrips.add(trips() - tripsBefore);
            } else {
                pendingOffNet.insert(orderNo, {lines, token});
                record.keptWhileLost += lost ? 1 : 0;
            }
            // payment is Cash by now if the card was held, so these lists name only bills really
            // paid that way.
            if (payment == Payment::SharedCard)
                record.sharedCardBills << orderNo;
            if (payment == Payment::OwnCard)
                record.ownCardBills << orderNo;
            if (payment == Payment::Voucher)
                record.voucherBills << orderNo;
        } catch (const Failure& e) {
            record.problems << QStringLiteral("bill: ") + e.message();
        }
    }

    // Uploads the bills kept off-net; those the local file no longer holds arrived.
    void upload() {
        if (pendingOffNet.isEmpty())
            return;
        // Left at linked-net afterwards; run() sets the mode again before the next bill.
        ctx.Mode = WorkMode::LinkedNet;
        QElapsedTimer timer;
        timer.start();
        const qint64 at = control.nowMs();
        try {
            UploadLocalData(ctx);
            record.uploads.push_back({at, msSince(timer)});
            // The local file is asked which bills remain, so a partly successful upload is
            // recorded bill by bill. If a Failure comes first, all of them stay pending for the
            // next upload.
            const RecordSet left =
                RecordSet::Open(ctx.dm.conClient(), QStringLiteral("SELECT OrderNo FROM QTSaleOrder"));
            QStringList stillHere;
            for (int r = 0; r < left.rowCount(); ++r)
                stillHere << left.value(r, 0).toString();
            for (auto it = pendingOffNet.begin(); it != pendingOffNet.end();) {
                if (stillHere.contains(it.key())) {
                    ++it;
                    continue;
                }
                record.storedBills.insert(it.key(), it.value().token);
                record.storedLines += it.value().lines;
                // erase() returns the next entry, so the iterator advances here or by ++it, never
                // both.
                it = pendingOffNet.erase(it);
            }
        } catch (const Failure& e) {
            record.problems << QStringLiteral("upload: ") + e.message();
        }
    }

    const TillPlan& plan;
    RunControl& control;
    TillRecord& record;
    RecordingPrompter prompter;
    FirstGoods chooser;
    // Declared before ctx and therefore destroyed after it, so the proxy outlasts the context
    // whose connection runs through it.
    std::unique_ptr<DelayProxy> proxy; // with --count-round-trips, between this till and the book
    TerminalContext ctx;
    SaleBill bill;
    std::mt19937 random;
    qsizetype nextVoucher = 0;
    int billsRung = 0;
    bool lost = false;                 // off-net since the server stopped answering
    QMap<QString, Kept> pendingOffNet; // bill number: its lines and token
};

} // namespace

// Runs on the calling thread and, after a successful start, returns only once control.stop is set
// and the current bill is done, so the stop has to come from elsewhere. The three arguments are
// held by reference throughout.
void RunSimulatedTill(const TillPlan& plan, RunControl& control, TillRecord& record) {
    Till till(plan, control, record);
    till.run();
}
