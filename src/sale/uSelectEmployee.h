#pragma once

#include "ui/uRootInput.h"

// "Choose shopping Guide": a guide's code; strResult is the guide's number when one was found.
class TfrmSelectEmployee : public TfrmRootInput {
    Q_OBJECT
  public:
    explicit TfrmSelectEmployee(TerminalContext& ctx, QWidget* parent = nullptr);

  protected:
    void suibtSaveClick() override;
};
