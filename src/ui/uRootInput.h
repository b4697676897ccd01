#pragma once

#include "uRoot.h"

class QLabel;
class QLineEdit;
class QPushButton;
struct TerminalContext;

// The one-field input dialog. The caller sets the title, lblMsg and intDataType, shows it
// modally and reads blnSave and strResult.
class TfrmRootInput : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmRootInput(TerminalContext& ctx, QWidget* parent = nullptr);

    // 1 whole number, 2 free text, 3 decimal (read as a payment field is, within the figure limit),
    // other: any non-empty text
    int intDataType = 0;
    bool blnSave = false;
    QString strResult;

    QLabel* lblMsg;
    QLineEdit* suiEdtInput;
    QPushButton* suibtSave;
    QPushButton* suibtCancel;

    // Whether text is acceptable for the data type; the hint to show when it is not.
    static bool CheckInput(int dataType, const QString& text, QString& hint);

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override;
    // OK: check the value and close. Screens that check differently override it.
    virtual void suibtSaveClick();

    TerminalContext& ctx;
};
