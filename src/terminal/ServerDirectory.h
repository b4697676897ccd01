#pragma once

#include <QString>

struct TerminalContext;

// Resolves a directory name ("Dulvex.…", "Tavixlo.…") to the server, database and login of the
// shop account it names. A name without a directory prefix is copied to server unchanged.
// False when the directory cannot be read or a hosted account's password does not match.
bool ResolveDirectoryName(TerminalContext& ctx, QString name, QString& database, QString& login,
                          QString& password, QString& server);
