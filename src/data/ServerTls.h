#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

struct ProgramSettings;

// How a server connection is encrypted: libpq's sslmode and the CA file that must have signed the
// server's certificate.
struct ServerTls {
    QString mode = QStringLiteral("prefer");
    QString rootCert; // an absolute path; empty: libpq's own default (~/.postgresql/root.crt)

    // ServerSslMode and ServerSslRootCert of the program settings.
    static ServerTls Of(const ProgramSettings& settings);
    bool checksCertificate() const; // verify-ca, verify-full
    bool checksHostName() const;    // verify-full
};

// libpq's sslmode values, weakest first.
const QStringList& KnownSslModes();

// The connection options (";"-separated, as Qt's QPSQL takes them) that carry the settings to
// libpq. A mode that is not one of KnownSslModes goes as it stands, so that libpq refuses to
// connect with it instead of falling back to a weaker one.
QString TlsConnectOptions(const ServerTls& tls);

// libpq's own text of a connection that did not open (Qt's addition left off).
QString ServerOpenErrorText(const QSqlDatabase& db);

// Whether a libpq open error comes from the encryption: a certificate that could not be checked
// or did not match, a TLS handshake that failed, a server without TLS where it is demanded, or a
// mode libpq does not know. A refused login or an unreachable host is none.
bool IsTlsFailure(const QString& openError);

// The explanation the till shows for a TLS failure: what went wrong, the settings and the file to
// check (settingsFile, SysFile/Program.ini), then libpq's reason. Empty when openError is no TLS
// failure.
QString TlsFailureExplanation(const QString& openError, const ServerTls& tls, const QString& settingsFile);

// The encryption of an open server connection, from libpq.
struct ConnectionTls {
    bool inUse = false;
    QString protocol; // e.g. "TLSv1.3"
    QString cipher;
};
ConnectionTls TlsOf(const QSqlDatabase& db);
