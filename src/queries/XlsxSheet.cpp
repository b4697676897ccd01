#include "XlsxSheet.h"

#include "data/StoredDate.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <xlsxwriter.h>

namespace {

constexpr int MaxTextLength = 32767; // Excel's limit for one cell, in characters
constexpr int MaxColumnWidth = 60;

std::optional<double> ToNumber(const QVariant& value) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number)) // Excel has no NaN or infinity
        return std::nullopt;
    return number;
}

// Excel counts days from 1900; a date outside its years stays text.
std::optional<lxw_datetime> ToExcelDate(const QVariant& value, bool withTime) {
    QDate date;
    QTime time(0, 0);
    if (value.typeId() == QMetaType::QDate) {
        date = value.toDate();
    } else if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QString) {
        const QDateTime dateTime = StoredDateTime(value);
        if (dateTime.isValid()) {
            date = dateTime.date();
            time = dateTime.time();
        } else if (value.typeId() == QMetaType::QString) {
            date = QDate::fromString(value.toString().trimmed(), Qt::ISODate);
        }
    }
    if (!date.isValid() || date.year() < 1900 || date.year() > 9999)
        return std::nullopt;
    if (!withTime)
        time = QTime(0, 0);
    return lxw_datetime{date.year(), date.month(),  date.day(),
                        time.hour(), time.minute(), time.second() + time.msec() / 1000.0};
}

// Roughly what Excel's width unit counts: East Asian characters take two.
int DisplayWidth(const QString& text) {
    int width = 0;
    for (const QChar c : text) {
        if (!c.isLowSurrogate())
            width += c.unicode() >= 0x2E80 ? 2 : 1;
    }
    return width;
}

// libxlsxwriter would write control characters as _xHHHH_ escapes, which readers other than Excel
// show as they are; a blank keeps the text readable.
QString WithoutControlCharacters(QString text) {
    for (QChar& c : text) {
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            c = u' ';
    }
    return text;
}

QByteArray NumberFormat(const XlsxSheet::Column& column) {
    switch (column.kind) {
    case XlsxSheet::Kind::Number:
        if (column.decimals < 0)
            return {};
        return column.decimals == 0 ? QByteArray("0") : "0." + QByteArray(qMin(column.decimals, 15), '0');
    case XlsxSheet::Kind::Date:
        return "yyyy-mm-dd";
    case XlsxSheet::Kind::DateTime:
        return "yyyy-mm-dd hh:mm:ss";
    case XlsxSheet::Kind::Text:
        break;
    }
    return {};
}

} // namespace

XlsxSheet::XlsxSheet(const QString& fileName) {
    // The workbook is assembled in a file of its own beside the destination and put in its place
    // by one rename at close(): a failure on the way leaves a file already there as it was.
    QFileInfo destination(fileName);
    // Through a symbolic link the file it points to is replaced; the link stays.
    for (int depth = 0; depth < 128 && destination.isSymLink(); ++depth)
        destination.setFile(destination.symLinkTarget());
    target = destination.absoluteFilePath();
    if (destination.isDir()) {
        fail(LXW_ERROR_CREATING_XLSX_FILE, QStringLiteral("%1 is a folder").arg(target));
        return;
    }
    if (destination.exists() && !destination.isWritable()) {
        fail(LXW_ERROR_CREATING_XLSX_FILE, QStringLiteral("%1 may not be written").arg(target));
        return;
    }
    const QDir folder = destination.absoluteDir();
    QString why;
    for (int attempt = 0; attempt < 16 && partName.isEmpty(); ++attempt) {
        const QString name = folder.filePath(
            QStringLiteral(".%1.%2.part")
                .arg(destination.fileName(), QString::number(QRandomGenerator::global()->generate(), 36)));
        QFile part(name);
        if (part.open(QIODevice::WriteOnly | QIODevice::NewOnly)) // 0666 less the umask, as fopen
            partName = name;
        else
            why = part.errorString();
    }
    if (partName.isEmpty()) {
        fail(LXW_ERROR_CREATING_XLSX_FILE, QStringLiteral("%1: %2").arg(folder.absolutePath(), why));
        return;
    }
    if (destination.exists())
        QFile::setPermissions(partName, destination.permissions());
    // The rows wait in a temporary file as large as the sheet: next to the destination, which must
    // hold the sheet anyway, rather than in a temporary folder that may live in memory.
    const QByteArray tmpDir = QFile::encodeName(folder.absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmpDir.constData()); // copied by the workbook
    book = workbook_new_opt(QFile::encodeName(partName).constData(), &options);
    if (!book) {
        fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
        return;
    }
    sheet = workbook_add_worksheet(book, nullptr);
    if (!sheet) {
        fail(LXW_ERROR_CREATING_TMPFILE);
        return;
    }
    boldText = workbook_add_format(book);
    format_set_bold(boldText);
}

XlsxSheet::~XlsxSheet() {
    abandon();
    removePart();
}

