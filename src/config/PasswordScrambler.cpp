/*
 * Maps text character by character between two alphabets; scrambling and unscrambling are the same
 * lookup with the alphabets swapped.
 */
#include "PasswordScrambler.h"

namespace {

// Both alphabets hold the same 66 characters once each, so every text reads back unchanged.
const QString plainAlphabet =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .-_");
const QString substituteAlphabet =
    QStringLiteral("K4M1hcWoudAYBQfUL5-swtVreS6Rv7JIznmZ q3OHk2xj.P8abFCNg9lXGi0ED_yTp");

// A character is replaced by the one at the same position in to, so "AB" scrambles to "K4". One
// that from does not hold, such as "é", stays as it is.
QString substitute(const QString& text, const QString& from, const QString& to) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const qsizetype at = from.indexOf(out[i]);
        if (at >= 0)
            out[i] = to[at];
    }
    return out;
}

} // namespace

QString ScramblePassword(const QString& plain) {
    return substitute(plain, plainAlphabet, substituteAlphabet);
}

QString UnscramblePassword(const QString& scrambled) {
    return substitute(scrambled, substituteAlphabet, plainAlphabet);
}
