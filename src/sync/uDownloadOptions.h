#pragma once

#include "sync/Download.h"
#include "ui/uRoot.h"

class QRadioButton;
struct TerminalContext;

// The download from the sale screen: incremental (F4) or entire (F5). The chosen download runs at
// once and the dialog closes after it; while it runs (blnDown) the dialog cannot be closed.
class TfrmDownloadOptions : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmDownloadOptions(TerminalContext& ctx, QWidget* parent = nullptr);
    bool blnDown = false;
    QRadioButton* suiRdbAddLoad;
    QRadioButton* suiRdbAllLoad;

    void done(int result) override;

  protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormShow() override { blnDown = false; }
    void closeEvent(QCloseEvent* event) override;

  private:
    void download(DownloadKind kind);
    TerminalContext& ctx;
};
