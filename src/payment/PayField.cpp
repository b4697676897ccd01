/*
 * Limits what can be typed into a line edit by swallowing key presses that hold characters no
 * payment figure uses.
 */
#include "PayField.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

namespace {

class PayFieldFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.isEmpty() || !text.at(0).isPrint())
            return false;
        const QString point = QLocale::system().decimalPoint();
        // One unwanted character drops the whole key press: "5" passes, "a" does not.
        for (const QChar c : text)
            if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('-') && QString(c) != point)
                return true;
        return false;
    }
};

} // namespace

void MakePayField(QLineEdit* edit) {
    // The edit owns the filter and deletes it.
    edit->installEventFilter(new PayFieldFilter(edit));
}
