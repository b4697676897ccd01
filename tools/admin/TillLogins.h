#pragma once

#include "AdminCommands.h"

// The role of an account book's tills: "<book>_till".
QString TillRoleName(const QString& book);

// Makes a login of the book's till role, or gives an existing till login a new password; says
// what it did. The password reaches the server only as a SCRAM verifier.
int AddTillLogin(const ServerConnInfo& server, const QString& book, const QString& login,
                 const QString& password);
