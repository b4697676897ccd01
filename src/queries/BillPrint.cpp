/*
 * Starts from the terminal's report variables and overwrites the four about the guide and the
 * cardholder with those of one bill. An empty key skips its lookup, and a key without a row leaves
 * the same defaults: empty texts and zero points.
 */
#include "BillPrint.h"

#include "data/Money.h"
#include "data/RecordSet.h"

namespace {

// Changes only a variable already in the list; an unknown name is ignored, nothing is appended.
void setVariable(ReportVariables& variables, const QString& name, const QString& value) {
    for (auto& [variable, text] : variables)
        if (variable == name)
            text = value;
}

} // namespace

ReportVariables BillReportVariables(TerminalContext& ctx, const QSqlDatabase& db, const QString& employeeNo,
                                    const QString& cardCode) {
    ReportVariables variables = SetReportVariables(ctx);
    QString guideCode, guideName, holderName, points = GeneralNumber(0); // as for a sale without a card
    if (!employeeNo.isEmpty()) {
        const RecordSet guide = RecordSet::Open(
            db, QStringLiteral("SELECT EmployeeCode, EmployeeName FROM JBEmployee WHERE EmployeeNo = ?"),
            {employeeNo});
        if (!guide.isEmpty()) {
            guideCode = guide.value(0, 0).toString();
            guideName = guide.value(0, 1).toString();
        }
    }
    if (!cardCode.isEmpty()) {
        const RecordSet card = RecordSet::Open(
            db, QStringLiteral("SELECT HolderNAme, PointTotal FROM QTCards WHERE CardsCode = ?"), {cardCode});
        if (!card.isEmpty()) {
            holderName = card.value(0, 0).toString();
            points = GeneralNumber(card.value(0, 1).toDouble());
        }
    }
    // Set even when nothing was found, so that the guide or card of the sale screen does not show
    // on this bill.
    setVariable(variables, QStringLiteral("Guide code"), guideCode);
    setVariable(variables, QStringLiteral("Guide name"), guideName);
    setVariable(variables, QStringLiteral("Cardholder name"), holderName);
    setVariable(variables, QStringLiteral("Consumption marks"), points);
    return variables;
}
