/*
 * Checks the ways a cash drawer is opened. CashBoxPort picks the route: "0" sends the command
 * through the printer's port, "1" starts an opener program and "2" uses the pole display's serial
 * line. The tests write hardware keys to the ini file, call OpenCashBox and compare the bytes that
 * arrive at a plain file, a pseudo terminal or a print queue. Missing setup is expected as a
 * message on the prompter, while a port or program that cannot be used is expected as a Failure.
 */
#include "devices/CashBox.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "devices/PoleDisplay.h"
#include "devices/PrintPort.h"
#include "support/Fixtures.h"
#include "support/PtyPair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Tests change keys between two calls of OpenCashBox without any reload step, so they rely on the
// keys being read anew at each call.
void hardware(TerminalFixture& t, const char* key, const QString& value) {
    WriteIniValue(t.ctx->IniFilePath, "HardWareSet", QLatin1String(key), value);
}

// A drawer wired as given; the printer (when used) on the port given.
void drawer(TerminalFixture& t, const QString& route, const QString& command,
            const QString& printPort = "LPT1") {
    hardware(t, "HaveCashBox", "Y");
    hardware(t, "CashBoxPort", route);
    hardware(t, "CashBoxCommand", command);
    // Set back to "Y" on each call, so a test that wants no printer has to write "N" afterwards.
    hardware(t, "HavePrinter", "Y");
    hardware(t, "PrintPort", printPort);
}

// A file that cannot be opened reads as empty, so comparisons with non-empty bytes also prove that
// it exists.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves this helper but not the calling test, and it requires a function
// returning void.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file standing in for LPT1, holding something from before.
QString standInForLpt1(TerminalFixture& t) {
    const QString path = t.dir.filePath("lpt1.out");
    // The file has to exist beforehand, because a missing device path is a failure and is not
    // created.
    writeFile(path, "left over from the last receipt");
    t.ctx->Settings.LptDevices = {path, "", ""};
    return path;
}

// An opener program that notes its start in `marker`.
void writeOpener(const QString& path, const QString& marker) {
    writeFile(path, ("#!/bin/sh\necho started > '" + marker + "'\n").toUtf8());
    // Without the execute permission the system would refuse to start the script.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Polls every 20 ms, so a test need not assume that the opener has finished when OpenCashBox
// returns. A caller that expects no file waits for the whole timeout, which is why it passes a
// shorter one.
bool appears(const QString& path, int timeoutMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(path) && clock.elapsed() < timeoutMs)
        QThread::msleep(20);
    return QFile::exists(path);
}

const QString printerNotSetUp = "You have not set up the connection port of printer!";
const QString displayNotSetUp = "You have not set up the connection port of the client's display screen!";

} // namespace

TEST(CashBox, CommandTextBecomesBytes) {
    // Each token between plus signs is a decimal number that gives one byte, or else text. For
    // numbers above 255 the lowest byte counts: 300 - 256 = 44 is 2C, 65536 gives 00 and 511 gives
    // FF. The long number is 10^21 + 1; 10^21 is a multiple of 256, so 01 remains.
    const QList<std::pair<const char*, QByteArray>> cases{
        {"27+112+0+60+255", hex("1B70003CFF")},
        {"27+112+0+50+250", hex("1B700032FA")},
        {"27+112+07", hex("1B7007")},
        {"2+77", hex("024D")},
        {"27+p", hex("1B70")},                              // a token that is no number: its characters
        {"27++112+", hex("1B70")},                          // empty tokens add nothing
        {"300+65536+511", hex("2C00FF")},                   // above 255: the lowest byte
        {"1000000000000000000001", hex("01")},              // too long for any integer type still works
        {"-1+ 27+x9", QByteArray("-1") + hex("1B") + "x9"}, // a sign makes a token text
        // Blanks around a number are no part of it; blanks inside one or beside text are kept.
        {"27 + 112 + 0 + 60 + 255", hex("1B70003CFF")},
        {" 27+\t112\t", hex("1B70")},
        {"27\u3000+\u3000112", hex("1B70")}, // an ideographic blank from a Chinese input method
        {"2 7+112", QByteArray("2 7") + hex("70")},
        {"27 + p ", hex("1B") + " p "},
        {"27+ +112", hex("1B") + " " + hex("70")}, // only blanks: sent as they are
        {"27+开", hex("1B") + hex("BFAA")},        // text in the device code page
        {"", QByteArray()},
    };
    for (const auto& [command, bytes] : cases)
        EXPECT_EQ(CashBoxCommandBytes(command, "GB18030").toHex(' '), bytes.toHex(' ')) << command;
}

