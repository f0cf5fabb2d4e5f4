/*
 * Checks how settings move between a Settings object and an INI file. LoadSettings fills the
 * object from the file or from defaults, with today's date given by the caller. SaveSettings
 * writes the Main section, runs the saveStore hook, then writes ProtocolInfo, taking the tab index
 * from the currentTab hook; lines it does not own stay as they are. SaveSettingsKey changes a
 * single key. The tests compare raw lines as well as reloaded values, because some keys are read
 * but not written, or written but not read.
 */
#include "store/Settings.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace {

// Passed in place of the system date, so the default of OldLogDate is a fixed 20240309.
const QDate kToday(2024, 3, 9);

// gtest builds a new fixture object for each test, so each one starts with its own empty folder,
// which QTemporaryDir removes afterwards.
class SettingsTest : public ::testing::Test {
protected:
    QString IniPath() const { return m_dir.filePath(QStringLiteral("Tool.ini")); }

    void WriteIni(const QByteArray& bytes) const
    {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QByteArray ReadIni() const
    {
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Splits on CR LF only: a line ended by a bare LF would stay joined to the next one and match
    // no expected line. Blank lines are dropped, order is kept.
    QStringList IniLines() const
    {
        return QString::fromUtf8(ReadIni()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
};

TEST_F(SettingsTest, FirstRunUsesDefaultsAndFirstSaveWritesEverySavedKey)
{
    Settings s;
    // Values that differ from the defaults show that loading resets the object and does not keep
    // what was there.
    s.PortUse1 = QStringLiteral("stale");
    s.SvrMsgMaxCnt = 3;
    LoadSettings(IniPath(), s, kToday);

    EXPECT_TRUE(QFileInfo::exists(IniPath()));
    // Loading creates the file but leaves it empty; the keys appear with the first save.
    EXPECT_TRUE(ReadIni().isEmpty());
    EXPECT_EQ(s.PortUse1, QStringLiteral("COM1"));
    EXPECT_EQ(s.ComKind, 0);
    EXPECT_EQ(s.BaudRate1, 6);
    EXPECT_EQ(s.ReplyPacket0_DelayTime, 3000);
    EXPECT_EQ(s.SvrMsgMaxCnt, 10);
    EXPECT_TRUE(s.CrcCheck);
    EXPECT_EQ(s.OldLogDate, QStringLiteral("20240309"));

    QString error;
    ASSERT_TRUE(SaveSettings(IniPath(), s, {}, &error)) << error.toStdString();
    // The whole list is compared, so key order, section order and the absence of other keys are
    // fixed too. CrcCheck appears as FlagCrcPacket, and the module size is not written.
    EXPECT_EQ(IniLines(), (QStringList{
                              "[Main]",
                              "PortUse1=COM1",
                              "BaudRate1=6",
                              "IPAddress=127.0.0.1",
                              "IPPort=5000",
                              "UDPIPAddress=127.0.0.1",
                              "Main_DSP_PORT=5108",
                              "Main_SRC_PORT=5109",
                              "ComKind=0",
                              "FlagReplyPacket=0",
                              "ReplyPacket0_DelayTime=3000",
                              "ReplyPacket1_DelayTime=350",
                              "SvrCommOpenDly=25000",
                              "ProgramType=2",
                              "OrveAddress=0",
                              "FlagCrcPacket=1",
                              "LogFileCnt=1",
                              "OldLogDate=20240309",
                              "[ProtocolInfo]",
                              "TabKind=0",
                              "BlockNo=0",
                              "BlockNo2=0",
                              "PageNo2=0",
                              "SvrMsgMaxCnt=10",
                          }));
}

TEST_F(SettingsTest, EverySavedValueRoundTrips)
{
    // Each value set here differs from its default, so a key that is not saved or not read back
    // shows up. CrcCheck is left out since it is written under a name that loading does not read.
    Settings s;
    s.PortUse1 = QStringLiteral("/dev/ttyUSB0");
    s.BaudRate1 = 255;
    s.IPAddress = QStringLiteral("board.local");
    s.IPPort = 6001;
    s.UDPIPAddress = QStringLiteral("10.1.2.3");
    s.Main_DSP_PORT = 7001;
    s.Main_SRC_PORT = 7002;
    s.ComKind = 2;
    s.FlagReplyPacket = true;
    s.ReplyPacket0_DelayTime = 1234;
    s.ReplyPacket1_DelayTime = 77;
    s.SvrCommOpenDly = 900;
    s.ProgramType = 1;
    // Larger than a byte, unlike BaudRate1 and ComKind, which keep only their low 8 bits.
    s.OrveAddress = 300;
    s.LogFileCnt = 4;
    s.OldLogDate = QStringLiteral("20231231");
    s.TabKind = 1;
    s.BlockNo = 2;
    s.BlockNo2 = 1;
    s.PageNo2 = 49;
    s.SvrMsgMaxCnt = 50;
    ASSERT_TRUE(SaveSettings(IniPath(), s));

    Settings back;
    LoadSettings(IniPath(), back, kToday);
    EXPECT_EQ(back.PortUse1, s.PortUse1);
    EXPECT_EQ(back.BaudRate1, s.BaudRate1);
    EXPECT_EQ(back.IPAddress, s.IPAddress);
    EXPECT_EQ(back.IPPort, s.IPPort);
    EXPECT_EQ(back.UDPIPAddress, s.UDPIPAddress);
    EXPECT_EQ(back.Main_DSP_PORT, s.Main_DSP_PORT);
    EXPECT_EQ(back.Main_SRC_PORT, s.Main_SRC_PORT);
    EXPECT_EQ(back.ComKind, s.ComKind);
    EXPECT_EQ(back.FlagReplyPacket, s.FlagReplyPacket);
    EXPECT_EQ(back.ReplyPacket0_DelayTime, s.ReplyPacket0_DelayTime);
    EXPECT_EQ(back.ReplyPacket1_DelayTime, s.ReplyPacket1_DelayTime);
    EXPECT_EQ(back.SvrCommOpenDly, s.SvrCommOpenDly);
    EXPECT_EQ(back.ProgramType, s.ProgramType);
    EXPECT_EQ(back.OrveAddress, s.OrveAddress);
    EXPECT_EQ(back.LogFileCnt, s.LogFileCnt);
    EXPECT_EQ(back.OldLogDate, s.OldLogDate);
    EXPECT_EQ(back.TabKind, s.TabKind);
    EXPECT_EQ(back.BlockNo, s.BlockNo);
    EXPECT_EQ(back.BlockNo2, s.BlockNo2);
    EXPECT_EQ(back.PageNo2, s.PageNo2);
    EXPECT_EQ(back.SvrMsgMaxCnt, s.SvrMsgMaxCnt);
}

// A settings file as a user may have it, what loading it gives, and lines
// that a save must leave in (or put into) the file.
struct QuirkCase {
    // Becomes the last part of the test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* file;
    std::function<void(const Settings&)> loaded;
    QStringList linesAfterSave;
    QStringList linesNotAfterSave;
};

class SettingsQuirkTest : public SettingsTest, public ::testing::WithParamInterface<QuirkCase> {};

TEST_P(SettingsQuirkTest, LoadsAndSaves)
{
    const QuirkCase& c = GetParam();
    WriteIni(c.file);
    Settings s;
    LoadSettings(IniPath(), s, kToday);
    c.loaded(s);

    // Whatever the board size controls show, the file keeps its own lines.
    s.ModuleWidth = 3;
    s.ModuleHeight = 1;
    ASSERT_TRUE(SaveSettings(IniPath(), s));
    // The second save meets a file that already has the saved keys; a line added again would give
    // a count of 2 below.
    ASSERT_TRUE(SaveSettings(IniPath(), s));
    const QStringList lines = IniLines();
    for (const QString& want : c.linesAfterSave)
        EXPECT_EQ(lines.count(want), 1) << "missing: " << want.toStdString();
    for (const QString& unwanted : c.linesNotAfterSave)
        EXPECT_FALSE(lines.contains(unwanted)) << "present: " << unwanted.toStdString();
}

// Each entry gives the name, the file, the check on the loaded values, then the lines that must
// and must not be there after saving. In the last entry [main] and portuse1 are matched regardless
// of case and keep their spelling, so no second section or key is added.
const QuirkCase kQuirks[] = {
    {"PageCountAbove50IsCapped", "[ProtocolInfo]\r\nSvrMsgMaxCnt=80\r\n",
     [](const Settings& s) { EXPECT_EQ(s.SvrMsgMaxCnt, 50); },
     {"SvrMsgMaxCnt=50"}, {}},
    {"PageCountZeroLoadsUnchanged", "[ProtocolInfo]\r\nSvrMsgMaxCnt=0\r\n",
     [](const Settings& s) { EXPECT_EQ(s.SvrMsgMaxCnt, 0); },
     {"SvrMsgMaxCnt=0"}, {}},
    {"PageCountNegativeLoadsUnchanged", "[ProtocolInfo]\r\nSvrMsgMaxCnt=-3\r\n",
     [](const Settings& s) { EXPECT_EQ(s.SvrMsgMaxCnt, -3); },
     {"SvrMsgMaxCnt=-3"}, {}},
    {"CrcCheckOffIsSavedUnderTheOtherName", "[Main]\r\nCrcCheck=0\r\n",
     [](const Settings& s) { EXPECT_FALSE(s.CrcCheck); },
     {"CrcCheck=0", "FlagCrcPacket=0"}, {}},
    {"FlagCrcPacketIsNeverRead", "[Main]\r\nFlagCrcPacket=0\r\n",
     [](const Settings& s) { EXPECT_TRUE(s.CrcCheck); },
     {"FlagCrcPacket=1"}, {"FlagCrcPacket=0", "CrcCheck=1"}},
    {"BoardSizeLinesAreNeverRewritten", "[Main]\r\nModuleWidth=10\r\n",
     [](const Settings& s) {
         EXPECT_EQ(s.ModuleWidth, 10);
         // Absent from the file, so it loads as the default 2 and still is not added on save.
         EXPECT_EQ(s.ModuleHeight, 2);
     },
     {"ModuleWidth=10"}, {"ModuleWidth=3", "ModuleHeight=1", "ModuleHeight=2"}},
    {"MissingLogDateIsToday", "[Main]\r\nLogFileCnt=7\r\n",
     [](const Settings& s) {
         EXPECT_EQ(s.OldLogDate, QStringLiteral("20240309"));
         EXPECT_EQ(s.LogFileCnt, 7);
     },
     {"OldLogDate=20240309", "LogFileCnt=7"}, {}},
    {"GarbageTakesDefaults",
     "[Main]\r\nIPPort=abc\r\nReplyPacket0_DelayTime=12x\r\nComKind=\r\n"
     "FlagReplyPacket=yes\r\n[ProtocolInfo]\r\nSvrMsgMaxCnt=5.5\r\n",
     [](const Settings& s) {
         EXPECT_EQ(s.IPPort, 5000);
         // 12x is not read as 12: the whole value must be a number, or the default is taken.
         EXPECT_EQ(s.ReplyPacket0_DelayTime, 3000);
         EXPECT_EQ(s.ComKind, 0);
         EXPECT_FALSE(s.FlagReplyPacket);
         EXPECT_EQ(s.SvrMsgMaxCnt, 10);
     },
     {"IPPort=5000", "ReplyPacket0_DelayTime=3000", "SvrMsgMaxCnt=10"}, {"IPPort=abc"}},
    {"ByteFieldsKeepTheLowByte", "[Main]\r\nBaudRate1=262\r\nComKind=-1\r\n",
     [](const Settings& s) {
         // 262 = 256 + 6, so the low byte is 6, and -1 has the low byte 255. The save then writes
         // the reduced values back.
         EXPECT_EQ(s.BaudRate1, 6);
         EXPECT_EQ(s.ComKind, 255);
     },
     {"BaudRate1=6", "ComKind=255"}, {}},
    {"AnyNonZeroIsTrue", "[Main]\r\nFlagReplyPacket=-5\r\nCrcCheck=2\r\n",
     [](const Settings& s) {
         EXPECT_TRUE(s.FlagReplyPacket);
         // CrcCheck=2 stays in the file because saving writes the flag as FlagCrcPacket=1 and does
         // not touch CrcCheck.
         EXPECT_TRUE(s.CrcCheck);
     },
     {"FlagReplyPacket=1", "FlagCrcPacket=1", "CrcCheck=2"}, {}},
    {"ForeignLinesAndCaseSurvive",
     "; kept\r\n[main]\r\nportuse1=COM7\r\nUserNote=hello\r\n[Extra]\r\nA=1\r\n",
     [](const Settings& s) { EXPECT_EQ(s.PortUse1, QStringLiteral("COM7")); },
     {"; kept", "[main]", "portuse1=COM7", "UserNote=hello", "[Extra]", "A=1"},
     {"PortUse1=COM7", "[Main]"}},
};

// The empty prefix gives names such as SettingsQuirkTest.LoadsAndSaves/GarbageTakesDefaults, which
// can be used in a test filter.
INSTANTIATE_TEST_SUITE_P(, SettingsQuirkTest, ::testing::ValuesIn(kQuirks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, HooksRunBetweenTheSections)
{
    Settings s;
    s.TabKind = 0;
    bool storeSaved = false;
    SaveSettingsHooks hooks;
    // The hook gets the Settings being saved and may change them. Its block and page values still
    // reach the file because ProtocolInfo is written after it returns.
    hooks.saveStore = [&](Settings& inHook) {
        storeSaved = true;
        // Main is on disk already, ProtocolInfo not yet.
        EXPECT_TRUE(ReadIni().contains("OldLogDate="));
        EXPECT_FALSE(ReadIni().contains("[ProtocolInfo]"));
        inHook.BlockNo2 = 2;
        inHook.PageNo2 = 17;
    };
    hooks.currentTab = [] { return 1; };
    ASSERT_TRUE(SaveSettings(IniPath(), s, hooks));
    EXPECT_TRUE(storeSaved);
    EXPECT_EQ(s.TabKind, 1);
    const QStringList lines = IniLines();
    EXPECT_TRUE(lines.contains("TabKind=1"));
    EXPECT_TRUE(lines.contains("BlockNo2=2"));
    EXPECT_TRUE(lines.contains("PageNo2=17"));

    // A negative tab index means "no page control": TabKind stays.
    s.TabKind = 2;
    // An empty std::function is skipped, so a caller may leave this hook out.
    hooks.saveStore = nullptr;
    hooks.currentTab = [] { return -1; };
    ASSERT_TRUE(SaveSettings(IniPath(), s, hooks));
    EXPECT_EQ(s.TabKind, 2);
    EXPECT_TRUE(IniLines().contains("TabKind=2"));
}

// Failures that happen as root too: the settings path is a folder, or its
// parent is a regular file.
TEST_F(SettingsTest, UnwritableFileStopsTheSaveWithTheMessage)
{
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QString folder = m_dir.filePath(QStringLiteral("Folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));

    // The first path is a folder and cannot be opened as a file; the second runs through a regular
    // file as if that were a folder.
    for (const QString& path : {folder, blocker + QStringLiteral("/Tool.ini")}) {
        SCOPED_TRACE(path.toStdString());
        Settings s;
        s.TabKind = 1;
        s.PortUse1 = QStringLiteral("COM4");
        bool hookRan = false;
        SaveSettingsHooks hooks;
        hooks.saveStore = [&](Settings&) { hookRan = true; };
        hooks.currentTab = [] { return 2; };
        QString error;
        EXPECT_FALSE(SaveSettings(path, s, hooks, &error));
        EXPECT_EQ(error, QStringLiteral("Unable to write to ") + path);
        EXPECT_FALSE(hookRan);
        // The save stops before the tab index is taken over, so TabKind is still 1 and not the 2
        // that currentTab would give.
        EXPECT_EQ(s.TabKind, 1);
        EXPECT_EQ(s.PortUse1, QStringLiteral("COM4"));
        EXPECT_FALSE(SaveSettingsKey(path, QStringLiteral("Main"), QStringLiteral("LogFileCnt"),
                                     QStringLiteral("2")));

        // Loading from there is no error either: every value is a default.
        Settings loaded;
        loaded.PortUse1 = QStringLiteral("x");
        LoadSettings(path, loaded, kToday);
        EXPECT_EQ(loaded.PortUse1, QStringLiteral("COM1"));
    }
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep"));
}

TEST_F(SettingsTest, SingleKeyUpdateTouchesNothingElse)
{
    const QByteArray before =
        "[Main]\r\nPortUse1=COM2\r\nLogFileCnt=3\r\n; note\r\n[ProtocolInfo]\r\nTabKind=1\r\n";
    WriteIni(before);
    ASSERT_TRUE(SaveSettingsKey(IniPath(), QStringLiteral("Main"), QStringLiteral("LogFileCnt"),
                                QStringLiteral("4")));
    // Compared as raw bytes, so the comment line, the order and the line endings must be unchanged
    // around the one new value.
    QByteArray expected = before;
    expected.replace("LogFileCnt=3", "LogFileCnt=4");
    EXPECT_EQ(ReadIni(), expected);
}

}  // namespace
