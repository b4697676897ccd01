#pragma once

#include "ui/uRoot.h"

class DateField;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct TerminalContext;

// One of head office's notices, read only. The caller sets strAfficheNo before showing it.
class TfrmGG : public TfrmRootDialog {
    Q_OBJECT
  public:
    explicit TfrmGG(TerminalContext& ctx, QWidget* parent = nullptr);
    QString strAfficheNo;
    QLineEdit *suidbAfficheSubject, *suidbeAfficheMan;
    DateField* dtAfficheDate;
    QPlainTextEdit* suidbAfficheContent;
    QPushButton* suibtClose;

  protected:
    void FormShow() override;

  private:
    TerminalContext& ctx;
};
