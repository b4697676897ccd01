#pragma once

#include "ui/uRootInput.h"

// The take-over's question for the cash counted in the drawer: a decimal in the locale's form.
class TfrmGetBoxMoney : public TfrmRootInput {
    Q_OBJECT
  public:
    explicit TfrmGetBoxMoney(TerminalContext& ctx, QWidget* parent = nullptr);
    double dblAmount = 0; // the amount when blnSave

  protected:
    void FormShow() override;
    void suibtSaveClick() override;
};
