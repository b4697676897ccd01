#pragma once

#include "../sale/SaleFixture.h"
#include "../tools/AdminProcess.h"
#include "LargeBook.h"
#include "bill/SaveBill.h"
#include "shift/Shift.h"
#include "terminal/Connections.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <functional>

// The demonstration till linked to a book of its own, with a shift open, saving bills through the
// real save while something else runs against the book.
struct SavingTill : SaleFixture {
    QString book;
    SavingTill() {
        PgCluster::ClearAccountInfo();
        book = PgCluster::CreateBook("Large", true, true);
        if (!ConnectServer(*ctx, PgCluster::ServerName(), PgCluster::Info().user, PgCluster::Info().password))
            throw std::runtime_error("no server");
        ctx->Mode = WorkMode::LinkedNet;
        if (!TakeOverShift(*ctx, 500))
            throw std::runtime_error("no shift");
    }
    ~SavingTill() {
        ctx.reset();
        PgCluster::DropDatabase(book);
    }
    ServerLogin owner() const { return PgCluster::Login(PgCluster::Info(), book); }

    struct Saves {
        int count = 0, failed = 0;
        qint64 worstMs = 0;
        QStringList numbers; // of the bills saved
    };
    // One bill every 100 ms for as long as running() says, each save timed; what was shown for a
    // save that failed goes to the test's output.
    Saves saveWhile(const std::function<bool()>& running) {
        Saves saves;
        QElapsedTimer clock;
        clock.start();
        while (running()) {
            OpenSaleBill(*ctx, bill);
            if (!SetdtsMainValue(*ctx, bill))
                throw std::runtime_error("no bill number");
            serialNo = 1;
            scan("6901234567892", 1, 10);
            CalcBillTotals(*ctx, bill);
            SetTenders(*ctx, bill, {10, 0, "", 0, "", 0});
            QElapsedTimer one;
            one.start();
            const bool saved = SavePosBill(*ctx, bill.dtsMain, bill.dtsDetail, true);
            saves.worstMs = std::max(saves.worstMs, one.elapsed());
            ++saves.count;
            if (saved)
                saves.numbers << bill.dtsMain.value(0, "OrderNo").toString();
            else
                ++saves.failed;
            const qint64 next = saves.count * 100;
            if (clock.elapsed() < next)
                QThread::msleep(static_cast<unsigned long>(next - clock.elapsed()));
        }
        return saves;
    }
};
