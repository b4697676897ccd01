#pragma once

#include <QString>

struct TerminalContext;

// Bill and shift numbers start with the terminal's prefix (QTBill.PreNo), so two terminals of a
// shop must never share one: the server keeps which terminal holds each prefix of each shop.

// Takes the prefix of this terminal's bill numbers for the shop on the server, or finds it held
// by this terminal already. Throws Failure when another terminal of the shop holds it.
void ClaimBillPrefix(TerminalContext& ctx, const QString& shopNo);

// The identity of this terminal's local database, made when the file was set up.
QString TerminalId(TerminalContext& ctx);