TEST(PrintPort, NamesAndTheirDevices) {
    ProgramSettings settings;
    settings.LptDevices = {"/dev/lp0", "/dev/usb/lp1", "/dev/lp2"};
    settings.ComDevices = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyUSB0"};
    // An expected result for one port name. comPort counts from 1 and is 0 for anything but a
    // serial port, so Com4 belongs to the fourth entry of ComDevices.
    struct Case {
        QString port;
        PrintPortTarget::Kind kind;
        QString device;
        int comPort;
        QString printer;
    };
    // LPT and COM names match in any letter case, but the "USB|" prefix has to be in capitals. A
    // trailing blank, a raw device path or a number beyond the configured devices gives None, as
    // does a printer name with "@" or "/" or one of 128 characters.
    const QList<Case> cases{
        {"LPT2", PrintPortTarget::Parallel, "/dev/usb/lp1", 0, ""},
        {"Com4", PrintPortTarget::Serial, "/dev/ttyUSB0", 4, ""},
        {"USB|Receipt80", PrintPortTarget::Printer, "", 0, "Receipt80"},
        {"USB|收银小票", PrintPortTarget::Printer, "", 0, "收银小票"},
        {"USB|Receipt80@otherhost", PrintPortTarget::None, "", 0, ""},
        {"USB|Receipt80/copy", PrintPortTarget::None, "", 0, ""},
        {"USB|" + QString(128, 'q'), PrintPortTarget::None, "", 0, ""},
        {"/dev/lp0", PrintPortTarget::None, "", 0, ""},
        {"LPT1 ", PrintPortTarget::None, "", 0, ""},
        // The system's port names in any letter case.
        {"COM2", PrintPortTarget::Serial, "/dev/ttyS1", 2, ""},
        {"com3", PrintPortTarget::Serial, "/dev/ttyS2", 3, ""},
        {"cOm1", PrintPortTarget::Serial, "/dev/ttyS0", 1, ""},
        {"lpt1", PrintPortTarget::Parallel, "/dev/lp0", 0, ""},
        {"Lpt3", PrintPortTarget::Parallel, "/dev/lp2", 0, ""},
        {"COM5", PrintPortTarget::None, "", 0, ""},
        {"lpt4", PrintPortTarget::None, "", 0, ""},
        {"COM", PrintPortTarget::None, "", 0, ""},
        {"usb|Receipt80", PrintPortTarget::None, "", 0, ""},
    };
    // Comparing each field also proves that a refused name leaves no device or printer behind in
    // the target.
    for (const Case& c : cases) {
        const PrintPortTarget target = ResolvePrintPort(settings, c.port);
        EXPECT_EQ(target.kind, c.kind) << c.port.toStdString();
        EXPECT_EQ(target.device, c.device) << c.port.toStdString();
        EXPECT_EQ(target.comPort, c.comPort) << c.port.toStdString();
        EXPECT_EQ(target.printer, c.printer) << c.port.toStdString();
    }
}

TEST(CashBox, ThroughThePrinterPort) {
    TerminalFixture t;
    const QString lpt1 = standInForLpt1(t);
    drawer(t, "0", "27+112+0+60+255");
    OpenCashBox(*t.ctx);
    // The port's earlier contents are replaced, and the command ends with CR LF.
    EXPECT_EQ(contents(lpt1).toHex(' '), hex("1B70003CFF0D0A").toHex(' '));
    // A second opening leaves the same seven bytes, so the command replaces the earlier one and is
    // not appended to it.
    OpenCashBox(*t.ctx);
    EXPECT_EQ(contents(lpt1).toHex(' '), hex("1B70003CFF0D0A").toHex(' '));
    EXPECT_TRUE(t.prompter.shown.isEmpty());

    // The port in any letter case, the command with blanks around its numbers.
    for (const char* port : {"lpt1", "Lpt1", "LPT1"}) {
        // Refilled on each round, so bytes from the previous port name cannot make this one pass.
        writeFile(lpt1, "left over");
        drawer(t, "0", "27 + 112 + 0 + 50 + 250", port);
        OpenCashBox(*t.ctx);
        EXPECT_EQ(contents(lpt1).toHex(' '), hex("1B700032FA0D0A").toHex(' ')) << port;
    }
    EXPECT_TRUE(t.prompter.shown.isEmpty()) << t.prompter.texts().join('|').toStdString();
}

