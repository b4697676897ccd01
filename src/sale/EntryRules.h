#pragma once

#include <QString>

struct TerminalContext;

// A line's quantity, price or discount as the cashier types it: in its entry field or in a cell of
// the lines grid. Both paths refuse the same figures with the same messages, so no path reaches a
// figure that another refuses.
enum class LineEntry { Quantity, Price, Discount };

struct EntryCheck {
    double value = 0; // the figure, when accepted
    QString refusal;  // why it is refused; empty when accepted
    bool accepted() const { return refusal.isEmpty(); }
};

// A number typed by the cashier, read as a payment field is (locale's form or ".", blanks ignored,
// finite and below a billion in size); an empty text is none.
bool ReadEntryNumber(const QString& text, double& value);

// The figure of a non-empty text for one entry, checked against the range of the entry and the
// cashier's rights: a return needs right 10, a typed price right 9, a discount below 100 right 8.
EntryCheck CheckLineEntry(TerminalContext& ctx, LineEntry entry, const QString& text);

// Shows a refusal in the box its entry field uses.
void ShowEntryRefusal(TerminalContext& ctx, LineEntry entry, const QString& refusal);

// The entry a line field holds; false for a field that is none of the three.
bool LineEntryOf(const QString& field, LineEntry& entry);