void XlsxSheet::writeTitles(const QList<Column>& titles) {
    if (!sheet || error)
        return;
    columns = titles;
    formats.clear();
    for (const Column& column : columns) {
        CellFormats cell;
        cell.bold = workbook_add_format(book);
        format_set_bold(cell.bold);
        const QByteArray number = NumberFormat(column);
        if (!number.isEmpty()) {
            cell.plain = workbook_add_format(book);
            format_set_num_format(cell.plain, number.constData());
            format_set_num_format(cell.bold, number.constData());
        }
        formats.append(cell);
    }
    const bool first = row == 0;
    QList<QVariant> values;
    for (const Column& column : columns)
        values.append(column.title);
    write(values, Style::Title);
    if (first && !error)
        worksheet_freeze_panes(sheet, 1, 0); // the titles stay in sight while scrolling
}

void XlsxSheet::writeRow(const QList<QVariant>& values) {
    write(values, Style::Plain);
}

void XlsxSheet::writeFooter(const QList<QVariant>& values) {
    write(values, Style::Footer);
}

void XlsxSheet::write(const QList<QVariant>& values, Style style) {
    if (!sheet || error)
        return;
    if (row >= MaxRows) {
        fail(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, QStringLiteral("one sheet holds %1 rows").arg(MaxRows));
        return;
    }
    const bool bold = style != Style::Plain;
    lxw_format* textFormat = bold ? boldText : nullptr;
    for (int c = 0; c < values.size() && !error; ++c) {
        const QVariant& value = values[c];
        if (value.isNull())
            continue;
        const Kind kind = c < columns.size() && style != Style::Title ? columns[c].kind : Kind::Text;
        lxw_format* format = c < formats.size() ? (bold ? formats[c].bold : formats[c].plain) : textFormat;
        if (widths.size() <= c)
            widths.resize(c + 1);
        std::optional<int> width; // once written
        lxw_error result = LXW_NO_ERROR;
        if (kind == Kind::Number) {
            if (const std::optional<double> number = ToNumber(value)) {
                result = worksheet_write_number(sheet, row, c, *number, format);
                const int decimals = columns[c].decimals;
                width =
                    int((decimals < 0 ? QString::number(*number) : QString::number(*number, 'f', decimals))
                            .size());
            }
        } else if (kind == Kind::Date || kind == Kind::DateTime) {
            if (std::optional<lxw_datetime> date = ToExcelDate(value, kind == Kind::DateTime)) {
                result = worksheet_write_datetime(sheet, row, c, &*date, format);
                width = kind == Kind::Date ? 10 : 19;
            }
        }
        if (!width) {
            const QString text = value.toString();
            writeText(c, text, textFormat);
            width = DisplayWidth(text);
        }
        if (result != LXW_NO_ERROR)
            fail(result);
        widths[c] = qMax(widths[c], qMin(*width, MaxColumnWidth));
    }
    if (!error)
        ++row;
}

void XlsxSheet::writeText(int column, const QString& text, lxw_format* format) {
    QString cell = WithoutControlCharacters(text);
    if (cell.size() > MaxTextLength) {
        cell.truncate(MaxTextLength);
        if (cell.back().isHighSurrogate())
            cell.chop(1);
    }
    const lxw_error result = worksheet_write_string(sheet, row, column, cell.toUtf8().constData(), format);
    if (result != LXW_NO_ERROR)
        fail(result);
}

void XlsxSheet::fail(int code, const QString& detail) {
    if (error)
        return;
    error = code;
    reason = QString::fromUtf8(lxw_strerror(static_cast<lxw_error>(code)));
    if (!detail.isEmpty())
        reason += QStringLiteral(" (%1)").arg(detail);
}

QString XlsxSheet::close() {
    if (error || !book) {
        abandon();
        removePart();
        return reason;
    }
    for (int c = 0; c < widths.size(); ++c) {
        if (widths[c] > 0)
            worksheet_set_column(sheet, c, c, widths[c] + 2, nullptr);
    }
    const lxw_error result = workbook_close(book); // frees the workbook, whatever the outcome
    book = nullptr;
    sheet = nullptr;
    if (result != LXW_NO_ERROR) {
        fail(result);
    } else {
        // On the disk before it takes the destination's name, so a power cut leaves the old file
        // or the new one.
        QFile part(partName);
        if (!part.open(QIODevice::ReadOnly) || ::fsync(part.handle()) != 0) {
            fail(LXW_ERROR_CREATING_XLSX_FILE, part.errorString());
        } else {
            part.close();
            std::error_code renamed;
            std::filesystem::rename(QFile::encodeName(partName).toStdString(),
                                    QFile::encodeName(target).toStdString(), renamed);
            if (renamed)
                fail(LXW_ERROR_CREATING_XLSX_FILE, QString::fromLocal8Bit(renamed.message()));
            else
                partName.clear();
        }
    }
    removePart();
    return reason;
}

void XlsxSheet::removePart() {
    if (!partName.isEmpty())
        QFile::remove(partName);
    partName.clear();
}

void XlsxSheet::abandon() {
    if (!book)
        return;
    // Freeing the workbook leaves the sheet's temporary file open; it was unlinked on creation, so
    // closing it gives its space back.
    if (sheet && sheet->optimize_tmpfile) {
        std::fclose(sheet->optimize_tmpfile);
        sheet->optimize_tmpfile = nullptr;
        sheet->file = nullptr;
    }
    lxw_workbook_free(book);
    book = nullptr;
    sheet = nullptr;
}
