/*
 * Stateless helpers turn figures into text, pack and unpack colours, and step the sub-title.
 */
#include "ScreenValues.h"

#include "data/Money.h"

QString ScreenNumber(double value) {
    return GeneralNumber(value);
}

QColor ColorFromStored(qint64 stored) {
    // Bits above the low 24 are ignored; 255 gives pure red.
    return QColor(static_cast<int>(stored & 0xFF), static_cast<int>((stored >> 8) & 0xFF),
                  static_cast<int>((stored >> 16) & 0xFF));
}

qint64 StoredColor(const QColor& color) {
    return color.red() | (color.green() << 8) | (static_cast<qint64>(color.blue()) << 16);
}

int NextSubtitleLeft(int left, int lastMonitorWidth, int panelWidth) {
    // From 5 it goes to -5, then restarts at 924 on a 1024-pixel monitor.
    if (left > 0)
        return left - 10;
    return (lastMonitorWidth > 0 ? lastMonitorWidth : panelWidth) - 100;
}
