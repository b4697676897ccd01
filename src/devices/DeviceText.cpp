/*
 * Converts text to a device's code page with iconv and measures, cuts and pads it in printer
 * columns. The width functions share isWide and work on whole code points, so a surrogate pair
 * counts as one character. They count columns, not encoded bytes, and need no code page.
 */
#include "DeviceText.h"

#include <QList>

#include <iconv.h>

QByteArray EncodeForDevice(const QString& text, const QString& codePage) {
    const QByteArray utf8 = text.toUtf8();
    // With //TRANSLIT iconv may put a similar character in place of one the code page lacks; '?'
    // is left for those it cannot replace.
    const QByteArray target =
        (codePage.isEmpty() ? QStringLiteral("GB18030") : codePage).toLatin1() + "//TRANSLIT";
    iconv_t cd = iconv_open(target.constData(), "UTF-8");
    // A code page iconv does not know falls back to Latin-1 instead of failing.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text.toLatin1();
    // Four output bytes for each UTF-8 byte plus four spare: a Chinese character of three UTF-8
    // bytes gets room for 16.
    QByteArray out(utf8.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = static_cast<size_t>(utf8.size());
    char* dst = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        // iconv moves both pointers up to the character it stopped at, so the next round goes on
        // from there and keeps what was already converted.
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1))
            break;
        // An unconvertible character: write '?' and skip its UTF-8 bytes.
        if (outLeft == 0)
            break;
        *dst++ = '?';
        --outLeft;
        // Continuation bytes have the form 10xxxxxx. Skipping them with the lead byte gives one
        // '?' for a three-byte character, not three, and restarts iconv on a character boundary.
        do {
            ++in;
            --inLeft;
        } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    }
    iconv_close(cd);
    // Drops the unused rest of the buffer, which is still filled with zero bytes.
    out.truncate(static_cast<int>(dst - out.data()));
    return out;
}

namespace {

// The East Asian wide and full-width ranges of Unicode.
bool isWide(uint c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

int DeviceTextWidth(const QString& text) {
    int width = 0;
    for (const uint c : text.toUcs4())
        width += isWide(c) ? 2 : 1;
    return width;
}

QString CutToWidth(const QString& text, int columns) {
    int width = 0;
    QString out;
    for (const uint c : text.toUcs4()) {
        const int w = isWide(c) ? 2 : 1;
        // The result can be a column short of the limit: "中a国" cut to 4 counts 2, then 3, and
        // stops because 国 would make 5.
        if (width + w > columns)
            break;
        width += w;
        const char32_t ch = c;
        out += QString::fromUcs4(&ch, 1);
    }
    return out;
}

QString PadRightToWidth(const QString& text, int columns) {
    const int width = DeviceTextWidth(text);
    return width >= columns ? text : text + QString(columns - width, QLatin1Char(' '));
}

QString PadLeftToWidth(const QString& text, int columns) {
    const int width = DeviceTextWidth(text);
    return width >= columns ? text : QString(columns - width, QLatin1Char(' ')) + text;
}
