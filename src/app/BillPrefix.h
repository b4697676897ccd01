#pragma once

#include "terminal/TerminalIdentity.h"

#include <QString>

struct TerminalContext;

// Bill and shift numbers are the terminal's prefix (QTBill.PreNo), its shop's code, the date
// (yyyyMMdd) and a running line of five or more digits, and they must be unique across the chain:
// the server keeps which terminal holds each prefix of each shop (QTTerminalPrefix).
//
// The rule: what a terminal's numbers begin with (prefix and shop code, its "stem") is never
// another terminal's stem, nor another's stem followed by digits only. Everything after the stem
// is digits of varying length, so a stem that goes on from another in digits (shop "12" with
// prefix "XS3" and shop "2" with prefix "XS31" are both "XS312") could draw that one's numbers;
// stems that part at a character, or where the longer goes on with anything but a digit, never
// can. Claims made before the rule stay as they are: only a new claim is checked, against every
// claim of the chain. The book keeps the rule (StemsClash and ClaimBillPrefix in
// server/till_binding.sql), so no till's login writes a claim of its own.

// Takes the prefix of this terminal's bill numbers for the shop on the server, or finds it held
// by this terminal already. Throws Failure when another terminal of the shop holds it, or when a
// new claim could draw the numbers of another terminal of the chain. Claims are made one at a
// time (the book's function locks the claims table for its transaction).
void ClaimBillPrefix(TerminalContext& ctx, const QString& shopNo);

// The shop choice: claims the prefix as ClaimBillPrefix does and registers the shop as chosen
// (QTShop.IsRegist), both or neither, in one call of the book (ChooseShop). False when another
// terminal registered the shop first (nothing is claimed then); throws Failure as ClaimBillPrefix.
bool ClaimBillPrefixAndRegisterShop(TerminalContext& ctx, const QString& shopNo);
