/*
 * Writes workbooks through the sheet class and checks them from outside, by having Python's
 * openpyxl read the saved file and report it as JSON. That way a mistake shared by writer and
 * reader cannot hide. A sheet takes titles, rows and perhaps a footer, and close() then returns an
 * empty text on success or the reason for the failure. The remaining tests look at what surrounds
 * the cells: memory while streaming, and the destination, its folder and the open descriptors
 * after a success or a failure.
 */
#include "queries/XlsxSheet.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The interpreter Debian's python3-openpyxl installs into (scripts/install-deps.sh); another
// python3 earlier on PATH may not have it.
const QString Python = QStringLiteral("/usr/bin/python3");

// Reads a sheet back with openpyxl and prints it as JSON: the row count, the first rows and the
// last one cell by cell, and the sum of each column's numeric cells. Dates come as text to the
// millisecond.
const char* ReadBackScript = R"(
import datetime, json, sys
import openpyxl

def cell(c):
    v = c.value
    if v is None:
        return None
    if isinstance(v, datetime.datetime):
        v += datetime.timedelta(microseconds=500)
        kind, v = "date", v.replace(microsecond=v.microsecond // 1000 * 1000).isoformat(" ", "milliseconds")
    elif isinstance(v, (int, float)) and not isinstance(v, bool):
        kind = "number"
    else:
        kind, v = "text", str(v)
    return {"kind": kind, "value": v, "bold": bool(c.font.b), "format": c.number_format}

book = openpyxl.load_workbook(sys.argv[1], read_only=True)
head, last, count, sums = [], None, 0, {}
for row in book.worksheets[0].iter_rows():
    last = [cell(c) for c in row]
    count += 1
    if count <= int(sys.argv[2]):
        head.append(last)
    for i, c in enumerate(last):
        if c and c["kind"] == "number":
            sums[str(i)] = sums.get(str(i), 0) + c["value"]
print(json.dumps({"rows": count, "head": head, "last": last, "sums": sums}))
)";

