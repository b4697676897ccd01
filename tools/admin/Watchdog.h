#pragma once

#include "AdminCommands.h"

// What a book without a pooler's time-outs needs: its till sessions idle inside a transaction
// for longer than idleSeconds are ended (a till may lift the book's own time-out for its session).
// Head office's sessions and those not in a transaction are left alone. One pass, saying what it
// ended; run it every minute or so (cron, a systemd timer). Needs a superuser or a login with
// pg_signal_backend and pg_read_all_stats.
int Watchdog(const ServerConnInfo& server, const QString& book, int idleSeconds);