TEST(CashBox, ThroughAPrinterOnASerialPort) {
    PtyPair pty;
    ASSERT_TRUE(pty.reader.isOpen());
    TerminalFixture t;
    // The third entry belongs to Com3; the other ports have no device.
    t.ctx->Settings.ComDevices = {"", "", pty.displayEnd, ""};
    drawer(t, "0", "27+p", "Com3");
    OpenCashBox(*t.ctx);
    // Two command bytes plus CR LF make four; the longer command below makes five.
    EXPECT_EQ(pty.read(4).toHex(' '), hex("1B700D0A").toHex(' '));
    for (const char* port : {"COM3", "com3"}) {
        drawer(t, "0", "27 + 112 + 7", port);
        OpenCashBox(*t.ctx);
        EXPECT_EQ(pty.read(5).toHex(' '), hex("1B70070D0A").toHex(' ')) << port;
    }
    EXPECT_TRUE(t.prompter.shown.isEmpty()) << t.prompter.texts().join('|').toStdString();
}

TEST(CashBox, PrinterPortsThatAreNotSetUp) {
    TerminalFixture t;
    const QString lpt1 = standInForLpt1(t);
    // A file anywhere else is never a printer port, whatever PrintPort names.
    const QString elsewhere = t.dir.filePath("elsewhere.txt");
    writeFile(elsewhere, "precious");
    // These names are refused for their form or number, apart from the last, which is well formed
    // but names a printer that is not installed. The user gets the same hint for each.
    const QStringList ports{"",
                            elsewhere,
                            "LPT4",
                            "lpt4",
                            "LPT1 ",
                            "COM",
                            "Com5",
                            "COM5",
                            "PRN",
                            "USB|",
                            "USB|../jobs",
                            "USB|two words",
                            "USB|NoSuchPrinter"};
    for (const QString& port : ports) {
        // Messages pile up in the prompter, so it is emptied before each port to allow an exact
        // comparison.
        t.prompter.shown.clear();
        drawer(t, "0", "27+112+0+60+255", port);
        OpenCashBox(*t.ctx);
        ASSERT_EQ(t.prompter.texts(), QStringList{printerNotSetUp}) << port.toStdString();
        EXPECT_EQ(t.prompter.shown.first().caption, "Hint");
    }
    EXPECT_EQ(contents(elsewhere), "precious");
    EXPECT_EQ(contents(lpt1), "left over from the last receipt");

    t.prompter.shown.clear();
    drawer(t, "0", "27+112+0+60+255", "LPT1");
    // Must follow drawer(), which switches the printer on. The port itself is valid here, so the
    // hint comes from this key alone.
    hardware(t, "HavePrinter", "N");
    OpenCashBox(*t.ctx);
    EXPECT_EQ(t.prompter.texts(), QStringList{printerNotSetUp});
    EXPECT_EQ(contents(lpt1), "left over from the last receipt");
}

TEST(CashBox, PortThatCannotBeOpenedFails) {
    TerminalFixture t;
    // The folder is missing as well, so the path cannot be opened in any mode.
    const QString missing = t.dir.filePath("no-such-dir/lp0");
    t.ctx->Settings.LptDevices = {missing, "", ""};
    drawer(t, "0", "27+112+0+60+255");
    try {
        OpenCashBox(*t.ctx);
        FAIL() << "no failure";
    } catch (const Failure& e) {
        EXPECT_TRUE(e.message().contains(missing)) << e.message().toStdString();
    }
    // A device path that does not exist is never made into a file.
    t.ctx->Settings.LptDevices = {t.dir.filePath("lp0"), "", ""};
    // Here the folder does exist, so an open that creates files would succeed and the command
    // would vanish into a new file.
    EXPECT_THROW(OpenCashBox(*t.ctx), Failure);
    EXPECT_FALSE(QFile::exists(t.dir.filePath("lp0")));
    // LPT1 is a known name without a device. That is a failure, not the hint for a port that is
    // not set up.
    t.ctx->Settings.LptDevices = {"", "", ""};
    EXPECT_THROW(OpenCashBox(*t.ctx), Failure);
}

