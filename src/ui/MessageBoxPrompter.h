#pragma once

#include "data/Prompter.h"

#include <QPointer>

class QWidget;
class TfrmShowMessage;

// The prompter of the running terminal: message boxes with the caption and icon each message
// names, and the please-wait box for long database work.
class MessageBoxPrompter : public Prompter {
  public:
    explicit MessageBoxPrompter(QWidget* parent = nullptr) : parent(parent) {}
    ~MessageBoxPrompter() override;
    Answer show(const Message& message) override;
    void busyBegin(const QString& text) override;
    void busyEnd() override;
    void busyProgress(const QString& line) override;

  private:
    QWidget* parent;
    QPointer<TfrmShowMessage> busy;
};
