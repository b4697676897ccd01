/*
 * Shows messages as modal boxes and keeps one please-wait window, made at the first busyBegin and
 * then hidden and reused; progress and end calls before that do nothing.
 */
#include "MessageBoxPrompter.h"

#include "uShowMessage.h"

#include <QApplication>
#include <QMessageBox>

namespace {
QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::Information;
    }
}
} // namespace

MessageBoxPrompter::~MessageBoxPrompter() {
    // The QPointer is null if the window has already been destroyed elsewhere, and the delete then
    // does nothing.
    delete busy;
}

Answer MessageBoxPrompter::show(const Message& message) {
    // An open dialog becomes the owner, so that the box is stacked above it.
    QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent;
    QMessageBox box(boxIcon(message.icon), message.caption, message.text,
                    message.yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("MessageBox"));
    const int result = box.exec();
    if (!message.yesNo)
        return Answer::Ok;
    // Closing a yes/no box without choosing counts as No.
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void MessageBoxPrompter::busyBegin(const QString& text) {
    if (!busy)
        busy = new TfrmShowMessage(parent);
    busy->ShowNow(text);
}

void MessageBoxPrompter::busyProgress(const QString& line) {
    if (busy)
        busy->ShowProgress(line);
}

void MessageBoxPrompter::busyEnd() {
    if (busy)
        busy->hide();
}