// Returns an empty object after recording a failure, so callers check isEmpty() before they look
// into the result. The script adds half a millisecond before cutting to milliseconds: a time
// stored as a fraction of a day may come back as .122999 and is meant as .123.
QJsonObject ReadBack(const QString& fileName, int headRows) {
    QProcess python;
    python.start(Python, {"-c", ReadBackScript, fileName, QString::number(headRows)});
    // Waiting fails both when Python cannot be started and when it takes over two minutes. The
    // exit code is looked at last because it means nothing after a crash.
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        ADD_FAILURE() << "reading " << fileName.toStdString() << " back with " << Python.toStdString()
                      << " and openpyxl failed: " << python.errorString().toStdString() << "\n"
                      << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// What a cell should read back as; a null kind for an empty cell.
struct Cell {
    const char* kind = nullptr;
    QVariant value;
    // "General" is the format name of a cell that has no number format of its own.
    const char* format = "General";
    bool bold = false;
};

// An ASSERT in here leaves only this function, so the calling test goes on to its next cell.
void ExpectCell(const QJsonValue& actual, const Cell& expected, const std::string& where) {
    if (!expected.kind) {
        EXPECT_TRUE(actual.isNull()) << where << ": "
                                     << QJsonDocument(actual.toObject()).toJson().toStdString();
        return;
    }
    const QJsonObject cell = actual.toObject();
    ASSERT_EQ(cell["kind"].toString().toStdString(), expected.kind) << where;
    // The type of the expected value picks the comparison. An expected number must be written as a
    // double, 3.0 and not 3: an int would be compared as text, and toString() on a JSON number
    // gives an empty string.
    if (expected.value.typeId() == QMetaType::Double)
        EXPECT_DOUBLE_EQ(cell["value"].toDouble(), expected.value.toDouble()) << where;
    else
        EXPECT_EQ(cell["value"].toString().toStdString(), expected.value.toString().toStdString()) << where;
    EXPECT_EQ(cell["format"].toString().toStdString(), expected.format) << where;
    EXPECT_EQ(cell["bold"].toBool(), expected.bold) << where;
}

// The process's open descriptors: a sheet must give back its temporary file however it ends.
int OpenFiles() {
    // The System flag is needed because pipes and sockets appear here as links that lead to no
    // file. A descriptor used for the listing itself does no harm, as only two counts taken the
    // same way are compared.
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

long ResidentBytes() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field of statm is the resident size in pages; 5000 pages of 4096 bytes make
    // 20480000 bytes.
    return QString::fromLatin1(statm.readAll()).split(' ').value(1).toLong() * sysconf(_SC_PAGESIZE);
}

// The marker text stands for any path that cannot be opened as a file, a folder included, and the
// cases below use it as their expected contents.
QByteArray Contents(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Every file in a folder, hidden ones included: a sheet leaves none of its parts behind.
QStringList FilesIn(const QString& folder) {
    // Sorted by name so that two listings can be compared directly. Subfolders are not listed.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// While it lives, no file of the process grows past `bytes`: a write beyond fails as on a full disk.
class FileSizeLimit {
  public:
    // The limit holds for the whole process, so an object of this class should live only as long
    // as the write under test.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before);
        // Ignored before the limit is lowered, so that no write can meet the limit while the
        // signal would still end the process.
        signalBefore = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
        rlimit limited = before;
        // Only the soft limit changes. An ordinary process may raise it again up to the hard limit
        // but could not undo a lowered hard limit.
        limited.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        // Undone in the reverse order: the limit goes first, while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, signalBefore);
    }
    // A copy would restore the limit a second time, possibly while another object still needs it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit before{};
    void (*signalBefore)(int) = SIG_DFL;
};

} // namespace

// Each case gets a row of its own with a value in one column and nulls in the others, so a value
// that lands in the wrong column is noticed too.
TEST(XlsxSheet, CellsReadBackWithTheirKinds) {
    using Kind = XlsxSheet::Kind;
    // A numeric title stays text: titles are never converted.
    const QList<XlsxSheet::Column> columns{{"名称 Name", Kind::Text},
                                           {"2026", Kind::Number},
                                           {"Amount", Kind::Number, 2},
                                           {"Day", Kind::Date},
                                           {"Sold at", Kind::DateTime}};
    const char* date = "yyyy-mm-dd";
    const char* dateTime = "yyyy-mm-dd hh:mm:ss";
    struct Case {
        int column;
        QVariant value;
        Cell cell;
    };
    // A value that does not fit its column's kind is kept as text instead of being lost, as with
    // "n/a" in a number column or 30 February in a date column. Empty text and nulls leave the
    // cell empty. The long integer is below 2 to the power of 53, so a double holds it exactly.
    const QList<Case> cases{
        {0, "可口可乐 330ml", {"text", "可口可乐 330ml"}},
        {0, R"(He said "yes" & <left>)", {"text", R"(He said "yes" & <left>)"}},
        {0, "tab\there, bell\ahere", {"text", "tab\there, bell here"}}, // XML carries no bell
        {0, 12.5, {"text", "12.5"}},
        {0, "", {}},
        {1, 3, {"number", 3.0}},
        {1, "12.50", {"number", 12.5}}, // as SQLite hands back a numeric text
        {1, qlonglong(1234567890123), {"number", 1234567890123.0}},
        {1, QVariant(QMetaType::fromType<double>()), {}}, // SQL NULL as the drivers give it
        {1, "n/a", {"text", "n/a"}},
        {1, std::nan(""), {"text", "nan"}},
        {2, 1234.5, {"number", 1234.5, "0.00"}},
        {3, QDate(2026, 12, 16), {"date", "2026-12-16 00:00:00.000", date}},
        {3, "2026-12-16", {"date", "2026-12-16 00:00:00.000", date}},
        {3, "2026-12-16 10:20:30", {"date", "2026-12-16 00:00:00.000", date}}, // a date column drops the time
        {3, "31/12/2026", {"text", "31/12/2026"}},
        {3, QDate(1800, 1, 1), {"text", "1800-01-01"}}, // before Excel's calendar
        {4, QDateTime(QDate(2026, 12, 16), QTime(10, 20, 30)), {"date", "2026-12-16 10:20:30.000", dateTime}},
        {4, QDate(2026, 12, 16), {"date", "2026-12-16 00:00:00.000", dateTime}},
        {4, "2026-12-16 10:20:30", {"date", "2026-12-16 10:20:30.000", dateTime}},
        {4, "2026-12-16T10:20:30", {"date", "2026-12-16 10:20:30.000", dateTime}},
        {4, "2026-12-16 10:20:30.123", {"date", "2026-12-16 10:20:30.123", dateTime}},
        {4, "2026-12-16T23:59:59.999", {"date", "2026-12-16 23:59:59.999", dateTime}},
        {4, "2026-02-30 10:00:00", {"text", "2026-02-30 10:00:00"}},
        {4, QVariant(), {}},
    };
    // Footer values follow the kinds of their columns: the date stands in the last column and so
    // takes the format with the time, and the amount keeps its two decimals.
    const QList<QVariant> footer{"合计", 3, 1234.5, QVariant(), QDate(2026, 12, 16)};
    const QList<Cell> footerCells{{"text", "合计", "General", true},
                                  {"number", 3.0, "General", true},
                                  {"number", 1234.5, "0.00", true},
                                  {},
                                  {"date", "2026-12-16 00:00:00.000", dateTime, true}};

    QTemporaryDir dir;
    const QString fileName = dir.filePath("商品.xlsx");
    {
        XlsxSheet sheet(fileName);
        sheet.writeTitles(columns);
        for (const Case& c : cases) {
            // The list starts out with one null value for each column.
            QList<QVariant> values(columns.size());
            values[c.column] = c.value;
            sheet.writeRow(values);
        }
        sheet.writeFooter(footer);
        // The titles and the footer count as rows: 1 + 25 + 1 = 27.
        EXPECT_EQ(sheet.rowsWritten(), 1 + cases.size() + 1);
        ASSERT_EQ(sheet.close().toStdString(), "");
    }

    const QJsonObject read = ReadBack(fileName, 1000);
    ASSERT_FALSE(read.isEmpty());
    // Some cases leave their whole row empty, and those rows must still be in the file, or every
    // later case would be compared with the wrong row.
    EXPECT_EQ(read["rows"].toInt(), 1 + cases.size() + 1);
    const QJsonArray rows = read["head"].toArray();
    ASSERT_EQ(rows.size(), 1 + cases.size() + 1);
    for (int c = 0; c < columns.size(); ++c)
        ExpectCell(rows[0].toArray()[c], {"text", columns[c].title, "General", true}, "title");
    // Row 0 holds the titles, so case i is in row 1 + i.
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonArray row = rows[1 + i].toArray();
        const std::string where =
            "case " + std::to_string(i) + ", " + cases[i].value.toString().toStdString();
        for (int c = 0; c < columns.size(); ++c)
            ExpectCell(row[c], c == cases[i].column ? cases[i].cell : Cell{}, where);
    }
    for (int c = 0; c < columns.size(); ++c)
        ExpectCell(rows.last().toArray()[c], footerCells[c], "footer");
}

