#include "SimulatedTill.h"

#include "app/BillPrefix.h"
#include "app/Startup.h"
#include "bill/Bill.h"
#include "bill/SaveBill.h"
#include "config/Failure.h"
#include "data/Prompter.h"
#include "data/RecordSet.h"
#include "sale/Choosers.h"
#include "sale/Scan.h"
#include "shift/Shift.h"
#include "sync/Download.h"
#include "sync/Upload.h"
#include "terminal/Connections.h"
#include "terminal/TerminalContext.h"
#include "terminal/TillReport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <chrono>
#include <random>
#include <thread>

qint64 RunControl::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch() - begunAtMs;
}

namespace {

// What a cashier would have been told counts as a problem of the run.
class RecordingPrompter : public Prompter {
  public:
    explicit RecordingPrompter(QStringList& problems) : problems(problems) {}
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
    int choose(const RecordSet& rows) override { return rows.isEmpty() ? -1 : 0; }
};

double msSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

class Till {
  public:
    Till(const TillPlan& plan, RunControl& control, TillRecord& record)
        : plan(plan), control(control), record(record), prompter(record.problems), random(plan.seed) {
        ctx.prompter = &prompter;
    }

    void run() {
        waitUntil(plan.firstStartMs);
        const bool running = !control.stop && start();
        record.startOver = true;
        if (!running)
            return;
        std::uniform_real_distribution<double> offset(0, plan.billEverySeconds * 1000);
        qint64 next = control.nowMs() + static_cast<qint64>(offset(random));
        int uploadRound = control.uploadRound;
        while (!control.stop) {
            waitUntil(next);
            if (control.stop)
                break;
            if (uploadRound != control.uploadRound) {
                uploadRound = control.uploadRound;
                upload();
            }
            ctx.Mode = control.offNet ? WorkMode::OffNet : WorkMode::LinkedNet;
            sell();
            next += static_cast<qint64>(plan.billEverySeconds * 1000);
        }
        if (!pendingOffNet.isEmpty()) { // what the outage left behind goes up before the end
            ctx.Mode = WorkMode::LinkedNet;
            upload();
        }
        for (auto it = pendingOffNet.cbegin(); it != pendingOffNet.cend(); ++it)
            record.unsentBills << it.key();
    }

  private:
    void waitUntil(qint64 ms) {
        while (!control.stop && control.nowMs() < ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(qMin<qint64>(50, ms - control.nowMs())));
    }

    bool start() {
        QElapsedTimer timer;
        timer.start();
        record.start.startMs = control.nowMs();
        try {
            ctx.SetHome(plan.folder);
            ctx.Settings = plan.settings;
            ctx.DirectoryDbName = plan.book;
            if (!OpenLocalDatabase(ctx, ctx.SysFilePath(QStringLiteral("Tavix.db"))))
                return false;
            if (!ConnectServer(ctx, plan.server, plan.login, plan.password))
                return false;
            ctx.Mode = WorkMode::LinkedNet;
            InitShopInfo(ctx);
            ClaimBillPrefix(ctx, ctx.TerminalShop.ShopNo);
            ReportTillToBook(ctx, TillEvent::Start);
            InitShopSysSet(ctx);
            if (CountUnsentDocuments(ctx).any())
                UploadLocalData(ctx);
            const QStringList failed = DownloadMasterData(ctx, DownloadKind::Incremental);
            if (!failed.isEmpty())
                throw Failure(QStringLiteral("the download failed for ") + failed.join(QStringLiteral(", ")));
            ctx.LoginCashier = {QStringLiteral("1111000001"), QStringLiteral("001"), QStringLiteral("Sim")};
            ctx.ShopOpts.PerJFAmount = 1;
            if (!TakeOverShift(ctx, 0))
                return false;
            OpenSaleBill(ctx, bill);
        } catch (const Failure& e) {
            record.problems << QStringLiteral("start: ") + e.message();
            return false;
        }
        record.start.ms = msSince(timer);
        record.started = true;
        return true;
    }

