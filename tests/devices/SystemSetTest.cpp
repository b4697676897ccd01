/*
 * Drives the settings dialog against a temporary terminal folder and checks what it shows, what it
 * refuses and what it writes back. A test writes keys into the ini file through the fixture, opens
 * the dialog, works its controls and reads the ini file again. The dialog takes its values when it
 * is opened, so keys have to be set before open(). Tests of the Test buttons also put a
 * pseudo-terminal behind Com2 to see which bytes reach a device, and messages are collected by the
 * fixture's prompter.
 */
#include "config/IniFile.h"
#include "data/Sql.h"
#include "devices/PoleDisplay.h"
#include "devices/uQTSystemSet.h"
#include "support/Fixtures.h"
#include "support/PtyPair.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QString hardware = "HardWareSet", options = "Options";

// The demonstration terminal with cashier 001 (every right) and the settings dialog shown.
struct SettingsDialog : TerminalFixture {
    std::unique_ptr<TfrmQTSystemSet> dialog;
    SettingsDialog() : TerminalFixture(true) { ctx->LoginCashier.CashierNo = "1111000001"; }
    // Goes straight to the ini file, past the dialog, so it can also be used to change a key
    // behind an open dialog.
    void set(const QString& section, const char* key, const QString& value) {
        WriteIniValue(ctx->IniFilePath, section, key, value);
    }
    QString get(const QString& section, const char* key) const {
        return ReadIniValue(ctx->IniFilePath, section, key);
    }
    // Replaces an earlier dialog, so a reference from a previous call is dead after the next one.
    // Events are processed once so that work queued by showing the dialog has run before a test
    // looks at it.
    TfrmQTSystemSet& open() {
        dialog = std::make_unique<TfrmQTSystemSet>(*ctx);
        dialog->show();
        QCoreApplication::processEvents();
        return *dialog;
    }
};

const QList<std::pair<const char*, const char*>> hardwareKeys{
    {"HavePrinter", "N"}, {"PrintPort", "USB|Gone_Printer"}, {"PrintModel", "1"},    {"PaperType", "1"},
    {"HaveScreen", "Y"},  {"ScreenType", "MBI-1828"},        {"ScreenPort", "Com3"}, {"HaveCashBox", "N"},
    {"CashBoxPort", "1"}, {"CashBoxCommand", "Open3.com"}};
const QList<std::pair<const char*, const char*>> optionKeys{{"Header", "Riverside Shop"},
                                                            {"HeaderExplain", "Fresh"},
                                                            {"Footer", "Thanks"},
                                                            {"FooterExplain", "Keep it"},
                                                            {"PrintContent", "Code+Qty+Price+Amount"},
                                                            {"PrintDiscount", "1"},
                                                            {"PrintCardNo", "0"},
                                                            {"PrintOrderNo", "1"},
                                                            {"PrintDisAmount", "0"},
                                                            {"PrintPOSEmployee", "1"}};

} // namespace

// Every key shown and written back as it was, a "USB|" printer that is gone included; greyed
// controls keep their values and are still written.
TEST(SystemSet, EveryKeyRoundTrips) {
    SettingsDialog t;
    for (const auto& [key, value] : hardwareKeys)
        t.set(hardware, key, value);
    for (const auto& [key, value] : optionKeys)
        t.set(options, key, value);
    TfrmQTSystemSet& d = t.open();
    EXPECT_EQ(d.windowTitle(), "Parameters setting");
    EXPECT_EQ(d.suiCmbPrintPort->currentText(), "USB|Gone_Printer");
    EXPECT_EQ(d.suiCmbScreenType->currentText(), "MBI-1828单行");
    EXPECT_EQ(d.suiCmbBoxPort->currentText(), "Connect Cashbox Card");
    EXPECT_EQ(d.suiCmbBoxCommand->currentText(), "Open3.com");
    EXPECT_EQ(d.suiCmbPrintType->currentText(), "User-Defined Tab Print");
    EXPECT_EQ(d.suiCmbPageType->currentText(), "57mm");
    // HavePrinter and HaveCashBox are N, which greys the controls belonging to them; HaveScreen is
    // Y, so the display type stays enabled.
    for (QComboBox* greyed :
         {d.suiCmbPrintPort, d.suiCmbPrintType, d.suiCmbPageType, d.suiCmbBoxPort, d.suiCmbBoxCommand})
        EXPECT_FALSE(greyed->isEnabled()) << greyed->objectName().toStdString();
    EXPECT_TRUE(d.suiCmbScreenType->isEnabled());
    // Both lists of keys are overwritten while the dialog is open. After OK the old values can
    // then come only from the controls, and a key the dialog forgets to write is still found as
    // changed.
    for (const auto& [key, value] : hardwareKeys)
        t.set(hardware, key, "changed");
    for (const auto& [key, value] : optionKeys)
        t.set(options, key, "changed");
    d.suiButton1->click();
    EXPECT_FALSE(d.isVisible());
    for (const auto& [key, value] : hardwareKeys)
        EXPECT_EQ(t.get(hardware, key), value) << key;
    for (const auto& [key, value] : optionKeys)
        EXPECT_EQ(t.get(options, key), value) << key;
    EXPECT_TRUE(t.prompter.shown.isEmpty());
}

