// A till that does nothing but ring up and save bills off-net, for ever, on the terminal folder it
// is given; the power-cut test kills it at random moments. Each bill: three lines, 0.25 paid from
// stored-value card 80000002, 1.00 by a voucher made for it, the rest in cash.
#include "app/Startup.h"
#include "config/Failure.h"
#include "data/Sql.h"
#include "bill/Bill.h"
#include "sale/Choosers.h"
#include "bill/SaveBill.h"
#include "sale/Scan.h"
#include "shift/Shift.h"
#include "terminal/Connections.h"
#include "terminal/TerminalContext.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// Returns at once with -1, which is no row index, so a scan that asks for a choice cannot halt the
// loop.
struct NoChoice : GoodsChooser {
    int choose(const RecordSet&) override { return -1; }
};

// Writes messages to stderr, which the power-cut test forwards, and answers No without waiting for
// anybody.
struct SilentPrompter : Prompter {
    Answer show(const Message& m) override {
        std::fprintf(stderr, "%s\n", qPrintable(m.text));
        return Answer::No;
    }
    void busyBegin(const QString&) override {}
    void busyEnd() override {}
};

} // namespace

// Each failing step has its own exit code, 2 to 6, which the test prints. There is no normal end:
// the loop runs until a step fails or the process is killed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    SilentPrompter prompter;
    TerminalContext ctx;
    ctx.prompter = &prompter;
    ctx.SetHome(QString::fromLocal8Bit(argv[1]));
    if (!OpenLocalDatabase(ctx, ctx.SysFilePath(QStringLiteral("Tavix.db"))))
        return 3;
    InitShopInfo(ctx);
    ctx.LoginCashier.CashierNo = QStringLiteral("1111000001");
    ctx.ShopOpts.PerJFAmount = 1;
    // The program is restarted on the same folder after each kill. If the shift found there has
    // OverFlag 0, the bills continue under it.
    if (ctx.Shift.OverFlag != 0 && !TakeOverShift(ctx, 100))
        return 4;
    SaleBill bill;
    OpenSaleBill(ctx, bill);
    NoChoice chooser;
    for (;;) {
        // The same bill object serves every round, so the previous lines must go before the new
        // header is set.
        ClearBillLines(bill);
        if (!SetdtsMainValue(ctx, bill))
            return 5;
        int serialNo = 1;
        for (const char* code : {"6901234567892", "6901234567946", "6901234500124"})
            ScanGoods(ctx, QLatin1String(code), serialNo, bill, 100, 1.25, 1, chooser);
        // Has to follow the scans and precede the payment, which takes BillTotalAmount as its
        // basis.
        CalcBillTotals(ctx, bill);
        const QString orderNo = bill.dtsMain.value(0, QStringLiteral("OrderNo")).toString();
        // Derived from the order number, so each bill has its own voucher and the test can match
        // the two through CardNo1.
        const QString voucher = QStringLiteral("VC-") + orderNo;
        // Inserted unused and ahead of the save; the test expects IsBack to be 1 for every stored
        // bill.
        ExecOrThrow(ctx.dm.conClient(),
                    QStringLiteral("INSERT INTO QTVoucher(VoucherNo, VoucherCode, Amount, IsBack) "
                                   "VALUES(?, ?, 1, 0)"),
                    {voucher, voucher});
        ctx.CurrentCard.CardCode = QStringLiteral("80000002");
        ctx.CurrentCard.CardKind = 2;
        RecordSet& h = bill.dtsMain;
        h.setValue(0, QStringLiteral("CardCode"), ctx.CurrentCard.CardCode);
        h.setValue(0, QStringLiteral("CardAmount"), 0.25);
        h.setValue(0, QStringLiteral("CardNo1"), voucher);
        h.setValue(0, QStringLiteral("Card1Amount"), 1.0);
        // Cash covers what card and voucher leave: a total of 10.25 would give 9.00, so the three
        // parts add up to the total.
        h.setValue(0, QStringLiteral("CashAmount"), ctx.BillTotalAmount - 1.25);
        if (!SavePosBill(ctx, h, bill.dtsDetail, true))
            return 6;
    }
}
