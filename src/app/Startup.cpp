#include "Startup.h"

#include "config/Failure.h"
#include "config/IniFile.h"
#include "config/ProgramValues.h"
#include "data/EngineRead.h"
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <filesystem>
#include <system_error>

namespace {

// The text form of a column as the configuration file keeps it: decimals in the locale's form.
QString columnText(const RecordSet& row, const char* column) {
    if (row.isEmpty())
        return QString();
    const QVariant value = row.value(0, QLatin1String(column));
    if (value.isNull()) // a NULL number would read "0"
        return QString();
    if (value.metaType().id() == QMetaType::Double) {
        QLocale locale = QLocale::system();
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(value.toDouble(), 'g', 15);
    }
    return value.toString();
}

// What the data reset writes, in this order.
const QList<std::array<const char*, 3>> resetKeys{
    {"ConnectSet", "ServerName", ""},   {"ConnectSet", "DBAPSW", ""},
    {"SysSet", "ShopNo", ""},           {"SysSet", "StoreNo", ""},
    {"SysSet", "OnOverOrderNo", ""},    {"SysSet", "OverFlag", "1"},
    {"SysSet", "OnDate", ""},           {"SysSet", "OnOperatorNo", ""},
    {"SysSet", "OnverBoxAmount", "0"},  {"HardWareSet", "HavePrinter", "N"},
    {"HardWareSet", "HaveScreen", "N"}, {"HardWareSet", "HaveCashBox", "N"},
};

} // namespace

std::unique_ptr<QLockFile> LockTerminalFolder(TerminalContext& ctx) {
    const QString path = ctx.SysFilePath(QStringLiteral("Tavix.lock"));
    auto lock = std::make_unique<QLockFile>(path);
    // Held for the program's life: a lock is stale only when its program is gone, never by age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    qint64 pid = 0;
    QString host, program;
    if (lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &host, &program))
        ShowBox(ctx, QStringLiteral("Error"),
                QStringLiteral("Another program (process %1 on %2) is working on this pos machine's folder "
                               "%3! Only one program may run on it at a time.")
                    .arg(pid)
                    .arg(host, QDir::toNativeSeparators(ctx.HomeDir)),
                MessageIcon::Error);
    else
        ShowBox(ctx, QStringLiteral("Error"),
                QStringLiteral("The lock file %1 cannot be made! The program ends.")
                    .arg(QDir::toNativeSeparators(path)),
                MessageIcon::Error);
    return nullptr;
}

void InitShopInfo(TerminalContext& ctx) {
    const QString sysSet = QStringLiteral("SysSet");
    ctx.TerminalShop = {};
    ctx.TerminalShop.ShopNo = ReadIniValue(ctx.IniFilePath, sysSet, QStringLiteral("ShopNo"));
    ctx.TerminalShop.StoreNo = ReadIniValue(ctx.IniFilePath, sysSet, QStringLiteral("StoreNo"));
    ctx.ShopOpts = ReadShopOptions(ctx.IniFilePath);
    ctx.Shift = ReadShiftState(ctx.IniFilePath, CurrentTime(ctx));

    // The shop and its store in one round trip, through the engine's own interface.
    const QString sql =
        QStringLiteral("SELECT s.ShopCode, s.ShopName, t.StoreName FROM (SELECT 1) AS one "
                       "LEFT JOIN QTShop AS s ON s.ShopNo = ? LEFT JOIN JBStore AS t ON t.StoreNo = ?");
    const QSqlDatabase db = ctx.workConnection();
    const std::optional<RecordSet> read =
        ReadThroughEngine(db, sql, {ctx.TerminalShop.ShopNo, ctx.TerminalShop.StoreNo});
    const RecordSet names =
        read ? *read : RecordSet::Open(db, sql, {ctx.TerminalShop.ShopNo, ctx.TerminalShop.StoreNo});
    ctx.TerminalShop.ShopCode = columnText(names, "ShopCode");
    ctx.TerminalShop.ShopName = columnText(names, "ShopName");
    ctx.TerminalShop.StoreName = columnText(names, "StoreName");
}

