/*
 * Reduces a card number to its digits and stars, then stars out the middle by length.
 */
#include "CardNumberMask.h"

QString MaskedCardNumber(const QString& number) {
    QString digits;
    for (const QChar c : number)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('*'))
            digits += c;
    const qsizetype n = digits.size();
    const QChar star = QLatin1Char('*');
    // Thirteen digits keep 6 and 4 around 3 stars.
    if (n >= 13)
        return digits.left(6) + QString(n - 10, star) + digits.right(4);
    if (n > 4)
        return QString(n - 4, star) + digits.right(4);
    return QString(n, star);
}
