#pragma once

#include <QColor>
#include <QString>

// A figure of the customer screen in the general number format: the shortest form up to 15
// significant digits (87.65, never 87.64999999999999), with the locale's decimal separator and
// never an exponent.
QString ScreenNumber(double value);

// Colours as the settings file keeps them: red in the low byte, then green, then blue.
QColor ColorFromStored(qint64 stored);
qint64 StoredColor(const QColor& color);

// Where the moving sub-title stands after one step: 10 pixels further left while it is right of
// the panel's left edge, otherwise back at 100 pixels short of the last monitor's width (of the
// panel's width when the desktop reports no monitor).
int NextSubtitleLeft(int left, int lastMonitorWidth, int panelWidth);
