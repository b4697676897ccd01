#pragma once

#include "AdminCommands.h"

// Makes a login of the book's till role ("<book>_till", see TillRoleName in the book) for a till of the
// shop, or gives an existing till login a new password; says what it did. The password reaches the
// server only as a SCRAM verifier. Quiet: says nothing but a failure.
int AddTillLogin(const ServerConnInfo& server, const QString& book, const QString& shopNo,
                 const QString& login, const QString& password, bool quiet = false);

// Frees a till login from the terminal and prefix its first claim bound it to.
int ReleaseTillLogin(const ServerConnInfo& server, const QString& book, const QString& login);
