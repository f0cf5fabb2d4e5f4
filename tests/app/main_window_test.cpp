/*
 * Runs the real main window against a temporary folder and checks what a user sees and what ends
 * up on disk. Tests that need a window get paths from TempAppPaths, build TFormMain, call
 * FormCreate and show it, then read the widgets through form(). Settings are prepared by writing
 * the INI file before the window is built, and results are checked by reading that file after it
 * closes. Dialogs that would block the test are answered from a timer or with a BoxPresser set up
 * beforehand.
 */
#include "support/AppFixture.h"
#include "ui_TFormMain.h"

#include "store/IniFile.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using testsupport::BoxPresser;
using testsupport::TempAppPaths;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so callers notice a
// missing file only through their content checks.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. A failed open is recorded and leaves this helper
// only; the calling test runs on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Saves a PNG of what a user sees, for a look by eye.
void Shot(QWidget* w, const QString& name)
{
    // Saving an image does not create folders, so the folder is made first. Neither result is
    // checked, so a failed screenshot does not fail a test.
    QDir().mkpath(QStringLiteral("/tmp/orve-shots"));
    w->grab().save(QStringLiteral("/tmp/orve-shots/") + name + QStringLiteral(".png"));
}

TEST(MainWindow, StartsInEnglishWithTheShellCaptions)
{
    // Declared before the window so that it is destroyed after it: the folder is deleted only once
    // the window is gone.
    QTemporaryDir dir;
    const AppPaths paths = TempAppPaths(dir);
    TFormMain w(paths);
    w.FormCreate();
    w.show();
    auto* ui = w.form();

    EXPECT_EQ(w.windowTitle(), QStringLiteral("ORVE_Protocol_V6_Simulator [Ver 6.00]"));
    EXPECT_EQ(w.size(), QSize(544, 698));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(ui->BitBtnExit->text(), QStringLiteral("Exit"));
    EXPECT_EQ(ui->pnLog->text(), QStringLiteral("Communication Log"));
    EXPECT_EQ(ui->NComPort->text(), QStringLiteral("Comm.Setting"));
    EXPECT_EQ(ui->pcMessage->tabText(2), QStringLiteral("Special Functions"));
    EXPECT_EQ(ui->pcMessage->tabText(0), QStringLiteral("Emergency"));
    EXPECT_EQ(ui->pcMessage->tabText(1), QStringLiteral("Normal"));
    EXPECT_EQ(ui->BORVETime->text(), QStringLiteral("ORVE Time Read"));
    EXPECT_EQ(ui->DataSend->text(), QStringLiteral("Send"));
    EXPECT_EQ(ui->gbMemInput->title(), QStringLiteral("Register Total Pages for N.Message"));
    EXPECT_EQ(ui->BtnSignSize->text(), QStringLiteral("전송"));

    // Lists of the special functions tab.
    EXPECT_EQ(ui->cbSoundSec1->count(), 31);
    EXPECT_EQ(ui->cbSoundSec2->currentText(), QStringLiteral("None"));
    EXPECT_EQ(ui->cbMsgMemClear->count(), 11);
    EXPECT_EQ(ui->cbMsgMemClear->itemText(0), QStringLiteral("All Check"));
    EXPECT_EQ(ui->cbMsgInput->count(), 50);
    // The list offers 50 counts, the same as the cap applied on load, and the selected 10 is the
    // default SvrMsgMaxCnt.
    EXPECT_EQ(ui->cbMsgInput->currentText(), QStringLiteral("10"));
    EXPECT_EQ(ui->cbBGISelect->count(), 256);
    EXPECT_EQ(ui->cbBGISelect->currentText(), QStringLiteral("Disabled"));
    // Height 2 and width 6 are the ModuleHeight and ModuleWidth defaults, as this test writes no
    // settings of its own.
    EXPECT_EQ(ui->UpDownHeight->value(), 2);
    EXPECT_EQ(ui->UpDownWidth->value(), 6);
    EXPECT_EQ(ui->UpDownWidth->maximum(), 240);
    EXPECT_EQ(ui->UpDownHeight->maximum(), 32);
    EXPECT_NE(w.findChild<QLineEdit*>(QStringLiteral("TntEdit1")), nullptr);
    EXPECT_NE(w.findChild<QLineEdit*>(QStringLiteral("TntEdit2")), nullptr);

    for (int tab = 0; tab < 3; ++tab) {
        ui->pcMessage->setCurrentIndex(tab);
        // Lets pending layout and paint events run, so the picture shows the tab just selected.
        QApplication::processEvents();
        Shot(&w, QStringLiteral("main-tab%1").arg(tab));
    }
    // Relies on the loop having ended on index 2. Going back to tab 0 afterwards shows that the
    // button returns.
    EXPECT_FALSE(ui->DataSend->isVisible());  // hidden on the special functions tab
    ui->pcMessage->setCurrentIndex(0);
    EXPECT_TRUE(ui->DataSend->isVisible());
}

