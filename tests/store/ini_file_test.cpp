/*
 * Checks IniFile against real files: a test writes exact bytes, loads them through the
 * constructor, then reads values or changes some and saves. Most checks after a save compare the
 * whole file, because comments, blank lines, line endings and untouched entries have to survive.
 * Changes made with SetValue reach the disk through Save, which reports failure by its result and
 * an error text and must then leave the old file as it was.
 */
#include "store/Cp949.h"
#include "store/IniFile.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>

namespace {

// Each test gets its own temporary directory, removed with the fixture, so the same file name can
// be used in several tests.
class IniFileTest : public ::testing::Test {
protected:
    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Opens the file without text translation, so line endings, byte order mark and encoding land
    // exactly as given. The file is closed on return, before an IniFile reads it. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    QString Write(const char* name, const QByteArray& bytes) const
    {
        const QString path = PathOf(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }

    // A file that cannot be opened reads as empty, so compare only with content that is not empty.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

// PortUse1 stands in both sections and Count only in the second, so a lookup that strays out of
// its section shows up. The hash line contains an equals sign to tempt the parser.
const QByteArray kSample =
    "; leading comment\r\n"
    "[Main]\r\n"
    "PortUse1 = COM3\r\n"
    "# hash comment = not a key\r\n"
    "  Spaced Key  =   two   inner   blanks   \r\n"
    "Empty=\r\n"
    "Quoted=\"  padded  \"\r\n"
    "\r\n"
    "; comment that belongs to the next section\r\n"
    "[Other]\r\n"
    "PortUse1=elsewhere\r\n"
    "Count=42\r\n";

TEST_F(IniFileTest, ReadsValuesWithTrimmingCaseAndDefaults)
{
    const IniFile ini(Write("a.ini", kSample));
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Main", "PortUse1", "COM3"},
        {"MAIN", "portuse1", "COM3"},
        {"other", "PORTUSE1", "elsewhere"},
        {"Main", "Spaced Key", "two   inner   blanks"},
        {"Main", "Empty", ""},
        {"Main", "Quoted", "  padded  "},
        {"Main", "# hash comment", "<default>"},
        {"Main", "Count", "<default>"},
        {"Missing", "PortUse1", "<default>"},
        {"Main", "Missing", "<default>"},
    };
    // A key with an empty value yields the empty text, not the default. Blanks inside the quotes
    // survive because trimming stops at the quotes, which are then removed.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.Value(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                            QStringLiteral("<default>")),
                  QString::fromLatin1(c.expected));
    }
    EXPECT_TRUE(ini.Contains(QStringLiteral("main"), QStringLiteral("empty")));
    EXPECT_FALSE(ini.Contains(QStringLiteral("Main"), QStringLiteral("Count")));

    // A file that does not exist behaves like an empty one, and each lookup gives the default.
    const IniFile missing(PathOf("none.ini"));
    EXPECT_EQ(missing.Value(QStringLiteral("Main"), QStringLiteral("PortUse1"), QStringLiteral("d")),
              QStringLiteral("d"));
}

// The default is -1, a value no valid row uses, so it marks a rejected text. 99999999999 is
// rejected because it exceeds the int maximum of 2147483647, and an empty value counts as no
// number.
TEST_F(IniFileTest, IntValueTakesOnlyWholeDecimalNumbers)
{
    const IniFile ini(Write("n.ini",
                            "[N]\nplain=12\nblanks=  -3  \nplus=+7\nletters=abc\ntrailing=12x\n"
                            "empty=\nhex=0x10\nhuge=99999999999\nfraction=1.5\n"));
    struct Case {
        const char* key;
        int expected;
    } cases[] = {
        {"plain", 12},   {"blanks", -3}, {"plus", 7},      {"letters", -1}, {"trailing", -1},
        {"empty", -1},   {"hex", -1},    {"huge", -1},     {"fraction", -1}, {"absent", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.IntValue(QStringLiteral("N"), QString::fromLatin1(c.key), -1), c.expected);
    }
}

TEST_F(IniFileTest, SetValueTouchesOnlyItsLine)
{
    const QString path = Write("a.ini", kSample);
    IniFile ini(path);
    // Section and key match without regard to case. The line is rebuilt from its own key spelling,
    // so "PortUse1 = COM3" becomes "PortUse1=COM9" and loses the blanks around the sign.
    ini.SetValue(QStringLiteral("main"), QStringLiteral("PORTUSE1"), QStringLiteral("COM9"));
    ini.SetValue(QStringLiteral("Main"), QStringLiteral("NewKey"), 5);
    ini.SetValue(QStringLiteral("Other"), QStringLiteral("Count"), QStringLiteral("43"));
    // A section that does not exist yet is added at the end of the file.
    ini.SetValue(QStringLiteral("Added"), QStringLiteral("Key"), QStringLiteral("v"));
    ASSERT_TRUE(ini.Save());

    // The existing line keeps its own spelling of the key; the new key goes
    // after the section's last key, before the blank line and the comment
    // that lead into the next section.
    EXPECT_EQ(Read(path),
              QByteArray("; leading comment\r\n"
                         "[Main]\r\n"
                         "PortUse1=COM9\r\n"
                         "# hash comment = not a key\r\n"
                         "  Spaced Key  =   two   inner   blanks   \r\n"
                         "Empty=\r\n"
                         "Quoted=\"  padded  \"\r\n"
                         "NewKey=5\r\n"
                         "\r\n"
                         "; comment that belongs to the next section\r\n"
                         "[Other]\r\n"
                         "PortUse1=elsewhere\r\n"
                         "Count=43\r\n"
                         "[Added]\r\n"
                         "Key=v\r\n"));
}

