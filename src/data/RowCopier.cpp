#include "RowCopier.h"

#include "RecordSet.h"
#include "Sql.h"

#include <QDateTime>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Converts a value to the destination's column type; a value that does not convert is stored null.
QVariant toColumnType(const QVariant& value, QMetaType type) {
    if (value.isNull() || !type.isValid() || value.metaType() == type)
        return value.isNull() ? QVariant(type) : value;
    if (type.id() == QMetaType::QDateTime && value.metaType().id() == QMetaType::QString) {
        const QDateTime dt = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        return dt.isValid() ? QVariant(dt) : QVariant(type);
    }
    if (type.id() == QMetaType::QString && value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(Qt::ISODateWithMs);
    if (value.metaType().id() == QMetaType::QString && value.toString().isEmpty() &&
        type.id() != QMetaType::QString)
        return QVariant(type);
    QVariant converted = value;
    return converted.convert(type) ? converted : QVariant(type);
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
    if (statement.isEmpty() || source.isEmpty())
        return;
    QList<int> sourceIndex;
    for (const QString& column : statement.columns)
        sourceIndex.append(source.fieldIndex(column));
    QSqlQuery insert = PrepareOrThrow(destination, statement.text);
    for (int row = 0; row < source.rowCount(); ++row) {
        for (int i = 0; i < sourceIndex.size(); ++i)
            insert.bindValue(i, toColumnType(source.value(row, sourceIndex[i]), statement.types[i]));
        ExecOrThrow(insert);
    }
}
