#pragma once

struct TerminalContext;

// Documents in the local database that have not reached the server yet.
struct UnsentDocuments {
    int bills = 0;
    int shiftRecords = 0; // handed-over shift records
    bool any() const { return bills > 0 || shiftRecords > 0; }
};
UnsentDocuments CountUnsentDocuments(TerminalContext& ctx);
