/*
 * Checks the table of interface texts in its English and Korean sets. Load takes a folder and a
 * language name; the name selects the set and also the file "qz_<name>.ini", whose entries replace
 * the built-in texts one by one. The tests with files therefore write the file first, then load,
 * then ask for texts by key. Without a file the built-in texts stand, and loading never creates
 * one.
 */
#include "i18n/LanguageTable.h"
#include "store/Cp949.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

class LanguageTableTest : public ::testing::Test {
protected:
    // Writes the bytes as given, so the test decides on encoding and line ends. An earlier file of
    // the same name is emptied first, and the file is closed on return, ready for Load.
    void WriteFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QString Sys() const { return m_dir.path(); }

    QTemporaryDir m_dir;
};

// Pins the position of keys as well as their names. The section sizes add up to the total: 12 + 19
// + 49 + 71 + 34 = 185. Effect starts at 31 + 49 = 80 and holds NoEffect, 20 effect types and 50
// direction types, which is 71.
TEST_F(LanguageTableTest, KeySetsHaveOneKeyPerTextInReadingOrder)
{
    for (bool korean : {false, true}) {
        SCOPED_TRACE(korean ? "korean" : "english");
        const QStringList keys = LanguageTable::Keys(korean);
        // Stops on a wrong size, because at() below must not go past the end.
        ASSERT_EQ(keys.size(), LanguageTable::KeyCount());
        // A set drops duplicates, so 185 here proves that no key occurs twice.
        EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 185);

        // Section boundaries: MainButton 12, FormComport 19, FormProtocol 49,
        // Effect 71, Message 34.
        EXPECT_EQ(keys.at(0), QStringLiteral("BtnPort"));
        EXPECT_EQ(keys.at(12), QStringLiteral("FormComportCaption"));
        EXPECT_EQ(keys.at(31), QStringLiteral("FormProtocolLabel1"));
        EXPECT_EQ(keys.at(80), QStringLiteral("NoEffect"));
        EXPECT_EQ(keys.at(81), QStringLiteral("EffectType1"));
        EXPECT_EQ(keys.at(101), QStringLiteral("DirType1"));
        EXPECT_EQ(keys.at(150), QStringLiteral("DirType50"));
        EXPECT_EQ(keys.at(151), QStringLiteral("MessageCaption"));
        EXPECT_EQ(keys.at(184), QStringLiteral("Message13"));

        // At this position the two sets use different key names, and neither contains the other's.
        EXPECT_EQ(keys.at(8), korean ? QStringLiteral("BtnClose") : QStringLiteral("BtnPClose"));
        EXPECT_FALSE(keys.contains(korean ? QStringLiteral("BtnPClose") : QStringLiteral("BtnClose")));
    }
}