TEST(SystemSet, ChoicesAndTheirStoredForms) {
    SettingsDialog t;
    t.set(hardware, "PrintPort", "LPT2");
    t.set(hardware, "ScreenType", "Brand-X");
    t.set(options, "PrintContent", "Something else");
    TfrmQTSystemSet& d = t.open();
    EXPECT_EQ(d.suiCmbPrintPort->currentText(), "LPT2");
    EXPECT_EQ(d.suidbPrintContent->currentText(), "Name+Qty+Price+Amount");
    EXPECT_EQ(d.suiCmbScreenType->currentText(), "LED11"); // an unknown type leaves the box as it was
    d.suiChkCashBox->setChecked(true);
    // One cash box connection: its place in the list, the commands that must then be offered, and
    // the text saved for it, which is the index in digits.
    struct Way {
        int index;
        QStringList commands;
        const char* stored;
    };
    for (const Way& w :
         {Way{1, {"Open1.com", "Open2.com", "Open3.com", "Open4.com"}, "1"}, Way{2, {"2+77"}, "2"},
          Way{0, {"27+112+0+50+250", "27+112+0+60+255", "27+112+07"}, "0"}}) {
        d.suiCmbBoxPort->setCurrentIndex(w.index);
        // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the signal
        // is sent by hand; without it a handler connected to activated would not refill the
        // command list.
        emit d.suiCmbBoxPort->activated(w.index);
        QStringList offered;
        for (int i = 0; i < d.suiCmbBoxCommand->count(); ++i)
            offered << d.suiCmbBoxCommand->itemText(i);
        EXPECT_EQ(offered, w.commands);
        // Changing the connection has to select the first command again, which is why the first
        // one is expected in the ini file after the save.
        EXPECT_EQ(d.suiCmbBoxCommand->currentIndex(), 0);
        ASSERT_TRUE(d.SaveHardwareSettings());
        EXPECT_EQ(t.get(hardware, "CashBoxPort"), w.stored);
        EXPECT_EQ(t.get(hardware, "CashBoxCommand"), w.commands.first());
    }
    // The box shows the type with a suffix, but the ini file gets the bare MBI-1828; reading that
    // back has to find the same entry, at index 2 below.
    d.suiCmbScreenType->setCurrentText("MBI-1828单行");
    d.suiChkPrinter->setChecked(false);
    ASSERT_TRUE(d.SaveHardwareSettings());
    EXPECT_EQ(t.get(hardware, "ScreenType"), "MBI-1828");
    EXPECT_EQ(t.get(hardware, "HavePrinter"), "N");
    EXPECT_EQ(t.get(hardware, "PrintPort"), "LPT2"); // greyed, still written
    // Opening again destroys the first dialog, so d must not be used from here on.
    TfrmQTSystemSet& again = t.open();
    EXPECT_EQ(again.suiCmbScreenType->currentIndex(), 2);
}

// A port typed by hand must be a fixed port or an installed printer: anything else (a file, a
// device of another kind) is refused and nothing is written.
TEST(SystemSet, TypedPrinterPortsAreChecked) {
    SettingsDialog t;
    t.set(hardware, "PrintPort", "LPT1");
    TfrmQTSystemSet& d = t.open();
    for (const char* refused : {"/etc/passwd", "USB|No_Such_Printer", "COM9"}) {
        d.suiCmbPrintPort->setEditText(refused);
        EXPECT_FALSE(d.SaveHardwareSettings()) << refused;
        EXPECT_EQ(t.get(hardware, "PrintPort"), "LPT1");
    }
    EXPECT_TRUE(t.prompter.texts().value(0).startsWith("The printer port must be"));
    d.suiCmbPrintPort->setEditText("Com2");
    EXPECT_TRUE(d.SaveHardwareSettings());
    EXPECT_EQ(t.get(hardware, "PrintPort"), "Com2");
}

