#pragma once

#include "ui/uRootInput.h"

// Asks for a member card's password and checks it against the card's stored hash.
class TfrmCardPSWInput : public TfrmRootInput {
    Q_OBJECT
  public:
    explicit TfrmCardPSWInput(TerminalContext& ctx, QWidget* parent = nullptr);
    QString CardCode; // the card whose password is asked, set by the caller

  protected:
    void suibtSaveClick() override;
};
