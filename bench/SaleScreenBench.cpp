// The sale screen on a large catalogue: a scan from the Enter key to the painted line and totals,
// next to the same scan without the screen and the bare indexed lookup; and a fragment matching
// about a tenth of the catalogue, from the Enter key to the chooser showing its first rows, off-net
// and linked-net (with a throw-away cluster named by TAVIX_TEST_PG_*).
//   sale_screen_bench [benchmark flags]   TAVIX_BENCH_DIR (catalogue folder), TAVIX_BENCH_GOODS (size)
#include "Catalogue.h"
#include "app/Startup.h"
#include "bill/Bill.h"
#include "data/Sql.h"
#include "sale/Choosers.h"
#include "sale/GoodsLookup.h"
#include "sale/Scan.h"
#include "sale/uQTSale.h"
#include "sale/uSelectGoods.h"
#include "terminal/Connections.h"
#include "terminal/TerminalContext.h"
#include "ui/DbGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sqlite3.h>

namespace {

TerminalContext* ctx = nullptr;
sqlite3* bare = nullptr;
std::vector<QString> codes;
constexpr int linesPerBill = 50; // a long bill, then a new one

// A fragment found in about one name in eleven: the first or second word "Tea".
const QString wideFragment = QStringLiteral("Tea");

struct NoChoice : GoodsChooser {
    int choose(const RecordSet&) override { return -1; }
};

// The real chooser dialog, timed to the moment its first rows are painted; then it is left.
struct TimedChooser : GoodsChooser {
    QElapsedTimer* clock = nullptr;
    qint64 firstRowsNs = 0;
    int shownRows = 0;
    int choose(const RecordSet& rows) override {
        TfrmSelectGoods dialog(rows);
        if (more)
            dialog.fillInBackground(rows, more);
        dialog.show();
        dialog.dbgGoods->viewport()->repaint();
        firstRowsNs = clock->nsecsElapsed();
        shownRows = dialog.dbgGoods->model()->rowCount();
        return -1;
    }
};

void BM_Scan_BareLookup(benchmark::State& state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        bare,
        "SELECT g.GoodsNo, g.BarCode, g.GoodsCode, g.GoodsName, g.ProduceArea, g.ProduceName, "
        "g.Model, g.BaseUnit, g.MinSPrice, g.SRefPrice, g.CostPrice, g.MemberPrice, g.StoreFlag, "
        "g.DiscountFlag FROM JBGoods g WHERE g.BarCode = ? AND COALESCE(g.StopFlag,0)=0",
        -1, &stmt, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        const QByteArray code = codes[i++ % codes.size()].toUtf8();
        sqlite3_bind_text(stmt, 1, code.constData(), static_cast<int>(code.size()), SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}

// The logic of a scan: lookup, pricing, the line, the bill totals.
void BM_Scan_Logic(benchmark::State& state) {
    SaleBill bill;
    OpenSaleBill(*ctx, bill);
    SetdtsMainValue(*ctx, bill);
    NoChoice chooser;
    int serialNo = 1;
    size_t i = 0;
    for (auto _ : state) {
        if (bill.dtsDetail.rowCount() == linesPerBill) {
            state.PauseTiming();
            ClearBillLines(bill);
            serialNo = 1;
            state.ResumeTiming();
        }
        ScanGoods(*ctx, codes[i++ % codes.size()], serialNo, bill, 100, 0, 1, chooser);
        CalcBillTotals(*ctx, bill);
    }
}

// The same scan on the sale screen: the scanner's text is in the goods field, Enter is pressed,
// and the time runs until the grid and the totals are painted.
void BM_Scan_Screen(benchmark::State& state) {
    TfrmQTSale screen(*ctx);
    screen.show();
    QApplication::processEvents();
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (screen.bill.dtsDetail.rowCount() == linesPerBill) {
            ClearBillLines(screen.bill);
            screen.dbgDetail->refresh();
            screen.intSerialNo = 1;
        }
        screen.suiEdtGoods->setFocus();
        screen.suiEdtGoods->setText(codes[i++ % codes.size()]);
        QApplication::processEvents();
        state.ResumeTiming();
        QTest::keyClick(screen.suiEdtGoods, Qt::Key_Return);
        QApplication::processEvents(); // paints what the scan changed
    }
    if (screen.bill.dtsDetail.isEmpty())
        state.SkipWithError("the screen added no line");
}

// From Enter to the chooser's first rows for a fragment, in the context's work mode.
void timeChooserFirstRows(benchmark::State& state, const QString& fragment) {
    SaleBill bill;
    OpenSaleBill(*ctx, bill);
    TimedChooser chooser;
    QElapsedTimer clock;
    chooser.clock = &clock;
    int serialNo = 1;
    for (auto _ : state) {
        clock.start();
        ScanGoods(*ctx, fragment, serialNo, bill, 100, 0, 1, chooser);
        state.SetIterationTime(static_cast<double>(chooser.firstRowsNs) / 1e9);
    }
    state.counters["rows_shown_first"] = chooser.shownRows;
}

// A fragment matching about a tenth of the catalogue, from Enter to the chooser's first rows.
void BM_Chooser_FirstRows(benchmark::State& state) {
    timeChooserFirstRows(state, wideFragment);
}

// For comparison: every hit of the same fragment read before the chooser could open.
void BM_Chooser_AllHitsFirst(benchmark::State& state) {
    int hits = 0;
    for (auto _ : state) {
        LocalGoodsFinder::Hits all = LocalGoods(*ctx).findForChoice(wideFragment);
        hits = all.shown.rowCount();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}

// The same on the server, linked-net: from Enter to the chooser's first rows, each page read from
// the account book, for a fragment found in many goods, one found in few and one of two characters.
QString serverConninfo;

void BM_Chooser_FirstRowsLinkedNet(benchmark::State& state, const QString& fragment) {
    if (serverConninfo.isEmpty()) {
        state.SkipWithError("no server cluster (TAVIX_TEST_PG_*)");
        return;
    }
    ctx->Mode = WorkMode::LinkedNet;
    timeChooserFirstRows(state, fragment);
    ctx->Mode = WorkMode::OffNet;
}

// For comparison: the server's every hit read before the chooser could open.
void BM_Chooser_AllHitsFirstLinkedNet(benchmark::State& state, const QString& fragment) {
    if (serverConninfo.isEmpty()) {
        state.SkipWithError("no server cluster (TAVIX_TEST_PG_*)");
        return;
    }
    int hits = 0;
    for (auto _ : state) {
        hits = SelectGoodsOnServer(*ctx, fragment).rowCount();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}

// The screens need a cashier with the sale right.
void prepareTerminal(TerminalContext& context) {
    const QSqlDatabase db = context.dm.conClient();
    ExecOrThrow(db, "INSERT INTO QTCashierRight(CashierNo, RightID) SELECT 'BENCH', 3 "
                    "WHERE NOT EXISTS (SELECT 1 FROM QTCashierRight WHERE CashierNo = 'BENCH')");
    InitShopInfo(context);
    context.LoginCashier = {QStringLiteral("BENCH"), QStringLiteral("999"), QStringLiteral("Bench")};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const CatalogueSize size = CatalogueSize::FromEnvironment();
    const QString home = CatalogueHome();
    std::fprintf(stderr, "Catalogue of %d goods in %s\n", size.goods, qPrintable(home));
    EnsureLocalCatalogue(home, size);

    TerminalContext context;
    ctx = &context;
    if (!OpenCatalogueTerminal(context, home))
        return 1;
    sqlite3_open_v2(context.SysFilePath("Tavix.db").toUtf8().constData(), &bare, SQLITE_OPEN_READONLY,
                    nullptr);
    prepareTerminal(context);
    codes = SampleKeys(1000, size.goods, &GoodsBarCode, &ItsOwnGoods);

    benchmark::RegisterBenchmark("Scan/BareLookup", BM_Scan_BareLookup);
    benchmark::RegisterBenchmark("Scan/Logic", BM_Scan_Logic);
    benchmark::RegisterBenchmark("Scan/Screen", BM_Scan_Screen);
    benchmark::RegisterBenchmark("Chooser/FirstRows", BM_Chooser_FirstRows)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("Chooser/AllHitsFirst", BM_Chooser_AllHitsFirst)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    serverConninfo = OpenServerCatalogue(context, size);
    for (const QString& fragment : {wideFragment, QStringLiteral("0a1b"), QStringLiteral("q7")}) {
        const std::string name = fragment.toStdString();
        benchmark::RegisterBenchmark(("Chooser/FirstRowsLinkedNet/" + name).c_str(),
                                     BM_Chooser_FirstRowsLinkedNet, fragment)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
        benchmark::RegisterBenchmark(("Chooser/AllHitsFirstLinkedNet/" + name).c_str(),
                                     BM_Chooser_AllHitsFirstLinkedNet, fragment)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqlite3_close(bare);
    return 0;
}
