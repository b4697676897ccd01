/*
 * Turns small INI files into typed settings and checks the value that takes over when a key is
 * absent or cannot be read. The tests write keys with WriteIniValue into a temporary directory of
 * their own and load them back through ReadShopOptions, ReadShiftState or ProgramSettings::Load,
 * so one test's file cannot reach another. The last test needs no file: it checks typed decimals
 * against the system locale.
 */
#include "config/ProgramValues.h"
#include "config/IniFile.h"
#include "config/ProgramSettings.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ProgramValues, NoFileGivesTheRulesForEmptyValues) {
    QTemporaryDir dir;
    // Nothing is written to this path, so both readers run against a file that does not exist.
    const QString ini = dir.filePath("QTSet.ini");
    const ShopOptions o = ReadShopOptions(ini);
    EXPECT_EQ(o.AmountPoint, 3);
    EXPECT_EQ(o.PerJFAmount, 1);
    EXPECT_FALSE(o.PromoLinesEarnPoints);
    EXPECT_FALSE(o.MemberLinesEarnPoints);
    EXPECT_FALSE(o.VoucherAllowed);
    // OnDate falls back to the moment passed in, so a fixed one can be compared exactly where the
    // clock could not.
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 30));
    const ShiftState s = ReadShiftState(ini, now);
    EXPECT_EQ(s.OverFlag, 1);
    EXPECT_EQ(s.OnDate, now);
    EXPECT_TRUE(s.OnOverOrderNo.isEmpty());
}

TEST(ProgramValues, EachKeyFollowsItsRule) {
    // A case writes a single key and leaves the rest absent; expect receives both results, so one
    // table covers both sections.
    struct Case {
        const char *section, *key, *value;
        std::function<bool(const ShopOptions&, const ShiftState&)> expect;
    };
    // The two NotDiscount keys are inverted on reading: "0" turns earning points on, while "1",
    // "True" or an absent key leaves it off. PerJFAmount falls back to 1 for zero as well as for
    // text and non-finite input; "1e999" belongs there because a double ends near 1.8e308.
    const QList<Case> cases{
        {"Options", "AmountPoint", "2", [](auto& o, auto&) { return o.AmountPoint == 2; }},
        {"Options", "AmountPoint", "two", [](auto& o, auto&) { return o.AmountPoint == 3; }},
        {"Options", "PerJFAmount", "0", [](auto& o, auto&) { return o.PerJFAmount == 1; }},
        {"Options", "PerJFAmount", "12.5", [](auto& o, auto&) { return o.PerJFAmount == 12.5; }},
        {"Options", "PerJFAmount", "abc", [](auto& o, auto&) { return o.PerJFAmount == 1; }},
        {"Options", "PerJFAmount", "nan", [](auto& o, auto&) { return o.PerJFAmount == 1; }},
        {"Options", "PerJFAmount", "inf", [](auto& o, auto&) { return o.PerJFAmount == 1; }},
        {"Options", "PerJFAmount", "-inf", [](auto& o, auto&) { return o.PerJFAmount == 1; }},
        {"Options", "PerJFAmount", "1e999", [](auto& o, auto&) { return o.PerJFAmount == 1; }},
        {"Options", "SPNotDiscount", "0", [](auto& o, auto&) { return o.PromoLinesEarnPoints; }},
        {"Options", "SPNotDiscount", "1", [](auto& o, auto&) { return !o.PromoLinesEarnPoints; }},
        {"Options", "SPNotDiscount", "True", [](auto& o, auto&) { return !o.PromoLinesEarnPoints; }},
        {"Options", "VIPNotDiscount", "0", [](auto& o, auto&) { return o.MemberLinesEarnPoints; }},
        {"Options", "Voucher", "1", [](auto& o, auto&) { return o.VoucherAllowed; }},
        {"Options", "Voucher", "Y", [](auto& o, auto&) { return !o.VoucherAllowed; }},
        {"SysSet", "OverFlag", "0", [](auto&, auto& s) { return s.OverFlag == 0; }},
        {"SysSet", "OverFlag", "open", [](auto&, auto& s) { return s.OverFlag == 1; }},
        {"SysSet", "OnDate", "2026-12-01 08:15:00",
         [](auto&, auto& s) { return s.OnDate == QDateTime(QDate(2026, 12, 1), QTime(8, 15)); }},
        {"SysSet", "OnDate", "2026-12-01T08:15:00",
         [](auto&, auto& s) { return s.OnDate == QDateTime(QDate(2026, 12, 1), QTime(8, 15)); }},
        {"SysSet", "OnDate", "yesterday",
         [](auto&, auto& s) { return s.OnDate.date() == QDate(2000, 1, 1); }},
    };
    for (const Case& c : cases) {
        // A new directory for each case keeps the previous case's key out of this one.
        QTemporaryDir dir;
        const QString ini = dir.filePath("QTSet.ini");
        WriteIniValue(ini, c.section, c.key, c.value);
        // The fallback date, 2000-01-01, differs from the dates written in the cases, so
        // "yesterday" can pass only by way of the fallback.
        EXPECT_TRUE(
            c.expect(ReadShopOptions(ini), ReadShiftState(ini, QDateTime(QDate(2000, 1, 1), QTime(0, 0)))))
            << c.key << "=" << c.value;
    }
}

