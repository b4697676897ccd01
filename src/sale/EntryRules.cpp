/*
 * Turns text typed for a line's quantity, price or discount into a number plus a refusal message,
 * empty when the figure is accepted. CheckLineEntry reads the number once and hands it to the rule
 * for that entry, where the first failing test decides the message. The caller picks the entry, by
 * LineEntryOf when it has a field name, and can pass the message to ShowEntryRefusal.
 */
#include "EntryRules.h"

#include "data/TypedFigure.h"
#include "terminal/RecordHelpers.h"
#include "terminal/Rights.h"
#include "terminal/TerminalContext.h"

namespace {

constexpr int returnRight = 10;
constexpr int priceRight = 9;
constexpr int discountRight = 8;

bool hasRight(TerminalContext& ctx, int right) {
    return HasRight(ctx, ctx.LoginCashier.CashierNo, right);
}

// Zero is refused whatever the rights; -2 passes with the return right.
QString quantityRefusal(TerminalContext& ctx, bool figure, double quantity) {
    if (!figure)
        return QStringLiteral("The quantity you input is not figure!");
    if (quantity == 0)
        return QStringLiteral("The quantity can not be 0!");
    if (quantity < 0 && !hasRight(ctx, returnRight))
        return QStringLiteral("You do not have the right of return! ");
    return {};
}

// The right is tested first, so a cashier without it gets that message even for text that is no
// number. A price of 0 passes.
QString priceRefusal(TerminalContext& ctx, bool figure, double price) {
    if (!hasRight(ctx, priceRight))
        return QStringLiteral("Sorry,You are not authorized to modify selling price!");
    if (!figure)
        return QStringLiteral("The unit price you input is not figure!");
    // A negative price would refund without the return right: returns take a negative quantity.
    if (price < 0)
        return QStringLiteral("The unit price can not be negative!");
    return {};
}

// The rate is the percentage still paid: 100 means no discount and needs no right, 80 needs it,
// and 0.5 is out of range.
QString discountRefusal(TerminalContext& ctx, bool figure, double rate) {
    if (!figure)
        return QStringLiteral("The discount you input is not integer!");
    if (rate < 1 || rate > 100)
        return QStringLiteral("Discount rate must between 1-100!");
    if (rate < 100 && !hasRight(ctx, discountRight))
        return QStringLiteral("Sorry,You are not authorized to discount!");
    return {};
}

} // namespace

// Blank text returns before the reader runs and leaves value untouched.
bool ReadEntryNumber(const QString& text, double& value) {
    return !text.trimmed().isEmpty() && ReadPayField(text, value);
}

// On a refusal value may still hold the rejected figure, so test accepted() before using it.
EntryCheck CheckLineEntry(TerminalContext& ctx, LineEntry entry, const QString& text) {
    EntryCheck check;
    const bool figure = ReadEntryNumber(text, check.value);
    switch (entry) {
    case LineEntry::Quantity:
        check.refusal = quantityRefusal(ctx, figure, check.value);
        break;
    case LineEntry::Price:
        check.refusal = priceRefusal(ctx, figure, check.value);
        break;
    case LineEntry::Discount:
        check.refusal = discountRefusal(ctx, figure, check.value);
        break;
    }
    return check;
}

void ShowEntryRefusal(TerminalContext& ctx, LineEntry entry, const QString& refusal) {
    if (entry == LineEntry::Quantity)
        ShowHint(ctx, refusal);
    else
        ShowBox(ctx, QStringLiteral("Hint"), refusal, MessageIcon::Question);
}

// Case is ignored, so "PRICE" matches; on false, entry keeps its earlier value.
bool LineEntryOf(const QString& field, LineEntry& entry) {
    const auto is = [&field](const char* name) {
        return field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (is("Quantity"))
        entry = LineEntry::Quantity;
    else if (is("Price"))
        entry = LineEntry::Price;
    else if (is("Discount"))
        entry = LineEntry::Discount;
    else
        return false;
    return true;
}
