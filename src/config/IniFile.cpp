#include "IniFile.h"

#include "Failure.h"

#include <QFile>
#include <QList>
#include <QSaveFile>

namespace {

constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QByteArray utf8Bom = "\xEF\xBB\xBF";

// One line of the file as stored, with its own line end, so that a write can leave every other
// line byte for byte as it was (a line in another code page included).
struct RawLine {
    QByteArray text; // without the line end
    QByteArray end;  // "\r\n", "\n" or empty for a last line without one
};

// The lines of the file; none when it is absent. A file that exists but cannot be read gives none
// to a reader and throws for a writer, which would otherwise replace it by one key.
QList<RawLine> readRawLines(const QString& fileName, bool forWrite, bool* hadBom = nullptr) {
    QList<RawLine> lines;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (forWrite && file.exists())
            throw Failure(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
        return lines;
    }
    QByteArray bytes = file.readAll();
    const bool bom = bytes.startsWith(utf8Bom);
    if (bom)
        bytes.remove(0, utf8Bom.size());
    if (hadBom)
        *hadBom = bom;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', start);
        RawLine line;
        if (newline < 0) {
            line.text = bytes.mid(start);
            start = bytes.size();
        } else {
            line.text = bytes.mid(start, newline - start);
            line.end = "\n";
            start = newline + 1;
        }
        if (line.text.endsWith('\r')) {
            line.text.chop(1);
            line.end.prepend('\r');
        }
        lines.append(line);
    }
    return lines;
}

// "[Name]" gives Name; anything else gives a null string.
QString sectionName(const QString& line) {
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t.mid(1, t.size() - 2).trimmed();
    return {};
}

bool isComment(const QString& trimmed) {
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

// Splits "key=value"; false for lines that hold no key. The value is as stored (trimmed).
bool splitEntry(const QString& line, QString& key, QString& value) {
    const QString t = line.trimmed();
    if (t.isEmpty() || isComment(t))
        return false;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    key = t.left(eq).trimmed();
    value = t.mid(eq + 1).trimmed();
    return true;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isQuoted(const QString& stored) {
    return stored.size() >= 2 && stored.startsWith(QLatin1Char('"')) && stored.endsWith(QLatin1Char('"'));
}

// A value is stored bare unless bare storage would change it on reading: surrounding blanks
// (lost by trimming), a line break (would start a new line) or surrounding double quotes (would be
// taken off). Such a value is stored between double quotes, as Windows INI readers expect, with
// backslash, carriage return and line feed written \\, \r and \n inside the quotes.
bool needsQuotes(const QString& value) {
    return !value.isEmpty() &&
           (value.front().isSpace() || value.back().isSpace() || value.contains(QLatin1Char('\n')) ||
            value.contains(QLatin1Char('\r')) || isQuoted(value));
}

QString storedForm(const QString& value) {
    if (!needsQuotes(value))
        return value;
    QString escaped;
    escaped.reserve(value.size() + 2);
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            escaped += QLatin1String("\\\\");
        else if (c == QLatin1Char('\r'))
            escaped += QLatin1String("\\r");
        else if (c == QLatin1Char('\n'))
            escaped += QLatin1String("\\n");
        else
            escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString valueOf(const QString& stored) {
    if (!isQuoted(stored))
        return stored; // bare values are taken as they stand, backslashes included
    const QString inner = stored.mid(1, stored.size() - 2);
    QString value;
    value.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        if (c == QLatin1Char('\\') && i + 1 < inner.size()) {
            const QChar next = inner[i + 1];
            if (next == QLatin1Char('\\') || next == QLatin1Char('r') || next == QLatin1Char('n')) {
                value += next == QLatin1Char('\\')  ? QLatin1Char('\\')
                         : next == QLatin1Char('r') ? QLatin1Char('\r')
                                                    : QLatin1Char('\n');
                ++i;
                continue;
            }
        }
        value += c;
    }
    return value;
}

// Names that the file layout cannot hold are refused rather than written wrongly.
void checkName(const QString& what, const QString& name) {
    const bool bad = name.isEmpty() || name.trimmed() != name || name.contains(QLatin1Char('=')) ||
                     name.contains(QLatin1Char('[')) || name.contains(QLatin1Char(']')) ||
                     name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')) ||
                     name.startsWith(QLatin1Char(';')) || name.startsWith(QLatin1Char('#'));
    if (bad)
        throw Failure(
            QStringLiteral("The %1 name \"%2\" cannot be stored in a configuration file").arg(what, name));
}

} // namespace

QString ReadIniValue(const QString& fileName, const QString& section, const QString& key) {
    return FindIniValue(fileName, section, key).value_or(QString(QLatin1String("")));
}

std::optional<QString> FindIniValue(const QString& fileName, const QString& section, const QString& key) {
    bool inSection = false;
    for (const RawLine& raw : readRawLines(fileName, false)) {
        const QString line = QString::fromUtf8(raw.text);
        const QString name = sectionName(line);
        if (!name.isNull()) {
            inSection = sameName(name, section);
            continue;
        }
        QString k, v;
        if (inSection && splitEntry(line, k, v) && sameName(k, key))
            return valueOf(v);
    }
    return std::nullopt;
}

void WriteIniValue(const QString& fileName, const QString& section, const QString& key,
                   const QString& value) {
    checkName(QStringLiteral("section"), section);
    checkName(QStringLiteral("key"), key);
    bool hadBom = false;
    QList<RawLine> lines = readRawLines(fileName, true, &hadBom);
    const QByteArray entry = (key + QLatin1Char('=') + storedForm(value)).toUtf8();
    const QByteArray newEnd = "\r\n";

    qsizetype sectionStart = -1; // line of the section header
    qsizetype sectionEnd = -1;   // one past the last key line of the section
    bool written = false;
    for (qsizetype i = 0; i < lines.size() && !written; ++i) {
        const QString line = QString::fromUtf8(lines[i].text);
        const QString name = sectionName(line);
        if (!name.isNull()) {
            if (sectionStart >= 0)
                break;
            if (sameName(name, section))
                sectionStart = sectionEnd = i + 1;
            continue;
        }
        if (sectionStart < 0)
            continue;
        QString k, v;
        if (splitEntry(line, k, v)) {
            sectionEnd = i + 1;
            if (sameName(k, key)) {
                lines[i].text = entry;
                written = true;
            }
        }
    }
    if (!written) {
        // The line a new one follows gets a line end if it had none (the file's last line).
        if (sectionStart < 0) {
            if (!lines.isEmpty() && lines.last().end.isEmpty())
                lines.last().end = newEnd;
            if (!lines.isEmpty() && !lines.last().text.trimmed().isEmpty())
                lines.append({QByteArray(), newEnd});
            lines.append({(QLatin1Char('[') + section + QLatin1Char(']')).toUtf8(), newEnd});
            lines.append({entry, newEnd});
        } else {
            if (sectionEnd > 0 && lines[sectionEnd - 1].end.isEmpty())
                lines[sectionEnd - 1].end = newEnd;
            lines.insert(sectionEnd, {entry, newEnd});
        }
    }

    QByteArray bytes;
    if (hadBom)
        bytes += utf8Bom;
    for (const RawLine& line : lines)
        bytes += line.text + line.end;

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Failure(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
    file.setPermissions(ownerOnly);
    file.write(bytes);
    if (!file.commit())
        throw Failure(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
    QFile::setPermissions(fileName, ownerOnly);
}
