#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ProgramSettings;
struct TerminalContext;

// Where a PrintPort value leads. Only the fixed port names and the printers of the print spooler are
// ever written: a value naming anything else (a path, some other file) is no printer port.
struct PrintPortTarget {
    enum Kind { None, Parallel, Serial, Printer };
    Kind kind = None;
    QString device;  // device path of a parallel or serial port (may be empty when not set)
    int comPort = 0; // 1..4 for a serial port
    QString printer; // spooler queue of a "USB|" value
};

// "LPT1".."LPT3" (device paths in ProgramSettings::LptDevices), "Com1".."Com4" (ComDevices), both in
// any letter case, or "USB|" followed by a name the spooler could hold; anything else is None.
// Looks at the value only.
PrintPortTarget ResolvePrintPort(const ProgramSettings& settings, const QString& port);

// The printers of the print spooler (CUPS) whose names a "USB|" value can hold, sorted.
QStringList InstalledPrinters();

// Whether the print spooler (CUPS) has a printer of that name.
bool PrinterInstalled(const QString& printer);

// Whether the value names a fixed port or an installed printer.
bool PrintPortUsable(const ProgramSettings& settings, const QString& port);

// Writes the bytes to the port in one go. A parallel port's device is opened for writing (replacing
// whatever a file standing in for it held; a device path that does not exist is never created),
// written and closed; a serial port is opened at 9600 baud, 8N1, written and closed; a printer gets
// them as one raw job named `documentName`. Throws Failure with the reason when the value is no
// printer port or the port cannot be opened or written.
void WriteToPrintPort(TerminalContext& ctx, const QString& port, const QByteArray& bytes,
                      const QString& documentName);

// Hands the bytes to an installed printer through the spooler as one raw document named "开钱箱".
// When the spooler refuses, shows the message "打开钱箱错误 " followed by the spooler's status code
// and returns false.
bool SendRawToPrinter(TerminalContext& ctx, const QString& printer, const QByteArray& bytes);

// One raw job to a printer of the spooler. Returns 0 when the spooler took it, otherwise the IPP
// status code of the refusal with its text in `reason`.
int SubmitRawJob(const QString& printer, const QByteArray& bytes, const QString& documentName,
                 QString* reason = nullptr);

// Writes the bytes to serial port 1..4 (its device path from ProgramSettings::ComDevices) by
// opening, writing and closing it. When the pole display's line holds that device, the line is let
// go for the write and reopened afterwards. Throws Failure with the reason.
void WriteComPort(TerminalContext& ctx, int port, int baud, const QByteArray& bytes);
