/*
 * Derives a run's paths and program settings from its home folder, and clears the state that must
 * not outlive a bill or a database connection.
 */
#include "TerminalContext.h"

#include <QDir>

void TerminalContext::SetHome(const QString& homeDir) {
    // Made absolute first: the paths below build on HomeDir and must survive a change of working
    // directory.
    HomeDir = QDir(homeDir).absolutePath();
    IniFilePath = SysFilePath(QStringLiteral("QTSet.ini"));
    Settings = ProgramSettings::Load(SysFilePath(QStringLiteral("Program.ini")));
}

QString TerminalContext::SysFilePath(const QString& fileName) const {
    return QDir(HomeDir).filePath(QStringLiteral("SysFile/") + fileName);
}

TerminalContext::TerminalContext() = default;
TerminalContext::~TerminalContext() = default;

void TerminalContext::ResetStatements() {
    localGoods.reset();
    serverGoods.reset();
    Statements.clear();
}

void TerminalContext::ResetBillState() {
    // Takes CardInfo's defaults, so Discount goes back to 100, not 0.
    CurrentCard = {};
    DiscountMode = 0;
    CurrentGuide = {};
    BillTotalQty = 0;
    BillTotalAmount = 0;
    NoPointAmount = 0;
    LastReceivedAmount = 0;
    LastChangeAmount = 0;
}
