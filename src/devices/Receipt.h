#pragma once

#include <QString>
#include <QStringList>

#include "ReportTemplate.h"

class RecordSet;
class ReportEngine;
struct TerminalContext;

// The receipt template's variables: the thirteen of every report, then "Amount charged" (the
// header's RealAmount, after any deduction) and "Deduction" (its AdjustAmount), with two decimals.
ReportVariables ReceiptVariables(TerminalContext& ctx, const RecordSet& header);

// Prints the receipt of the bill in the two sets (the header row and the lines of the sale screen)
// as HardWareSet says: PrintModel "0" quick text to PrintPort, 40 columns on 75 mm paper (PaperType
// "0") and 30 otherwise; "1" through the QTPrint template; anything else is refused with a hint.
// Does nothing unless HavePrinter is "Y". Throws Failure when the port or the template fails; the
// bill stays saved.
void PrintSaleReceipt(TerminalContext& ctx, ReportEngine& engine, const RecordSet& header, RecordSet& lines);

// The quick text receipt: the lines of TextReceiptLines, each ended by CR LF, in the device code page,
// written to the port in one piece. A port that is no printer port gets the hint "You have not set up
// the printer Port! ". The line set is left positioned after its last row. Throws Failure.
void PrintTextReceipt(TerminalContext& ctx, const QString& port, int width, const RecordSet& header,
                      RecordSet& lines);

// The text of the quick receipt, `width` printer columns wide, without line ends: title lines,
// cashier, date, guide and card, the lines between two rules, totals, payment, footnotes and seven
// empty lines of paper feed.
QStringList TextReceiptLines(TerminalContext& ctx, int width, const RecordSet& header,
                             const RecordSet& lines);

// The template receipt: SysFile/QTPrint.html filled with the report variables and the bill lines,
// printed once to the engine's printer (PrintPort is not used). Throws Failure.
void PrintTemplateReceipt(TerminalContext& ctx, ReportEngine& engine, const RecordSet& header,
                          const RecordSet& lines);
// Opens the designer on SysFile/QTPrint.html with the bill lines.
void DesignReceiptTemplate(TerminalContext& ctx, ReportEngine& engine, const RecordSet& header,
                           const RecordSet& lines);

// A text printout (the shift hand-over): each line followed by CR LF, in the device code page, to
// PrintPort in one piece. Does nothing unless HavePrinter is "Y"; a port that is no printer port gets
// the hint "You have not set up the printer Port! ". Throws Failure when the port fails.
void PrintTextLines(TerminalContext& ctx, const QStringList& lines);