    enum class Payment { Cash, OwnCard, SharedCard, Voucher };

    Payment choosePayment() {
        const int roll = std::uniform_int_distribution<int>(0, 99)(random);
        if (roll == 0)
            return Payment::SharedCard;
        if (roll <= 10)
            return Payment::OwnCard;
        if (roll <= 12 && nextVoucher < plan.vouchers.size())
            return Payment::Voucher;
        return Payment::Cash;
    }

    void sell() {
        try {
            ClearBillLines(bill);
            if (!SetdtsMainValue(ctx, bill))
                throw Failure(QStringLiteral("no bill number"));
            int serialNo = 1;
            std::uniform_int_distribution<qsizetype> pick(0, plan.barCodes.size() - 1);
            for (int i = 0; i < 3; ++i) {
                QElapsedTimer timer;
                timer.start();
                const qint64 at = control.nowMs();
                ScanGoods(ctx, plan.barCodes[pick(random)], serialNo, bill, 100, 0, 1, chooser);
                if (ctx.Mode == WorkMode::LinkedNet)
                    record.scans.push_back({at, msSince(timer)});
            }
            CalcBillTotals(ctx, bill);
            const Payment payment = choosePayment();
            const double amount = bill.dtsMain.value(0, QStringLiteral("RealAmount")).toDouble();
            QString card, voucher;
            if (payment == Payment::OwnCard)
                card = plan.ownCard;
            if (payment == Payment::SharedCard)
                card = plan.sharedCard;
            if (payment == Payment::Voucher)
                voucher = plan.vouchers[nextVoucher++];
            ctx.CurrentCard.CardCode = card;
            ctx.CurrentCard.CardKind = card.isEmpty() ? 0 : 2;
            bill.dtsMain.setValue(0, QStringLiteral("CardCode"), card);
            bill.dtsMain.setValue(0, QStringLiteral("CardAmount"), card.isEmpty() ? 0.0 : amount);
            bill.dtsMain.setValue(0, QStringLiteral("CardNo1"), voucher);
            bill.dtsMain.setValue(0, QStringLiteral("Card1Amount"), voucher.isEmpty() ? 0.0 : 1.0);
            bill.dtsMain.setValue(0, QStringLiteral("CashAmount"),
                                  card.isEmpty() ? amount - (voucher.isEmpty() ? 0.0 : 1.0) : 0.0);
            const QString orderNo = bill.dtsMain.value(0, QStringLiteral("OrderNo")).toString();
            const bool linked = ctx.Mode == WorkMode::LinkedNet;
            QElapsedTimer timer;
            timer.start();
            const qint64 at = control.nowMs();
            if (!SavePosBill(ctx, bill.dtsMain, bill.dtsDetail, true))
                return;
            const int lines = bill.dtsDetail.rowCount();
            if (linked) {
                record.saves.push_back({at, msSince(timer)});
                if (!card.isEmpty())
                    record.cardSaves.push_back({at, msSince(timer)});
                record.storedBills << orderNo;
                record.storedLines += lines;
            } else {
                pendingOffNet.insert(orderNo, lines);
            }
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

    // Uploads the bills kept during the outage; those the local file no longer holds arrived.
    void upload() {
        if (pendingOffNet.isEmpty())
            return;
        ctx.Mode = WorkMode::LinkedNet;
        QElapsedTimer timer;
        timer.start();
        const qint64 at = control.nowMs();
        try {
            UploadLocalData(ctx);
            record.uploads.push_back({at, msSince(timer)});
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
                record.storedBills << it.key();
                record.storedLines += it.value();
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
    TerminalContext ctx;
    SaleBill bill;
    std::mt19937 random;
    qsizetype nextVoucher = 0;
    QMap<QString, int> pendingOffNet; // bill number: its lines
};

} // namespace

void RunSimulatedTill(const TillPlan& plan, RunControl& control, TillRecord& record) {
    Till till(plan, control, record);
    till.run();
}
