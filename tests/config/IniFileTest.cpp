/*
 * Checks reading and writing of INI values and the scrambling of passwords kept in such files.
 * Each INI test works on a file in its own temporary folder. Values go in through WriteIniValue
 * or, for layouts it would not produce, through writeAll, and are read back with ReadIniValue,
 * FindIniValue or as raw bytes. The raw bytes matter because a value can read back correctly while
 * the lines around it have been changed.
 */
#include "config/IniFile.h"
#include "config/Failure.h"
#include "config/PasswordScrambler.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Reads without text conversion, so line ends, the BOM and bytes that are not UTF-8 can be
// compared exactly.
QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Opening with WriteOnly empties an existing file, so bytes replaces the whole content. It is
// complete on disk once f is destroyed at the end of the function.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

} // namespace

TEST(IniFile, AbsentFileSectionOrKeyReadsEmpty) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("QTSet.ini");
    EXPECT_EQ(ReadIniValue(ini, "SysSet", "ShopNo"), "");
    EXPECT_FALSE(QFile::exists(ini)); // reading never creates the file

    writeAll(ini, "[SysSet]\nShopNo=S1\n");
    EXPECT_EQ(ReadIniValue(ini, "Options", "ShopNo"), "");
    EXPECT_EQ(ReadIniValue(ini, "SysSet", "StoreNo"), "");
}

// A key stored empty is there; only a missing file, section or key is absent.
TEST(IniFile, AKeyStoredEmptyIsToldFromAnAbsentOne) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("QTSet.ini");
    EXPECT_EQ(FindIniValue(ini, "doublescreen", "TopMain"), std::nullopt);
    // Covers the ways a value can be empty: nothing after the equals sign, only blanks, or a
    // quoted empty text. The line starting with a semicolon is a comment, so Gone counts as
    // absent, and Elsewhere must not be found through the section before its own.
    writeAll(ini, "[doublescreen]\r\nTopMain=\r\n accmain =  \r\nQuoted=\"\"\r\nShown=Hello\r\n; Gone=x\r\n"
                  "[Other]\r\nElsewhere=1\r\n");
    struct Case {
        const char* section;
        const char* key;
        std::optional<QString> value;
    };
    for (const Case& c :
         {Case{"doublescreen", "TopMain", ""}, Case{"DoubleScreen", "AccMain", ""},
          Case{"doublescreen", "Quoted", ""}, Case{"doublescreen", "Shown", "Hello"},
          Case{"doublescreen", "Gone", std::nullopt}, Case{"doublescreen", "Elsewhere", std::nullopt},
          Case{"Missing", "TopMain", std::nullopt}}) {
        EXPECT_EQ(FindIniValue(ini, c.section, c.key), c.value) << c.section << "/" << c.key;
        // ReadIniValue turns an absent key into empty text, so code that has to tell the two apart
        // needs FindIniValue.
        EXPECT_EQ(ReadIniValue(ini, c.section, c.key), c.value.value_or("")) << c.section << "/" << c.key;
    }
    WriteIniValue(ini, "doublescreen", "Shown", "");
    EXPECT_EQ(FindIniValue(ini, "doublescreen", "Shown"), QString(""));
}

TEST(IniFile, SectionsAndKeysMatchWithoutLetterCase) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("QTSet.ini");
    // The BOM stands directly before the first section. Taken as part of that line, it would hide
    // [connectset] from the lookup.
    writeAll(ini,
             "\xEF\xBB\xBF[connectset]\r\nSERVERNAME = db01:5432\r\n; a remark\r\n[SysSet]\r\nShopNo=S9\r\n");
    EXPECT_EQ(ReadIniValue(ini, "ConnectSet", "ServerName"), "db01:5432");
    EXPECT_EQ(ReadIniValue(ini, "SYSSET", "shopno"), "S9");

    // A write through another spelling replaces the existing key instead of adding a second one.
    WriteIniValue(ini, "CONNECTSET", "servername", "db02");
    EXPECT_EQ(ReadIniValue(ini, "ConnectSet", "ServerName"), "db02");
    // The text db0 occurs once in either server name. Adding a second key instead of replacing
    // db01 would make it two.
    EXPECT_EQ(readAll(ini).count("db0"), 1);
    EXPECT_TRUE(readAll(ini).startsWith("\xEF\xBB\xBF")); // the BOM is kept
    EXPECT_EQ(ReadIniValue(ini, "SysSet", "ShopNo"), "S9");
}

