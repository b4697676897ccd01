#pragma once

#include "ui/uRoot.h"

class QComboBox;
class QPushButton;
struct TerminalContext;

// The shop choice: the shops no terminal has registered yet. blnSelect is true once one was
// registered to this terminal.
class TfrmSelectShop : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmSelectShop(TerminalContext& ctx, QWidget* parent = nullptr);
    bool blnSelect = false;
    QComboBox* suiCmbShop;
    QPushButton* suibtOk;
    QPushButton* suibtCancel;

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override;

  private:
    void loadShops();
    void suibtOkClick();
    TerminalContext& ctx;
};
