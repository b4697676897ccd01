#pragma once

#include <QString>
#include <optional>

// The terminal's INI configuration file: every call opens, reads or writes one key and closes the
// file again, so a value written anywhere is seen by the next read everywhere.
// Sections and keys match without regard to letter case; the file is UTF-8 (a BOM is accepted).
// A value that bare storage would change (surrounding blanks, a line break, surrounding double
// quotes) is stored between double quotes with \\, \r and \n escapes; one pair of surrounding
// quotes is taken off on reading. A write changes the one line of its key and no other byte.

// The stored value, or an empty string when the file, the section or the key is absent.
QString ReadIniValue(const QString& fileName, const QString& section, const QString& key);
// The same, telling a key stored empty from one that is not there: none when the file, the
// section or the key is absent.
std::optional<QString> FindIniValue(const QString& fileName, const QString& section, const QString& key);

// Writes one key, creating file, section and key as needed. The file is replaced atomically and is
// readable by its owner only. Throws Failure when the file cannot be written or a name cannot be
// stored (empty, surrounding blanks, "=", "[", "]", a line break, a leading comment mark).
void WriteIniValue(const QString& fileName, const QString& section, const QString& key, const QString& value);