TEST(IniFile, WriteCreatesFileSectionAndKeyAndKeepsEmptyEntries) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("QTSet.ini");
    WriteIniValue(ini, "Options", "Header", "Riverside 河畔店");
    WriteIniValue(ini, "SysSet", "ShopNo", "S1");
    // Options is no longer the last section, so this key has to be inserted in the middle of the
    // file and not appended to it.
    WriteIniValue(ini, "Options", "Footer", "Thanks");
    WriteIniValue(ini, "SysSet", "ShopNo", "");

    EXPECT_EQ(ReadIniValue(ini, "Options", "Header"), "Riverside 河畔店");
    EXPECT_EQ(ReadIniValue(ini, "Options", "Footer"), "Thanks");
    EXPECT_TRUE(readAll(ini).contains("ShopNo=\r\n")); // an empty value stays as an entry
    EXPECT_EQ(ReadIniValue(ini, "SysSet", "ShopNo"), "");
    // The mask drops the owner bits, and the user's read and write bits are then removed, so what
    // must be zero is any access for group or others and the user's execute bit. A file with mode
    // 0644 would leave 0x0044 and fail. The file can hold a scrambled password, hence the narrow
    // rights.
    EXPECT_EQ(QFileInfo(ini).permissions() & 0x0FFF &
                  ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
              0);
}

TEST(IniFile, ValuesAreReadAfreshEveryTime) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("QTSet.ini");
    WriteIniValue(ini, "SysSet", "OverFlag", "1");
    EXPECT_EQ(ReadIniValue(ini, "SysSet", "OverFlag"), "1");
    writeAll(ini, "[SysSet]\nOverFlag=0\n"); // changed behind the program's back
    // A value kept in memory since the first read would still give 1.
    EXPECT_EQ(ReadIniValue(ini, "SysSet", "OverFlag"), "0");
}

TEST(IniFile, WriteIntoMissingFolderRaises) {
    QTemporaryDir dir;
    // Missing folders are not created on the way; the caller learns of the failed write from the
    // exception.
    EXPECT_THROW(WriteIniValue(dir.filePath("no/such/folder/QTSet.ini"), "SysSet", "ShopNo", "S1"), Failure);
}

TEST(PasswordScrambler, RoundTripsAndHidesThePassword) {
    const QStringList passwords{"", "sa", "Secret 2024-xyz_.", "pa#ss!wörd€",
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"};
    for (const QString& plain : passwords) {
        const QString scrambled = ScramblePassword(plain);
        // Scrambling keeps the length, and empty text gives empty text. That is why a difference
        // from the plain text is expected only for the longer passwords.
        EXPECT_EQ(scrambled.size(), plain.size());
        EXPECT_EQ(UnscramblePassword(scrambled), plain);
        if (plain.size() > 3) {
            EXPECT_NE(scrambled, plain);
        }
    }
    // Characters outside the alphabet are copied as they are.
    const QString scrambled = ScramblePassword("a#b");
    EXPECT_EQ(scrambled[1], QChar('#'));
}

TEST(IniFile, EveryValueReadsBackAsWritten) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("QTSet.ini");
    // Every character of the scrambling alphabet at the start, the middle and the end of a
    // password, so blanks the scrambling makes at either end must survive the file.
    const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .-_#\\\"";
    for (const QChar c : alphabet) {
        // For the letter Q this gives QpwQxQ, with the character at positions 0, 3 and 5.
        const QString password = QString(c) + "pw" + c + "x" + c;
        WriteIniValue(ini, "ConnectSet", "DBAPSW", ScramblePassword(password));
        EXPECT_EQ(UnscramblePassword(ReadIniValue(ini, "ConnectSet", "DBAPSW")), password)
            << QString(c).toStdString();
    }
    // Each value holds something the file format uses itself: outer blanks, quotes, an equals
    // sign, a semicolon, brackets or a backslash. In C:\new the characters \n are a backslash and
    // a letter and must not come back as a line break, so backslashes need care in both
    // directions.
    const QStringList values{
        "  two blanks each side  ",
        "\"quoted\"",
        "\"",
        "\"\"",
        "C:\\new\\pics\\top.jpg",
        " C:\\new\\x ",
        "tab\tinside",
        "Riverside 河畔店",
        "=starts with equals",
        "; not a comment",
        "[not a section]",
        "a \\n that is text",
    };
    for (const QString& value : values) {
        WriteIniValue(ini, "Options", "Header", value);
        EXPECT_EQ(ReadIniValue(ini, "Options", "Header"), value) << value.toStdString();
    }
}

