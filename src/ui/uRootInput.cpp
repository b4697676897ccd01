/*
 * Asks for one value and hands it back after a check. FormShow resets the result at each new show,
 * using intDataType, so the caller must set that beforehand. The OK button and Enter in the field
 * both lead to suibtSaveClick, which stores the text and accepts the dialog if CheckInput agrees.
 */
#include "uRootInput.h"

#include "Controls.h"
#include "data/TypedFigure.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

TfrmRootInput::TfrmRootInput(TerminalContext& ctx, QWidget* parent) : TfrmRootDialog(parent), ctx(ctx) {
    setObjectName(QStringLiteral("TfrmRootInput"));
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    suiEdtInput = MakeEdit(this, "suiEdtInput");
    suibtSave = MakeButton(this, "suibtSave", QStringLiteral("OK"));
    suibtCancel = MakeButton(this, "suibtCancel", QStringLiteral("Cancel"));

    auto* field = new QHBoxLayout;
    field->addWidget(lblMsg);
    field->addWidget(suiEdtInput, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(field);
    layout->addLayout(ButtonRow({suibtSave, suibtCancel}));
    resize(320, 110);

    connect(suibtSave, &QPushButton::clicked, this, [this] { suibtSaveClick(); });
    connect(suibtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmRootInput::CheckInput(int dataType, const QString& text, QString& hint) {
    if (text.isEmpty()) {
        hint = QStringLiteral("Input can not be empty!");
        return false;
    }
    bool ok = true;
    if (dataType == 1) {
        // The number itself is dropped; the conversion just tells whether the text fits an int.
        // "1.5" fails, and so does 2147483648, one above the largest int.
        text.toInt(&ok);
        if (!ok)
            hint = QStringLiteral("you did not input integer !");
    } else if (dataType == 3) {
        double value = 0;
        ok = ReadPayField(text, value);
        if (!ok)
            hint = QStringLiteral("You did not import figure!");
    }
    return ok;
}

void TfrmRootInput::FormShow() {
    blnSave = false;
    // The result holds this starting value after a cancel too, so a caller has to look at blnSave
    // first.
    strResult = intDataType == 2 ? QString() : QStringLiteral("0");
    suiEdtInput->setText(strResult);
    // With the text selected, the first key typed replaces the 0.
    suiEdtInput->selectAll();
    suiEdtInput->setFocus();
}

void TfrmRootInput::suibtSaveClick() {
    QString hint;
    const QString text = suiEdtInput->text();
    // A refused value keeps the dialog open with the text selected for retyping.
    if (!CheckInput(intDataType, text, hint)) {
        ShowBox(ctx, QStringLiteral("Hint"), hint, MessageIcon::Information);
        suiEdtInput->selectAll();
        suiEdtInput->setFocus();
        return;
    }
    strResult = text;
    blnSave = true;
    accept();
}

bool TfrmRootInput::FormKeyDown(QKeyEvent* event) {
    // The base class would take Enter as a step to the next field. On the buttons it still does.
    if (IsEnterKey(event) && focusWidget() == suiEdtInput) {
        suibtSaveClick();
        return true;
    }
    return TfrmRootDialog::FormKeyDown(event);
}
