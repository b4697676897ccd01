/*
 * Carries the TLS settings to libpq and turns what libpq reports back into something a user can
 * act on. TlsConnectOptions writes the settings into the connection options before the connection
 * opens. When opening fails, ServerOpenErrorText gives the text that IsTlsFailure and
 * TlsFailureExplanation sort by its wording; when it succeeds, TlsOf asks libpq what was agreed.
 */
#include "ServerTls.h"

#include "EngineHandles.h"
#include "config/ProgramSettings.h"

#include <QDir>
#include <QSqlError>
#include <libpq-fe.h>

namespace {

// A value in libpq's connection string: quoted, with backslash and quote escaped. Qt passes the
// options on as they stand, only turning each ";" into a blank.
QString conninfoValue(const QString& value) {
    QString quoted = value;
    // Backslashes must be doubled first; the other way round, the backslash put before a quote
    // would be doubled too and the quote would end the value. it's becomes 'it\'s'.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool mentions(const QString& text, const char* words) {
    return text.contains(QLatin1String(words), Qt::CaseInsensitive);
}

QString shownRootCert(const ServerTls& tls) {
    return tls.rootCert.isEmpty() ? QStringLiteral("not set, so libpq's ~/.postgresql/root.crt")
                                  : QDir::toNativeSeparators(tls.rootCert);
}

} // namespace

ServerTls ServerTls::Of(const ProgramSettings& settings) {
    // The mode is taken over unchecked; an unknown one is reported by TlsFailureExplanation after
    // the open fails.
    return ServerTls{settings.ServerSslMode, settings.ServerSslRootCert};
}

bool ServerTls::checksCertificate() const {
    // The comparison is exact, so a mode written in other letter case counts as no check here,
    // just as KnownSslModes does not contain it.
    return mode == QLatin1String("verify-ca") || mode == QLatin1String("verify-full");
}

bool ServerTls::checksHostName() const {
    return mode == QLatin1String("verify-full");
}

const QStringList& KnownSslModes() {
    static const QStringList modes{QStringLiteral("disable"),   QStringLiteral("allow"),
                                   QStringLiteral("prefer"),    QStringLiteral("require"),
                                   QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes;
}

QString TlsConnectOptions(const ServerTls& tls) {
    // The result has no ";" at either end, so the caller puts in the separators, as
    // ConfigureServerConnection does. An empty rootCert adds no option at all, which leaves libpq
    // to its default file.
    QString options = QStringLiteral("sslmode=") + conninfoValue(tls.mode);
    if (!tls.rootCert.isEmpty())
        options += QStringLiteral(";sslrootcert=") + conninfoValue(tls.rootCert);
    return options;
}

QString ServerOpenErrorText(const QSqlDatabase& db) {
    const QSqlError error = db.lastError();
    const QString engine = error.databaseText().trimmed();
    // Without a text from the engine, Qt's own text is used, so a failure that arose before libpq
    // answered still has a message.
    return engine.isEmpty() ? error.text().trimmed() : engine;
}

bool IsTlsFailure(const QString& openError) {
    // libpq's wording: "SSL error: certificate verify failed", "server certificate for … does not
    // match host name …", "root certificate file … does not exist", "server does not support SSL,
    // but SSL was required", "invalid sslmode value: …".
    for (const char* words :
         {"certificate", "SSL error", "does not support SSL", "SSL context", "sslmode value"})
        if (mentions(openError, words))
            return true;
    return false;
}

// The order of the tests decides the answer: no error, then an unknown mode, then errors unrelated
// to encryption, then the particular causes from narrow to general.
QString TlsFailureExplanation(const QString& openError, const ServerTls& tls, const QString& settingsFile) {
    if (openError.trimmed().isEmpty()) // no connection failed
        return QString();
    // Tested before the wording, because with an unknown mode the setting is at fault whatever the
    // error says. The values go in through one arg call, so a "%1" within a path is not filled in
    // again.
    if (!KnownSslModes().contains(tls.mode))
        return QStringLiteral("The setting ServerSslMode=%1 in %2 is not one of %3: no server connection is "
                              "made with it.")
            .arg(tls.mode, QDir::toNativeSeparators(settingsFile),
                 KnownSslModes().join(QStringLiteral(", ")));
    if (!IsTlsFailure(openError))
        return QString();
    const QString reason = QStringLiteral("\nReason: ") + openError.trimmed();
    // Comes before the certificate test, so a text that holds both phrases, as a list of several
    // servers can produce, is explained by the missing encryption.
    if (mentions(openError, "does not support SSL"))
        return QStringLiteral("The server offers no encrypted connection, which ServerSslMode=%1 in %2 "
                              "demands.")
                   .arg(tls.mode, QDir::toNativeSeparators(settingsFile)) +
               reason;
    if (mentions(openError, "certificate"))
        return QStringLiteral("The server's certificate could not be verified: check ServerSslRootCert (%1) "
                              "and ServerSslMode=%2 in %3, and that the server name is the host name "
                              "the certificate was made for.")
                   .arg(shownRootCert(tls), tls.mode, QDir::toNativeSeparators(settingsFile)) +
               reason;
    // Left for the remaining phrases, such as a failed handshake that names no certificate.
    return QStringLiteral("The encrypted connection with the server could not be set up: check "
                          "ServerSslMode=%1 and ServerSslRootCert (%2) in %3.")
               .arg(tls.mode, shownRootCert(tls), QDir::toNativeSeparators(settingsFile)) +
           reason;
}

ConnectionTls TlsOf(const QSqlDatabase& db) {
    ConnectionTls tls;
    pg_conn* conn = PostgresHandle(db);
    // A connection without a libpq handle and one without encryption give the same result: inUse
    // false and both texts empty.
    if (!conn || PQsslInUse(conn) != 1)
        return tls;
    tls.inUse = true;
    auto attribute = [&](const char* name) {
        const char* value = PQsslAttribute(conn, name);
        // libpq may return null for an attribute, and the text it does return is its own, so it is
        // copied.
        return value ? QString::fromUtf8(value) : QString();
    };
    tls.protocol = attribute("protocol");
    tls.cipher = attribute("cipher");
    return tls;
}
