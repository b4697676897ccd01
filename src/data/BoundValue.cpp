/*
 * Rewrites valid date-times as local wall-time text when the driver is PostgreSQL's, and hands
 * back everything else unchanged, including nulls and values that come without a driver.
 */
#include "BoundValue.h"

#include <QDateTime>
#include <QSqlDriver>

QString ServerWallTime(const QDateTime& value) {
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QVariant BoundValue(const QSqlDriver* driver, const QVariant& value) {
    if (!driver || driver->dbmsType() != QSqlDriver::PostgreSQL ||
        value.metaType().id() != QMetaType::QDateTime || value.isNull())
        return value;
    const QDateTime dateTime = value.toDateTime();
    if (!dateTime.isValid()) // the driver writes null for it
        return value;
    return ServerWallTime(dateTime);
}