void InitShopSysSet(TerminalContext& ctx) {
    if (ctx.Mode != WorkMode::LinkedNet)
        return;
    const QString sql = QStringLiteral("SELECT * FROM QTSysSet LIMIT 1");
    const std::optional<RecordSet> read = ReadThroughEngine(ctx.dm.conServer(), sql, {});
    const RecordSet set = read ? *read : RecordSet::Open(ctx.dm.conServer(), sql);
    const QString options = QStringLiteral("Options");
    for (const char* key : {"Header", "HeaderExplain", "Footer", "FooterExplain"})
        if (ReadIniValue(ctx.IniFilePath, options, QLatin1String(key)).isEmpty())
            WriteIniValue(ctx.IniFilePath, options, QLatin1String(key), columnText(set, key));
    for (const char* key :
         {"PrintContent", "PrintDiscount", "PrintCardNo", "PrintOrderNo", "PrintDisAmount",
          "PrintPOSEmployee", "AmountPoint", "PerJFAmount", "SPNotDiscount", "VIPNotDiscount", "Voucher"})
        WriteIniValue(ctx.IniFilePath, options, QLatin1String(key), columnText(set, key));
    // Read back through the file's rules, so an empty or missing server value means what an empty
    // key means (AmountPoint 3, PerJFAmount 1) and not 0. The two points flags keep the values of
    // this start; they follow the server from the next one.
    const ShopOptions copied = ReadShopOptions(ctx.IniFilePath);
    ctx.ShopOpts.AmountPoint = copied.AmountPoint;
    ctx.ShopOpts.PerJFAmount = copied.PerJFAmount;
    ctx.ShopOpts.VoucherAllowed = columnText(set, "Voucher").trimmed().toInt() == 1;
}

void ClearLocalData(TerminalContext& ctx) {
    // The new settings are made in a copy of the file and put in place in one step once the
    // database work has committed: a reset that fails leaves the file as it was.
    const QString staged = ctx.IniFilePath + QStringLiteral(".reset");
    QFile::remove(staged);
    if (QFileInfo::exists(ctx.IniFilePath) && !QFile::copy(ctx.IniFilePath, staged))
        throw Failure(QStringLiteral("Cannot copy %1").arg(ctx.IniFilePath));
    try {
        for (const auto& [section, key, value] : resetKeys)
            WriteIniValue(staged, QLatin1String(section), QLatin1String(key), QLatin1String(value));

        QSqlDatabase local = ctx.dm.conClient();
        InTransaction(local, [&] {
            ExecOrThrow(local, QStringLiteral("UPDATE DownLog SET DownLogNo=0, DownLogXid=NULL"));
            for (const char* table :
                 {"JBEmployee", "JBGoods", "JBGoodsType", "JBStore", "QTAddCardAmount", "QTCardDiscount",
                  "QTCards", "QTCashier", "QTCashierRight", "QTHalSaleOrder", "QTHalSaleOrderDetail",
                  "QTOnOverOrder", "QTShiftBill", "QTSaleORder", "QTSaleORderDetail", "QTShop", "QTVoucher",
                  "QTShopTem", "QTSysSet"})
                ExecOrThrow(local, QStringLiteral("DELETE FROM ") + QLatin1String(table));
        });
    } catch (...) {
        QFile::remove(staged);
        throw;
    }
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(staged).toStdString(),
                            QFile::encodeName(ctx.IniFilePath).toStdString(), error);
    if (error) { // the data is cleared: the settings must follow, key by key if need be
        QFile::remove(staged);
        for (const auto& [section, key, value] : resetKeys)
            WriteIniValue(ctx.IniFilePath, QLatin1String(section), QLatin1String(key), QLatin1String(value));
    }
}
