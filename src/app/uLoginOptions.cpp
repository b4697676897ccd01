/*
 * Asks at program start whether to work linked to the server or off-net. Buttons and function keys
 * both end in choose(), which stores the answer in intOptions and accepts the dialog. The caller
 * sets blnFirstStart before the show and reads intOptions after exec(), where 0 means that the
 * dialog was closed without a choice.
 */
#include "uLoginOptions.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

TfrmLoginOptions::TfrmLoginOptions(QWidget* parent) : TfrmRootDialog(parent) {
    setObjectName(QStringLiteral("TfrmLoginOptions"));
    setWindowTitle(QStringLiteral("Work mode options"));
    suibtLinked = new QPushButton(QStringLiteral("Linked-Net Sale[F4]"), this);
    suibtLinked->setObjectName(QStringLiteral("suibtLinked"));
    suibtOffNet = new QPushButton(QStringLiteral("Off-net sale[F5]"), this);
    suibtOffNet->setObjectName(QStringLiteral("suibtOffNet"));
    for (QPushButton* b : {suibtLinked, suibtOffNet}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // pick a work mode unasked.
        b->setAutoDefault(false);
        b->setMinimumSize(150, 48);
    }
    auto explanation = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        return label;
    };
    auto* layout = new QGridLayout(this);
    layout->addWidget(suibtLinked, 0, 0);
    layout->addWidget(explanation(QStringLiteral("    Under Linked-Net Sale \uFF0Cyou can check the sales in "
                                                 "the Front POS System through the Background "
                                                 "System in real time  , the data correctied in the "
                                                 "Background System can appear in the Front POS System "
                                                 "in time.")),
                      0, 1);
    layout->addWidget(suibtOffNet, 1, 0);
    layout->addWidget(explanation(QStringLiteral("    Under Off-net sale , you can\u2019t check the sales in "
                                                 "the front POS system through the background "
                                                 "system in real time , you can only check the sales of  the "
                                                 "front pos sytem by uploading data on the "
                                                 "Background System. The basic data correctied in the "
                                                 "Background System can only appear by downloading "
                                                 "locally .")),
                      1, 1);
    lblHint = new QLabel(
        QStringLiteral("\uFF08Hint\uFF1Amust be Linked-Net for the first time to use the system\uFF09"),
        this);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    layout->addWidget(lblHint, 2, 0, 1, 2);
    resize(560, 260);
    // The numbers are the contract with TfrmMain::IniMain: 1 makes it connect to the server, 2
    // makes it skip that step, and 0 ends the start.
    connect(suibtLinked, &QPushButton::clicked, this, [this] { choose(1); });
    connect(suibtOffNet, &QPushButton::clicked, this, [this] { choose(2); });
}

// The hint is switched here and not in the constructor, because the caller sets blnFirstStart only
// after constructing the dialog.
void TfrmLoginOptions::FormShow() {
    intOptions = 0;
    lblHint->setVisible(blnFirstStart);
}

void TfrmLoginOptions::choose(int option) {
    // Stored before accept(), so the answer is in place when exec() returns.
    intOptions = option;
    accept();
}

// The keys work whichever button has the focus. F5, for example, calls choose(2), so IniMain never
// contacts the server and the mode stays off-net.
bool TfrmLoginOptions::FormKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_F4) {
        choose(1);
        return true;
    }
    if (event->key() == Qt::Key_F5) {
        choose(2);
        return true;
    }
    return TfrmRootDialog::FormKeyDown(event);
}
