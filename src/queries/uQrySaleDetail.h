#pragma once

#include "LookupScreen.h"

class QDateEdit;
class QLineEdit;
class QPushButton;
class ReportEngine;

// The bill list: this shop's bills over a range of days, narrowed by bill number, cashier or guide,
// with the lines of the bill under the cursor; both lists export, the bill prints through the
// bill list's report template.
class TfrmQrySaleDetail : public TfrmLookup {
    Q_OBJECT
  public:
    explicit TfrmQrySaleDetail(TerminalContext& ctx, QWidget* parent = nullptr);

    bool blnShow = false; // true while the bills are being opened: the lines do not follow then

    QDateEdit *dtBeginDate, *dtEndDate;
    QLineEdit *edtOrderNo, *edtCasherName, *edtEmployeeName;
    QPushButton *suiBtQuery, *btnExportMain, *btnExportDetail, *btnPrint, *btnClose;
    QueryGrid *dbgMain, *dbgDetail;
    QLabel* lblStatus;

    // The engine Print and the designer use; by default the system's printer.
    ReportEngine* reportEngine = nullptr;

  protected:
    void FormShow() override;
    bool FormKeyDown(QKeyEvent* event) override;

  private:
    void openBills(bool withTexts);
    void suiBtQueryClick();
    void billMoved();
    void showLinesOfCurrentBill();
    void showLines(int row); // of the bill in that row of the bills grid
    void printBill(bool design);

    // The bill whose lines are shown, for the report's guide and card.
    QString linesOrderNo, linesEmployeeNo, linesCardCode;
};
