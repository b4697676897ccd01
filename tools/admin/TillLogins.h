#pragma once

#include "AdminCommands.h"

// The connections one till holds at most: the screen's and its worker's (upload, download) to the
// book, a short one to msdb or the connection page's probe, and two more its reconnects after a
// network fault may leave on the server until it gives them up (about half a minute).
constexpr int TillConnectionLimit = 5;
// The disk a till's query may fill with temporary files (sorts of the look-ups), set by a
// superuser: the login cannot lift it.
constexpr const char* TillTempFileLimit = "1GB";

// Makes a login of the book's till role ("<book>_till", see TillRoleName in the book) for a till of the
// shop, or gives an existing till login a new password; says what it did. The password reaches the
// server only as a SCRAM verifier. The login holds at most TillConnectionLimit connections. Quiet: says
// nothing but a failure.
int AddTillLogin(const ServerConnInfo& server, const QString& book, const QString& shopNo,
                 const QString& login, const QString& password, bool quiet = false);

// Frees a till login from the terminal and prefix its first claim bound it to.
int ReleaseTillLogin(const ServerConnInfo& server, const QString& book, const QString& login);
