#pragma once

#include "config/ProgramSettings.h"
#include "config/ProgramValues.h"
#include "data/Prompter.h"
#include "data/StatementCache.h"
#include "data/TDMFM.h"
#include "data/WorkMode.h"
#include "terminal/ServerClock.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class LocalGoodsFinder;
class SerialLink;
class ServerGoodsFinder;

struct TerminalShopInfo {
    QString ShopNo, ShopCode, ShopName, StoreNo, StoreName;
};

struct CashierInfo {
    QString CashierNo, CashierCode, CashierName;
};

// The member card attached to the bill.
struct CardInfo {
    QString CardCode;
    int CardKind = 0; // 0 none, 1 common card, 2 saving card
    QString SalesType;
    double Discount = 100;
    QString HolderName;
    double TotalSaleAmount = 0;
    double PointTotal = 0;
};

struct GuideInfo {
    QString EmployeeNo, EmployeeCode, EmployeeName;
};

// What the terminal keeps for one run. main owns one; tests build their own.
struct TerminalContext {
    QString HomeDir;     // the program's folder; SysFile lies under it
    QString IniFilePath; // SysFile/QTSet.ini
    ProgramSettings Settings;
    Prompter* prompter = nullptr; // not owned

    TerminalShopInfo TerminalShop;
    ShopOptions ShopOpts;
    ShiftState Shift;
    CashierInfo LoginCashier;
    WorkMode Mode = WorkMode::OffNet;
    bool DemoData = false;
    QString DirectoryDbName;
    QString LockPassword;
    // libpq's text of the last server connection that did not open (empty after one that did), for
    // telling the user when the encryption was the cause.
    QString ServerOpenError;

    // State of the bill being rung up, reset whenever a bill starts.
    CardInfo CurrentCard;
    int DiscountMode = 0; // 0 none, 1 whole-bill discount, 2 line discount or member prices
    GuideInfo CurrentGuide;
    double BillTotalQty = 0;
    double BillTotalAmount = 0;
    double NoPointAmount = 0;
    double LastReceivedAmount = 0;
    double LastChangeAmount = 0;
    void ResetBillState();

    // A linked-net save whose connection was lost before the server's answer (the commit may or
    // may not have been stored): the bill's number and the time it was saved with. Kept until that
    // bill is saved; see SavePosBill.
    QString UnsureOrderNo;
    QVariant UnsureOrderDate;

    // The book's time for linked-net documents, as its last answer told it.
    ServerClock ServerTime;

    TDMFM dm;

    TerminalContext();
    ~TerminalContext();
    TerminalContext(const TerminalContext&) = delete;
    TerminalContext& operator=(const TerminalContext&) = delete;

    QSqlDatabase workConnection() const { return dm.connection(Mode); }

    // Points the context at a program folder: paths and program settings.
    void SetHome(const QString& homeDir);
    QString SysFilePath(const QString& fileName) const;

    // Drops every prepared statement and built insert (a connection was reopened).
    void ResetStatements();

    // Prepared statements of the scan path other than the goods search.
    StatementCache Statements;

    // Objects of the subsystems kept for the run: the prepared goods searches of each side and the
    // pole display's open serial line. Each subsystem fills its own slot on first use.
    std::shared_ptr<LocalGoodsFinder> localGoods;
    std::shared_ptr<ServerGoodsFinder> serverGoods;
    std::shared_ptr<SerialLink> poleLink;

    // Test seam of the pricing: when set, called with the goods number after a quantity-limited
    // promotion was read and found to apply, right before the update that books it. The program
    // never sets it; a test lets another terminal book the same promotion in between.
    std::function<void(const QString& goodsNo)> BeforePromotionBooked;
    // Test seam of the upload: when set, called before each step that writes ("save bill",
    // "delete bill", "insert shift", "delete shift") with the document's number. The program never
    // sets it; a test cuts the server connection there.
    std::function<void(const QString& step, const QString& orderNo)> BeforeUploadStep;
    // Test seam of the shift: when set, called with the shift's number after its sums were read
    // and before the update that stores the new ones. The program never sets it; a test lets
    // another terminal add to the same shift in between.
    std::function<void(const QString& shiftNo)> BeforeShiftSumsStored;
    // Test seam of the download: when set, called after each row is written locally with the
    // table and the row's place in its stream.
    std::function<void(const QString& table, qint64 row)> AfterDownloadRow;
    // Test seam of the download: when set, called with the table once its rows are written locally,
    // right before its mark; a test fails the download there.
    std::function<void(const QString& table)> BeforeDownMark;
};