TEST(CashBox, ThroughAnInstalledPrinter) {
    REQUIRE_CUPS();
    TerminalFixture t;
    // Cleared first, so that the bytes compared below belong to this job.
    CupsSpooler::ClearOutput();
    drawer(t, "0", "27+112+0+60+255", "USB|" + CupsSpooler::Queue());
    OpenCashBox(*t.ctx);
    // One raw document of the five bytes, without CR LF.
    EXPECT_EQ(CupsSpooler::WaitForJob().toHex(' '), hex("1B70003CFF").toHex(' '));
    EXPECT_TRUE(t.prompter.shown.isEmpty());
}

TEST(CashBox, SpoolerRefusingTheJob) {
    REQUIRE_CUPS();
    TerminalFixture t;
    drawer(t, "0", "27+112+0+60+255", "USB|" + CupsSpooler::RejectingQueue());
    // A refusal by the spooler is shown to the user and not thrown, unlike a port that cannot be
    // opened.
    OpenCashBox(*t.ctx);
    // 1286: the printer does not accept jobs.
    EXPECT_EQ(t.prompter.texts(), QStringList{"打开钱箱错误 1286"});
    EXPECT_EQ(t.prompter.shown.first().caption, QString());

    t.prompter.shown.clear();
    // Called directly, because OpenCashBox would answer an unknown printer with the setup hint.
    // The spooler's error number is not fixed here; it just has to be a number other than zero.
    EXPECT_FALSE(SendRawToPrinter(*t.ctx, "NoSuchPrinter", hex("1B70")));
    ASSERT_EQ(t.prompter.texts().size(), 1);
    EXPECT_TRUE(QRegularExpression("^打开钱箱错误 [1-9][0-9]*$").match(t.prompter.texts().first()).hasMatch())
        << t.prompter.texts().first().toStdString();
}

TEST(CashBox, OpenerProgramOfADrawerCard) {
    TerminalFixture t;
    const QString marker = t.dir.filePath("opened");
    // The opener lies in HomeDir, where the bare file name from the settings is looked up.
    writeOpener(QDir(t.ctx->HomeDir).filePath("Open1.sh"), marker);
    drawer(t, "1", "Open1.sh");
    OpenCashBox(*t.ctx);
    EXPECT_TRUE(appears(marker));

    // Missing: nothing, not even a message.
    drawer(t, "1", "Open2.sh");
    OpenCashBox(*t.ctx);
    EXPECT_TRUE(t.prompter.shown.isEmpty());

    // Present but not a program it can start.
    QFile::remove(marker);
    // The file exists but is neither a script nor marked executable, so starting it fails. That is
    // reported, while a missing file is passed over in silence.
    writeFile(QDir(t.ctx->HomeDir).filePath("Open1.com"), "not a program");
    drawer(t, "1", "Open1.com");
    EXPECT_THROW(OpenCashBox(*t.ctx), Failure);
}

TEST(CashBox, OpenerProgramOnlyFromTheProgramsFolder) {
    TerminalFixture t;
    // Programs in a sub-folder and outside the program's folder.
    QTemporaryDir outside;
    const QString marker = outside.filePath("started");
    QDir(t.ctx->HomeDir).mkdir("sub");
    writeOpener(QDir(t.ctx->HomeDir).filePath("sub/Open1.sh"), marker);
    writeOpener(outside.filePath("Open1.sh"), marker);
    // Programs really exist at the sub-folder and absolute paths, so a refusal there is due to the
    // name. The others, such as ".." or a name ending in a line break, must throw as well,
    // although a plain name that is merely missing would be ignored.
    const QStringList names{"../evil.sh", "sub/Open1.sh", "sub\\Open1.sh", outside.filePath("Open1.sh"),
                            "..",         "Open1.sh\n"};
    for (const QString& name : names) {
        drawer(t, "1", name);
        EXPECT_THROW(OpenCashBox(*t.ctx), Failure) << name.toStdString();
    }
    // Waits half a second in case a program was started before the exception.
    EXPECT_FALSE(appears(marker, 500));
    for (const char* name : {"Open1.com", "open-drawer", "a.b.c"})
        EXPECT_TRUE(PlainProgramFileName(name)) << name;
}

