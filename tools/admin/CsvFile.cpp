/*
 * Parses CSV text character by character into records and stops at the first error. ReadCsv
 * decodes the bytes, drops a byte order mark and hands the text to a CsvReader, which serves for a
 * single read(). The reader's methods share the position `at` and the counter `line`, each going
 * on where the last one stopped. An error is put into `content`, which ends the loop in read().
 */
#include "CsvFile.h"

#include <QStringDecoder>

namespace {

class CsvReader {
  public:
    explicit CsvReader(const QString& text) : text(text) {}

    CsvContent read() {
        while (at < text.size() && content.error.isEmpty()) {
            if (atLineEnd()) { // an empty line
                skipLineEnd();
                continue;
            }
            readRecord();
        }
        return content;
    }

  private:
    bool atLineEnd() const { return text[at] == QLatin1Char('\n') || text[at] == QLatin1Char('\r'); }

    void skipLineEnd() {
        // CR LF is one line end: both characters are passed but the count rises by one. A lone CR
        // counts as a line end too.
        if (text[at] == QLatin1Char('\r') && at + 1 < text.size() && text[at + 1] == QLatin1Char('\n'))
            ++at;
        ++at;
        ++line;
    }

    void fail(int where, const QString& message) {
        content.error = message;
        content.errorLine = where;
    }

    void readRecord() {
        CsvRecord record;
        // Taken before the fields are read, because a quoted field with line breaks moves `line`
        // on.
        record.line = line;
        for (;;) {
            QString field;
            if (!readField(field))
                return;
            record.fields << field;
            if (at >= text.size()) {
                break;
            }
            if (text[at] == QLatin1Char(',')) {
                // After a comma another field follows even at the end of the text: a,b, gives
                // three fields, the last one empty.
                ++at;
                continue;
            }
            skipLineEnd(); // readField stops only at a comma, a line end or the end
            break;
        }
        content.records << record;
    }

    bool readField(QString& field) {
        if (at < text.size() && text[at] == QLatin1Char('"'))
            return readQuoted(field);
        const qsizetype start = at;
        while (at < text.size() && text[at] != QLatin1Char(',') && !atLineEnd()) {
            if (text[at] == QLatin1Char('"')) {
                fail(line, QStringLiteral("a quote inside a field that does not begin with one"));
                return false;
            }
            ++at;
        }
        field = text.mid(start, at - start);
        return true;
    }

    bool readQuoted(QString& field) {
        // An unclosed quote swallows the rest of the text, so the error names the line it opened
        // on, not the last one.
        const int opened = line;
        ++at;
        for (;;) {
            if (at >= text.size()) {
                fail(opened, QStringLiteral("a quoted field is not closed"));
                return false;
            }
            const QChar c = text[at];
            if (c == QLatin1Char('"')) {
                if (at + 1 < text.size() && text[at + 1] == QLatin1Char('"')) {
                    field += c;
                    at += 2;
                    continue;
                }
                ++at;
                break;
            }
            // In CR LF only the LF counts, so the pair adds one line; both characters stay in the
            // field.
            if (c == QLatin1Char('\n'))
                ++line;
            else if (c == QLatin1Char('\r') && !(at + 1 < text.size() && text[at + 1] == QLatin1Char('\n')))
                ++line;
            field += c;
            ++at;
        }
        if (at < text.size() && text[at] != QLatin1Char(',') && !atLineEnd()) {
            fail(line, QStringLiteral("text after the closing quote of a field"));
            return false;
        }
        return true;
    }

    const QString& text;
    qsizetype at = 0;
    int line = 1;
    CsvContent content;
};

} // namespace

CsvContent ReadCsv(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        // A line feed is never part of a longer UTF-8 sequence: the lines can be tried one by one.
        CsvContent bad;
        bad.error = QStringLiteral("the file is not UTF-8");
        // Each part that decodes moves the number on: with a bad third line, two good parts take
        // it from 1 to 3 and the loop stops there.
        int line = 1;
        for (const QByteArray& part : bytes.split('\n')) {
            QStringDecoder probe(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = probe.decode(part);
            if (probe.hasError())
                break;
            ++line;
        }
        bad.errorLine = line;
        return bad;
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return CsvReader(text).read();
}
