/*
 * Declares the dialog that picks a halted bill and the adapter that offers it through the
 * HaltBillPicker interface, so a user of the interface need not know the dialog.
 */
#pragma once

#include "Choosers.h"
#include "data/RecordSet.h"
#include "ui/uRoot.h"

class DbGrid;
class QAbstractItemDelegate;
struct TerminalContext;

// "Get halt bill": the halted bills above, the lines of the selected one below.
class TfrmHaltSaleOrder : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmHaltSaleOrder(TerminalContext& ctx, QWidget* parent = nullptr);
    // The two strings below count as a choice only while this is true.
    bool blnSave = false;
    QString strHalOrderNo;
    QString strEmployeeNo;
    DbGrid* dbgMain;
    DbGrid* dbgDetail;

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override;

  private:
    void showLinesOfCurrentBill();
    void pick();
    TerminalContext& ctx;
    QAbstractItemDelegate* dateDelegate;
    RecordSet bills;
    RecordSet lines;
};

class DialogHaltBillPicker : public HaltBillPicker {
  public:
    DialogHaltBillPicker(TerminalContext& ctx, QWidget* parent) : ctx(ctx), parent(parent) {}
    bool pick(QString& orderNo, QString& employeeNo) override;

  private:
    // Held by reference, so the context has to outlive the picker.
    TerminalContext& ctx;
    QWidget* parent;
};
