#pragma once

#include <QString>

struct TerminalContext;
struct CashierInfo;

// Whether the terminal's shop has a cashier with this code whose stored hash matches password;
// fills cashier when it does.
bool CheckCashier(TerminalContext& ctx, const QString& code, const QString& password,
                  CashierInfo* cashier = nullptr);

// Why no password can log the cashier in: the stored password is no hash (an older back office
// wrote it as typed, or left it empty) and must be set again with `tavixpos-admin set-password`.
// Empty when every stored password of the cashier is a hash, or there is no such cashier. By code
// within the terminal's shop on the connection of the work mode (the login), or by number on the
// server (the password change).
QString CashierPasswordUnusable(TerminalContext& ctx, const QString& code);
QString ServerCashierPasswordUnusable(TerminalContext& ctx, const QString& cashierNo);

enum class PasswordChange { Done, WrongOldPassword, ConfirmationDiffers };
// Changes the logged-in cashier's password on the server, then in the local copy.
PasswordChange ChangeCashierPassword(TerminalContext& ctx, const QString& oldPassword,
                                     const QString& newPassword, const QString& confirmation);

// Shops no terminal has chosen yet, and the registration of one of them.
struct ShopChoice {
    QString ShopNo, StoreNo, ShopCode, ShopName, StoreCode, StoreName;
};
ShopChoice ReadShopChoice(TerminalContext& ctx, const QString& shopNo);
// Marks the shop as taken on the server; false when another terminal took it first.
bool RegisterShop(TerminalContext& ctx, const ShopChoice& shop);
