/*
 * Checks the log against real files in a temporary folder, with a clock the tests set by hand. The
 * fixture hands each log its folder, the settings, a rotation counter and the clock; a test writes
 * records, then compares file bytes, stored date and file number, the counter, and what a pane or
 * echo received. Settings and `now` live in the fixture, so a test sets them before the write that
 * should see them. The last tests cover the text pane alone and a pane that throws.
 */
#include "log/CommLog.h"
#include "log/ui/RichEditLogPane.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A file that cannot be opened gives a marker text, so a missing log never compares equal to an
// empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void SetAge(const QString& path, const QDateTime& modified)
{
    // ReadWrite, because setFileTime needs an open file and WriteOnly alone would empty it. Call
    // this after the last write, since writing sets a new modification time.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

class CommLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.path() + "/Log";
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    CommLog MakeLog()
    {
        // The lambdas capture the fixture, so the log sees the current `now` whenever it asks and
        // a test moves time by assigning it.
        return CommLog(folder, settings, [this] { ++rotations; }, [this] { return now; });
    }
    QString LogFile(const QString& name) const { return folder + "/" + name; }

    QTemporaryDir tmp;
    QString folder;
    Settings settings;
    QDateTime now{QDate(2026, 1, 2), QTime(3, 4, 5)};
    int rotations = 0;
};

