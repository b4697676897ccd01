#pragma once

#include <QString>

struct TerminalContext;
struct GuideInfo;

// An active shopping guide (not stopped, marked as a front-desk guide) by its code or by its
// number, on the connection of the work mode. False when there is none.
bool FindGuideByCode(TerminalContext& ctx, const QString& code, GuideInfo& guide);
bool FindGuideByNo(TerminalContext& ctx, const QString& employeeNo, GuideInfo& guide);
