/*
 * Asks for a guide's code and closes with the guide's number in strResult and blnSave set, staying
 * open for another try when the code is empty or unknown or the lookup fails.
 */
#include "uSelectEmployee.h"

#include "Guides.h"
#include "config/Failure.h"
#include "terminal/RecordHelpers.h"
#include "terminal/TerminalContext.h"

#include <QLabel>
#include <QLineEdit>

TfrmSelectEmployee::TfrmSelectEmployee(TerminalContext& ctx, QWidget* parent) : TfrmRootInput(ctx, parent) {
    setObjectName(QStringLiteral("TfrmSelectEmployee"));
    setWindowTitle(QStringLiteral("Choose shopping Guide"));
    lblMsg->setText(QStringLiteral("Shopping Guide Code"));
    intDataType = 2;
}

void TfrmSelectEmployee::suibtSaveClick() {
    const QString code = suiEdtInput->text().trimmed();
    if (code.isEmpty()) {
        ShowBox(ctx, QStringLiteral("Hint"), QStringLiteral("Please input!"), MessageIcon::Information);
        return;
    }
    GuideInfo guide;
    try {
        if (!FindGuideByCode(ctx, code, guide)) {
            // An earlier result must not outlast a code that was not found; the text is selected
            // so that the next keys replace it.
            strResult.clear();
            ShowHint(ctx, QStringLiteral("The Shopping guide  can not be found!"));
            suiEdtInput->selectAll();
            suiEdtInput->setFocus();
            return;
        }
    } catch (const Failure& e) {
        ShowError(ctx, e.message());
        return;
    }
    strResult = guide.EmployeeNo;
    blnSave = true;
    accept();
}
