#pragma once

#include "WorkMode.h"

#include <QSqlDatabase>
#include <QString>

// The data module: the two connections of the terminal, alive for the whole run.
// conClient is the local SQLite file, conServer the PostgreSQL account book.
class TDMFM {
  public:
    TDMFM();
    ~TDMFM();
    TDMFM(const TDMFM&) = delete;
    TDMFM& operator=(const TDMFM&) = delete;

    QSqlDatabase conClient() const;
    QSqlDatabase conServer() const;
    QSqlDatabase connection(Side side) const { return side == Side::Server ? conServer() : conClient(); }
    QSqlDatabase connection(WorkMode mode) const {
        return mode == WorkMode::LinkedNet ? conServer() : conClient();
    }
    const QString& clientName() const { return clientConnection; }
    const QString& serverName() const { return serverConnection; }

  private:
    QString clientConnection;
    QString serverConnection;
};