TEST_F(CommLogTest, RecordsOfOneDayGoToOneFileByteForByte)
{
    CommLog log = MakeLog();
    QStringList echoed;
    log.SetEcho([&](const QString& line, int colour) {
        echoed << line + "|" + QString::number(colour);
    });

    log.WriteLog("Power On [OK] 10 02 ", kLogBlack);
    now = now.addMSecs(400);   // same second
    log.WriteLog(QString::fromUtf8("확인\r\nsecond line"), kLogRed);

    EXPECT_EQ(log.CurrentFilePath(), LogFile("20260102_1.log"));
    // Compared as bytes: the trailing space stays, the Hangul is UTF-8, a line break inside a
    // record gets no prefix of its own, and CR LF closes each record.
    EXPECT_EQ(ReadAll(LogFile("20260102_1.log")),
              QByteArray("[01/02 03:04:05]\t Power On [OK] 10 02 \r\n"
                         "[01/02 03:04:05]\t \xED\x99\x95\xEC\x9D\xB8\r\nsecond line\r\n"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(settings.OldLogDate, "20260102");
    EXPECT_EQ(settings.LogFileCnt, 1);
    EXPECT_EQ(rotations, 0);
    ASSERT_EQ(echoed.size(), 2);
    EXPECT_EQ(echoed[0], "[01/02 03:04:05]\t Power On [OK] 10 02 |0");
    EXPECT_EQ(echoed[1], QString::fromUtf8("[01/02 03:04:05]\t 확인\r\nsecond line|255"));
}

TEST_F(CommLogTest, AfterMidnightNewDateSameNumberAndPurgeFirst)
{
    // Starts at 3 so that a number reset to 1 at midnight would show in the file name.
    settings.LogFileCnt = 3;
    now = QDateTime(QDate(2026, 12, 20), QTime(23, 59, 59));
    CommLog log = MakeLog();
    log.WriteLog("before midnight", kLogBlack);

    const QDateTime next(QDate(2026, 12, 21), QTime(0, 0, 1));
    const QDateTime eightDaysOld = next.addDays(-8);
    // Eight days old with an upper-case suffix, so it must go; old.txt has the same age but
    // another suffix and must stay.
    WriteFile(LogFile("20261213_1.LOG"), "old\r\n");
    SetAge(LogFile("20261213_1.LOG"), eightDaysOld);
    WriteFile(LogFile("old.txt"), "keep");
    SetAge(LogFile("old.txt"), eightDaysOld);
    ASSERT_TRUE(QDir(folder).mkdir("x.log"));

    now = next;
    log.WriteLog("after midnight", kLogBlack);

    EXPECT_EQ(ReadAll(LogFile("20261220_3.log")), "[12/20 23:59:59]\t before midnight\r\n");
    EXPECT_EQ(ReadAll(LogFile("20261221_3.log")), "[12/21 00:00:01]\t after midnight\r\n");
    EXPECT_FALSE(QFile::exists(LogFile("20261213_1.LOG")));
    EXPECT_TRUE(QFile::exists(LogFile("old.txt")));
    EXPECT_TRUE(QFileInfo(LogFile("x.log")).isDir());
    EXPECT_EQ(settings.OldLogDate, "20261221");
    EXPECT_EQ(settings.LogFileCnt, 3);
}

TEST_F(CommLogTest, PurgeDeletesLogFilesAWeekOldOrOlder)
{
    const QDateTime purgeTime(QDate(2026, 12, 21), QTime(12, 0, 0));
    struct Case {
        const char* name;
        qint64 ageSeconds;
        bool kept;
    };
    // A week is 7 * 24 * 3600 = 604800 s and already counts as old; 604740 s does not. The suffix
    // matches in any letter case, but must end the name, dot included.
    const Case cases[] = {
        {"exactly_week.log", 7 * 24 * 3600, false},
        {"upper.LoG", 8 * 24 * 3600, false},
        {"almost_week.log", 7 * 24 * 3600 - 60, true},
        {"today.log", 10, true},
        {"old.log.txt", 30 * 24 * 3600, true},
        {"oldlog", 30 * 24 * 3600, true},
    };
    for (const Case& c : cases) {
        WriteFile(LogFile(c.name), "x");
        SetAge(LogFile(c.name), purgeTime.addSecs(-c.ageSeconds));
    }

    PurgeOldLogs(folder, purgeTime);

    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(LogFile(c.name)), c.kept) << c.name;
    PurgeOldLogs(tmp.path() + "/no-such-folder", purgeTime);   // nothing to do, no failure
}

TEST_F(CommLogTest, FileMovesOnWhenSizePlusRecordPassesTheLimit)
{
    // The record "[01/02 03:04:05]\t " + 20 characters + "\r\n" is 40 bytes.
    const QString text = "ABCDEFGHIJKLMNOPQRST";
    struct Case {
        qint64 before;
        bool rotates;
    };
    // 131000 + 40 = 131040 passes the limit and 130992 + 40 = 131032 does not, so the limit lies
    // between the two.
    for (const Case c : {Case{131000, true}, Case{130992, false}}) {
        SCOPED_TRACE(c.before);
        // The first case leaves a 20260102_2.log and a file number of 2; the second must not start
        // from them.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        settings.LogFileCnt = 1;
        rotations = 0;
        WriteFile(LogFile("20260102_1.log"), QByteArray(c.before, 'x'));

        CommLog log = MakeLog();
        log.WriteLog(text, kLogBlack);

        // The record that passes the limit still goes whole into the old file; only the number
        // moves on, and the next record opens the new file.
        EXPECT_EQ(QFileInfo(LogFile("20260102_1.log")).size(), c.before + 40);
        EXPECT_EQ(settings.LogFileCnt, c.rotates ? 2 : 1);
        EXPECT_EQ(rotations, c.rotates ? 1 : 0);

        log.WriteLog("next", kLogBlack);
        EXPECT_EQ(QFile::exists(LogFile("20260102_2.log")), c.rotates);
    }
}

TEST_F(CommLogTest, UnwritableFolderKeepsThePaneLine)
{
    // A plain file in the folder's place makes opening a log below it fail. Date and number in the
    // settings must then stay as they were.
    const QString notAFolder = tmp.path() + "/file";
    WriteFile(notAFolder, "");
    settings.OldLogDate = "20251231";
    QTextEdit edit;
    RichEditLogPane pane(&edit);
    CommLog log(notAFolder, settings, [this] { ++rotations; }, [this] { return now; });
    log.SetPane(&pane);

    log.WriteLog("Transfer FAIL", kLogRed);

    EXPECT_EQ(edit.toPlainText(), "[01/02 03:04:05]\t Transfer FAIL");
    EXPECT_EQ(settings.OldLogDate, "20251231");
    EXPECT_EQ(settings.LogFileCnt, 1);
    EXPECT_EQ(ReadAll(notAFolder), "");
}

TEST_F(CommLogTest, PaneClearsAfter500LinesAndClearButtonLeavesFile)
{
    QTextEdit edit;
    RichEditLogPane pane(&edit);
    CommLog log = MakeLog();
    log.SetPane(&pane);

    for (int i = 1; i <= 501; ++i)
        log.WriteLog(QString("entry %1").arg(i), kLogBlack);
    // The count is looked at before a record is added: entry 501 finds 500 lines and stays, entry
    // 502 finds 501 and clears the pane first. Its own two lines then make the count 2.
    EXPECT_EQ(pane.LineCount(), 501);
    EXPECT_EQ(edit.document()->lastBlock().text(), "[01/02 03:04:05]\t entry 501");

    log.WriteLog("entry 502\r\nmore", kLogRed);
    EXPECT_EQ(pane.LineCount(), 2);
    EXPECT_EQ(edit.toPlainText(), "[01/02 03:04:05]\t entry 502\nmore");

    log.ClearPane();
    EXPECT_EQ(pane.LineCount(), 0);
    // 501 one-line records plus two line ends from entry 502 make 503.
    EXPECT_EQ(ReadAll(LogFile("20260102_1.log")).count("\r\n"), 503);
}

TEST(RichEditLogPaneTest, EachEntryKeepsItsColourAndTheBottomStaysInView)
{
    QTextEdit edit;
    // Small and shown, so that 102 lines overflow the view and the scroll bar has a range to test.
    edit.resize(300, 120);
    edit.show();
    RichEditLogPane pane(&edit);
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_EQ(pane.LineCount(), 0);

    for (int i = 0; i < 100; ++i)
        pane.AppendEntry(QString("line %1").arg(i), i % 2 ? kLogRed : kLogBlack);
    pane.AppendEntry("two\r\nlines", kLogRed);

    // 100 single lines plus one entry of two. Block 101 is the second of those, so the colour must
    // hold across the line break.
    EXPECT_EQ(pane.LineCount(), 102);
    const QTextDocument* doc = edit.document();
    const auto colourOf = [&](int block) {
        return doc->findBlockByNumber(block).begin().fragment().charFormat().foreground().color();
    };
    EXPECT_EQ(colourOf(0), QColor(Qt::black));
    EXPECT_EQ(colourOf(1), QColor(255, 0, 0));
    EXPECT_EQ(colourOf(101), QColor(255, 0, 0));
    const QScrollBar* bar = edit.verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// A pane that breaks must not take the file record with it.
class ThrowingPane : public LogPane {
public:
    int LineCount() const override { return lines; }
    void Clear() override
    {
        lines = 0;
        ++clears;
    }
    void AppendEntry(const QString&, int) override { throw std::runtime_error("pane broke"); }
    // Far below the 500-line cap, so the clear counted in the test comes from the exception and
    // not from a full pane.
    int lines = 7;
    int clears = 0;
};

TEST_F(CommLogTest, FailingPaneIsClearedAndTheRecordStillWritten)
{
    ThrowingPane pane;
    CommLog log = MakeLog();
    log.SetPane(&pane);
    log.WriteLog("still logged", kLogBlack);
    EXPECT_EQ(pane.clears, 1);
    EXPECT_EQ(ReadAll(LogFile("20260102_1.log")), "[01/02 03:04:05]\t still logged\r\n");
}

}  // namespace
