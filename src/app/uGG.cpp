/*
 * Shows one notice in fields that cannot be edited. The caller sets strAfficheNo and runs the
 * dialog; FormShow then reads that notice and fills the fields. A notice that is not found leaves
 * them blank, and a failed read is reported with the dialog still open.
 */
#include "uGG.h"

#include "Notices.h"
#include "config/Failure.h"
#include "data/StoredDate.h"
#include "terminal/RecordHelpers.h"
#include "ui/Controls.h"
#include "ui/DateField.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmGG::TfrmGG(TerminalContext& ctx, QWidget* parent) : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmGG"));
    setWindowTitle(QStringLiteral("Information"));
    suidbAfficheSubject = MakeEdit(this, "suidbAfficheSubject");
    suidbeAfficheMan = MakeEdit(this, "suidbeAfficheMan");
    dtAfficheDate = new DateField(this, "dtAfficheDate"); // blank, not a made-up day, without a date
    // Without the popup and the arrow buttons the date looks like plain text, in keeping with its
    // read-only state below.
    dtAfficheDate->setCalendarPopup(false);
    dtAfficheDate->setButtonSymbols(QAbstractSpinBox::NoButtons);
    suidbAfficheContent = new QPlainTextEdit(this);
    suidbAfficheContent->setObjectName(QStringLiteral("suidbAfficheContent"));
    for (QLineEdit* field : {suidbAfficheSubject, suidbeAfficheMan})
        field->setReadOnly(true);
    dtAfficheDate->setReadOnly(true);
    suidbAfficheContent->setReadOnly(true);
    suibtClose = MakeButton(this, "suibtClose", QStringLiteral("Close"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Them"), suidbAfficheSubject);
    form->addRow(QStringLiteral("Bulletin Date"), dtAfficheDate);
    form->addRow(QStringLiteral("Bulletin Person"), suidbeAfficheMan);
    form->addRow(QStringLiteral("Contents"), suidbAfficheContent);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(ButtonRow({suibtClose}));
    resize(480, 360);
    connect(suibtClose, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmGG::FormShow() {
    try {
        // The number is read here and not in the constructor, because the caller can set it only
        // once the dialog exists.
        const RecordSet notice = ReadNotice(ctx, strAfficheNo);
        if (notice.isEmpty())
            return;
        suidbAfficheSubject->setText(notice.value(0, QStringLiteral("AfficheSubject")).toString());
        suidbeAfficheMan->setText(notice.value(0, QStringLiteral("AfficheMan")).toString());
        dtAfficheDate->setValue(StoredDateTime(notice.value(0, QStringLiteral("AfficheDate"))).date());
        // Set as plain text, so any markup in the notice appears as typed.
        suidbAfficheContent->setPlainText(notice.value(0, QStringLiteral("AfficheContent")).toString());
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
    }
}
