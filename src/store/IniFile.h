#pragma once

#include <QString>
#include <QStringList>

// Line-preserving INI text file: reading a value and changing one key leave
// every other line (comments, blank lines, unknown keys, order) as it was.
//
// Conventions:
// - "[name]" opens a section; text after the closing bracket is ignored.
// - "key = value": blanks around the key, the "=" and the value are trimmed,
//   inner runs of blanks are kept. A value wrapped in a pair of double quotes
//   loses the quotes (that is how leading or trailing blanks are kept).
// - Lines whose first non-blank character is ";" or "#" are comments.
// - Section and key names compare case-insensitively; the first matching
//   key line of the first matching section wins.
// - Lines before the first section header belong to no section and are
//   never read.
// - Files are read as UTF-8 when the bytes are valid UTF-8 (a BOM is
//   skipped and written back), else as code page 949; they are written as
//   UTF-8 with the line ending the file had (CR LF for a new file).
class IniFile {
public:
    IniFile() = default;
    // Loads path; a missing or unreadable file reads as empty.
    explicit IniFile(const QString& path);

    // Replaces the content with the file's; false when it could not be read
    // (content then empty, the path is kept for Save).
    bool Load(const QString& path);

    const QString& Path() const { return m_path; }

    bool Contains(const QString& section, const QString& key) const;
    QString Value(const QString& section, const QString& key,
                  const QString& defaultValue = QString()) const;
    // Decimal integer; anything else (empty, "12x", out of int range) gives
    // the default.
    int IntValue(const QString& section, const QString& key, int defaultValue) const;

    // Replaces the first key line of the section or adds one after the
    // section's last key line (adding the section at the end when missing).
    // CR, LF and CR LF inside the value each become one space, so a value
    // stays on its own line.
    void SetValue(const QString& section, const QString& key, const QString& value);
    void SetValue(const QString& section, const QString& key, int value);

    // Writes the whole file atomically. On failure the file on disk is left
    // as it was and *error (when given) says why.
    bool Save(QString* error = nullptr) const;

    // The file's text as Save would write it, line endings included.
    QString Text() const;

private:
    struct Found {
        int line = -1;         // key line, or -1
        int sectionEnd = -1;   // where a new key of the section goes, or -1
    };
    Found Find(const QString& section, const QString& key) const;

    QString m_path;
    QStringList m_lines;
    QString m_eol = QStringLiteral("\r\n");
    bool m_bom = false;
    bool m_finalEol = true;
};