// Every button that saves refuses a typed port that is not usable: OK keeps the dialog open, the
// Test buttons send nothing, and none of the settings is written, the port's or any other.
TEST(SystemSet, AnUnusableTypedPortIsRefusedByEveryButton) {
    PtyPair pty;
    ASSERT_TRUE(pty.reader.isOpen());
    SettingsDialog t;
    // The lists start at port 1, so the second entry is Com2 and the first LptDevices entry is
    // LPT1. Had a Test button gone on, its output would land in the pseudo-terminal or in
    // lpt1.out.
    t.ctx->Settings.ComDevices = {"", pty.displayEnd, "", ""};
    t.ctx->Settings.LptDevices = {t.dir.filePath("lpt1.out"), "", ""};
    const QList<std::pair<const char*, const char*>> stored{
        {"HavePrinter", "Y"},   {"PrintPort", "LPT1"}, {"HaveScreen", "Y"},  {"ScreenType", "MBI-1828"},
        {"ScreenPort", "Com2"}, {"HaveCashBox", "Y"},  {"CashBoxPort", "2"}, {"CashBoxCommand", "2+77"}};
    for (const auto& [key, value] : stored)
        t.set(hardware, key, value);
    t.set(options, "Header", "As before");
    TfrmQTSystemSet& d = t.open();
    const QString refusal =
        "The printer port must be one of the ports offered or an installed printer (USB|name)!";
    // The first entry is the very path configured behind LPT1: a port is accepted by its name and
    // not by its device. The others include numbers out of range, a trailing blank, a bare prefix
    // and an empty text.
    const QStringList refused{
        t.dir.filePath("lpt1.out"), "/dev/ttyS0", "USB|No_Such_Printer", "Com5", "LPT1 ", "lpt0", "COM", ""};
    for (const QString& port : refused) {
        for (QPushButton* button : {d.suiButton1, d.suiButton3, d.suiButton4}) {
            const std::string what = port.toStdString() + " by " + button->objectName().toStdString();
            t.prompter.shown.clear();
            // The heading is changed along with the port, so a button that saves the options
            // before it checks the port would be caught.
            d.suidbHeader->setText("Changed");
            d.suiCmbPrintPort->setEditText(port);
            button->click();
            EXPECT_EQ(t.prompter.texts(), QStringList{refusal}) << what;
            EXPECT_TRUE(d.isVisible()) << what;
            for (const auto& [key, value] : stored)
                EXPECT_EQ(t.get(hardware, key), value) << what << " " << key;
            EXPECT_EQ(t.get(options, "Header"), "As before") << what;
        }
    }
    EXPECT_TRUE(pty.read(1).isEmpty()); // neither the display's test nor the drawer's sent anything
    EXPECT_FALSE(QFile::exists(t.dir.filePath("lpt1.out")));

    // A usable one goes through, and OK closes the dialog.
    t.prompter.shown.clear();
    // The same dialog is used after all the refusals, so they must not have left it unable to
    // save.
    d.suiCmbPrintPort->setEditText("Com3");
    d.suiButton1->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(t.get(hardware, "PrintPort"), "Com3");
    EXPECT_EQ(t.get(options, "Header"), "Changed");
    EXPECT_TRUE(t.prompter.shown.isEmpty()) << t.prompter.texts().join('|').toStdString();
}

// Port names are the system's whatever their letter case: a stored one shows as the port offered and
// is saved as that port, a typed one is accepted.
TEST(SystemSet, PortNamesInAnyLetterCase) {
    struct Case {
        const char* printPort;
        const char* screenPort;
        const char* shownPrint;
        const char* shownScreen;
    };
    for (const Case& c : {Case{"com2", "COM3", "Com2", "Com3"}, Case{"Lpt3", "com4", "LPT3", "Com4"},
                          Case{"LPT1", "cOm2", "LPT1", "Com2"}}) {
        SettingsDialog t;
        t.set(hardware, "PrintPort", c.printPort);
        t.set(hardware, "ScreenPort", c.screenPort);
        TfrmQTSystemSet& d = t.open();
        EXPECT_EQ(d.suiCmbPrintPort->currentText(), c.shownPrint) << c.printPort;
        // The text alone could match while the box holds no list entry, so the index is compared
        // with that of the offered port as well.
        EXPECT_EQ(d.suiCmbPrintPort->currentIndex(), d.suiCmbPrintPort->findText(c.shownPrint))
            << c.printPort;
        EXPECT_EQ(d.suiCmbScreenPort->currentText(), c.shownScreen) << c.screenPort;
        ASSERT_TRUE(d.SaveHardwareSettings()) << t.prompter.texts().join('|').toStdString();
        EXPECT_EQ(t.get(hardware, "PrintPort"), c.shownPrint);
        EXPECT_EQ(t.get(hardware, "ScreenPort"), c.shownScreen);
        for (const char* typed : {"com4", "LPT2", "lpt3"}) {
            d.suiCmbPrintPort->setEditText(typed);
            EXPECT_TRUE(d.SaveHardwareSettings()) << typed;
            // A typed name is saved in the letter case it was typed in, unlike a stored one, which
            // was turned into the offered spelling when the dialog loaded it.
            EXPECT_EQ(t.get(hardware, "PrintPort"), typed);
        }
        EXPECT_TRUE(t.prompter.shown.isEmpty()) << t.prompter.texts().join('|').toStdString();
    }
}