TEST(ProgramSettings, FileOverridesShippedDefaults) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Program.ini");
    ProgramSettings defaults = ProgramSettings::Load(file);
    EXPECT_EQ(defaults.LocalDbPassword, "hobnelquist");
    EXPECT_EQ(defaults.ServerConnectTimeout, 50);
    EXPECT_TRUE(defaults.DirectoryAUrl.endsWith("/UploadFile/db.xml"));
    EXPECT_TRUE(defaults.DirectoryBUrl.endsWith("/uploadfiles/db.xml"));
    EXPECT_FALSE(defaults.ServerPooled);
    EXPECT_EQ(defaults.ConnectionCommandTimeout(), 80);

    WriteIniValue(file, "Program", "LocalDbPassword", "other");
    WriteIniValue(file, "Program", "ServerPooled", "1");
    WriteIniValue(file, "Program", "ServerConnectTimeout", "x");
    WriteIniValue(file, "Program", "DirectoryTimeout", "2147483"); // x 1000 overflows an int
    const ProgramSettings s = ProgramSettings::Load(file);
    EXPECT_EQ(s.LocalDbPassword, "other");
    // "x" is no number, so this key keeps its default of 50 while its neighbours in the same file
    // are still taken.
    EXPECT_EQ(s.ServerConnectTimeout, 50);
    EXPECT_EQ(s.DirectoryTimeout, 24 * 3600); // clamped to a day
    EXPECT_TRUE(s.ServerPooled);
    EXPECT_EQ(s.ConnectionCommandTimeout(), 0); // a pooler refuses it; the login's own holds
}

TEST(ProgramSettings, ServerEncryptionDefaultsToPreferAndTakesTheCaBesideTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("SysFile"));
    const QString file = dir.filePath("SysFile/Program.ini");
    const ProgramSettings defaults = ProgramSettings::Load(file);
    EXPECT_EQ(defaults.ServerSslMode, "prefer");
    EXPECT_EQ(defaults.ServerSslRootCert, "");
    // A default-constructed object must agree with one loaded from a missing file.
    EXPECT_EQ(ProgramSettings().ServerSslMode, "prefer");

    struct Case {
        const char *mode, *rootCert, *expectedMode, *expectedRootCert; // a relative expectation: in SysFile
    };
    // The mode is trimmed and lower-cased, so " Verify-CA " becomes "verify-ca"; an empty one
    // counts as absent and gives "prefer".
    const QList<Case> cases{
        {"verify-full", "ca.crt", "verify-full", "ca.crt"},
        {" Verify-CA ", "certs/Chain CA.crt", "verify-ca", "certs/Chain CA.crt"},
        {"disable", "../ca.pem", "disable", "../ca.pem"},
        {"require", "/etc/tavix/ca.crt", "require", "/etc/tavix/ca.crt"},
        {"verify_full", "", "verify_full", ""}, // kept, so the connection refuses it
        {"", "", "prefer", ""},
    };
    for (const Case& c : cases) {
        // Both keys are rewritten for each case because the cases share one file.
        WriteIniValue(file, "Program", "ServerSslMode", c.mode);
        WriteIniValue(file, "Program", "ServerSslRootCert", c.rootCert);
        const ProgramSettings s = ProgramSettings::Load(file);
        EXPECT_EQ(s.ServerSslMode, c.expectedMode) << c.mode;
        // QDir::filePath returns an absolute path unchanged and puts a relative one under SysFile;
        // cleanPath then folds "SysFile/../ca.pem" into "ca.pem" one level up. An empty name is
        // kept apart, since it would otherwise resolve to the directory itself.
        const QString expected =
            QString(c.expectedRootCert).isEmpty()
                ? QString()
                : QDir::cleanPath(QDir(dir.filePath("SysFile")).filePath(c.expectedRootCert));
        EXPECT_EQ(s.ServerSslRootCert, expected) << c.rootCert;
    }
}

TEST(ProgramValues, OnDateIsWrittenInTheLocaleShortFormAndReadBack) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("QTSet.ini");
    // Whole minutes, because short locale formats usually drop the seconds and the value could not
    // come back equal.
    const QDateTime taken(QDate(2026, 12, 16), QTime(8, 24));
    WriteIniValue(ini, "SysSet", "OnDate", FormatIniDateTime(taken));
    EXPECT_EQ(ReadIniValue(ini, "SysSet", "OnDate"), QLocale::system().toString(taken, QLocale::ShortFormat));
    // The fallback is an invalid QDateTime, so text that failed to parse could not pass for the
    // expected moment.
    EXPECT_EQ(ReadShiftState(ini, QDateTime()).OnDate, taken);
}

TEST(ProgramValues, TypedDecimalsFollowTheLocaleOnly) {
    // Building the text from the locale's own sign lets the test hold on any machine: "12.5" on
    // one, "12,5" on another.
    const QString point = QLocale::system().decimalPoint();
    double v = 0;
    EXPECT_TRUE(ParseLocaleDecimal("12" + point + "5", v));
    EXPECT_EQ(v, 12.5);
    // Grouped digits are refused too: with a comma as separator, "1,000" does not become 1000.
    for (const QString& text : {QString("nan"), QString("inf"), QString("-inf"), QString("1e999"),
                                QString("x"), QString(""), "1" + QLocale::system().groupSeparator() + "000"})
        EXPECT_FALSE(ParseLocaleDecimal(text, v)) << text.toStdString();
}
