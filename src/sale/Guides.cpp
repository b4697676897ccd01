/*
 * Looks up one active front-desk employee by code or by number and copies the number, code and
 * name into a GuideInfo.
 */
#include "Guides.h"

#include "data/RecordSet.h"
#include "terminal/TerminalContext.h"

namespace {

// `where` is a column name put straight into the SQL, so callers pass fixed names only; the value
// itself is bound. Without a match `guide` keeps its old content.
bool findGuide(TerminalContext& ctx, const QString& where, const QString& value, GuideInfo& guide) {
    const RecordSet rows =
        RecordSet::Open(ctx.workConnection(),
                        QStringLiteral("SELECT EmployeeNo, EmployeeCode, EmployeeName FROM JBEmployee "
                                       "WHERE Stopflag = 0 AND QTEmployeeFlag = 1 AND %1 = ?")
                            .arg(where),
                        {value});
    if (rows.isEmpty())
        return false;
    guide.EmployeeNo = rows.value(0, 0).toString();
    guide.EmployeeCode = rows.value(0, 1).toString();
    guide.EmployeeName = rows.value(0, 2).toString();
    return true;
}

} // namespace

bool FindGuideByCode(TerminalContext& ctx, const QString& code, GuideInfo& guide) {
    // Blanks around a code are dropped, so " 07 " finds 07.
    return findGuide(ctx, QStringLiteral("EmployeeCode"), code.trimmed(), guide);
}

bool FindGuideByNo(TerminalContext& ctx, const QString& employeeNo, GuideInfo& guide) {
    return findGuide(ctx, QStringLiteral("EmployeeNo"), employeeNo, guide);
}
