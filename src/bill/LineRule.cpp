/*
 * Keeps the amounts of a bill line in step with its quantity, price and discount. InstallLineRule
 * hooks DbgridEvents to changes of these three fields. DbgridEvents first corrects figures that
 * may not stand, then computes Amount and CKAmount from what is left on the line, so the order of
 * its steps matters.
 */
#include "LineRule.h"

#include "data/Money.h"
#include "data/RecordSet.h"
#include "data/TypedFigure.h"
#include "terminal/RecordHelpers.h"
#include "terminal/Rights.h"
#include "terminal/TerminalContext.h"

#include <cmath>
#include <memory>

namespace {

// The value a rejected figure falls back to. Field names are compared without regard to case, and
// any field other than Quantity and Discount gets 0.
double neutralValue(const QString& field) {
    if (field.compare(QLatin1String("Quantity"), Qt::CaseInsensitive) == 0)
        return 1;
    return field.compare(QLatin1String("Discount"), Qt::CaseInsensitive) == 0 ? 100 : 0;
}

} // namespace

bool LineFiguresWithinLimit(double price, double quantity) {
    return WithinFigureLimit(price) && WithinFigureLimit(quantity) && WithinFigureLimit(price * quantity);
}

// For example, 3 at 19.99 with discount 90 is 59.97 x 0.9 = 53.973, which gives 53.97 with 2
// points. Rounding happens once, after the discount.
double LineAmount(double price, double quantity, double discount, int points) {
    const long double product = static_cast<long double>(price) * static_cast<long double>(quantity);
    return RoundAmount(static_cast<double>(product * discount / 100.0L), points);
}

// The hook holds ctx and lines by reference, so both must outlive it. The flag is shared by all
// rows of the set and by any copy of the hook.
void InstallLineRule(TerminalContext& ctx, RecordSet& lines) {
    auto running = std::make_shared<bool>(false);
    lines.setChangeHook({QStringLiteral("Quantity"), QStringLiteral("Price"), QStringLiteral("Discount")},
                        [&ctx, &lines, running](int row, const QString& field) {
                            // Its own assignments must not re-enter the rule.
                            if (*running)
                                return;
                            *running = true;
                            // Without the reset on an exception the flag would stay true and the
                            // rule would silently stop for the whole set.
                            try {
                                DbgridEvents(ctx, lines, row, field);
                            } catch (...) {
                                *running = false;
                                throw;
                            }
                            *running = false;
                        });
}

void DbgridEvents(TerminalContext& ctx, RecordSet& lines, int row, const QString& field) {
    // Reads the line anew at each call, so every step sees the corrections made before it.
    auto number = [&](const char* f) { return lines.value(row, QLatin1String(f)).toDouble(); };
    // A figure that is not finite, a product that overflows, or a quantity, price or price x
    // quantity of the figure limit or more never stays on a line: it goes back to its neutral value
    // (quantity 1, price 0, discount 100).
    const auto inRange = [&] {
        // The sum is finite only if every factor is, so one test covers all four figures and both
        // products.
        return std::isfinite(number("Price") * number("Quantity") * number("Discount") +
                             number("CKPrice") * number("Quantity")) &&
               LineFiguresWithinLimit(number("Price"), number("Quantity"));
    };
    if (!inRange()) {
        ShowHint(ctx, OutOfRangeHint);
        for (const QString& f :
             {QStringLiteral("Quantity"), QStringLiteral("Price"), QStringLiteral("Discount")})
            if (!WithinFigureLimit(lines.value(row, f).toDouble()))
                lines.setValue(row, f, neutralValue(f));
        // Price and quantity may each be within the limit while their product is not. The loop
        // above then changes nothing, and the field just edited gives way: a quantity becomes 1, a
        // price 0.
        if (!inRange())
            lines.setValue(row, field, neutralValue(field));
    }
    // Zero counts as a return too. The right is looked up only for such a quantity, after the
    // range correction.
    if (field.compare(QLatin1String("Quantity"), Qt::CaseInsensitive) == 0 && number("Quantity") <= 0 &&
        !HasRight(ctx, ctx.LoginCashier.CashierNo, 10)) {
        ShowHint(ctx, QStringLiteral("You do not have the right of return! "));
        lines.setValue(row, QStringLiteral("Quantity"), 1.0);
    }
    if (field.compare(QLatin1String("Discount"), Qt::CaseInsensitive) == 0 &&
        lines.value(row, QStringLiteral("Memo")).toString().trimmed() == NonDiscountMark) {
        ShowHint(ctx, QStringLiteral("[Non-Discount]Goods can not be given discount!"));
        lines.setValue(row, QStringLiteral("Discount"), 100.0);
    }
    // Computed after all corrections. A return of -2 at 5.00 with discount 90 gives -9.00.
    lines.setValue(
        row, QStringLiteral("Amount"),
        LineAmount(number("Price"), number("Quantity"), number("Discount"), ctx.ShopOpts.AmountPoint));
    // Takes neither discount nor rounding: a CKPrice of 3.333 times 3 stays 9.999.
    lines.setValue(row, QStringLiteral("CKAmount"), number("CKPrice") * number("Quantity"));
}
