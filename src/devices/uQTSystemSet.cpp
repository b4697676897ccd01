/*
 * Edits the terminal's device and receipt settings, moving them between the settings file and the
 * controls. FormShow checks the right and calls fill, which reads the stored values;
 * SaveHardwareSettings checks the printer port and writes them back. OK and both Test buttons go
 * through that same save, so a test runs on stored settings and not just on what is on screen. The
 * list constants at the top tie positions in the combo boxes to stored values, so fill and
 * SaveHardwareSettings must be changed together.
 */
#include "uQTSystemSet.h"

#include "CashBox.h"
#include "PoleDisplay.h"
#include "PrintPort.h"
#include "config/Failure.h"
#include "config/IniFile.h"
#include "terminal/RecordHelpers.h"
#include "terminal/Rights.h"
#include "terminal/TerminalContext.h"
#include "ui/Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString hardware = QStringLiteral("HardWareSet");
const QString options = QStringLiteral("Options");

// The order matters: these entries come first in suiCmbPrintPort, so a position in this list is
// also the item's index in the box. fill also uses the list's length to tell them from the
// printers added after them.
const QStringList fixedPorts{"LPT1", "LPT2", "Com1", "Com2", "Com3", "Com4", "LPT3"};
const QStringList screenTypes{"LED11",      "LED12",      "MBI-1828单行", "DIY-PDLED8", "DIY-PDVFD8CV",
                              "LCD-DSP430", "LCD-DSP440", "IC-851A",      "IC-851B"};
// This display type has one text in the box and a shorter one in the file. fill turns the stored
// text into the shown one and SaveHardwareSettings turns it back.
const QString singleLineShown = QStringLiteral("MBI-1828单行"), singleLineStored = QStringLiteral("MBI-1828");
const QStringList screenPorts{"Com1", "Com2", "Com3", "Com4"};
const QStringList boxWays{"Connect Printer", "Connect Cashbox Card", "Connect Client Display"};
// Indexed by the position in boxWays: the first list belongs to the printer, the second to the
// cash box card, the third to the client display. A new way needs an entry in both lists.
const QList<QStringList> boxCommands{{"27+112+0+50+250", "27+112+0+60+255", "27+112+07"},
                                     {"Open1.com", "Open2.com", "Open3.com", "Open4.com"},
                                     {"2+77"}};
const QStringList printContents{"Name+Qty+Price+Amount", "Code+Qty+Price+Amount",
                                "Bar Code+Qty+Price+Amount"};

QComboBox* combo(QWidget* parent, const char* name, const QStringList& items, bool editable = false) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems(items);
    box->setEditable(editable);
    return box;
}

