#pragma once

#include <functional>

struct TerminalContext;

// Runs work on a thread of its own against a copy of ctx: the same folder, settings, shop, shift,
// cashier and work mode, with connections of its own to the same local file and account book
// (the bill on the screen stays out of it). Messages and the please-wait box go through ctx's
// prompter on the calling thread, which meanwhile paints and runs its timers but holds back the
// keyboard and mouse until the work is done. A Failure thrown by work is thrown here.
//
// The worker's server connection is opened before work begins, or, WhenNeeded, only set up like
// the screen's: work opens it if it comes to need it (a download a standby serves does not).
enum class WorkerServer { Open, WhenNeeded };
void RunOnWorkerTerminal(TerminalContext& ctx, const std::function<void(TerminalContext& worker)>& work,
                         WorkerServer server = WorkerServer::Open);
