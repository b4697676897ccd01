#pragma once

#include <QString>

struct TerminalContext;

// Whether the cashier holds the numbered right; read afresh from the database of the work mode at
// every call.
bool HasRight(TerminalContext& ctx, const QString& cashierNo, int rightId);
// The start of the error box's text when the rights cannot be read.
inline const QString RightsFailed = QStringLiteral("Reading the cashier's rights has failed! Reason: ");
