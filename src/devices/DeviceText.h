#pragma once

#include <QByteArray>
#include <QString>

// Text for a device in its code page (GB18030 by default, which covers ASCII and GB2312).
// Characters the code page lacks become '?'.
QByteArray EncodeForDevice(const QString& text, const QString& codePage);

// Printer columns the text takes: a wide East Asian character (Chinese, Japanese, Korean, full-width
// forms) takes two, every other character one. Receipt printers print such characters double
// width, so fixed-width layouts count in columns, not in characters.
int DeviceTextWidth(const QString& text);

// The longest beginning of the text that fits in `columns`, never splitting a character.
QString CutToWidth(const QString& text, int columns);

// The text followed (left-aligned) or preceded (right-aligned) by blanks up to `columns`; text
// that is already as wide or wider comes back unchanged.
QString PadRightToWidth(const QString& text, int columns);
QString PadLeftToWidth(const QString& text, int columns);
