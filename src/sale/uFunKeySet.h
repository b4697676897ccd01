#pragma once

#include "data/RecordSet.h"
#include "ui/uRoot.h"

class DbGrid;
class QPushButton;
struct TerminalContext;

// "自定义按键": the terminal's keyboard functions with their default keys; the cashier gives a
// function a key of the shop's own by pressing it on the function's row. The stored keys are for
// display only, the sale screen's keys stay fixed.
class TfrmFunKeySet : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmFunKeySet(TerminalContext& ctx, QWidget* parent = nullptr);
    DbGrid* DBGrid1;
    QPushButton *suibtDefault, *suibtSave, *suibtCancel;

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override;

  private:
    void RestoreDefaults();
    void Save();
    TerminalContext& ctx;
    RecordSet keys;      // as shown, with the edits not yet saved
    RecordSet stored;    // as the table held it when read or last saved
    bool loaded = false; // the table was read
};