TEST_F(LanguageTableTest, DefaultSets)
{
    // Texts must match exactly, including the runs of spaces inside them. An empty pair marks a
    // key that exists but has no text, which Text alone cannot tell from an unknown key.
    struct Case {
        const char* key;
        const char* english;
        const char* korean;
    } cases[] = {
        {"BtnTimeRead", "ORVE Time Read", "ORVE 시간 읽기"},
        {"BtnLog", "Communication Log", "로그 보기"},
        {"FormProtocolTab3", "Special Functions", "특수기능"},
        {"FormComportLabel1", "Comm.Port :", "통신 포트 설정   :"},
        {"FormComportLabel2", "BuadRate   :", "통신 속도 설정   :"},
        {"FormProtocolLabel11", "11.Stay Time(x500ms)", "11.유지시간(x500ms)"},
        {"NoEffect", "None", "사용 안함"},
        {"EffectType13", "Test", "테스트모드"},
        {"EffectType14", "", ""},
        {"DirType3", "BirghtOff", "어두워지기"},
        {"DirType6", "Left", "왼     쪽"},
        {"DirType7", "Right", "오 른 쪽"},
        {"DirType30", "White", "하    양"},
        {"DirType40", "ShiftDown", "아래로이동"},
        {"DirType45", "ClearDown", "삭제후아래로"},
        {"DirType46", "Yellow", "노    랑"},
        {"DirType47", "", ""},
        {"Message05", "Can't connect", "통신을 할 수 없습니다."},
        {"MessageButton04", "Confirm", "확인"},
        {"Message12", "This function is not supported by the firmware of ORVE.",
         "This function is not supported by the firmware of ORVE."},
    };

    // A table that was never loaded already answers in English.
    const LanguageTable english;  // before any Load
    LanguageTable korean;
    korean.Load(Sys(), QStringLiteral("korea"));
    EXPECT_FALSE(english.IsKorean());
    EXPECT_TRUE(korean.IsKorean());
    EXPECT_EQ(english.ExitCaption(), QStringLiteral("Exit"));
    EXPECT_EQ(korean.ExitCaption(), QStringLiteral("종료"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(english.Text(QString::fromLatin1(c.key)), QString::fromUtf8(c.english));
        EXPECT_EQ(korean.Text(QString::fromLatin1(c.key)), QString::fromUtf8(c.korean));
    }
    EXPECT_TRUE(english.Text(QStringLiteral("NoSuchKey")).isEmpty());

    // Any name other than korea, in any case, gives the English set.
    LanguageTable other;
    // The whole name has to match; starting with "korea" is not enough.
    other.Load(Sys(), QStringLiteral("koreans"));
    EXPECT_FALSE(other.IsKorean());
    EXPECT_EQ(other.ExitCaption(), QStringLiteral("Exit"));
    EXPECT_TRUE(QDir(Sys()).entryList(QDir::Files).isEmpty()) << "the file is never created";
}

TEST_F(LanguageTableTest, Utf8FileOverridesDefaults)
{
    // Sections and keys are found whatever their case. Spaces around "=" are dropped, but those
    // inside a value are kept.
    WriteFile(QStringLiteral("qz_english.ini"),
              "[mainbutton]\r\n"
              "BtnLog = Log   pane\r\n"
              "BtnSend=\r\n"
              "[Effect]\r\n"
              "dirtype6=왼     쪽\r\n"
              "[Message]\r\n"
              "; Message05 stays default\r\n");
    LanguageTable t;
    t.Load(Sys(), QStringLiteral("english"));
    EXPECT_EQ(t.Text(QStringLiteral("BtnLog")), QStringLiteral("Log   pane"));
    // A key with nothing after "=" replaces the default with an empty text; only a missing key
    // keeps the default.
    EXPECT_EQ(t.Text(QStringLiteral("BtnSend")), QString());
    // Korean letters in the English file show that its bytes are read as UTF-8.
    EXPECT_EQ(t.Text(QStringLiteral("DirType6")), QStringLiteral("왼     쪽"));
    EXPECT_EQ(t.Text(QStringLiteral("Message05")), QStringLiteral("Can't connect"));
    // Section FormComport is missing from the file altogether.
    EXPECT_EQ(t.Text(QStringLiteral("FormComportCaption")),
              QStringLiteral("Communication Set Window"));
}

// English takes the exit caption from BtnPClose and Korean from BtnClose. The other set's key in
// the file is ignored: English with only BtnClose keeps "Exit", and Text("BtnClose") stays empty.
TEST_F(LanguageTableTest, ExitKeyBelongsToItsSet)
{
    const QByteArray both = "[MainButton]\r\nBtnClose=close-key\r\nBtnPClose=pclose-key\r\n";
    const QByteArray onlyClose = "[MainButton]\r\nBtnClose=close-key\r\n";
    struct Case {
        const char* language;
        QByteArray file;
        const char* exit;
        const char* closeText;
        const char* pcloseText;
    } cases[] = {
        {"english", both, "pclose-key", "", "pclose-key"},
        {"english", onlyClose, "Exit", "", "Exit"},
        {"korea", both, "close-key", "close-key", ""},
        {"korea", onlyClose, "close-key", "close-key", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.file.toStdString());
        const QString language = QString::fromLatin1(c.language);
        // Rows with the same language overwrite one file, so each row sees its own content only.
        WriteFile(QStringLiteral("qz_") + language + QStringLiteral(".ini"), c.file);
        LanguageTable t;
        t.Load(Sys(), language);
        EXPECT_EQ(t.ExitCaption(), QString::fromLatin1(c.exit));
        EXPECT_EQ(t.Text(QStringLiteral("BtnClose")), QString::fromLatin1(c.closeText));
        EXPECT_EQ(t.Text(QStringLiteral("BtnPClose")), QString::fromLatin1(c.pcloseText));
    }
}

// The set is chosen without regard to case, but the file name uses the language name as it was
// given. The two files differ only in case, so this needs a file system that tells them apart.
TEST_F(LanguageTableTest, CapitalisedKoreaReadsItsOwnCp949File)
{
    const QString text = QStringLiteral("끝내기   (종료)");
    // Written in code page 949, not UTF-8, so the right text below proves that the loader
    // recognised the encoding.
    WriteFile(QStringLiteral("qz_KOREA.ini"),
              "[MainButton]\r\nBtnClose=" + cp949::FromUnicode(text) + "\r\n");
    WriteFile(QStringLiteral("qz_korea.ini"), "[MainButton]\r\nBtnClose=lower-case file\r\n");

    LanguageTable t;
    t.Load(Sys(), QStringLiteral("KOREA"));
    EXPECT_TRUE(t.IsKorean());
    EXPECT_EQ(t.ExitCaption(), text);
    // A key missing from the file falls back to the Korean text, not to the English one.
    EXPECT_EQ(t.Text(QStringLiteral("BtnSend")), QStringLiteral("전송"));
}

}  // namespace
