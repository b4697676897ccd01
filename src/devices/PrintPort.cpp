/*
 * Sends raw bytes to a parallel port, a serial port or a CUPS queue, chosen by the port's
 * configured name. ResolvePrintPort turns the name into a target, which PrintPortUsable checks and
 * WriteToPrintPort acts on. Queue jobs go through SubmitRawJob, which returns a status instead of
 * throwing; its two callers turn that into a message box or a Failure. Serial writes may have to
 * take the line from the pole display for a moment and give it back.
 */
#include "PrintPort.h"

#include "PoleDisplay.h"
#include "SerialLink.h"
#include "config/Failure.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

#include <QFile>

#include <cups/cups.h>

namespace {

const QString printerPrefix = QStringLiteral("USB|");
constexpr int printPortBaud = 9600;

// Printer names as the spooler accepts them: printable, no blanks, none of / \ ? ' " # and no
// "@server" or "/instance" part, at most 127 characters.
bool spoolerName(const QString& name) {
    // The limit is measured in UTF-8 bytes: 42 Chinese characters take 126 and pass, 43 take 129
    // and do not.
    if (name.isEmpty() || name.toUtf8().size() > 127)
        return false;
    for (const QChar ch : name) {
        if (ch.unicode() <= 0x20 || ch.unicode() == 0x7F || QStringLiteral("/\\?'\"#@").contains(ch))
            return false;
    }
    return true;
}

// "Com1".."Com4" or "LPT1".."LPT3" in any letter case, as the system names them: the port number,
// 0 for anything else.
int fixedPortNumber(const QString& port, const QString& stem, int count) {
    // The whole name is compared, so "COM3" gives 3 while "Com10" gives 0 and is not taken for
    // port 1.
    for (int n = 1; n <= count; ++n)
        if (port.compare(stem + QString::number(n), Qt::CaseInsensitive) == 0)
            return n;
    return 0;
}

QString deviceAt(const QStringList& devices, int number) {
    // Ports count from 1 and the list from 0. A port without an entry gives an empty string, which
    // the writing functions report as a missing device.
    return number >= 1 && number <= devices.size() ? devices.at(number - 1) : QString();
}

void writeParallel(const QString& port, const QString& device, const QByteArray& bytes) {
    if (device.isEmpty())
        throw Failure(QStringLiteral("No device is set for %1").arg(port));
    QFile out(device);
    // ExistingOnly keeps a mistyped or absent device path from being created as an ordinary file
    // that would swallow the output.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::ExistingOnly))
        throw Failure(QStringLiteral("Cannot open %1 (%2): %3").arg(port, device, out.errorString()));
    // QFile buffers, so write can accept the bytes and the device still refuse them; flush brings
    // that error out while it can be reported.
    if (out.write(bytes) != bytes.size() || !out.flush())
        throw Failure(QStringLiteral("Cannot write to %1 (%2): %3").arg(port, device, out.errorString()));
    out.close();
}

} // namespace

PrintPortTarget ResolvePrintPort(const ProgramSettings& settings, const QString& port) {
    PrintPortTarget target;
    // Zero from fixedPortNumber means no match and falls through to the next test. A known port
    // without a device still gets its kind, so the write can name the port in its error.
    if (const int lpt = fixedPortNumber(port, QStringLiteral("LPT"), 3)) {
        target.kind = PrintPortTarget::Parallel;
        target.device = deviceAt(settings.LptDevices, lpt);
    } else if (const int com = fixedPortNumber(port, QStringLiteral("Com"), 4)) {
        target.kind = PrintPortTarget::Serial;
        target.comPort = com;
        target.device = deviceAt(settings.ComDevices, com);
    } else if (port.startsWith(printerPrefix) && spoolerName(port.mid(printerPrefix.size()))) {
        // "USB|Receipt" gives the queue name Receipt. The prefix must match in letter case, unlike
        // the port names.
        target.kind = PrintPortTarget::Printer;
        target.printer = port.mid(printerPrefix.size());
    }
    return target;
}

QStringList InstalledPrinters() {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(dests[i].name);
        // Instances are saved option sets of a queue, so they would repeat its name; only the
        // plain queue is listed.
        if (!dests[i].instance && spoolerName(name) && !names.contains(name))
            names.append(name);
    }
    // The list belongs to CUPS and is freed with its own count; the names were copied into
    // QStrings before.
    cupsFreeDests(count, dests);
    names.sort();
    return names;
}

bool PrinterInstalled(const QString& printer) {
    if (!spoolerName(printer))
        return false;
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(), nullptr);
    if (!dest)
        return false;
    cupsFreeDests(1, dest);
    return true;
}

