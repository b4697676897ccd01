#pragma once

#include <QString>

struct TerminalContext;

// A voucher that can be taken today on the database of the work mode: its code exists, it is unused
// and today (that database's date) lies within its first and last day. Fills code and amount.
bool FindVoucher(TerminalContext& ctx, const QString& typedCode, QString& code, double& amount);
