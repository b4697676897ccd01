#pragma once

#include <QByteArray>
#include <QString>

struct TerminalContext;

// Opens the cash drawer as HardWareSet says (HaveCashBox, CashBoxPort, CashBoxCommand): through the
// receipt printer's port ("0"), by starting the opener program of a drawer card ("1") or through the
// pole display's serial port ("2"). Missing settings are reported with their messages and nothing is
// sent. Throws Failure with the reason when a port cannot be opened or written, or when the opener
// program cannot be started or is not a plain file name; the caller shows it (a bill stays saved).
void OpenCashBox(TerminalContext& ctx);

// The drawer command text as bytes: tokens joined by "+"; a token of decimal digits, blanks around
// them aside, is one byte of that value (above 255, its lowest byte: the value modulo 256), any
// other token is sent as its characters in the device code page, empty tokens add nothing.
// "27+112+0+60+255" and "27 + 112 + 0 + 60 + 255" give 1B 70 00 3C FF.
QByteArray CashBoxCommandBytes(const QString& command, const QString& codePage);

// Whether a CashBoxCommand of route "1" is a plain file name: not empty, no "/" or "\", no "..",
// no control characters.
bool PlainProgramFileName(const QString& name);
