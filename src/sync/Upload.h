#pragma once

#include <QString>

class QSqlDatabase;
struct TerminalContext;

// What an upload did: the local bills and handed-over shift records it found and those that are now
// on the server only.
struct UploadResult {
    int bills = 0, billsSent = 0;
    int shifts = 0, shiftsSent = 0;
};

// Carries the bills and handed-over shift records kept in the local database to the server and
// removes them locally; linked-net only. Each bill is saved on the server in one transaction with
// its card and voucher effects (conflicts with what happened on the server meanwhile are reported,
// never blocking the bill). A bill or shift record already on the server is only removed locally,
// and only when the server row is the same one (shop, cashier, date and amount; take-over time for
// a shift): a number used by another terminal is kept and reported. Each failing item is reported
// and the next one tried; a server or local database that cannot be read at all ends the upload
// with a Failure.
UploadResult UploadLocalData(TerminalContext& ctx);

// What the cashier is told when an upload ends: how many bills and shift records went, of how many,
// and to which account book on which server.
QString UploadSummary(const UploadResult& result, const QSqlDatabase& server);

// The same on a worker terminal beside the screen (RunOnWorkerTerminal), ending with the summary in a
// hint; an upload that cannot start is shown in an error box.
void UploadBesideScreen(TerminalContext& ctx);

// Whenever the terminal becomes linked-net (a start, a switch of the work mode) the bills and shift
// records kept locally go up before anything else: a card they debited off-net must not be spent
// again from the server's balance, nor the download bring back the balance before them. Uploads
// beside the screen when there is anything to send (or the local file cannot be counted, which the
// upload then reports).
void UploadWaitingData(TerminalContext& ctx);