TEST(XlsxSheet, StreamsManyRowsInBoundedMemory) {
    using Kind = XlsxSheet::Kind;
    constexpr int Rows = 200000;
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
    QTemporaryDir dir;
    const QString fileName = dir.filePath("many.xlsx");
    XlsxSheet sheet(fileName);
    sheet.writeTitles({{"No", Kind::Number}, {"Goods", Kind::Text}, {"Sold at", Kind::DateTime}});
    long resident = 0;
    for (int i = 1; i <= Rows; ++i) {
        sheet.writeRow({i, QStringLiteral("商品 %1").arg(i), start.addSecs(i)});
        // The starting point is taken after 1000 rows, when buffers and library data are already
        // in place. From there to the last row the process may grow by less than 8 MiB; the
        // measurement is made before close().
        if (i == 1000)
            resident = ResidentBytes();
    }
    // Kept in memory, these rows would take tens of megabytes.
    EXPECT_LT(ResidentBytes() - resident, 8L << 20);
    ASSERT_EQ(sheet.close().toStdString(), "");

    // Zero head rows keep the JSON small: only the count, the last row and the sums come back.
    const QJsonObject read = ReadBack(fileName, 0);
    ASSERT_FALSE(read.isEmpty());
    // The titles add one row. The expected sum below is worked out in double, because 200000 *
    // 200001 does not fit a 32-bit int.
    EXPECT_EQ(read["rows"].toInt(), 1 + Rows);
    // Every number came back once: 1 + 2 + ... + Rows.
    EXPECT_DOUBLE_EQ(read["sums"].toObject()["0"].toDouble(), double(Rows) * (Rows + 1) / 2);
    const QJsonArray last = read["last"].toArray();
    ASSERT_EQ(last.size(), 3);
    ExpectCell(last[0], {"number", double(Rows)}, "last row");
    ExpectCell(last[1], {"text", QStringLiteral("商品 %1").arg(Rows)}, "last row");
    // 200000 seconds are 2 days, 7 hours, 33 minutes and 20 seconds, counted from 08:00 on 1
    // January.
    ExpectCell(last[2], {"date", "2026-01-03 15:33:20.000", "yyyy-mm-dd hh:mm:ss"}, "last row");
}

