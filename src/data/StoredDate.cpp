/*
 * Converts values that are not text directly, and parses trimmed text as ISO first, then with a
 * blank between date and time.
 */
#include "StoredDate.h"

QDateTime StoredDateTime(const QVariant& value) {
    if (value.isNull())
        return {};
    if (value.typeId() != QMetaType::QString)
        return value.toDateTime();
    const QString text = value.toString().trimmed();
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (parsed.isValid())
        return parsed;
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
