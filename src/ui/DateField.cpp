#include "DateField.h"

namespace {
const QDate noDate(1900, 1, 1);
}

DateField::DateField(QWidget* parent, const char* objectName) : QDateEdit(parent) {
    setObjectName(QLatin1String(objectName));
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setMinimumDate(noDate);
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    setDate(noDate);
}

QDate DateField::value() const {
    return date() == noDate ? QDate() : date();
}

void DateField::setValue(const QDate& value) {
    setDate(value.isValid() ? value : noDate);
}