// The file has bare LF and no final newline. Adding section T puts a break after B=2, yet the new
// last line C=3 again ends without one.
TEST_F(IniFileTest, LineEndingStyleAndMissingFinalNewlineAreKept)
{
    const QString lf = Write("lf.ini", "[S]\nA=1\nB=2");
    IniFile ini(lf);
    ini.SetValue(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("9"));
    ini.SetValue(QStringLiteral("T"), QStringLiteral("C"), QStringLiteral("3"));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(Read(lf), QByteArray("[S]\nA=9\nB=2\n[T]\nC=3"));

    // With no existing file to follow, the style is CRLF with a final newline.
    IniFile fresh(PathOf("new.ini"));
    fresh.SetValue(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1"));
    ASSERT_TRUE(fresh.Save());
    EXPECT_EQ(Read(PathOf("new.ini")), QByteArray("[S]\r\nA=1\r\n"));
}

TEST_F(IniFileTest, ValuesNeverBreakTheLineStructure)
{
    const QString path = Write("v.ini", "[S]\r\nA=1\r\nB=2\r\n");
    IniFile ini(path);
    // Written as it stands, this value would open a second [S] and add another B. Each line break
    // becomes one blank, with CR LF counted as a single break.
    ini.SetValue(QStringLiteral("S"), QStringLiteral("A"),
                 QStringLiteral("one\r\n[S]\nB=evil\rend"));
    // Reading trims outer blanks and removes a pair of quotes, so both this value and the next
    // need protection on disk to come back unchanged.
    ini.SetValue(QStringLiteral("S"), QStringLiteral("Pad"), QStringLiteral("  x  "));
    ini.SetValue(QStringLiteral("S"), QStringLiteral("Q"), QStringLiteral("\"q\""));
    ASSERT_TRUE(ini.Save());

    const IniFile back(path);
    EXPECT_EQ(back.Value(QStringLiteral("S"), QStringLiteral("A")),
              QStringLiteral("one [S] B=evil end"));
    EXPECT_EQ(back.Value(QStringLiteral("S"), QStringLiteral("B")), QStringLiteral("2"));
    EXPECT_EQ(back.Value(QStringLiteral("S"), QStringLiteral("Pad")), QStringLiteral("  x  "));
    EXPECT_EQ(back.Value(QStringLiteral("S"), QStringLiteral("Q")), QStringLiteral("\"q\""));
    // One line each for [S], A, B, Pad and Q; more would mean that a value had split its line.
    EXPECT_EQ(Read(path).count('\n'), 5);
}

TEST_F(IniFileTest, ReadsUtf8AndCp949AndWritesUtf8)
{
    const QString hangul = QStringLiteral("통신 포트 설정   :");
    const QString utf8 = Write("u.ini", "\xEF\xBB\xBF[S]\r\nK=" + hangul.toUtf8() + "\r\n");
    // Nothing in this file names its encoding, so IniFile has to tell it from the bytes.
    const QString ansi = Write("c.ini", "[S]\r\nK=" + cp949::FromUnicode(hangul) + "\r\n");

    EXPECT_EQ(IniFile(utf8).Value(QStringLiteral("S"), QStringLiteral("K")), hangul);
    IniFile ini(ansi);
    EXPECT_EQ(ini.Value(QStringLiteral("S"), QStringLiteral("K")), hangul);

    // Setting one key converts the whole file: the line of K is rewritten in UTF-8 although its
    // value did not change.
    ini.SetValue(QStringLiteral("S"), QStringLiteral("Other"), QStringLiteral("x"));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(Read(ansi), "[S]\r\nK=" + hangul.toUtf8() + "\r\nOther=x\r\n");

    // The byte order mark survives a save.
    IniFile withBom(utf8);
    withBom.SetValue(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("y"));
    ASSERT_TRUE(withBom.Save());
    EXPECT_EQ(Read(utf8), QByteArray("\xEF\xBB\xBF[S]\r\nK=y\r\n"));
}

TEST_F(IniFileTest, SaveFailsWhereNothingCanBeWritten)
{
    const QString regular = Write("plain", "x");
    // A directory in place of the file, and a regular file in place of the parent directory, fail
    // for root as well, which missing permissions would not.
    const QString asDirectory = PathOf("dir.ini");
    ASSERT_TRUE(QDir().mkdir(asDirectory));
    for (const QString& path : {asDirectory, regular + QStringLiteral("/under-a-file.ini")}) {
        SCOPED_TRACE(path.toStdString());
        IniFile ini(path);
        ini.SetValue(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
        QString error;
        EXPECT_FALSE(ini.Save(&error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(Read(regular), QByteArray("x"));
}

// A full disk, as root too: the file size limit makes the write fail part
// way, and the old file must survive whole.
TEST_F(IniFileTest, FailedWriteLeavesTheOldFile)
{
    const QByteArray old = "[S]\r\nK=old\r\n";
    const QString path = Write("full.ini", old);
    IniFile ini(path);
    // 4000 characters are well over the 1024-byte limit set below, so the write cannot complete.
    ini.SetValue(QStringLiteral("S"), QStringLiteral("K"), QString(4000, QLatin1Char('z')));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Once it is ignored,
    // the write returns an error that Save can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; with the hard limit kept, the old value can be restored
    // without special rights.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool ok = ini.Save(&error);
    // Limit and signal handling apply to the whole process, so both are put back before the
    // checks, which may themselves write output, and before later tests run.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Read(path), old);
    // Only full.ini may remain; a partly written file left beside it would make the count 2.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 1);
}

}  // namespace
