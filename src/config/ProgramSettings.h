#pragma once

#include <QString>
#include <QStringList>

// Settings of the program itself, kept apart from QTSet.ini in SysFile/Program.ini. A key missing
// there takes the value of the defaults file shipped inside the program.
struct ProgramSettings {
    QString LocalDbPassword;
    QString DirectoryAUrl;
    QString DirectoryBUrl;
    int ServerConnectTimeout = 50; // seconds
    int ServerCommandTimeout = 80; // seconds
    int TestConnectTimeout = 35;   // seconds
    int DirectoryTimeout = 10;     // seconds for fetching a directory file
    QStringList ComDevices;        // device paths of "Com1".."Com4"
    QStringList LptDevices;        // device paths of "LPT1".."LPT3"
    QString DeviceCodePage;        // text encoding of receipts and the cash drawer's commands
    // Encryption of every server connection: libpq's sslmode ("prefer" when absent; kept in lower
    // case, an unknown value as it stands so that the connection refuses it) and the CA file that
    // signs the server's certificate, made absolute against the folder of the settings file.
    QString ServerSslMode = QStringLiteral("prefer");
    QString ServerSslRootCert;
    // A streaming standby of the account book's server that serves the downloads (a server name
    // as ServerName holds it); empty: the account book's own server.
    QString DownloadServer;
    int DownloadServerWait = 10; // seconds a download waits for the standby to catch up
    // ServerName is a pooler that hands each transaction any server session (pgbouncer in
    // transaction pooling), which passes no session settings on.
    bool ServerPooled = false;

    // The command time-out a server connection asks for as it starts: none behind a pooler, where
    // the login's own default on the server (add-till-login) holds instead.
    int ConnectionCommandTimeout() const { return ServerPooled ? 0 : ServerCommandTimeout; }
    // How long the till waits for the server's answer to one request before it gives the connection
    // up (WatchServerAnswers): the command time-out and a little more, so that a server that can
    // still answer says so itself first.
    int ServerAnswerTimeout() const { return ServerCommandTimeout > 0 ? ServerCommandTimeout + 3 : 0; }

    static ProgramSettings Load(const QString& settingsFilePath);
    static QString DefaultsFilePath(); // the shipped defaults, a Qt resource
};
