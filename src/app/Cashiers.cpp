/*
 * Checks cashier logins, finds stored passwords that cannot be verified, changes a password and
 * ties the terminal to a shop. The login reads use the connection of the work mode, while the
 * password change and the shop registration depend on the server. Those two each write in two
 * places, so their order matters: a new password goes to the server before the local copy, and a
 * chosen shop goes into the terminal's file before the claim and is put back if the claim fails.
 */
#include "Cashiers.h"

#include "BillPrefix.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "data/BookCall.h"
#include "data/PasswordHash.h"
#include "data/RecordSet.h"
#include "data/Sql.h"
#include "terminal/TerminalContext.h"

bool CheckCashier(TerminalContext& ctx, const QString& code, const QString& password, CashierInfo* cashier) {
    const RecordSet rows =
        RecordSet::Open(ctx.workConnection(),
                        QStringLiteral("SELECT CashierNo, CashierCode, CashierName, Password FROM QTCashier "
                                       "WHERE ShopNo = ? AND CashierCode = ?"),
                        {ctx.TerminalShop.ShopNo, code});
    for (int r = 0; r < rows.rowCount(); ++r) {
        // The password is checked here, not in the SQL. If two rows share the code, the first one
        // whose hash matches is the cashier logged in.
        if (!VerifyPassword(rows.value(r, QStringLiteral("Password")).toString(), password))
            continue;
        if (cashier)
            *cashier = {rows.value(r, QStringLiteral("CashierNo")).toString(),
                        rows.value(r, QStringLiteral("CashierCode")).toString(),
                        rows.value(r, QStringLiteral("CashierName")).toString()};
        return true;
    }
    // An unknown code and a wrong password look the same to the caller, and cashier keeps what it
    // held before.
    return false;
}

namespace {

// Names the first row whose password is no hash and looks no further. No rows give an empty text,
// the same as when all are hashes.
QString unusableText(const RecordSet& rows) {
    for (int r = 0; r < rows.rowCount(); ++r)
        if (!IsPasswordHash(rows.value(r, QStringLiteral("Password")).toString()))
            return QStringLiteral("The password of the cashier [%1] must be set again at head office.")
                .arg(rows.value(r, QStringLiteral("CashierCode")).toString());
    return QString();
}

} // namespace

QString CashierPasswordUnusable(TerminalContext& ctx, const QString& code) {
    return unusableText(RecordSet::Open(
        ctx.workConnection(),
        QStringLiteral("SELECT CashierCode, Password FROM QTCashier WHERE ShopNo = ? AND CashierCode = ?"),
        {ctx.TerminalShop.ShopNo, code}));
}

QString ServerCashierPasswordUnusable(TerminalContext& ctx, const QString& cashierNo) {
    return unusableText(RecordSet::Open(
        ctx.dm.conServer(), QStringLiteral("SELECT CashierCode, Password FROM QTCashier WHERE CashierNo = ?"),
        {cashierNo}));
}

PasswordChange ChangeCashierPassword(TerminalContext& ctx, const QString& oldPassword,
                                     const QString& newPassword, const QString& confirmation) {
    const QSqlDatabase server = ctx.dm.conServer();
    const RecordSet row =
        RecordSet::Open(server, QStringLiteral("SELECT Password FROM QTCashier WHERE CashierNo = ?"),
                        {ctx.LoginCashier.CashierNo});
    const QString stored = row.isEmpty() ? QString() : row.value(0, 0).toString();
    // A missing cashier is answered like a wrong password. This test comes before the
    // confirmation, so when both are wrong the caller gets WrongOldPassword.
    if (row.isEmpty() || !VerifyPassword(stored, oldPassword))
        return PasswordChange::WrongOldPassword;
    if (newPassword != confirmation)
        return PasswordChange::ConfirmationDiffers;
    // One hash for both databases; the book refuses a password that changed since it was checked.
    const QString hash = HashPassword(newPassword);
    // The server goes first: if this call throws, the local copy still has the old hash and the
    // two databases agree.
    CallBook(server, QStringLiteral("SELECT ChangeCashierPassword(?, ?, ?)"),
             {ctx.LoginCashier.CashierNo, stored, hash});
    ExecOrThrow(ctx.dm.conClient(), QStringLiteral("UPDATE QTCashier SET Password = ? WHERE CashierNo = ?"),
                {hash, ctx.LoginCashier.CashierNo});
    return PasswordChange::Done;
}

ShopChoice ReadShopChoice(TerminalContext& ctx, const QString& shopNo) {
    const RecordSet row = RecordSet::Open(
        ctx.dm.conServer(),
        QStringLiteral(
            "SELECT s.ShopNo, s.StoreNo, s.ShopCode, s.ShopName, j.StoreCode, j.StoreName FROM QTShop s "
            "LEFT JOIN JBStore j ON j.StoreNo = s.StoreNo WHERE s.ShopNo = ?"),
        {shopNo});
    // An unknown shop gives a ShopChoice of empty strings. A shop without a store still has its
    // row, through the LEFT JOIN, with only the two store texts empty.
    if (row.isEmpty())
        return {};
    auto text = [&](const char* column) { return row.value(0, QLatin1String(column)).toString(); };
    // The values are matched by position, so they must stay in the order of ShopChoice's fields.
    return {text("ShopNo"),   text("StoreNo"),   text("ShopCode"),
            text("ShopName"), text("StoreCode"), text("StoreName")};
}

bool RegisterShop(TerminalContext& ctx, const ShopChoice& shop) {
    // The terminal's file first: a file that cannot be written must not leave the shop taken on
    // the server by a terminal that does not know it.
    const QString section = QStringLiteral("SysSet");
    // The old values must be read before the writes below, which overwrite the only copy in the
    // file.
    const QString oldShop = ReadIniValue(ctx.IniFilePath, section, QStringLiteral("ShopNo"));
    const QString oldStore = ReadIniValue(ctx.IniFilePath, section, QStringLiteral("StoreNo"));
    bool taken = false;
    try {
        WriteIniValue(ctx.IniFilePath, section, QStringLiteral("ShopNo"), shop.ShopNo);
        WriteIniValue(ctx.IniFilePath, section, QStringLiteral("StoreNo"), shop.StoreNo);
        // Succeeds only while no other terminal has registered the shop in the meantime.
        taken = ClaimBillPrefixAndRegisterShop(ctx, shop.ShopNo);
    } catch (const Failure&) {
        // This also covers a failure of the second write, when the file would hold the new ShopNo
        // beside the old StoreNo.
        WriteIniValue(ctx.IniFilePath, section, QStringLiteral("ShopNo"), oldShop);
        WriteIniValue(ctx.IniFilePath, section, QStringLiteral("StoreNo"), oldStore);
        throw;
    }
    // A shop lost to another terminal comes back as false and not as a Failure, so the catch above
    // does not run and the file is put back here.
    if (!taken) {
        WriteIniValue(ctx.IniFilePath, section, QStringLiteral("ShopNo"), oldShop);
        WriteIniValue(ctx.IniFilePath, section, QStringLiteral("StoreNo"), oldStore);
    }
    return taken;
}