TEST(XlsxSheet, AFailedSheetLeavesTheDestinationAsItWas) {
    QTemporaryDir dir;
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The bytes are 20 characters and 3 escapes.
    const QByteArray old = QByteArray("an earlier workbook \x00\x01\xff", 23).repeated(100);
    // Runs while the list of cases is built, so all the earlier files exist before the first
    // folder listing is taken.
    const auto prefilled = [&](const QString& name) {
        const QString fileName = dir.filePath(name);
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
        return fileName;
    };
    const auto someRows = [](XlsxSheet& sheet) {
        sheet.writeTitles({{"Goods"}, {"Amount", XlsxSheet::Kind::Number, 2}});
        // There must be enough rows for the workbook to outgrow the 4096 bytes allowed in the
        // disk-full cases; a smaller one would be saved without an error.
        for (int i = 0; i < 500; ++i)
            sheet.writeRow({QStringLiteral("Goods %1").arg(i), i * 1.25});
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("a-folder.xlsx"));
    struct Case {
        const char* name;
        QString fileName;
        std::function<void(XlsxSheet&)> write;
        // False lets the sheet go out of scope without close(), which must not touch the
        // destination.
        bool close;
        QByteArray contents;  // of the destination afterwards
        rlim_t sizeLimit = 0; // while closing: files of the process may not grow past it
    };
    QList<Case> cases{
        {"a folder that does not exist", dir.filePath("missing/sheet.xlsx"),
         [](XlsxSheet& sheet) {
             // Writing into a sheet that cannot be saved must do no harm; the failure is reported
             // by close().
             sheet.writeRow({"a", 1});
         },
         true, "(missing)"},
        {"one row too many", prefilled("full.xlsx"),
         [](XlsxSheet& sheet) {
             sheet.writeTitles({{"Goods"}});
             // The titles already count as one row, so the loop adds MaxRows - 1 empty ones. The
             // row after it is not counted, but it makes close() fail rather than save a workbook
             // with a row missing.
             while (sheet.rowsWritten() < XlsxSheet::MaxRows)
                 sheet.writeRow({});
             sheet.writeRow({"one too many"});
             EXPECT_EQ(sheet.rowsWritten(), XlsxSheet::MaxRows);
         },
         true, old},
        {"never closed", prefilled("dropped.xlsx"),
         [](XlsxSheet& sheet) {
             sheet.writeRow({"a", 1});
         },
         false, old},
        // The disk fills up while the workbook is put together: the earlier file is still whole.
        {"the disk full while closing", prefilled("disk-full.xlsx"), someRows, true, old, 4096},
        {"a disk full without an earlier file", dir.filePath("new-disk-full.xlsx"), someRows, true,
         "(missing)", 4096},
        {"a folder in the file's place", dir.filePath("a-folder.xlsx"), someRows, true, "(missing)"},
    };
    if (geteuid() != 0) { // the superuser may write any file
        const QString readOnly = prefilled("read-only.xlsx");
        // The folder stays writable, so a new file could still be renamed over this one. The sheet
        // has to respect the file's own permissions and refuse.
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
        cases.append({"a file that may not be written", readOnly, someRows, true, old});
    }
    for (const Case& c : cases) {
        // Both are taken anew for each case, so a leftover is reported under the case that caused
        // it.
        const QStringList filesBefore = FilesIn(dir.path());
        const int openFiles = OpenFiles();
        {
            // The inner block ends the sheet's life before the checks, so whatever its destructor
            // cleans up is already gone.
            XlsxSheet sheet(c.fileName);
            c.write(sheet);
            if (c.close) {
                QString reason;
                {
                    // Built in place, since the limit can be neither copied nor moved. The block
                    // lifts it as soon as close() returns, before any test output is written.
                    std::optional<FileSizeLimit> limit;
                    if (c.sizeLimit)
                        limit.emplace(c.sizeLimit);
                    reason = sheet.close();
                }
                EXPECT_FALSE(reason.isEmpty()) << c.name;
                // A second close() repeats the first reason; it neither tries again nor reports
                // success.
                EXPECT_EQ(sheet.close(), reason) << c.name;
            }
        }
        EXPECT_EQ(Contents(c.fileName), c.contents) << c.name;
        EXPECT_EQ(FilesIn(dir.path()), filesBefore) << c.name;
        EXPECT_EQ(OpenFiles(), openFiles) << c.name;
    }
    // Checked separately, because the contents would read "(missing)" and the file listing would
    // be unchanged even if the folder had been removed.
    EXPECT_TRUE(QFileInfo(dir.filePath("a-folder.xlsx")).isDir());
}

