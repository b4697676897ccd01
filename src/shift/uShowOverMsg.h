#pragma once

#include "data/RecordSet.h"
#include "ui/uRoot.h"

#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;
struct TerminalContext;

// The hand-over screen: showing it closes the shift and shows its figures.
class TfrmShowOverMsg : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmShowOverMsg(TerminalContext& ctx, QWidget* parent = nullptr);

    RecordSet dtsOVerMsg;   // the closed shift row, for printing
    QStringList figures;    // the nine hand-over figures
    bool blnClosed = false; // the shift was closed

    QLabel *lblCashierName, *lblOnAmount, *lblSaleAmount, *lblCashAmount, *lblBankAmount, *lblCardAmount,
        *lblVoucherAmount, *lblGetAmount, *lblOverAmount, *lblTimeTotal, *lblTime;
    QPushButton* suibtPrint;
    QPushButton* suibtExit;

    // The lines of the text printout, with the values as the labels show them.
    QStringList PrintLines() const;

  protected:
    void FormShow() override;
    bool FormKeyDown(QKeyEvent* event) override; // Ctrl+Alt+Y: the report designer

  private:
    void suibtPrintClick();
    void deviceStep(const std::function<void()>& step);

    TerminalContext& ctx;
    bool closed = false;
};
