#include "BillDocument.h"

#include "config/Failure.h"
#include "data/RecordSet.h"
#include "data/RepeatedStatement.h"
#include "data/ServerText.h"
#include "terminal/TerminalContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <utility>

namespace {

QJsonValue jsonValue(const QVariant& value) {
    if (IsBoundNull(value))
        return QJsonValue::Null;
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return value.toLongLong();
    default:
        return QString::fromUtf8(ServerValueText(value));
    }
}

QJsonObject rowObject(const RecordSet& rows, int row) {
    QJsonObject object;
    for (int column = 0; column < rows.columnCount(); ++column)
        object.insert(rows.columns().at(column).name.toLower(), jsonValue(rows.value(row, column)));
    return object;
}

// The call as one statement: the document travels quoted in it, in one round trip. Its answer is
// read whole: read forward only, the function's row would be handed over as it arrives, before
// the statement's end, and the commit (with the standby's acknowledgement) comes in between.
QSqlQuery call(const QSqlDatabase& server, const QString& sql, const QByteArray& document) {
    try {
        RepeatedStatement whole(server, sql, false);
        return std::move(whole.exec({QString::fromUtf8(document)}));
    } catch (const Failure& e) {
        throw Failure(ServerRefusalText(e.message()));
    }
}

} // namespace

QByteArray BillDocument(const RecordSet& header, const RecordSet& lines, bool upload) {
    QJsonArray lineArray;
    for (int row = 0; row < lines.rowCount(); ++row)
        lineArray.append(rowObject(lines, row));
    QJsonObject document{{QStringLiteral("bill"), rowObject(header, 0)},
                         {QStringLiteral("lines"), lineArray},
                         {QStringLiteral("upload"), upload}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

QByteArray ShiftDocument(const RecordSet& shift) {
    return QJsonDocument(QJsonObject{{QStringLiteral("shift"), rowObject(shift, 0)}})
        .toJson(QJsonDocument::Compact);
}

StoredBill StoreBillOnServer(TerminalContext& ctx, const QSqlDatabase& server, const RecordSet& header,
                             const RecordSet& lines, bool upload) {
    QSqlQuery answer =
        call(server,
             // The book's time with its zone, read as the bill is stored: it sets the till's reading
             // of the book's clock for the next bill.
             QStringLiteral("SELECT clock_timestamp(), Points, Conflicts FROM StoreBill(?::jsonb)"),
             BillDocument(header, lines, upload));
    StoredBill stored;
    if (answer.next()) {
        stored.serverTime = answer.value(0).toDateTime().toLocalTime();
        ctx.ServerTime.learn(stored.serverTime);
        stored.points = answer.value(1).toDouble();
        const QString conflicts = answer.value(2).toString();
        if (!conflicts.isEmpty())
            stored.conflicts = conflicts.split(QLatin1Char('\n'));
    }
    answer.finish();
    return stored;
}

void StoreShiftOnServer(const QSqlDatabase& server, const RecordSet& shift) {
    call(server, QStringLiteral("SELECT StoreShiftRecord(?::jsonb)"), ShiftDocument(shift)).finish();
}

QString ServerRefusalText(const QString& databaseText) {
    QString text = databaseText.trimmed();
    for (const QLatin1String severity : {QLatin1String("ERROR:"), QLatin1String("FATAL:")})
        if (text.startsWith(severity))
            text = text.mid(severity.size()).trimmed();
    // The message itself may hold line breaks; the engine's own lines follow it.
    for (const QLatin1String more :
         {QLatin1String("\nCONTEXT:"), QLatin1String("\nDETAIL:"), QLatin1String("\nHINT:"),
          QLatin1String("\nLINE "), QLatin1String("\nQUERY:")}) {
        const qsizetype at = text.indexOf(more);
        if (at >= 0)
            text.truncate(at);
    }
    return text.trimmed();
}
