#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The 185 texts of the user interface, by key (keys are unique across the
// sections MainButton, FormComport, FormProtocol, Effect and Message).
class LanguageTable {
public:
    LanguageTable();   // English defaults

    // Reads sysFolder/qz_<language>.ini over the default set of the language
    // ("korea", any case: Korean; anything else: English). A missing file or
    // key takes the default; an empty value stays empty.
    void Load(const QString& sysFolder, const QString& language);

    // The text of a key; empty for an unknown key.
    QString Text(const QString& key) const;
    // Caption of the exit button: BtnPClose in the English set, BtnClose in
    // the Korean one.
    QString ExitCaption() const;
    bool IsKorean() const { return m_korean; }

    // All keys in reading order.
    static QStringList Keys(bool korean);
    static int KeyCount() { return 185; }

private:
    QHash<QString, QString> m_texts;
    bool m_korean = false;
};
