#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct TerminalContext;

// Kinds of amount shown on the customer pole display.
enum PoleAmountKind { PoleTotal = 1, PoleReceived = 2, PoleChange = 3 };

// Opens the display's serial line (HardWareSet: HaveScreen, ScreenType, ScreenPort).
void InitPoleDisplay(TerminalContext& ctx);
// Sends an amount in the messages of the configured model over the line opened before.
void ShowOnPoleDisplay(TerminalContext& ctx, int kind, double amount);

// The line speed of a model; 0 for a model the terminal does not drive.
int PoleDisplayBaud(const QString& model);
// The messages of a model for one amount, each sent with its own write, in order. They are the
// display's own bytes, whatever code page the receipt printer uses.
QList<QByteArray> PoleDisplayMessages(const QString& model, int kind, double amount);
// "Com1".."Com4", in any letter case, give 1..4; anything else gives 1.
int PolePortNumber(const QString& screenPort);
