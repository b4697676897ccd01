#pragma once

#include "ui/uRoot.h"

class QPushButton;

// The work-mode question asked at every start. intOptions: 0 no answer, 1 linked-net, 2 off-net.
class TfrmLoginOptions : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmLoginOptions(QWidget* parent = nullptr);
    int intOptions = 0;
    QPushButton* suibtLinked;
    QPushButton* suibtOffNet;

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override { intOptions = 0; }

  private:
    void choose(int option);
};
