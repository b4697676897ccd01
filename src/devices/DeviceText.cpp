#include "DeviceText.h"

#include <iconv.h>

QByteArray EncodeForDevice(const QString& text, const QString& codePage) {
    const QByteArray utf8 = text.toUtf8();
    const QByteArray target =
        (codePage.isEmpty() ? QStringLiteral("GB18030") : codePage).toLatin1() + "//TRANSLIT";
    iconv_t cd = iconv_open(target.constData(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text.toLatin1();
    QByteArray out(utf8.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = static_cast<size_t>(utf8.size());
    char* dst = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1))
            break;
        // An unconvertible character: write '?' and skip its UTF-8 bytes.
        if (outLeft == 0)
            break;
        *dst++ = '?';
        --outLeft;
        do {
            ++in;
            --inLeft;
        } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    }
    iconv_close(cd);
    out.truncate(static_cast<int>(dst - out.data()));
    return out;
}