TEST(IniFile, LineBreaksInAValueMakeNoSectionOrKey) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("QTSet.ini");
    // Written as it is, this value would end its own line after the shop name and go on with
    // another [SysSet] section that has its own ShopNo.
    const QString header = "Riverside Shop\r\n[SysSet]\r\nShopNo=HIJACKED\nsecond line";
    WriteIniValue(ini, "SysSet", "ShopNo", "S001");
    WriteIniValue(ini, "Options", "Header", header);
    EXPECT_EQ(ReadIniValue(ini, "Options", "Header"), header);
    EXPECT_EQ(ReadIniValue(ini, "SysSet", "ShopNo"), "S001");
    // The value contains three line feeds, so storing them unescaped would give 8.
    EXPECT_EQ(readAll(ini).count('\n'), 5); // [SysSet], ShopNo, blank, [Options], Header
    // Windows INI readers see one line with the escapes: "Riverside Shop\r\n[SysSet]…"
    EXPECT_TRUE(
        readAll(ini).contains("Header=\"Riverside Shop\\r\\n[SysSet]\\r\\nShopNo=HIJACKED\\nsecond line\""));
}

TEST(IniFile, AWriteChangesOnlyTheLineOfItsKey) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("QTSet.ini");
    // A line in GB18030 (not UTF-8), a comment, odd spacing and mixed line ends.
    const QByteArray before = "; written elsewhere\n[Options]\r\nHeader = \xba\xd3\xc5\xcf\xb5\xea\r\n"
                              "Footer=Thanks  \n[SysSet]\nShopNo=S001";
    writeAll(ini, before);
    WriteIniValue(ini, "SysSet", "ShopNo", "S002");
    // Only the value differs. The last line had no line end and must not gain one, and the GB18030
    // bytes must come through untouched, which decoding the file as UTF-8 and encoding it again
    // would not manage.
    EXPECT_EQ(readAll(ini), QByteArray(before).replace("ShopNo=S001", "ShopNo=S002"));
    WriteIniValue(ini, "Options", "Voucher", "1");
    // A new key goes below the last line of its section, before [SysSet], and ends in CR LF
    // although its neighbour ends in a plain line feed.
    EXPECT_EQ(readAll(ini), "; written elsewhere\n[Options]\r\nHeader = \xba\xd3\xc5\xcf\xb5\xea\r\n"
                            "Footer=Thanks  \nVoucher=1\r\n[SysSet]\nShopNo=S002");
}

TEST(IniFile, NamesTheFileCannotHoldAreRefused) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("QTSet.ini");
    // Each of these names would read back as something else: a bracket or an equals sign would
    // split it differently, outer blanks would be trimmed, a semicolon would turn the line into a
    // comment and a line break would cut it in two. Empty names are refused as well.
    const QList<std::pair<QString, QString>> names{
        {"Sys]Set", "ShopNo"}, {"SysSet", "Shop=No"},  {"SysSet", " ShopNo"},
        {"SysSet ", "ShopNo"}, {"SysSet", "Shop\nNo"}, {"", "ShopNo"},
        {"SysSet", ""},        {"[SysSet", "ShopNo"},  {"SysSet", ";ShopNo"},
    };
    for (const auto& [section, key] : names)
        EXPECT_THROW(WriteIniValue(ini, section, key, "x"), Failure)
            << section.toStdString() << "/" << key.toStdString();
    // The names have to be checked before the file is opened for writing, so a refused write
    // leaves no empty file behind.
    EXPECT_FALSE(QFile::exists(ini));
}
