/*
 * Shows an amount on a customer pole display over a serial line kept in the terminal context.
 * InitPoleDisplay picks the device and speed from HardWareSet and has to run first;
 * ShowOnPoleDisplay then builds the model's byte messages and sends them in order over the same
 * line. Both return at once unless HaveScreen is exactly "Y".
 */
#include "PoleDisplay.h"

#include "SerialLink.h"
#include "config/IniFile.h"
#include "data/Money.h"
#include "terminal/TerminalContext.h"

#include <QLocale>

namespace {

const QString hardware = QStringLiteral("HardWareSet");

bool haveScreen(const TerminalContext& ctx) {
    return ReadIniValue(ctx.IniFilePath, hardware, QStringLiteral("HaveScreen")) == QLatin1String("Y");
}

// The amount with two decimals, right-aligned in eight characters.
QByteArray fixedAmount(double amount) {
    // 12.5 becomes "   12.50". Text longer than eight characters is not cut, so large amounts keep
    // their digits but widen the field.
    QString text = FormatAmount(amount, 2).rightJustified(8);
    const QString point = QLocale::system().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text.toLatin1();
}

// The same text without the padding: 12.5 gives "12.50".
QByteArray trimmedAmount(double amount) {
    return fixedAmount(amount).replace(' ', QByteArray());
}

// The digit is the kind plus one, so PoleTotal (1) gives "2" and PoleChange (3) gives "4"; an
// unknown kind gives "0".
QByteArray kindDigit(int kind) {
    switch (kind) {
    case 1:
        return "2";
    case 2:
        return "3";
    case 3:
        return "4";
    default:
        return "0";
    }
}

const QByteArray showAmount = "\x1B\x51\x41"; // ESC Q A
// 合计 ("total") in GB2312: the MBI-1828 knows no other code page.
const QByteArray totalInGb2312 = "\xBA\xCF\xBC\xC6";

// The display's serial line stays open for the run.
SerialLink& PoleLink(TerminalContext& ctx) {
    // The link is made at first use and held by ctx, so later calls get the same object and with
    // it the line already opened.
    if (!ctx.poleLink)
        ctx.poleLink = std::make_shared<SerialLink>();
    return *ctx.poleLink;
}

} // namespace

int PoleDisplayBaud(const QString& model) {
    if (model == QLatin1String("LED11") || model == QLatin1String("MBI-1828") ||
        model == QLatin1String("LCD-DSP440") || model == QLatin1String("IC-851A") ||
        model == QLatin1String("IC-851B"))
        return 9600;
    if (model == QLatin1String("LED12") || model == QLatin1String("DIY-PDLED8") ||
        model == QLatin1String("DIY-PDVFD8CV"))
        return 2400;
    return 0;
}

int PolePortNumber(const QString& screenPort) {
    // "com3" matches at port 3; an empty or unknown name falls through to port 1.
    for (int port = 1; port <= 4; ++port)
        if (screenPort.compare(QStringLiteral("Com%1").arg(port), Qt::CaseInsensitive) == 0)
            return port;
    return 1;
}

QList<QByteArray> PoleDisplayMessages(const QString& model, int kind, double amount) {
    const QByteArray F = fixedAmount(amount), T = trimmedAmount(amount);
    if (model == QLatin1String("LED11"))
        return {QByteArray(11, ' '), showAmount + F + "\r"};
    if (model == QLatin1String("MBI-1828"))
        return {"~B~", "~S" + totalInGb2312 + " " + F + "~"};
    if (model == QLatin1String("DIY-PDLED8"))
        return {"\x1Bs" + kindDigit(kind), showAmount + T + "\r"};
    if (model == QLatin1String("DIY-PDVFD8CV"))
        return {"\x1Bs" + kindDigit(kind), "\x1F\x5F\x32\x32", "\x1F\x73\x32", "\x1F\x50\x31",
                showAmount + T + "\r"};
    if (model == QLatin1String("LCD-DSP440"))
        return {showAmount + T + "\r"};
    if (model == QLatin1String("IC-851A")) {
        const char* lamp = kind == 2 ? "\x04\x01" : kind == 3 ? "\x05\x01" : "\x02\x01";
        // The escape \x1B ends before "s", which is no hex digit, so this is ESC, "s" and the two
        // lamp bytes. A letter from a to f in that place would be read as part of the number.
        return {"\x0C", "\x18", "\x1B\x0C", QByteArray("\x1Bs") + QByteArray(lamp, 2), showAmount + T + "\r"};
    }
    if (model == QLatin1String("IC-851B")) {
        // Kind 3 with 12.5 gives "CHANGE: 12.50"; an unknown kind shows the bare amount.
        const char* label = kind == 1 ? "TOTAL: " : kind == 2 ? "Gathering: " : kind == 3 ? "CHANGE: " : "";
        return {"\x0C", "\x18", QByteArray(label) + T};
    }
    return {}; // LED12 is opened but fed nothing; other names are not driven
}

void InitPoleDisplay(TerminalContext& ctx) {
    if (!haveScreen(ctx))
        return;
    const QString model = ReadIniValue(ctx.IniFilePath, hardware, QStringLiteral("ScreenType"));
    const int port = PolePortNumber(ReadIniValue(ctx.IniFilePath, hardware, QStringLiteral("ScreenPort")));
    SerialLink& link = PoleLink(ctx);
    link.com_rest();
    const int baud = PoleDisplayBaud(model);
    // The line is not opened for an undriven model or when the list of devices is too short:
    // "Com3" needs three entries and uses index 2.
    if (baud > 0 && port <= ctx.Settings.ComDevices.size())
        link.com_init(ctx.Settings.ComDevices[port - 1], baud);
}

void ShowOnPoleDisplay(TerminalContext& ctx, int kind, double amount) {
    if (!haveScreen(ctx))
        return;
    // The model is read again for each amount, while the speed is set in InitPoleDisplay, so that
    // has to run again after ScreenType changes.
    const QString model = ReadIniValue(ctx.IniFilePath, hardware, QStringLiteral("ScreenType"));
    for (const QByteArray& message : PoleDisplayMessages(model, kind, amount))
        PoleLink(ctx).com_send(message);
}