// A sheet written over a file replaces it whole: the new workbook under the old name with the old
// file's permissions, through a symbolic link the file it points to, nothing else left in the folder.
TEST(XlsxSheet, ASavedSheetReplacesTheFileWhole) {
    using Kind = XlsxSheet::Kind;
    QTemporaryDir dir;
    // Returns the result of close(), so an empty text means the workbook is in place.
    const auto write = [](const QString& fileName, const QString& goods) {
        XlsxSheet sheet(fileName);
        sheet.writeTitles({{"Goods", Kind::Text}});
        sheet.writeRow({goods});
        return sheet.close();
    };
    const QString plain = dir.filePath("plain.xlsx");
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a workbook");
    }
    // Write access for the group is not what a new file gets under the common umask of 022, so
    // permissions that were not carried over would show.
    const auto shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::WriteGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(plain, shared));
    ASSERT_EQ(write(plain, "Tea").toStdString(), "");
    // Qt keeps separate bits for owner, current user, group and others, one hexadecimal digit
    // each. The mask drops the digit of the current user, which Qt fills in when reading and which
    // is not set in the expected value.
    EXPECT_EQ(QFileInfo(plain).permissions() & 0x7077, shared & 0x7077);
    const QJsonObject read = ReadBack(plain, 2);
    ASSERT_FALSE(read.isEmpty());
    ExpectCell(read["last"].toArray()[0], {"text", "Tea"}, "replaced");

    ASSERT_TRUE(QDir(dir.path()).mkdir("kept"));
    const QString linked = dir.filePath("kept/target.xlsx");
    // No file of this name exists yet, so this also covers a first save.
    ASSERT_EQ(write(linked, "Old").toStdString(), "");
    const QString link = dir.filePath("link.xlsx");
    // The link's target is relative to the folder the link lies in, not to the working directory
    // of the test.
    ASSERT_TRUE(QFile::link("kept/target.xlsx", link));
    ASSERT_EQ(write(link, "Salt").toStdString(), "");
    // The link must survive as a link; renaming the new workbook over it would have left a plain
    // file here and the old contents in the target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    ExpectCell(ReadBack(linked, 2)["last"].toArray()[0], {"text", "Salt"}, "through the link");

    // The listing shows links to files but no folders, so "kept" does not appear and is checked on
    // its own.
    EXPECT_EQ(FilesIn(dir.path()), (QStringList{"link.xlsx", "plain.xlsx"}));
    EXPECT_EQ(FilesIn(dir.filePath("kept")), QStringList{"target.xlsx"});
}
