#include "RowCopier.h"

#include "RecordSet.h"
#include "RepeatedStatement.h"
#include "Sql.h"
#include "config/Failure.h"

#include <QDateTime>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

namespace {

bool isIntegerType(int id) {
    return id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::Short || id == QMetaType::Long ||
           id == QMetaType::LongLong || id == QMetaType::ULongLong;
}

// Converts a value to the destination's column type. Integers go as 64 bits whatever the driver
// reports (SQLite's driver calls every INTEGER column 32-bit). A value that does not convert is
// refused with the column's name; an empty text for a column that is not text is stored null.
QVariant convertedToColumnType(const QVariant& value, QMetaType type, const QString& column) {
    if (value.isNull())
        return QVariant(type);
    if (!type.isValid() || value.metaType() == type)
        return value;
    const int from = value.metaType().id();
    if (from == QMetaType::QString && value.toString().isEmpty() && type.id() != QMetaType::QString)
        return QVariant(type);
    QVariant converted = value;
    bool ok = false;
    if (type.id() == QMetaType::QDateTime && from == QMetaType::QString) {
        const QDateTime dt = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        converted = dt;
        ok = dt.isValid();
    } else if (type.id() == QMetaType::QString && from == QMetaType::QDateTime) {
        converted = value.toDateTime().toString(Qt::ISODateWithMs);
        ok = true;
    } else if (isIntegerType(type.id())) {
        if (from == QMetaType::Double || from == QMetaType::Float) {
            const double d = value.toDouble(); // whole numbers only: 3.7 is no integer
            ok = d == std::trunc(d) && std::fabs(d) < 9.2e18;
            converted = QVariant(ok ? static_cast<qlonglong>(d) : 0);
        } else {
            converted = QVariant(value.toLongLong(&ok));
        }
    } else {
        ok = converted.convert(type);
    }
    if (!ok)
        throw Failure(
            QStringLiteral("The value \"%1\" cannot be stored in column %2").arg(value.toString(), column));
    return converted;
}

bool isRealType(int id) {
    return id == QMetaType::Double || id == QMetaType::Float;
}

// The converted value, refused with the column's name when a number column would get an infinity or
// a NaN ("inf", "nan" or such a double): no amount is infinite, and SQLite would store a NaN as a
// null nobody asked for.
QVariant toColumnType(const QVariant& value, QMetaType type, const QString& column) {
    const QVariant converted = convertedToColumnType(value, type, column);
    if (isRealType(type.id()) && !converted.isNull() && !std::isfinite(converted.toDouble()))
        throw Failure(
            QStringLiteral("The value \"%1\" is not a finite number and cannot be stored in column %2")
                .arg(value.toString(), column));
    return converted;
}

// Rows the table has no column for would be stored as nothing, and the caller would count them
// as stored (the upload then deletes its local bill): that is a failure.
void refuseWithoutColumns(const InsertStatement& statement) {
    if (statement.isEmpty())
        throw Failure(QStringLiteral("The table %1 has no column of the rows to store").arg(statement.table));
}

} // namespace

InsertStatement BuildInsertStatement(const QSqlDatabase& destination, const QString& table,
                                     const RecordSet& source) {
    InsertStatement statement;
    statement.table = table;
    QSqlQuery probe = ExecOrThrow(destination, QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(table));
    const QSqlRecord record = probe.record();
    QStringList placeholders;
    for (int i = 0; i < record.count(); ++i) {
        const QString name = record.fieldName(i);
        if (!source.hasField(name))
            continue;
        statement.columns.append(name);
        statement.types.append(record.field(i).metaType());
        placeholders.append(QStringLiteral("?"));
    }
    if (!statement.columns.isEmpty())
        statement.text =
            QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                .arg(table, statement.columns.join(QLatin1Char(',')), placeholders.join(QLatin1Char(',')));
    return statement;
}

void InsertAllRows(const QSqlDatabase& destination, const InsertStatement& statement,
                   const RecordSet& source) {
    if (source.isEmpty())
        return;
    refuseWithoutColumns(statement);
    RepeatedStatement insert(destination, statement.text);
    InsertAllRows(insert, statement, source);
}

void InsertAllRows(RepeatedStatement& insert, const InsertStatement& statement, const RecordSet& source) {
    if (source.isEmpty())
        return;
    refuseWithoutColumns(statement);
    QList<int> sourceIndex;
    for (const QString& column : statement.columns)
        sourceIndex.append(source.fieldIndex(column));
    QVariantList values(sourceIndex.size());
    for (int row = 0; row < source.rowCount(); ++row) {
        for (int i = 0; i < sourceIndex.size(); ++i)
            values[i] =
                toColumnType(source.value(row, sourceIndex[i]), statement.types[i], statement.columns[i]);
        insert.exec(values);
    }
}
