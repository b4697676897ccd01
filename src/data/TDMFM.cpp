/*
 * Registers one SQLite and one PostgreSQL connection under numbered names and looks them up by
 * name on request, without opening them.
 */
#include "TDMFM.h"

#include <QAtomicInt>

namespace {
QAtomicInt instances;
}

TDMFM::TDMFM() {
    // addDatabase replaces a connection of the same name, so each instance takes its own number:
    // the first gets conClient#0 and conServer#0.
    const QString id = QString::number(instances.fetchAndAddRelaxed(1));
    clientConnection = QStringLiteral("conClient#") + id;
    serverConnection = QStringLiteral("conServer#") + id;
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), clientConnection);
    QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), serverConnection);
}

TDMFM::~TDMFM() {
    for (const QString& name : {clientConnection, serverConnection}) {
        {
            // The handle must be gone before removeDatabase, which expects no copy of the
            // connection in use; the inner block ends its life.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

QSqlDatabase TDMFM::conClient() const {
    return QSqlDatabase::database(clientConnection, false);
}
QSqlDatabase TDMFM::conServer() const {
    return QSqlDatabase::database(serverConnection, false);
}
