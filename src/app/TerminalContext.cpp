/*
 * Fills the context's paths and program settings from one folder, and makes the scan path's
 * finders on first use. SetHome comes first, because SysFilePath builds its paths from HomeDir.
 * Each finder is handed its connection when it is made and is then kept for later calls.
 */
#include "TerminalContext.h"

#include "devices/SerialLink.h"
#include "sale/GoodsLookup.h"

#include <QDir>

void TerminalContext::SetHome(const QString& homeDir) {
    HomeDir = QDir(homeDir).absolutePath();
    IniFilePath = SysFilePath(QStringLiteral("QTSet.ini"));
    Settings = ProgramSettings::Load(SysFilePath(QStringLiteral("Program.ini")));
}

QString TerminalContext::SysFilePath(const QString& fileName) const {
    return QDir(HomeDir).filePath(QStringLiteral("SysFile/") + fileName);
}

TerminalContext::TerminalContext() = default;
TerminalContext::~TerminalContext() = default;

LocalGoodsFinder& TerminalContext::LocalGoods() {
    if (!localGoods)
        localGoods = std::make_unique<LocalGoodsFinder>(dm.conClient());
    return *localGoods;
}

ServerGoodsFinder& TerminalContext::ServerGoods() {
    if (!serverGoods)
        serverGoods = std::make_unique<ServerGoodsFinder>(dm.conServer());
    return *serverGoods;
}

// The next LocalGoods call makes a new finder on the connection of that moment. References taken
// before the reset must not be used again.
void TerminalContext::ResetLocalStatements() {
    localGoods.reset();
}

SerialLink& TerminalContext::PoleLink() {
    if (!poleLink)
        poleLink = std::make_unique<SerialLink>();
    return *poleLink;
}

void TerminalContext::ResetBillState() {
    CurrentCard = {};
    DiscountMode = 0;
    CurrentGuide = {};
    BillTotalQty = 0;
    BillTotalAmount = 0;
    NoPointAmount = 0;
    LastReceivedAmount = 0;
    LastChangeAmount = 0;
}
