/*
 * Lets the user pick one of two downloads by mouse or key; both ways meet in download(), which
 * runs the choice and then closes the dialog. blnDown is true for the length of the run, and
 * done() and closeEvent() refuse to close while it is, so it has to be lowered before accept().
 */
#include "uDownloadOptions.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>

TfrmDownloadOptions::TfrmDownloadOptions(TerminalContext& ctx, QWidget* parent)
    : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmDownloadOptions"));
    setWindowTitle(QStringLiteral("Dowload Options"));
    suiRdbAddLoad = new QRadioButton(QStringLiteral("Increase download[F4]"), this);
    suiRdbAddLoad->setObjectName(QStringLiteral("suiRdbAddLoad"));
    suiRdbAllLoad = new QRadioButton(QStringLiteral("Entire downloading[F5]"), this);
    suiRdbAllLoad->setObjectName(QStringLiteral("suiRdbAllLoad"));
    // The labels get the dialog as parent, so Qt deletes them with it.
    auto explanation = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        return label;
    };
    auto* layout = new QGridLayout(this);
    layout->addWidget(suiRdbAddLoad, 0, 0);
    layout->addWidget(explanation(QStringLiteral("Increase downloading means only download the new increased "
                                                 "or modified backstage basic data")),
                      0, 1);
    layout->addWidget(suiRdbAllLoad, 1, 0);
    layout->addWidget(
        explanation(QStringLiteral("Entire downloading means re-downloads the backstage basic data")), 1, 1);
    // Extra width goes to the explanations, which wrap; the buttons keep their natural width.
    layout->setColumnStretch(1, 1);
    resize(520, 160);
    // A click selects the button: the download follows.
    connect(suiRdbAddLoad, &QRadioButton::clicked, this, [this] { download(DownloadKind::Incremental); });
    // clicked is not emitted by setChecked(), so the setChecked() in download() does not start a
    // second download.
    connect(suiRdbAllLoad, &QRadioButton::clicked, this, [this] { download(DownloadKind::Entire); });
}

void TfrmDownloadOptions::download(DownloadKind kind) {
    // A second click or key during a run ends here.
    if (blnDown)
        return;
    (kind == DownloadKind::Incremental ? suiRdbAddLoad : suiRdbAllLoad)->setChecked(true);
    blnDown = true;
    DownloadBesideScreen(ctx, kind);
    // accept() goes through done(), which does nothing while the flag is set.
    blnDown = false;
    accept();
}

bool TfrmDownloadOptions::FormKeyDown(QKeyEvent* event) {
    // F4 and F5 work wherever the focus is, and are consumed even during a run.
    if (event->key() == Qt::Key_F4 || event->key() == Qt::Key_F5) {
        download(event->key() == Qt::Key_F4 ? DownloadKind::Incremental : DownloadKind::Entire);
        return true;
    }
    // Enter starts a download only from one of the two buttons; elsewhere the base class decides.
    if (IsEnterKey(event) && (focusWidget() == suiRdbAddLoad || focusWidget() == suiRdbAllLoad)) {
        download(focusWidget() == suiRdbAddLoad ? DownloadKind::Incremental : DownloadKind::Entire);
        return true;
    }
    return TfrmRootDialog::FormKeyDown(event);
}

// Both accept() and reject() end here, so this one check also covers the Escape key.
void TfrmDownloadOptions::done(int result) {
    if (!blnDown)
        TfrmRootDialog::done(result);
}

void TfrmDownloadOptions::closeEvent(QCloseEvent* event) {
    if (blnDown)
        event->ignore();
    else
        TfrmRootDialog::closeEvent(event);
}
