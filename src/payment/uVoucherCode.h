#pragma once

#include "ui/uRootInput.h"

// Looks a voucher up by its code: found, unused and valid today.
class TfrmVoucherCode : public TfrmRootInput {
    Q_OBJECT
  public:
    explicit TfrmVoucherCode(TerminalContext& ctx, QWidget* parent = nullptr);
    QString strVoucherCode; // empty unless a voucher was found
    double fltVoucherAmount = 0;

  protected:
    void suibtSaveClick() override;
    void reject() override;
};
