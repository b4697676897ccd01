#pragma once

#include "../cards/CardFixture.h"
#include "sale/uQTSale.h"
#include "shift/Shift.h"
#include "support/ModalScript.h"
#include "ui/DbGrid.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

// The sale screen of the demonstration terminal, shown with a shift taken over; keys are pressed
// on whatever has the focus, as a cashier's keyboard would.
struct SaleScreenFixture : CardFixture {
    std::unique_ptr<TfrmQTSale> screen;

    explicit SaleScreenFixture(bool linked = false, const QString& cashierNo = "1111000001")
        : CardFixture(linked, cashierNo) {
        if (!TakeOverShift(*ctx, 500))
            throw std::runtime_error("no shift");
        screen = std::make_unique<TfrmQTSale>(*ctx);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        prompter.shown.clear();
    }

    QWidget* focused() const { return screen->focusWidget() ? screen->focusWidget() : screen.get(); }
    QString focusName() const {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "";
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(focused(), key, modifiers);
    }
    // One key at a time, each to the widget that has the focus then (a grid opens its editor on
    // the first key).
    void type(const QString& text) {
        for (const QChar c : text)
            QTest::keyClicks(focused(), QString(c));
    }
    void enter(const QString& text) {
        type(text);
        press(Qt::Key_Return);
    }
    QString label(const char* name) const { return screen->findChild<QLabel*>(QLatin1String(name))->text(); }
    RecordSet& lines() const { return screen->bill.dtsDetail; }
    QVariant line(int row, const char* field) const { return lines().value(row, QLatin1String(field)); }
    QStringList hints() const { return prompter.texts(); }
    // A cashier of the demonstration data with one right less.
    void withoutRight(int right) {
        ExecOrThrow(ctx->dm.conClient(), "DELETE FROM QTCashierRight WHERE CashierNo = ? AND RightID = ?",
                    {ctx->LoginCashier.CashierNo, right});
        if (linked())
            ExecOrThrow(ctx->dm.conServer(), "DELETE FROM QTCashierRight WHERE CashierNo = ? AND RightID = ?",
                        {ctx->LoginCashier.CashierNo, right});
    }
};

// Bar codes of the demonstration goods.
namespace DemoGoods {
inline const QString Water = "6901234567892";     // 2.00
inline const QString Formula = "6901234567908";   // 198.00, not to be discounted
inline const QString Oil = "6901234567946";       // 56.00
inline const QString Sparkling = "6901234567977"; // 3.00
} // namespace DemoGoods
