/*
 * Shows a help page from the program's Qt resources in a dialog with a close button.
 */
#include "uKeyList.h"

#include "Controls.h"

#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

QString KeyListPage() {
    QFile page(QStringLiteral(":/tavix/help/KeyList.html"));
    // A page that cannot be opened gives an empty string, so the dialog still opens, with no text.
    return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
}

TfrmKeyList::TfrmKeyList(QWidget* parent) : TfrmRootDialog(parent) {
    setObjectName(QStringLiteral("TfrmKeyList"));
    setWindowTitle(QStringLiteral("Help"));
    txtKeys = new QTextBrowser(this);
    txtKeys->setObjectName(QStringLiteral("txtKeys"));
    txtKeys->setHtml(KeyListPage());
    suibtClose = MakeButton(this, "suibtClose", QStringLiteral("Close[Esc]"));
    connect(suibtClose, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtKeys, 1);
    layout->addLayout(ButtonRow({suibtClose}));
    // Width and height are limited separately: 800 x 600 available pixels allow 720 x 540, and
    // both limits apply.
    QSize size(760, 640);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    resize(size);
}
