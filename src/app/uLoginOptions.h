#pragma once

#include "ui/uRoot.h"

class QLabel;
class QPushButton;

// The work-mode question asked at every start. intOptions: 0 no answer, 1 linked-net, 2 off-net.
class TfrmLoginOptions : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmLoginOptions(QWidget* parent = nullptr);
    int intOptions = 0;
    // Set before the show: the terminal has no shop yet, so only a linked-net start can go on (it
    // chooses the shop and fetches the data). Only then is the hint to start linked-net shown.
    bool blnFirstStart = true;
    QPushButton* suibtLinked;
    QPushButton* suibtOffNet;
    QLabel* lblHint;

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override;

  private:
    void choose(int option);
};