QCheckBox* tick(QWidget* parent, const char* name, const QString& label) {
    auto* box = new QCheckBox(label, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Selects text when the box offers it; otherwise leaves the box as it was.
void selectIfOffered(QComboBox* box, const QString& text,
                     Qt::MatchFlags match = Qt::MatchExactly | Qt::MatchCaseSensitive) {
    // findText gives -1 when nothing matches, and setting that index would clear the selection.
    const int at = box->findText(text, match);
    if (at >= 0)
        box->setCurrentIndex(at);
}

// Port names match in any letter case ("COM2" is "Com2"): the fixed port's place, -1 for none.
int fixedPortIndex(const QString& port) {
    // For example "COM2" matches "Com2" and gives 3, while "USB|Receipt" matches none and gives
    // -1.
    for (int i = 0; i < fixedPorts.size(); ++i)
        if (fixedPorts[i].compare(port, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

// Builds the controls and connects them, but reads no settings: until FormShow has called fill,
// the boxes show only their defaults.
TfrmQTSystemSet::TfrmQTSystemSet(TerminalContext& ctx, QWidget* parent) : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmQTSystemSet"));
    setWindowTitle(QStringLiteral("Parameters setting"));

    auto* devices = new QGroupBox(QStringLiteral("Output Device Option"), this);
    auto* deviceForm = new QFormLayout(devices);
    suiChkPrinter = tick(devices, "suiChkPrinter", QStringLiteral("Have a printer or not"));
    // Editable, so that a port outside the fixed list can be typed, and so that fill can show a
    // stored port that is not among the items.
    suiCmbPrintPort = combo(devices, "suiCmbPrintPort", fixedPorts, true);
    suiCmbPrintType = combo(devices, "suiCmbPrintType", {"Full Quick Pirnt", "User-Defined Tab Print"});
    suiCmbPageType = combo(devices, "suiCmbPageType", {"75mm", "57mm"});
    suiChkScreen = tick(devices, "suiChkScreen", QStringLiteral("Have a client's display or not"));
    suiCmbScreenType = combo(devices, "suiCmbScreenType", screenTypes);
    suiCmbScreenPort = combo(devices, "suiCmbScreenPort", screenPorts);
    suiButton3 = MakeButton(devices, "suiButton3", QStringLiteral("Test"));
    suiChkCashBox = tick(devices, "suiChkCashBox", QStringLiteral("Have a cash drawer or not"));
    suiCmbBoxPort = combo(devices, "suiCmbBoxPort", boxWays);
    // Starts with the commands of the first way, which is the one suiCmbBoxPort selects when it is
    // filled.
    suiCmbBoxCommand = combo(devices, "suiCmbBoxCommand", boxCommands.first());
    suiButton4 = MakeButton(devices, "suiButton4", QStringLiteral("Test"));
    deviceForm->addRow(suiChkPrinter);
    deviceForm->addRow(QStringLiteral("Printer Port"), suiCmbPrintPort);
    deviceForm->addRow(QStringLiteral("Print Method"), suiCmbPrintType);
    deviceForm->addRow(QStringLiteral("Paper Size"), suiCmbPageType);
    deviceForm->addRow(suiChkScreen);
    deviceForm->addRow(QStringLiteral("Choose type"), suiCmbScreenType);
    auto* screenPortRow = new QHBoxLayout;
    screenPortRow->addWidget(suiCmbScreenPort, 1);
    screenPortRow->addWidget(suiButton3);
    deviceForm->addRow(QStringLiteral("Connecting port"), screenPortRow);
    deviceForm->addRow(suiChkCashBox);
    deviceForm->addRow(QStringLiteral("Connecting way"), suiCmbBoxPort);
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(suiCmbBoxCommand, 1);
    commandRow->addWidget(suiButton4);
    deviceForm->addRow(QStringLiteral("Open instruction"), commandRow);

    auto* print = new QGroupBox(QStringLiteral("Print options"), this);
    auto* printForm = new QFormLayout(print);
    suidbHeader = MakeEdit(print, "suidbHeader");
    suidbHeaderExplain = MakeEdit(print, "suidbHeaderExplain");
    suidbFooter = MakeEdit(print, "suidbFooter");
    suidbFooterExplain = MakeEdit(print, "suidbFooterExplain");
    suidbPrintContent = combo(print, "suidbPrintContent", printContents);
    suidbPrintDiscount = tick(print, "suidbPrintDiscount", QStringLiteral("Discount column"));
    suidbPrintVIPCards = tick(print, "suidbPrintVIPCards", QStringLiteral("Member Card Id"));
    suidbPrintOrderNo = tick(print, "suidbPrintOrderNo", QStringLiteral("Bill No."));
    suidbPrintDiscAmount = tick(print, "suidbPrintDiscAmount", QStringLiteral("Discount amount"));
    suidbPrintPosEmployee = tick(print, "suidbPrintPosEmployee", QStringLiteral("Shopping Guide"));
    printForm->addRow(QStringLiteral("Tab title 1"), suidbHeader);
    printForm->addRow(QStringLiteral("Tab title 2"), suidbHeaderExplain);
    printForm->addRow(QStringLiteral("Tab footnote 1"), suidbFooter);
    printForm->addRow(QStringLiteral("Tab footnote 2"), suidbFooterExplain);
    printForm->addRow(QStringLiteral("Contents"), suidbPrintContent);
    for (QCheckBox* box : {suidbPrintDiscount, suidbPrintVIPCards, suidbPrintOrderNo, suidbPrintDiscAmount,
                           suidbPrintPosEmployee})
        printForm->addRow(box);

    suiButton1 = MakeButton(this, "suiButton1", QStringLiteral("OK"));
    suiButton2 = MakeButton(this, "suiButton2", QStringLiteral("Cancel"));
    auto* groups = new QHBoxLayout;
    groups->addWidget(devices, 1);
    groups->addWidget(print, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(ButtonRow({suiButton1, suiButton2}));

    // Each handler captures its own box, so enableDevice can tell which device was switched.
    for (QCheckBox* box : {suiChkPrinter, suiChkScreen, suiChkCashBox})
        connect(box, &QCheckBox::toggled, this, [this, box] { enableDevice(box); });
    // A new way replaces the whole command list, because the commands of one way are not offered
    // for another.
    connect(suiCmbBoxPort, &QComboBox::currentIndexChanged, this, [this](int way) { fillBoxCommands(way); });
    connect(suiButton1, &QPushButton::clicked, this, [this] {
        try {
            // A refused port or a Failure leaves the dialog open with the entries intact, so the
            // user can correct them. Only a completed save goes on to the display and accept.
            if (!SaveHardwareSettings())
                return;
        } catch (const Failure& e) {
            ShowError(this->ctx, e.message());
            return;
        }
        InitPoleDisplay(this->ctx); // a changed type or port takes effect at once
        accept();
    });
    connect(suiButton2, &QPushButton::clicked, this, &QDialog::reject);
    connect(suiButton3, &QPushButton::clicked, this, [this] { testDisplay(); });
    connect(suiButton4, &QPushButton::clicked, this, [this] { testDrawer(); });
}

void TfrmQTSystemSet::FormShow() {
    // Starts as false, so a failed lookup of the right counts as a refusal: the user sees the
    // error and then the hint.
    bool allowed = false;
    try {
        allowed = HasRight(ctx, ctx.LoginCashier.CashierNo, 6);
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
    }
    if (!allowed) {
        ShowHint(ctx, QStringLiteral("You are not authorized to use this operation!"));
        // Queued, so the dialog closes from the event loop after FormShow has returned, not in the
        // middle of it. Until then the method runs on and fills the controls.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    }
    fill();
}

void TfrmQTSystemSet::fill() {
    auto read = [this](const QString& section, const char* key) {
        return ReadIniValue(ctx.IniFilePath, section, QLatin1String(key));
    };
    suidbHeader->setText(read(options, "Header"));
    suidbHeaderExplain->setText(read(options, "HeaderExplain"));
    suidbFooter->setText(read(options, "Footer"));
    suidbFooterExplain->setText(read(options, "FooterExplain"));
    // A missing or unknown content gives -1 and falls back to the first choice.
    const int content = printContents.indexOf(read(options, "PrintContent"));
    suidbPrintContent->setCurrentIndex(content < 0 ? 0 : content);

    suiChkPrinter->setChecked(read(hardware, "HavePrinter") == QLatin1String("Y"));
    // Drops the printers added by an earlier fill, so showing the dialog again does not list them
    // twice. With 7 fixed ports and 2 printers the count is 9, so items 8 and 7 go and the fixed
    // ports stay.
    while (suiCmbPrintPort->count() > fixedPorts.size())
        suiCmbPrintPort->removeItem(suiCmbPrintPort->count() - 1);
    // The "USB|" prefix sets an installed printer apart from a fixed port, and it is saved as part
    // of the port's value.
    for (const QString& printer : InstalledPrinters())
        suiCmbPrintPort->addItem(QStringLiteral("USB|") + printer);
    // Kept exactly as read, because SaveHardwareSettings compares the box's text with it to see
    // whether the port was changed.
    storedPrintPort = read(hardware, "PrintPort");
    // A fixed port is selected in the list's own spelling. Other text is put in the edit field as
    // it stands, so a printer no longer installed is still shown and can be saved again unchanged.
    if (const int fixed = fixedPortIndex(storedPrintPort); fixed >= 0)
        suiCmbPrintPort->setCurrentIndex(fixed);
    else
        suiCmbPrintPort->setEditText(storedPrintPort);
    // Only "1" selects the second item; a missing key or other text gives the first. The paper
    // size below follows the same rule.
    suiCmbPrintType->setCurrentIndex(read(hardware, "PrintModel") == QLatin1String("1") ? 1 : 0);
    suiCmbPageType->setCurrentIndex(read(hardware, "PaperType") == QLatin1String("1") ? 1 : 0);

    suiChkScreen->setChecked(read(hardware, "HaveScreen") == QLatin1String("Y"));
    const QString screenType = read(hardware, "ScreenType");
    // The stored type is turned into its shown text before the search, which respects letter case.
    // The port search below uses MatchFixedString, which ignores it, so "COM3" finds "Com3".
    selectIfOffered(suiCmbScreenType, screenType == singleLineStored ? singleLineShown : screenType);
    selectIfOffered(suiCmbScreenPort, read(hardware, "ScreenPort"), Qt::MatchFixedString);

    suiChkCashBox->setChecked(read(hardware, "HaveCashBox") == QLatin1String("Y"));
    const QString way = read(hardware, "CashBoxPort");
    // Ways are stored as their index; values other than "1" and "2" mean the printer, index 0.
    suiCmbBoxPort->setCurrentIndex(way == QLatin1String("1") ? 1 : way == QLatin1String("2") ? 2 : 0);
    // Called directly because currentIndexChanged is not emitted when the stored way is already
    // selected. It must come before the stored command is looked up, which searches the list
    // filled here.
    fillBoxCommands(suiCmbBoxPort->currentIndex());
    suiCmbBoxCommand->setCurrentIndex(suiCmbBoxCommand->findText(read(hardware, "CashBoxCommand")));

    // Some keys differ from the names of their check boxes, such as PrintCardNo for
    // suidbPrintVIPCards. SaveHardwareSettings must write these same keys.
    const QList<std::pair<QCheckBox*, const char*>> printTicks{{suidbPrintDiscount, "PrintDiscount"},
                                                               {suidbPrintVIPCards, "PrintCardNo"},
                                                               {suidbPrintOrderNo, "PrintOrderNo"},
                                                               {suidbPrintDiscAmount, "PrintDisAmount"},
                                                               {suidbPrintPosEmployee, "PrintPOSEmployee"}};
    for (const auto& [box, key] : printTicks)
        box->setChecked(read(options, key) == QLatin1String("1"));
    // setChecked emits toggled only on a change, so a box that already had the stored state would
    // otherwise leave its controls as they were.
    for (QCheckBox* box : {suiChkPrinter, suiChkScreen, suiChkCashBox})
        enableDevice(box);
}

void TfrmQTSystemSet::fillBoxCommands(int way) {
    suiCmbBoxCommand->clear();
    // value returns an empty list for an index out of range, such as the -1 of a box without a
    // selection, where plain indexing would not be allowed.
    suiCmbBoxCommand->addItems(boxCommands.value(way));
    suiCmbBoxCommand->setCurrentIndex(0);
}

// Finds the controls by comparing pointers. A box that is neither the printer's nor the screen's
// is taken as the cash drawer's, so a fourth device would need a branch of its own.
void TfrmQTSystemSet::enableDevice(QCheckBox* box) {
    QList<QComboBox*> controls;
    if (box == suiChkPrinter)
        controls = {suiCmbPrintPort, suiCmbPrintType, suiCmbPageType};
    else if (box == suiChkScreen)
        controls = {suiCmbScreenType, suiCmbScreenPort};
    else
        controls = {suiCmbBoxPort, suiCmbBoxCommand};
    for (QComboBox* control : controls) {
        control->setEnabled(box->isChecked());
        // Greyed in silver while off; the values stay and are still written.
        control->setStyleSheet(box->isChecked() ? QString()
                                                : QStringLiteral("background-color: rgb(192,192,192);"));
    }
}

bool TfrmQTSystemSet::SaveHardwareSettings() {
    const QString port = suiCmbPrintPort->currentText();
    // Checked before the first write, so a refused port leaves the file untouched. A port equal to
    // the stored one skips the check; otherwise a printer since removed would block saving the
    // other settings.
    if (port != storedPrintPort && !PrintPortUsable(ctx.Settings, port)) {
        ShowHint(ctx, QStringLiteral("The printer port must be one of the ports offered or an installed "
                                     "printer (USB|name)!"));
        suiCmbPrintPort->setFocus();
        return false;
    }
    auto write = [this](const QString& section, const char* key, const QString& value) {
        WriteIniValue(ctx.IniFilePath, section, QLatin1String(key), value);
    };
    auto yesNo = [](QCheckBox* box) { return box->isChecked() ? QStringLiteral("Y") : QStringLiteral("N"); };
    auto oneZero = [](QCheckBox* box) {
        return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    };
    write(hardware, "HavePrinter", yesNo(suiChkPrinter));
    write(hardware, "PrintPort", port);
    // Written as 0 or 1 whatever the box reports, so an index of -1 is stored as 0, the value fill
    // falls back to.
    write(hardware, "PrintModel", QString::number(suiCmbPrintType->currentIndex() == 1 ? 1 : 0));
    write(hardware, "PaperType", QString::number(suiCmbPageType->currentIndex() == 1 ? 1 : 0));
    write(hardware, "HaveScreen", yesNo(suiChkScreen));
    const QString screenType = suiCmbScreenType->currentText();
    write(hardware, "ScreenType", screenType == singleLineShown ? singleLineStored : screenType);
    write(hardware, "ScreenPort", suiCmbScreenPort->currentText());
    write(hardware, "HaveCashBox", yesNo(suiChkCashBox));
    const int way = suiCmbBoxPort->currentIndex();
    // The same rule as in fill: 1 and 2 are kept, and everything else, including no selection,
    // becomes 0.
    write(hardware, "CashBoxPort", QString::number(way == 1 || way == 2 ? way : 0));
    write(hardware, "CashBoxCommand", suiCmbBoxCommand->currentText());
    write(options, "Header", suidbHeader->text());
    write(options, "HeaderExplain", suidbHeaderExplain->text());
    write(options, "Footer", suidbFooter->text());
    write(options, "FooterExplain", suidbFooterExplain->text());
    write(options, "PrintContent", suidbPrintContent->currentText());
    write(options, "PrintDiscount", oneZero(suidbPrintDiscount));
    write(options, "PrintCardNo", oneZero(suidbPrintVIPCards));
    write(options, "PrintOrderNo", oneZero(suidbPrintOrderNo));
    write(options, "PrintDisAmount", oneZero(suidbPrintDiscAmount));
    write(options, "PrintPOSEmployee", oneZero(suidbPrintPosEmployee));
    // The saved port becomes the accepted one, so a second save after a test does not check it
    // again. A Failure from a write leaves the method before this line and keeps the old value.
    storedPrintPort = port;
    return true;
}

// Saves first, then starts the display again as OK does, so the test uses the type and port now
// chosen. The saved values stay in the file even if the dialog is cancelled afterwards.
void TfrmQTSystemSet::testDisplay() {
    try {
        if (!SaveHardwareSettings())
            return;
        InitPoleDisplay(ctx);
        ShowOnPoleDisplay(ctx, 1, 8888.88);
    } catch (const Failure&) {
        ShowError(ctx, QStringLiteral("Testing has failed!"));
    }
}

void TfrmQTSystemSet::testDrawer() {
    try {
        // As in testDisplay, the settings are written before the test. A refused port has already
        // shown its hint, so the method returns without a second message.
        if (!SaveHardwareSettings())
            return;
        OpenCashBox(ctx);
    } catch (const Failure&) {
        ShowError(ctx, QStringLiteral("Testing has failed!"));
    }
}
