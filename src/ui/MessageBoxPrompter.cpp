#include "MessageBoxPrompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>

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
    delete busy;
}

Answer MessageBoxPrompter::show(const Message& message) {
    QMessageBox box(boxIcon(message.icon), message.caption, message.text,
                    message.yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    const int result = box.exec();
    if (!message.yesNo)
        return Answer::Ok;
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void MessageBoxPrompter::busyBegin(const QString& text) {
    if (!busy) {
        busy = new QProgressDialog(parent);
        busy->setRange(0, 0); // an endless busy indicator
        busy->setCancelButton(nullptr);
        busy->setWindowModality(Qt::ApplicationModal);
        busy->setMinimumDuration(0);
    }
    busy->setLabelText(text);
    busy->show();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MessageBoxPrompter::busyEnd() {
    if (busy)
        busy->hide();
}