TEST(MainWindow, SetupButtonOpensTheSettingsWindowModally)
{
    QTemporaryDir dir;
    const AppPaths paths = TempAppPaths(dir);
    TFormMain w(paths);
    w.FormCreate();
    w.show();
    QString title;
    bool modal = false;
    // Must be queued before the trigger below, which does not return while the modal dialog is
    // open; the timer fires inside the dialog's event loop. If no dialog is found, title stays
    // empty and the check after the trigger fails.
    QTimer::singleShot(100, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            // The main window is a top-level widget too, so the search goes by type, visibility
            // and object name.
            if (!dialog || !dialog->isVisible() || dialog->objectName() != QLatin1String("TFormComPort"))
                continue;
            // Both values are copied before the click, since the dialog may be gone once it is
            // accepted.
            title = dialog->windowTitle();
            modal = dialog->isModal();
            if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("BitBtnOk")))
                ok->click();
        }
    });
    w.form()->NComPort->trigger();
    EXPECT_EQ(title, QStringLiteral("Communication Set Window"));
    EXPECT_TRUE(modal);
}

TEST(MainWindow, RemembersTabPageAndCountFromTheSettings)
{
    QTemporaryDir dir;
    const AppPaths paths = TempAppPaths(dir);
    // Written before the window is built so that FormCreate finds it. Each value differs from its
    // default (tab 2 not 0, width 10 not 6, height 3 not 2), so a window that ignored the file
    // would fail.
    WriteFile(paths.iniPath, "[Main]\r\nModuleWidth=10\r\nModuleHeight=3\r\n"
                             "[ProtocolInfo]\r\nTabKind=2\r\nPageNo2=4\r\nSvrMsgMaxCnt=20\r\n");
    TFormMain w(paths);
    w.FormCreate();
    w.show();
    auto* ui = w.form();
    EXPECT_EQ(ui->pcMessage->currentWidget(), ui->tsETC);
    EXPECT_FALSE(ui->DataSend->isVisible());
    EXPECT_EQ(ui->UpDownWidth->value(), 10);
    EXPECT_EQ(ui->UpDownHeight->value(), 3);
    // Ten pages at start whatever the registered count; the count itself
    // shows in cbMsgInput.
    EXPECT_EQ(ui->cbPageNo2->count(), 10);
    // PageNo2 is matched by the text shown, not by the list index.
    EXPECT_EQ(ui->cbPageNo2->currentText(), QStringLiteral("4"));
    EXPECT_EQ(ui->cbMsgInput->currentText(), QStringLiteral("20"));
}

