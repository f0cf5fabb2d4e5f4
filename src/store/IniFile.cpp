/*
 * Keeps an INI file as a list of decoded lines and edits single lines in place. Load splits the
 * bytes into lines and remembers the BOM, the line ending and whether the last line was
 * terminated, which Text and Save use to rebuild the file. Key lookups go through Find, which
 * gives either the key's line or the place where a new one belongs. Changes stay in memory until
 * Save is called.
 */
#include "store/IniFile.h"

#include "store/Cp949.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

const QByteArray kBom("\xEF\xBB\xBF");

bool IsComment(const QString& trimmed)
{
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

// "[name]" with anything after the bracket; false for any other line.
bool ParseSection(const QString& line, QString* name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    // The first "]" closes the name: "[a]b]" gives "a", and "[]" is still a header, with an empty
    // name.
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

// Splits at the first "=", so "a = b=c" gives key "a" and value "b=c". value may be null when the
// caller needs the key alone.
bool ParseKey(const QString& line, QString* key, QString* value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || IsComment(t) || t.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    // Covers both a line without "=" and one that starts with it.
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    if (key->isEmpty())
        return false;
    if (value) {
        QString v = t.mid(eq + 1).trimmed();
        // The length check keeps a lone quote from counting as both the opening and the closing
        // one.
        if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
            v = v.mid(1, v.size() - 2);
        *value = v;
    }
    return true;
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The text written after "=": one line, quoted when plain text would not
// read back the same.
QString EncodeValue(const QString& value)
{
    QString v = value;
    // CR LF has to go first, or the two replacements below would turn it into two spaces.
    v.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A value that already looks quoted gets a second pair, because ParseKey strips one: "a" with
    // its quotes is written as ""a"" and reads back unchanged.
    const bool quotedLook =
        v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'));
    if (v != v.trimmed() || quotedLook)
        return QLatin1Char('"') + v + QLatin1Char('"');
    return v;
}

}  // namespace

IniFile::IniFile(const QString& path)
{
    Load(path);
}

bool IniFile::Load(const QString& path)
{
    m_path = path;
    m_lines.clear();
    m_eol = QStringLiteral("\r\n");
    m_bom = false;
    m_finalEol = true;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;

    if (bytes.startsWith(kBom)) {
        m_bom = true;
        bytes.remove(0, kBom.size());
    }
    // Files made on the original platform are code page 949; anything that
    // decodes cleanly as UTF-8 is taken as UTF-8 (pure ASCII reads the same
    // either way).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Stateless makes a sequence cut off at the end of the data an error too, so such a file falls
    // back to code page 949. hasError is meaningful only after this call.
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = cp949::ToUnicode(bytes);
    // One CR LF anywhere sets the ending for the whole file, so mixed endings become uniform in
    // Text. A text without line breaks keeps the CR LF default.
    if (text.contains(QStringLiteral("\r\n")))
        m_eol = QStringLiteral("\r\n");
    else if (text.contains(QLatin1Char('\n')))
        m_eol = QStringLiteral("\n");

    // Splitting an empty text would give one empty line instead of none.
    if (text.isEmpty())
        return true;
    m_lines = text.split(QLatin1Char('\n'));
    m_finalEol = text.endsWith(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b" and an empty piece; that piece is the final line ending, not a
    // line.
    if (m_finalEol)
        m_lines.removeLast();
    for (QString& line : m_lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return true;
}

// Returns at the first matching key and looks through all sections of that name, so a key absent
// from the first [A] is still found in a later one. With the lines "[A]", "x=1", "", "[B]", a
// search for y in A gives line -1 and sectionEnd 2, which puts a new key above the blank line.
IniFile::Found IniFile::Find(const QString& section, const QString& key) const
{
    Found found;
    bool inTarget = false;
    // New keys go to the first of several same-named sections.
    bool inFirstTarget = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString& line = m_lines.at(i);
        QString name;
        if (ParseSection(line, &name)) {
            inTarget = SameName(name, section);
            // sectionEnd is still negative only at the first header that matches; later ones leave
            // the insert position alone.
            inFirstTarget = inTarget && found.sectionEnd < 0;
            if (inFirstTarget)
                found.sectionEnd = i + 1;
            continue;
        }
        if (!inTarget)
            continue;
        QString k;
        if (!ParseKey(line, &k, nullptr))
            continue;
        if (inFirstTarget)
            found.sectionEnd = i + 1;
        if (SameName(k, key)) {
            found.line = i;
            return found;
        }
    }
    return found;
}

bool IniFile::Contains(const QString& section, const QString& key) const
{
    return Find(section, key).line >= 0;
}

QString IniFile::Value(const QString& section, const QString& key,
                       const QString& defaultValue) const
{
    const Found f = Find(section, key);
    if (f.line < 0)
        return defaultValue;
    QString k, v;
    // Cannot fail here, since Find has already parsed this line as a key.
    ParseKey(m_lines.at(f.line), &k, &v);
    return v;
}

int IniFile::IntValue(const QString& section, const QString& key, int defaultValue) const
{
    const Found f = Find(section, key);
    if (f.line < 0)
        return defaultValue;
    QString k, v;
    ParseKey(m_lines.at(f.line), &k, &v);
    bool ok = false;
    const int n = v.toInt(&ok, 10);
    return ok ? n : defaultValue;
}

void IniFile::SetValue(const QString& section, const QString& key, const QString& value)
{
    const Found f = Find(section, key);
    if (f.line >= 0) {
        // The key keeps the spelling it has in the file, but blanks around it go: "  Port = 1" set
        // to 2 becomes "Port=2".
        QString existingKey;
        ParseKey(m_lines.at(f.line), &existingKey, nullptr);
        m_lines[f.line] = existingKey + QLatin1Char('=') + EncodeValue(value);
        return;
    }
    const QString line = key + QLatin1Char('=') + EncodeValue(value);
    if (f.sectionEnd >= 0) {
        m_lines.insert(f.sectionEnd, line);
        return;
    }
    m_lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
    m_lines.append(line);
}

void IniFile::SetValue(const QString& section, const QString& key, int value)
{
    SetValue(section, key, QString::number(value));
}

QString IniFile::Text() const
{
    QString text = m_lines.join(m_eol);
    // Without lines there is nothing to terminate, so an empty file stays empty.
    if (m_finalEol && !m_lines.isEmpty())
        text += m_eol;
    return text;
}

bool IniFile::Save(QString* error) const
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_path.isEmpty())
        return fail(QStringLiteral("No file name"));

    QByteArray bytes = Text().toUtf8();
    if (m_bom)
        bytes.prepend(kBom);

    // Unbuffered, so that a full disk shows up as a short count here: a
    // buffered QSaveFile can lose the error in its final flush and still
    // rename the truncated temporary over the good file.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why.isEmpty() ? QStringLiteral("Short write") : why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
