/*
 * Turns the configured drawer command into bytes and sends them over the configured route.
 * OpenCashBox reads the settings and picks one of three helpers: the printer port, an opener
 * program or the display's serial port. Missing settings end in a message box, while most later
 * failures leave as Failure for the caller. The settings are looked up at each opening, so nothing
 * is kept between calls.
 */
#include "CashBox.h"

#include "DeviceText.h"
#include "PoleDisplay.h"
#include "PrintPort.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString hardware = QStringLiteral("HardWareSet");
constexpr int drawerBaud = 2400;

QString setting(const TerminalContext& ctx, const char* key) {
    return ReadIniValue(ctx.IniFilePath, hardware, QLatin1String(key));
}

void throughPrinter(TerminalContext& ctx, const QByteArray& command) {
    const QString port = setting(ctx, "PrintPort");
    // The spooler may be asked whether the printer exists, so the two cheap setting checks come
    // first.
    if (port.isEmpty() || setting(ctx, "HavePrinter") != QLatin1String("Y") ||
        !PrintPortUsable(ctx.Settings, port)) {
        ShowBox(ctx, QStringLiteral("Hint"),
                QStringLiteral("You have not set up the connection port of printer!"),
                MessageIcon::Information);
        return;
    }
    const PrintPortTarget target = ResolvePrintPort(ctx.Settings, port);
    // A printer queue gets the bare command, and a refusal ends in a message box inside
    // SendRawToPrinter. A parallel or serial port gets CR LF added, and its errors are thrown.
    if (target.kind == PrintPortTarget::Printer)
        SendRawToPrinter(ctx, target.printer, command);
    else
        WriteToPrintPort(ctx, port, command + "\r\n", QStringLiteral("开钱箱"));
}

// The opener program of a drawer card lies in the program's folder; it is started directly, without
// a shell, arguments or a console.
void startOpener(TerminalContext& ctx, const QString& name) {
    // The name comes from the settings and is joined to the program's folder below; separators or
    // ".." would let it point outside that folder.
    if (!PlainProgramFileName(name))
        throw Failure(
            QStringLiteral("The drawer opener \"%1\" is not a file name in the program's folder").arg(name));
    const QString path = QDir(ctx.HomeDir).filePath(name);
    // An opener that does not exist is passed over without a message; only a failing start is
    // reported.
    if (!QFileInfo(path).isFile())
        return;
    QProcess opener;
    opener.setProgram(path);
    // The opener runs on detached from the terminal, so its three standard streams are tied to the
    // null device instead of being inherited.
    opener.setStandardInputFile(QProcess::nullDevice());
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.setStandardErrorFile(QProcess::nullDevice());
    if (!opener.startDetached())
        throw Failure(
            QStringLiteral("Cannot start the drawer opener %1: %2").arg(path, opener.errorString()));
}

void throughDisplay(TerminalContext& ctx, const QByteArray& command) {
    const QString port = setting(ctx, "ScreenPort");
    if (port.isEmpty() || setting(ctx, "HaveScreen") != QLatin1String("Y")) {
        ShowBox(ctx, QStringLiteral("Hint"),
                QStringLiteral("You have not set up the connection port of the client's display screen!"),
                MessageIcon::Information);
        return;
    }
    // The drawer is addressed at its own 2400 baud, whatever speed the display uses; WriteComPort
    // takes care of a line the display holds open.
    WriteComPort(ctx, PolePortNumber(port), drawerBaud, command);
}

} // namespace

QByteArray CashBoxCommandBytes(const QString& command, const QString& codePage) {
    QByteArray bytes;
    for (const QString& token : command.split(QLatin1Char('+'))) {
        if (token.isEmpty())
            continue;
        // "27 + 112" is written as often as "27+112": blanks around a number are no part of it.
        const QString digits = token.trimmed();
        // all_of is true for an empty range, so a token of blanks alone needs the extra test; it
        // is then sent as blanks.
        const bool number = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar ch) {
            return ch >= u'0' && ch <= u'9';
        });
        if (!number) {
            // The untrimmed token is encoded, so blanks around text are kept, unlike those around
            // a number.
            bytes += EncodeForDevice(token, codePage);
            continue;
        }
        int value = 0;
        // Reducing at each digit gives the same remainder as reducing at the end and cannot
        // overflow on a long token. "300" runs 3, 30, 300 % 256 = 44 and is sent as 2C.
        for (const QChar ch : digits)
            value = (value * 10 + (ch.unicode() - u'0')) % 256;
        bytes += static_cast<char>(value);
    }
    return bytes;
}

bool PlainProgramFileName(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String("..")))
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](QChar ch) { return ch.category() == QChar::Other_Control; });
}

void OpenCashBox(TerminalContext& ctx) {
    if (setting(ctx, "HaveCashBox") != QLatin1String("Y"))
        return;
    const QString command = setting(ctx, "CashBoxCommand");
    if (command.isEmpty()) {
        ShowError(ctx, QStringLiteral("You have not set up the instruction of opening cashbox!"));
        return;
    }
    const QString route = setting(ctx, "CashBoxPort");
    // On route "1" the command is a file name and these bytes go unused; a route other than the
    // three sends nothing.
    const QByteArray bytes = CashBoxCommandBytes(command, ctx.Settings.DeviceCodePage);
    if (route == QLatin1String("0"))
        throughPrinter(ctx, bytes);
    else if (route == QLatin1String("1"))
        startOpener(ctx, command);
    else if (route == QLatin1String("2"))
        throughDisplay(ctx, bytes);
}
