/*
 * Turns a password into a libsodium hash string and checks a typed password against one. The salt
 * and the cost limits are part of that string, so checking needs only the string and the password.
 */
#include "PasswordHash.h"

#include "config/Failure.h"

#include <sodium.h>

namespace {
void initSodium() {
    // The static makes one call serve the whole process; sodium_init returns 1 when the library is
    // already set up, so only a negative result is a failure.
    static const int ready = sodium_init();
    if (ready < 0)
        throw Failure(QStringLiteral("libsodium could not be initialised"));
}
} // namespace

QString HashPassword(const QString& password) {
    initSodium();
    const QByteArray plain = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, plain.constData(), static_cast<unsigned long long>(plain.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw Failure(QStringLiteral("Out of memory while hashing a password"));
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString& storedHash, const QString& password) {
    initSodium();
    const QByteArray hash = storedHash.toLatin1();
    // A hash and its terminating zero fit in crypto_pwhash_STRBYTES, so a text that long cannot be
    // one.
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray plain = password.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), plain.constData(),
                                    static_cast<unsigned long long>(plain.size())) == 0;
}

bool IsPasswordHash(const QString& stored) {
    return stored.startsWith(QLatin1String("$argon2"));
}
