#pragma once

#include "devices/ReportTemplate.h"

#include <QSqlDatabase>

// The report variables of a bill printed from the bill list: those of the terminal, with the guide
// and the card (cardholder, points) of that bill instead of the sale screen's. A bill without a
// guide or a card leaves them empty. Throws Failure.
ReportVariables BillReportVariables(TerminalContext& ctx, const QSqlDatabase& db, const QString& employeeNo,
                                    const QString& cardCode);
