#pragma once

#include <QList>
#include <QString>
#include <QVariant>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// One sheet written row by row to an .xlsx file, memory bounded whatever the row count: each row
// goes to a temporary file as soon as the next one starts, so rows are written strictly in order.
// The workbook is assembled in a hidden file beside fileName and renamed over it at close(), so
// fileName is the old file or the whole new one, never part of either.
class XlsxSheet {
  public:
    enum class Kind { Text, Number, Date, DateTime };
    struct Column {
        QString title;
        Kind kind = Kind::Text;
        int decimals = -1; // Number: digits after the point; -1 for Excel's general format
    };
    static constexpr int MaxRows = 1048576; // what one sheet holds, title and footer rows included

    // A folder that cannot take the file, or an existing file that may not be written, fails the
    // sheet at once: nothing is written and close() reports it.
    explicit XlsxSheet(const QString& fileName);
    ~XlsxSheet(); // without close(), frees everything and leaves fileName untouched
    XlsxSheet(const XlsxSheet&) = delete;
    XlsxSheet& operator=(const XlsxSheet&) = delete;

    // A bold title row; the columns' kinds apply to the rows after it (columns not named are Text).
    void writeTitles(const QList<Column>& columns);
    // One row, a value per column: null gives an empty cell; Number gives a numeric cell; Date and
    // DateTime give an Excel date shown as yyyy-mm-dd or yyyy-mm-dd hh:mm:ss, from a QDate, a
    // QDateTime or ISO text as SQLite keeps it; a value that does not convert is written as text.
    // Past MaxRows nothing is written and close() reports it.
    void writeRow(const QList<QVariant>& values);
    // A bold row (e.g. "Total" and the sums) with the same conversions.
    void writeFooter(const QList<QVariant>& values);
    // The rows written so far, titles and footer included.
    int rowsWritten() const { return row; }

    // Saves the file: empty on success, else libxlsxwriter's reason (with the system's where there
    // is one). After a failed write nothing is saved: a file already there stays as it was, and no
    // part of the new one is left behind. Through a symbolic link the link's target is replaced.
    QString close();

  private:
    struct CellFormats {
        lxw_format* plain = nullptr;
        lxw_format* bold = nullptr;
    };
    enum class Style { Title, Plain, Footer }; // titles are always text; titles and footer bold
    void write(const QList<QVariant>& values, Style style);
    void writeText(int column, const QString& text, lxw_format* format);
    void fail(int error, const QString& detail = {});
    void abandon();
    void removePart();

    QString target;   // the file replaced: the one named, or what a symbolic link there points to
    QString partName; // the workbook being assembled, until it is renamed over target
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    lxw_format* boldText = nullptr;
    QList<Column> columns;
    QList<CellFormats> formats; // per column
    QList<int> widths;          // per column, in characters
    int row = 0;
    int error = 0; // the first lxw_error; nothing more is written after one
    QString reason;
};
