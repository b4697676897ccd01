/*
 * Lets the dialog for the card in CardCode close as accepted only when CardPasswordMatches
 * confirms the entry. A wrong password keeps it open for another try, whereas a card that no
 * password can open closes it as rejected.
 */
#include "uCardPSWInput.h"

#include "Cards.h"
#include "config/Failure.h"
#include "terminal/RecordHelpers.h"
#include "ui/Controls.h"

#include <QLabel>
#include <QLineEdit>

TfrmCardPSWInput::TfrmCardPSWInput(TerminalContext& ctx, QWidget* parent) : TfrmRootInput(ctx, parent) {
    setObjectName(QStringLiteral("TfrmCardPSWInput"));
    setWindowTitle(QStringLiteral("Input member card password"));
    lblMsg->setText(QStringLiteral("Password:"));
    MaskEdit(suiEdtInput);
    intDataType = 2;
}

void TfrmCardPSWInput::suibtSaveClick() {
    bool matches = false;
    QString unusable;
    try {
        matches = CardPasswordMatches(ctx, CardCode, suiEdtInput->text());
        // Asked only after a mismatch, to tell a mistyped password from a stored value that
        // nothing typed can match.
        if (!matches)
            unusable = CardPasswordUnusable(ctx, CardCode);
    } catch (const Failure& e) {
        // A failed read says nothing about the password, so the dialog stays open with the entry
        // kept.
        ShowError(ctx, e.message());
        return;
    }
    if (!unusable.isEmpty()) { // no password will ever do: another try is no use
        ShowHint(ctx, unusable);
        reject();
        return;
    }
    if (!matches) {
        ShowHint(ctx, QStringLiteral("The  password you input is wrong! "));
        suiEdtInput->setFocus();
        suiEdtInput->selectAll();
        return;
    }
    blnSave = true;
    accept();
}
