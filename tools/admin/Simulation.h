#pragma once

#include <QStringList>

// tavixpos-admin simulate: a chain's tills on one account book, each a real terminal on a thread
// of its own, measured; see the usage text. args are those after the command's name. Returns 0
// when nothing was lost or doubled and every card's balance is exact, 1 when something was, 2 on
// wrong arguments.
int Simulate(const QStringList& args);
