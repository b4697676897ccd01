#pragma once

#include <QString>

// Argon2id hashes (libsodium's crypto_pwhash_str) for cashier and member card passwords.
QString HashPassword(const QString& password);
bool VerifyPassword(const QString& storedHash, const QString& password);
// Whether a stored password is such a hash: anything else (a password stored as typed by an older
// back office) can never be verified.
bool IsPasswordHash(const QString& stored);