TEST(SystemSet, InstalledPrintersAreOffered) {
    REQUIRE_CUPS();
    SettingsDialog t;
    TfrmQTSystemSet& d = t.open();
    // findText gives -1 for a missing entry, so this bound proves both that the printer is offered
    // and that at least seven entries stand before it.
    EXPECT_GE(d.suiCmbPrintPort->findText("USB|TavixRaw"), 7);
    d.suiCmbPrintPort->setCurrentText("USB|TavixRaw");
    EXPECT_TRUE(d.SaveHardwareSettings());
    EXPECT_EQ(t.get(hardware, "PrintPort"), "USB|TavixRaw");
}

TEST(SystemSet, WithoutRightSixTheDialogCloses) {
    SettingsDialog t;
    // Taken away before open(), so the dialog meets a cashier without the right from the start.
    ExecOrThrow(t.ctx->dm.conClient(),
                "DELETE FROM QTCashierRight WHERE CashierNo = '1111000001' AND RightID = 6");
    t.set(options, "Header", "kept");
    TfrmQTSystemSet& d = t.open();
    // A further round of events lets a close that was itself queued take effect before visibility
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(t.prompter.texts(), QStringList{"You are not authorized to use this operation!"});
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(t.get(options, "Header"), "kept");
}

// The display Test saves and shows 8888.88 as a total on the configured port; the drawer Test
// saves and, with the drawer unticked, opens nothing.
TEST(SystemSet, TestButtonsSaveFirst) {
    PtyPair pty;
    ASSERT_TRUE(pty.reader.isOpen());
    SettingsDialog t;
    t.ctx->Settings.ComDevices = {"", pty.displayEnd, "", ""};
    // The file says N and the box is ticked by hand, so a Y afterwards proves that the Test button
    // saved the setting.
    t.set(hardware, "HaveScreen", "N");
    TfrmQTSystemSet& d = t.open();
    d.suiChkScreen->setChecked(true);
    d.suiCmbScreenType->setCurrentText("MBI-1828单行");
    d.suiCmbScreenPort->setCurrentText("Com2");
    d.suiButton3->click();
    EXPECT_EQ(t.get(hardware, "HaveScreen"), "Y");
    // Exactly as many bytes are read as the expected message has, 19; the read for one more byte
    // further down shows that nothing followed, from the display or the drawer.
    EXPECT_EQ(pty.read(19).toHex(' '),
              QByteArray::fromHex("7E427E7E53BACFBCC62020383838382E38387E").toHex(' '));

    d.suiChkCashBox->setChecked(false);
    d.suidbHeader->setText("Saved by the test");
    d.suiButton4->click();
    EXPECT_EQ(t.get(options, "Header"), "Saved by the test");
    EXPECT_TRUE(pty.read(1).isEmpty());
    d.suidbFooter->setText("Not saved");
    d.suiButton2->click(); // Cancel after a test: what the test saved stays, nothing more
    EXPECT_EQ(t.get(hardware, "HaveCashBox"), "N");
    EXPECT_NE(t.get(options, "Footer"), "Not saved");
    EXPECT_TRUE(t.prompter.shown.isEmpty()) << t.prompter.texts().join('|').toStdString();

    // A settings file that cannot be written fails the test.
    TfrmQTSystemSet& again = t.open();
    // The path is turned into a folder after the dialog has loaded, so it is the writing that
    // fails and not the reading.
    t.ctx->IniFilePath = t.dir.filePath("a-folder");
    ASSERT_TRUE(QDir().mkpath(t.ctx->IniFilePath));
    again.suiButton4->click();
    ASSERT_EQ(t.prompter.shown.size(), 1);
    EXPECT_EQ(t.prompter.shown.first().caption, "Error!");
    EXPECT_EQ(t.prompter.shown.first().text, "Testing has failed!");
}
