/*
 * Builds a ProgramSettings value from section Program, reading the files afresh for each key.
 * Every lookup goes through setting, which tries the given file first and the shipped defaults
 * second. Time-outs go on through readSeconds, which overwrites the number the struct starts with
 * only when the text found is usable.
 */
#include "ProgramSettings.h"

#include "IniFile.h"
#include "ProgramValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// A key stored empty counts as missing, so an empty entry cannot switch off a default that has a
// value.
QString setting(const QString& file, const char* key) {
    const QString section = QStringLiteral("Program");
    QString value = ReadIniValue(file, section, QLatin1String(key));
    if (value.isEmpty())
        value = ReadIniValue(ProgramSettings::DefaultsFilePath(), section, QLatin1String(key));
    return value;
}

// Longer time-outs are clamped to a day: the values are turned into milliseconds downstream.
constexpr int maxTimeoutSeconds = 24 * 3600;

// The caller's number stays when the text is no integer, zero or negative; 100000 becomes 86400.
// Unusable text such as "abc" is not empty, so it bypasses the shipped default and leaves the
// struct's own number.
void readSeconds(const QString& file, const char* key, int& seconds) {
    int v = 0;
    if (ParseIniInt(setting(file, key), v) && v > 0)
        seconds = std::min(v, maxTimeoutSeconds);
}

} // namespace

QString ProgramSettings::DefaultsFilePath() {
    return QStringLiteral(":/tavix/Program.ini");
}

ProgramSettings ProgramSettings::Load(const QString& file) {
    ProgramSettings s;
    s.LocalDbPassword = setting(file, "LocalDbPassword");
    s.DirectoryAUrl = setting(file, "DirectoryAUrl");
    s.DirectoryBUrl = setting(file, "DirectoryBUrl");
    readSeconds(file, "ServerConnectTimeout", s.ServerConnectTimeout);
    readSeconds(file, "ServerCommandTimeout", s.ServerCommandTimeout);
    readSeconds(file, "TestConnectTimeout", s.TestConnectTimeout);
    readSeconds(file, "DirectoryTimeout", s.DirectoryTimeout);
    // A port without a value still adds an empty entry, so index 0 stays Com1 and index 3 stays
    // Com4.
    for (int i = 1; i <= 4; ++i)
        s.ComDevices << setting(file, QStringLiteral("Com%1").arg(i).toLatin1().constData());
    for (int i = 1; i <= 3; ++i)
        s.LptDevices << setting(file, QStringLiteral("LPT%1").arg(i).toLatin1().constData());
    s.DeviceCodePage = setting(file, "DeviceCodePage");
    s.ServerSslMode = setting(file, "ServerSslMode").trimmed().toLower();
    if (s.ServerSslMode.isEmpty())
        s.ServerSslMode = QStringLiteral("prefer");
    // A relative CA file lies beside the settings file (SysFile), wherever the program was started.
    const QString rootCert = setting(file, "ServerSslRootCert").trimmed();
    // An empty name must stay empty: resolved against the folder, it would become the folder's own
    // path.
    if (!rootCert.isEmpty())
        s.ServerSslRootCert = QDir::cleanPath(QFileInfo(file).absoluteDir().absoluteFilePath(rootCert));
    s.DownloadServer = setting(file, "DownloadServer").trimmed();
    readSeconds(file, "DownloadServerWait", s.DownloadServerWait);
    // Just "1" switches this on; "true" or "yes" reads as off.
    s.ServerPooled = setting(file, "ServerPooled").trimmed() == QLatin1String("1");
    return s;
}
