/*
 * Lets a date editor be empty by translating one reserved date, its minimum, to and from a null
 * QDate.
 */
#include "DateField.h"

#include <QCalendarWidget>
#include <QEvent>

namespace {
const QDate noDate(1900, 1, 1);
}

DateField::DateField(QWidget* parent, const char* objectName) : QDateEdit(parent) {
    setObjectName(QLatin1String(objectName));
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setMinimumDate(noDate);
    // Qt shows this text when the date equals the minimum. It has to be a blank, as an empty
    // string would turn the feature off.
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    setDate(noDate);
    // calendarWidget() is null until the calendar popup is switched on above.
    calendarWidget()->installEventFilter(this);
}

bool DateField::eventFilter(QObject* watched, QEvent* event) {
    // An empty date opens the calendar on this month, not on the placeholder's.
    if (watched == calendarWidget() && event->type() == QEvent::Show && !value().isValid()) {
        const QDate today = QDate::currentDate();
        calendarWidget()->setCurrentPage(today.year(), today.month());
    }
    return QDateEdit::eventFilter(watched, event);
}

QDate DateField::value() const {
    return date() == noDate ? QDate() : date();
}

void DateField::setValue(const QDate& value) {
    setDate(value.isValid() ? value : noDate);
}
