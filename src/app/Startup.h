#pragma once

#include "terminal/UnsentDocuments.h"

#include <QString>
#include <memory>

class QLockFile;
struct TerminalContext;

// The lock file of the terminal folder (SysFile/Tavix.lock), held for the program's life: two
// programs on one folder would share its shift and settings. Null, after an error box, when
// another living program holds it or it cannot be made; a lock left by a program that has died
// is taken over.
std::unique_ptr<QLockFile> LockTerminalFolder(TerminalContext& ctx);

// Loads the program-wide values from the configuration file and the shop's names from the
// database of the work mode.
void InitShopInfo(TerminalContext& ctx);
// Linked-net only: takes the shop options from the server's QTSysSet and copies them into the
// configuration file (the four receipt lines only while they are empty).
void InitShopSysSet(TerminalContext& ctx);

// The data reset: empties the local master data and documents and clears the terminal's server,
// shop, shift and device settings, in one local transaction. Throws Failure on error (nothing
// changed then).
void ClearLocalData(TerminalContext& ctx);
