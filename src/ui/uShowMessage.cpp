/*
 * Shows a box with a busy bar while long work keeps the event loop from running. ShowNow opens it
 * with the message, and ShowProgress then updates a second line between steps of the work; both
 * paint directly instead of waiting for the loop.
 */
#include "uShowMessage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TfrmShowMessage::TfrmShowMessage(QWidget* parent) : TfrmRootDialog(parent) {
    setObjectName(QStringLiteral("TfrmShowMessage"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    Animate1 = new QProgressBar(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    // An equal minimum and maximum make the bar a busy indicator without a percentage.
    Animate1->setRange(0, 0);
    Animate1->setTextVisible(false);
    Animate1->setFixedSize(48, 16);
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblProgress = new QLabel(this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->hide();
    auto* texts = new QVBoxLayout;
    texts->addWidget(lblMsg, 1);
    texts->addWidget(lblProgress);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(Animate1);
    layout->addLayout(texts, 1);
    setFixedWidth(432);
    setMinimumHeight(59);
}

void TfrmShowMessage::ShowNow(const QString& text) {
    lblMsg->setText(text);
    // A box used again may still show the progress line of earlier work.
    lblProgress->hide();
    adjustSize();
    show();
    raise();
    repaint();
    // Lets the window system's pending events through so the box appears, while clicks and keys
    // wait and cannot start anything in between.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmShowMessage::ShowProgress(const QString& line) {
    lblProgress->setText(line);
    // The box is resized only when the line first appears; later calls just replace its text.
    if (lblProgress->isHidden()) {
        lblProgress->show();
        adjustSize();
    }
    repaint();
}

TfrmSplash::TfrmSplash(QWidget* parent) : TfrmShowMessage(parent) {
    setObjectName(QStringLiteral("TfrmSplash"));
    setFixedSize(314, 219);
}