bool PrintPortUsable(const ProgramSettings& settings, const QString& port) {
    const PrintPortTarget target = ResolvePrintPort(settings, port);
    // A parallel or serial port passes by its name alone, as a missing device is reported by the
    // write; only a queue is looked up.
    return target.kind == PrintPortTarget::Parallel || target.kind == PrintPortTarget::Serial ||
           (target.kind == PrintPortTarget::Printer && PrinterInstalled(target.printer));
}

// Creates a job, opens its single document, writes the bytes and finishes it. Returns 0 on
// success, otherwise a status that is not 0; a job already created is then cancelled. The reason
// is filled in only on failure and may be null.
int SubmitRawJob(const QString& printer, const QByteArray& bytes, const QString& documentName,
                 QString* reason) {
    const QByteArray name = printer.toUtf8(), title = documentName.toUtf8();
    // CUPS keeps only the error of its latest request, so this has to run before a cancel request
    // replaces it.
    const auto refused = [&] {
        const int status = static_cast<int>(cupsLastError());
        if (reason)
            *reason = QString::fromUtf8(cupsLastErrorString());
        // The last status can still be a success code, even 0, although the step failed. An
        // internal error is returned then, so the caller does not take it for success.
        return status > IPP_STATUS_OK_EVENTS_COMPLETE ? status : static_cast<int>(IPP_STATUS_ERROR_INTERNAL);
    };
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.constData(), 0, nullptr);
    // No job exists at this point, so there is nothing to cancel.
    if (job <= 0)
        return refused();
    // The raw format passes the bytes on without print filters, which would take control codes for
    // text; the final 1 marks the job's last document.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, title.constData(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        const int status = refused();
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        return status;
    }
    const bool written =
        bytes.isEmpty() || cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData(),
                                                static_cast<size_t>(bytes.size())) == HTTP_STATUS_CONTINUE;
    // The document is finished even after a failed write, which reads the spooler's answer.
    const ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
    // Both results count: the write shows that the data was taken, the finish that the spooler
    // accepted the document.
    if (written && finished <= IPP_STATUS_OK_EVENTS_COMPLETE)
        return 0;
    const int status = refused();
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
    return status;
}

// Reports a refusal in a message box with the status number and returns false, so a drawer that
// stays shut does not raise a Failure here.
bool SendRawToPrinter(TerminalContext& ctx, const QString& printer, const QByteArray& bytes) {
    const int status = SubmitRawJob(printer, bytes, QStringLiteral("开钱箱"));
    if (status == 0)
        return true;
    ShowBox(ctx, QString(), QStringLiteral("打开钱箱错误 ") + QString::number(status),
            MessageIcon::Information);
    return false;
}

void WriteComPort(TerminalContext& ctx, int port, int baud, const QByteArray& bytes) {
    const QString device = deviceAt(ctx.Settings.ComDevices, port);
    if (device.isEmpty())
        throw Failure(QStringLiteral("No device is set for Com%1").arg(port));
    // The pole display keeps its line open for the run; a drawer wired through the display's port
    // borrows it for the one message.
    const bool borrowed = ctx.poleLink && ctx.poleLink->isOpen() && ctx.poleLink->devicePath() == device;
    // The link is released before WriteSerialOnce opens the same device.
    if (borrowed)
        ctx.poleLink->com_rest();
    // The destructor reopens the display line even when the write throws. InitPoleDisplay sets the
    // model's speed again, so a drawer write at 2400 baud does not leave a 9600 baud display at
    // the wrong speed.
    struct Reopen {
        TerminalContext& ctx;
        bool borrowed;
        ~Reopen() {
            if (borrowed)
                InitPoleDisplay(ctx);
        }
    } reopen{ctx, borrowed};
    WriteSerialOnce(device, baud, bytes);
}

void WriteToPrintPort(TerminalContext& ctx, const QString& port, const QByteArray& bytes,
                      const QString& documentName) {
    const PrintPortTarget target = ResolvePrintPort(ctx.Settings, port);
    switch (target.kind) {
    case PrintPortTarget::Parallel:
        writeParallel(port, target.device, bytes);
        return;
    case PrintPortTarget::Serial:
        WriteComPort(ctx, target.comPort, printPortBaud, bytes);
        return;
    case PrintPortTarget::Printer: {
        // Asked before submitting, so that a missing printer is named as such and not as a refused
        // job.
        if (!PrinterInstalled(target.printer))
            throw Failure(QStringLiteral("The printer %1 is not installed").arg(target.printer));
        QString reason;
        if (const int status = SubmitRawJob(target.printer, bytes, documentName, &reason))
            throw Failure(QStringLiteral("The printer %1 refused the job: %2 (%3)")
                              .arg(target.printer, reason)
                              .arg(status));
        return;
    }
    case PrintPortTarget::None:
        // Leaves the switch for the throw below, which also keeps an unrecognised port from
        // passing as a finished write.
        break;
    }
    throw Failure(QStringLiteral("%1 is not a printer port").arg(port));
}
