#pragma once

#include <QString>

struct TerminalContext;

// The identity of this terminal's local database, made when the file was set up. Throws Failure
// when the file has none.
QString TerminalId(TerminalContext& ctx);
