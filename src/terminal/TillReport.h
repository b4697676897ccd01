#pragma once

struct TerminalContext;

// When a till tells the book how it stands.
enum class TillEvent { Start, Upload, HandOver };

// Tells the book, linked-net, this terminal's identity, shop, program version, the schema version it
// needs and how many bills and handed-over shift records wait in its local file for the upload.
// Head office reads it with tavixpos-admin tills. A report that cannot be made never stops the
// till: it is left out (a book too old for it has no place for it).
void ReportTillToBook(TerminalContext& ctx, TillEvent event);
