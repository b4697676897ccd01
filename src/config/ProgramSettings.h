#pragma once

#include <QString>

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

    static ProgramSettings Load(const QString& settingsFilePath);
    static QString DefaultsFilePath(); // the shipped defaults, a Qt resource
};
