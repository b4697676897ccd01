#pragma once

#include "uRoot.h"

class QLabel;
class QProgressBar;

// The modeless "please wait" box: a message and a busy indicator, no title bar.
class TfrmShowMessage : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmShowMessage(QWidget* parent = nullptr);
    QLabel* lblMsg;
    QLabel* lblProgress;    // how far long work has come, under the text once known
    QProgressBar* Animate1; // an endless busy bar stands in for the platform animation

    // Shows the box and paints it at once, before the long work blocks the event loop.
    void ShowNow(const QString& text);
    void ShowProgress(const QString& line);
};

// The splash box shown while the server connection opens.
class TfrmSplash : public TfrmShowMessage {
    Q_OBJECT
  public:
    explicit TfrmSplash(QWidget* parent = nullptr);
};
