#include "uShowMessage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

TfrmShowMessage::TfrmShowMessage(QWidget* parent) : TfrmRootDialog(parent) {
    setObjectName(QStringLiteral("TfrmShowMessage"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    Animate1 = new QProgressBar(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setRange(0, 0);
    Animate1->setTextVisible(false);
    Animate1->setFixedSize(48, 16);
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(Animate1);
    layout->addWidget(lblMsg, 1);
    setFixedSize(432, 59);
}

void TfrmShowMessage::ShowNow(const QString& text) {
    lblMsg->setText(text);
    show();
    raise();
    repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TfrmSplash::TfrmSplash(QWidget* parent) : TfrmShowMessage(parent) {
    setObjectName(QStringLiteral("TfrmSplash"));
    setFixedSize(314, 219);
}
