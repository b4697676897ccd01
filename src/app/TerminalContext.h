#pragma once

#include "config/ProgramSettings.h"
#include "config/ProgramValues.h"
#include "data/Prompter.h"
#include "data/TDMFM.h"
#include "data/WorkMode.h"

#include <QString>
#include <memory>

class LocalGoodsFinder;
class ServerGoodsFinder;

struct TerminalShopInfo {
    QString ShopNo, ShopCode, ShopName, StoreNo, StoreName;
};

struct CashierInfo {
    QString CashierNo, CashierCode, CashierName;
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

    TDMFM dm;

    TerminalContext();
    ~TerminalContext();
    TerminalContext(const TerminalContext&) = delete;
    TerminalContext& operator=(const TerminalContext&) = delete;

    QSqlDatabase workConnection() const { return dm.connection(Mode); }

    // Points the context at a program folder: paths and program settings.
    void SetHome(const QString& homeDir);
    QString SysFilePath(const QString& fileName) const;

    // Statements of the scan path, prepared once per connection.
    LocalGoodsFinder& LocalGoods();
    ServerGoodsFinder& ServerGoods();
    void ResetLocalStatements();

  private:
    std::unique_ptr<LocalGoodsFinder> localGoods;
    std::unique_ptr<ServerGoodsFinder> serverGoods;
};