TEST(CashBox, ThroughThePoleDisplaysPort) {
    PtyPair pty;
    ASSERT_TRUE(pty.reader.isOpen());
    TerminalFixture t;
    t.ctx->Settings.ComDevices = {"", "", pty.displayEnd, ""};
    // "2+77" becomes the bytes 02 4D.
    drawer(t, "2", "2+77");
    hardware(t, "HaveScreen", "Y");
    hardware(t, "ScreenPort", "Com3");
    OpenCashBox(*t.ctx);
    EXPECT_EQ(pty.read(2).toHex(' '), hex("024D").toHex(' ')); // no CR LF on this route
    EXPECT_TRUE(t.prompter.shown.isEmpty());
    // The port in any letter case, the command with blanks around its numbers.
    for (const char* port : {"COM3", "com3"}) {
        drawer(t, "2", "2 + 77");
        hardware(t, "ScreenPort", port);
        OpenCashBox(*t.ctx);
        EXPECT_EQ(pty.read(2).toHex(' '), hex("024D").toHex(' ')) << port;
    }
    hardware(t, "ScreenPort", "Com3");
    EXPECT_TRUE(t.prompter.shown.isEmpty());

    // A display without a port and a port without a display lead to the same hint: both keys are
    // needed.
    for (const auto& [have, port] : {std::pair{"Y", ""}, std::pair{"N", "Com3"}}) {
        t.prompter.shown.clear();
        hardware(t, "HaveScreen", have);
        hardware(t, "ScreenPort", port);
        OpenCashBox(*t.ctx);
        EXPECT_EQ(t.prompter.texts(), QStringList{displayNotSetUp});
        EXPECT_EQ(t.prompter.shown.first().caption, "Hint");
    }
    // Neither attempt may have put a byte on the line.
    EXPECT_TRUE(pty.read(1).isEmpty());

    // Any other port name is the first port.
    hardware(t, "HaveScreen", "Y");
    hardware(t, "ScreenPort", "Com9");
    // Com9 is to be taken as the first port, so that entry gets a path that cannot be opened. The
    // Failure proves that it was tried; the working device in third place would have raised none.
    t.ctx->Settings.ComDevices = {t.dir.filePath("no-such-tty"), "", pty.displayEnd, ""};
    EXPECT_THROW(OpenCashBox(*t.ctx), Failure);
}

TEST(CashBox, SharesThePortThePoleDisplayHolds) {
    PtyPair pty;
    ASSERT_TRUE(pty.reader.isOpen());
    TerminalFixture t;
    t.ctx->Settings.ComDevices = {pty.displayEnd, "", "", ""};
    hardware(t, "HaveScreen", "Y");
    hardware(t, "ScreenType", "LCD-DSP440");
    hardware(t, "ScreenPort", "Com1");
    // Has to run before the drawer is opened, so that the display already holds the port when the
    // command wants the same line.
    InitPoleDisplay(*t.ctx);
    drawer(t, "2", "2+77");
    OpenCashBox(*t.ctx);
    EXPECT_EQ(pty.read(2).toHex(' '), hex("024D").toHex(' '));
    // The display has its line back.
    ShowOnPoleDisplay(*t.ctx, PoleTotal, 3);
    // Three command bytes and the five characters of "3.00" with its carriage return make eight.
    // They arrive only if the display can still write after the drawer has used the port.
    EXPECT_EQ(pty.read(8).toHex(' '), (hex("1B5141") + "3.00\r").toHex(' '));
}

TEST(CashBox, SettingsThatOpenNothing) {
    TerminalFixture t;
    const QString lpt1 = standInForLpt1(t);
    drawer(t, "0", "");
    OpenCashBox(*t.ctx);
    ASSERT_EQ(t.prompter.texts(), QStringList{"You have not set up the instruction of opening cashbox!"});
    EXPECT_EQ(t.prompter.shown.first().caption, "Error!");

    // The route is compared as exact text: "00" and " 0" are not "0". An unknown route does
    // nothing and shows no message.
    for (const char* route : {"3", "", "00", " 0"}) {
        t.prompter.shown.clear();
        drawer(t, route, "27+112+0+60+255");
        OpenCashBox(*t.ctx);
        EXPECT_TRUE(t.prompter.shown.isEmpty()) << route;
    }
    drawer(t, "0", "27+112+0+60+255");
    // Only a capital "Y" counts as having a drawer.
    for (const char* have : {"N", "", "y"}) {
        hardware(t, "HaveCashBox", have);
        OpenCashBox(*t.ctx);
    }
    // HaveCashBox is still "y" from the loop. Silence here means that this key is checked before
    // the command, as an empty command with a drawer present gives the error message above.
    hardware(t, "CashBoxCommand", "");
    OpenCashBox(*t.ctx); // no drawer: not even the missing command is reported
    EXPECT_TRUE(t.prompter.shown.isEmpty());
    EXPECT_EQ(contents(lpt1), "left over from the last receipt");
}
