#pragma once

#include "data/Prompter.h"
#include "data/WorkMode.h"

#include <QDateTime>
#include <QString>

struct TerminalContext;

// Message boxes.
Answer ShowBox(TerminalContext& ctx, const QString& caption, const QString& text, MessageIcon icon,
               bool yesNo = false);
void ShowHint(TerminalContext& ctx, const QString& text);  // caption "Hint!"
void ShowError(TerminalContext& ctx, const QString& text); // caption "Error!"

// The server's clock in linked-net mode (read when the terminal's reading of it is stale, see
// ServerClock), the terminal's own clock off-net.
QDateTime CurrentTime(TerminalContext& ctx);

// Document numbers and running numbers; database errors are thrown as Failure.
QString NextBillNo(TerminalContext& ctx, const QString& kind);
QString NextNumber(TerminalContext& ctx, const QString& table, const QString& column, int digits);
qint64 MaxColumnValue(TerminalContext& ctx, const QString& table, const QString& column);

// Single-row helpers. Table and column names are fixed words of the caller; values are bound.
QString LookupValue(TerminalContext& ctx, const QString& table, const QString& keyColumn,
                    const QString& keyValue, const QString& resultColumn, Side side);
bool RowExists(TerminalContext& ctx, const QString& table, const QString& keyColumn, const QString& keyValue,
               Side side);
void DeleteByKey(TerminalContext& ctx, const QString& table, const QString& keyColumn,
                 const QString& keyValue, Side side);

// Whether the terminal is registered to a shop.
bool CheckShop(TerminalContext& ctx);
