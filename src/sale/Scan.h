#pragma once

#include <QString>

struct TerminalContext;
struct SaleBill;
class GoodsChooser;

// A scanned or typed text (trimmed, not empty) becomes a bill line: the goods lookup of the work
// mode, the chooser when several goods match, a "39" scale label when nothing matches, then
// AppendSaleLine. Control characters in the text are dropped first. Nothing found: the hint "The
// goods can not be found!".
void ScanGoods(TerminalContext& ctx, const QString& text, int& serialNo, SaleBill& bill, double discount,
               double price, double quantity, GoodsChooser& chooser);

// A price-embedded scale label: "39", five characters of goods text, the amount in whole units
// (three digits) and hundredths (two digits), a check character. False when text is not one.
bool ReadScaleLabel(const QString& text, QString& goodsText, double& amount);