// Two windows run in turn on the same folder: the first writes a full settings file by closing,
// the second starts from that file with a ModuleWidth line added and leaves through Escape.
TEST(MainWindow, ClosingSavesEverySavedKeyAndExitKeepsTheBoardSizeLine)
{
    QTemporaryDir dir;
    const AppPaths paths = TempAppPaths(dir);
    {
        TFormMain w(paths);
        w.FormCreate();
        w.show();
        // Moves off the default tab, so TabKind=1 below can only come from the tab read at
        // closing.
        w.form()->pcMessage->setCurrentIndex(1);
        EXPECT_TRUE(w.close());
    }
    const QString ini = QString::fromUtf8(ReadAll(paths.iniPath));
    // These are substring searches. OldLogDate is matched without a value because its default is
    // the current day.
    for (const char* key : {"PortUse1=COM1", "BaudRate1=6", "IPAddress=127.0.0.1", "IPPort=5000",
                            "UDPIPAddress=127.0.0.1", "Main_DSP_PORT=5108", "Main_SRC_PORT=5109",
                            "ComKind=0", "FlagReplyPacket=0", "ReplyPacket0_DelayTime=3000",
                            "ReplyPacket1_DelayTime=350", "SvrCommOpenDly=25000", "ProgramType=2",
                            "OrveAddress=0", "FlagCrcPacket=1", "LogFileCnt=1", "OldLogDate=",
                            "TabKind=1", "BlockNo=0", "BlockNo2=0", "PageNo2=0", "SvrMsgMaxCnt=10"})
        EXPECT_TRUE(ini.contains(QLatin1String(key))) << key << "\n" << ini.toStdString();
    // The search for CrcCheck is not confused by the saved FlagCrcPacket line, as that name does
    // not contain it.
    for (const char* key : {"ModuleWidth", "ModuleHeight", "CrcCheck"})
        EXPECT_FALSE(ini.contains(QLatin1String(key))) << key;
    EXPECT_EQ(QFileInfo(paths.sysDir + QStringLiteral("/ProtocolData.dat")).size(), 249390);

    // Escape acts as Exit: the board size controls change nothing on disk.
    WriteFile(paths.iniPath, ReadAll(paths.iniPath).replace("[Main]\r\n", "[Main]\r\nModuleWidth=10\r\n"));
    {
        TFormMain w(paths);
        w.FormCreate();
        w.show();
        // 99 differs from the 10 in the file, so a save of the control's value would show up
        // below.
        w.form()->UpDownWidth->setValue(99);
        w.form()->pcMessage->setCurrentIndex(2);
        w.activateWindow();
        // Key handling depends on the window being active, so the test stops here if activation
        // does not happen.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    }
    IniFile after(paths.iniPath);
    // The fallback is empty, so a lost line fails as well as a changed one.
    EXPECT_EQ(after.Value(QStringLiteral("Main"), QStringLiteral("ModuleWidth"), {}), QStringLiteral("10"));
    // Proves that Escape did save: the file held TabKind=1 before, so the unchanged width is not
    // just the result of nothing being written.
    EXPECT_EQ(after.Value(QStringLiteral("ProtocolInfo"), QStringLiteral("TabKind"), {}), QStringLiteral("2"));
}

TEST(MainWindow, UnwritableSettingsKeepTheWindowOpenOnceThenLetItGo)
{
    QTemporaryDir dir;
    AppPaths paths = TempAppPaths(dir);
    // A folder where the file should be fails for root too.
    paths.iniPath = paths.appDir + QStringLiteral("blocked.ini");
    // The path now exists but cannot be loaded as a file, so SaveSettings gives up before setting
    // any key and returns the error text expected below.
    QDir().mkpath(paths.iniPath);
    TFormMain w(paths);
    w.FormCreate();
    w.show();
    // Has to exist before close(), which brings up the message box whose text is checked.
    BoxPresser presser;
    EXPECT_FALSE(w.close());
    // Fatal on purpose, because the next line indexes the first text.
    ASSERT_EQ(presser.texts().size(), 1);
    EXPECT_TRUE(presser.texts()[0].contains(QStringLiteral("Unable to write to ") + paths.iniPath));
    EXPECT_TRUE(w.isVisible());
    // The folder still blocks the file, so this close succeeds although saving remains impossible.
    EXPECT_TRUE(w.close());  // the user is never trapped
}

TEST(MainWindow, MissingFoldersAreMadeAgainAtStart)
{
    QTemporaryDir dir;
    const AppPaths paths = TempAppPaths(dir);
    // Both folders are removed first, so the checks at the end can pass only if PrepareAppFolders
    // creates them.
    QDir(paths.sysDir).removeRecursively();
    QDir(paths.logDir).removeRecursively();
    PrepareAppFolders(paths);
    EXPECT_TRUE(QFileInfo(paths.sysDir).isDir());
    EXPECT_TRUE(QFileInfo(paths.logDir).isDir());
}

}  // namespace
