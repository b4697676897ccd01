#pragma once

#include "uRoot.h"

class QPushButton;
class QTextBrowser;

// The key list inside the program, for a till with no viewer for the help file: the same page the
// help file holds, built into the program. Esc or Close ends it.
class TfrmKeyList : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmKeyList(QWidget* parent = nullptr);
    QTextBrowser* txtKeys;
    QPushButton* suibtClose;
};

// The key list page as built into the program (HTML).
QString KeyListPage();
