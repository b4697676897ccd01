#pragma once

#include "ui/uRoot.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
struct TerminalContext;

// "Parameters setting": the receipt printer, pole display and cash drawer of the terminal and the
// content of the quick receipt, kept in sections HardWareSet and Options of QTSet.ini. Right 6.
class TfrmQTSystemSet : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmQTSystemSet(TerminalContext& ctx, QWidget* parent = nullptr);

    QCheckBox *suiChkPrinter, *suiChkScreen, *suiChkCashBox;
    QComboBox *suiCmbPrintPort, *suiCmbPrintType, *suiCmbPageType;
    QComboBox *suiCmbScreenType, *suiCmbScreenPort, *suiCmbBoxPort, *suiCmbBoxCommand;
    QLineEdit *suidbHeader, *suidbHeaderExplain, *suidbFooter, *suidbFooterExplain;
    QComboBox* suidbPrintContent;
    QCheckBox *suidbPrintDiscount, *suidbPrintVIPCards, *suidbPrintOrderNo, *suidbPrintDiscAmount,
        *suidbPrintPosEmployee;
    QPushButton *suiButton1, *suiButton2, *suiButton3, *suiButton4;

    // Writes every key from the controls; false (with a hint) when the printer port names neither a
    // fixed port nor an installed printer, unless it is the value stored before. Throws Failure
    // when the settings file cannot be written.
    bool SaveHardwareSettings();

  protected:
    void FormShow() override;

  private:
    void fill();
    void fillBoxCommands(int way);
    void enableDevice(QCheckBox* box);
    void testDisplay();
    void testDrawer();

    TerminalContext& ctx;
    QString storedPrintPort;
};
