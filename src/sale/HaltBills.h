#pragma once

struct TerminalContext;
struct SaleBill;
class HaltBillPicker;

// Parks the bill in the local halted-bill tables.
bool HaltBill(TerminalContext& ctx, SaleBill& bill);
// Lets the cashier pick a halted bill and loads it into the current, empty bill. A bill that
// cannot be taken back leaves the current bill exactly as it was.
bool TakeHaltBill(TerminalContext& ctx, SaleBill& bill, int& serialNo, HaltBillPicker& picker);
bool HaltBillExists(TerminalContext& ctx);
void ClearHaltBills(TerminalContext& ctx);
