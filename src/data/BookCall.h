#pragma once

#include "config/Failure.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

// A refusal or failure of one of the account book's write functions, worded as the book worded
// it (without the engine's "ERROR:", context lines and code), with its SQLSTATE.
class BookRefusal : public Failure {
  public:
    BookRefusal(const QString& message, const QString& state) : Failure(message), sqlState(state) {}
    const QString& state() const { return sqlState; }

  private:
    QString sqlState;
};

// Runs a call of one of the book's functions on the server connection, its "?" filled with the
// values; the query is positioned before its first row. Throws BookRefusal when the book refuses.
QSqlQuery CallBook(const QSqlDatabase& server, const QString& sql, const QVariantList& values);

// The first line of a server's error text without its severity and the code Qt appends.
QString BookMessage(const QString& databaseText);
