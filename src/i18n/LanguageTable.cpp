/*
 * Fills a key-to-text table from the built-in defaults and, after Load, from a language file laid
 * over them. One table holds one language at a time, and the lookups read whatever the last fill
 * left.
 */
#include "i18n/LanguageTable.h"

#include "i18n/LanguageDefaults.h"
#include "store/IniFile.h"

namespace {

void Fill(QHash<QString, QString>& texts, bool korean, const IniFile* file)
{
    // The two sets do not share all their keys, so a leftover key from the other language would
    // still answer in Text.
    texts.clear();
    std::size_t count = 0;
    const LanguageEntry* entries = LanguageEntries(&count);
    for (std::size_t i = 0; i < count; ++i) {
        const LanguageEntry& e = entries[i];
        const QString key = QString::fromLatin1(e.KeyFor(korean));
        const QString def = QString::fromUtf8(korean ? e.korean : e.english);
        texts.insert(key, file ? file->Value(QString::fromLatin1(e.section), key, def) : def);
    }
}

}  // namespace

LanguageTable::LanguageTable()
{
    // Without a file the defaults are used, so texts are available before Load.
    Fill(m_texts, false, nullptr);
}

void LanguageTable::Load(const QString& sysFolder, const QString& language)
{
    // Case is ignored here, but the file name below uses the language as given.
    m_korean = language.toLower() == QLatin1String("korea");
    const IniFile file(sysFolder + QStringLiteral("/qz_") + language + QStringLiteral(".ini"));
    Fill(m_texts, m_korean, &file);
}

QString LanguageTable::Text(const QString& key) const
{
    return m_texts.value(key);
}

QString LanguageTable::ExitCaption() const
{
    return m_texts.value(m_korean ? QStringLiteral("BtnClose") : QStringLiteral("BtnPClose"));
}

QStringList LanguageTable::Keys(bool korean)
{
    QStringList keys;
    std::size_t count = 0;
    const LanguageEntry* entries = LanguageEntries(&count);
    keys.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i)
        keys.append(QString::fromLatin1(entries[i].KeyFor(korean)));
    return keys;
}
