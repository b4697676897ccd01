#pragma once

#include <QString>

struct TerminalContext;
struct GuideInfo;

// An active shopping guide (stop flag 0, marked as a front-desk guide) by its code or by its
// number, on the connection of the work mode. False when there is none: a staff row whose stop
// flag was never filled in is not known to be active.
bool FindGuideByCode(TerminalContext& ctx, const QString& code, GuideInfo& guide);
bool FindGuideByNo(TerminalContext& ctx, const QString& employeeNo, GuideInfo& guide);
