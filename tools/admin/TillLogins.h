#pragma once

#include "AdminCommands.h"

// Makes a login of the book's till role ("<book>_till", see TillRoleName in the book), or gives an existing
// till login a new password; says what it did. The password reaches the server only as a SCRAM verifier.
int AddTillLogin(const ServerConnInfo& server, const QString& book, const QString& login,
                 const QString& password);
