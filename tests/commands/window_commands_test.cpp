// The special functions tab driven as a user drives it: real buttons of the
// real window (offscreen) against the board emulator over TCP, UDP and a
// pseudo-terminal, checked on the wire, in the log and on screen.

#include "support/AppFixture.h"
#include "support/BoardProcess.h"
#include "support/FreePort.h"
#include "ui_TFormMain.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::BoxPresser;
using testsupport::TempAppPaths;

namespace {

// The test parameter: each test of the fixture below runs once for each link.
enum class Link { Tcp, Udp, Serial };

// Port 0 asks the system for a free port, read back later from the board. The extra options go
// last.
QStringList BoardArgs(Link link, const QStringList& extra)
{
    QStringList args;
    switch (link) {
    case Link::Tcp: args << QStringLiteral("--tcp") << QStringLiteral("0"); break;
    case Link::Udp: args << QStringLiteral("--udp") << QStringLiteral("0"); break;
    case Link::Serial: args << QStringLiteral("--serial"); break;
    }
    return args + extra;
}

// Holds one board and one window joined by the link under test. The tests call Start themselves
// instead of relying on SetUp, because they need different board options.
class WindowCommands : public ::testing::TestWithParam<Link> {
protected:
    // Brings up the board first, since its ports or terminal path go into the settings. The
    // settings are changed after FormCreate, so nothing done there can replace them, and before
    // the first click, which uses them.
    void Start(const QStringList& boardExtra = {})
    {
        board = std::make_unique<BoardProcess>(BoardArgs(GetParam(), boardExtra + QStringList{QStringLiteral("--clock"), QStringLiteral("2026-12-20T14:05:09")}));
        ASSERT_TRUE(board->ready()) << board->errorText().toStdString();
        paths = TempAppPaths(dir);
        window = std::make_unique<TFormMain>(paths);
        window->FormCreate();
        window->show();
        Settings& s = window->settings();
        s.ReplyPacket0_DelayTime = 1500;
        s.SvrCommOpenDly = 3000;
        switch (GetParam()) {
        case Link::Tcp:
            s.ComKind = 1;
            s.IPAddress = QStringLiteral("127.0.0.1");
            s.IPPort = board->tcpPort();
            break;
        case Link::Udp:
            s.ComKind = 2;
            s.UDPIPAddress = QStringLiteral("127.0.0.1");
            s.Main_DSP_PORT = board->udpPort();
            // The local port to which the board's reply comes back; it has to be free on this
            // machine.
            s.Main_SRC_PORT = FreeUdpPort();
            break;
        case Link::Serial:
            s.ComKind = 0;
            s.PortUse1 = board->serialPath();
            // An index into the speed table, not a speed: 6 stands for 115,200 bps.
            s.BaudRate1 = 6;
            break;
        }
        // The same moment as the board's clock, so the time that is sent and the time that is read
        // are both known in advance.
        window->SetClock([] { return QDateTime(QDate(2026, 12, 20), QTime(14, 5, 9)); });
        ui = window->form();
    }

    QString LogText() const { return ui->RichEditLog->toPlainText(); }

    // The command's own entry (the one that carries the exchange).
    QString EntryStartingWith(const QString& label) const
    {
        // Takes the first line that has the label right after the "]\t " which ends the time
        // stamp. The 3 skips those three characters, so the result starts with the label itself;
        // it is empty when no line fits.
        for (const QString& line : LogText().split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("]\t ") + label))
                return line.mid(line.indexOf(QStringLiteral("]\t ")) + 3);
        return {};
    }

    // Members are destroyed in reverse order: the window goes first, while the board and the
    // folder it uses still exist.
    QTemporaryDir dir;
    AppPaths paths;
    std::unique_ptr<BoardProcess> board;
    std::unique_ptr<TFormMain> window;
    // Borrowed from the window, valid only while the window lives.
    Ui::TFormMain* ui = nullptr;
};

TEST_P(WindowCommands, EveryButtonSendsItsPayload)
{
    Start();
    // setUp may be empty. entry has to be the whole label up to the point where the dump of the
    // exchange begins.
    struct Step {
        std::function<void()> setUp;
        QPushButton* button;
        const char* payload;
        QString entry;
    };
    ui->UpDownHeight->setValue(32);
    ui->UpDownWidth->setValue(240);
    // The order counts: the board's frames are read by index, and the checks after the loop rely
    // on the page count of 20 and on the time read last. Some lists are shifted against the values
    // they send. Item 0 of cbMsgMemClear is "all" and sends 80, so item 4 is page 3; item 19 of
    // cbMsgInput is a count of 20, hex 14. cbBGISelect sends its index unchanged.
    const std::vector<Step> steps = {
        {{}, ui->BitBtnPowerLEDOn, "01", QStringLiteral("Power On [OK]")},
        {{}, ui->BitBtnPowerLEDOff, "00", QStringLiteral("Power Off [OK]")},
        {{}, ui->BtnSignSize, "20 F0", QStringLiteral("Setting ORVE Screen Size(32 X 240) [OK]")},
        {[this] { ui->cbSoundSec1->setCurrentIndex(0); ui->cbSoundSec2->setCurrentIndex(30); },
         ui->SendSync, "00 F1 E6 00", QStringLiteral("Send Output Signal [OK] ")},
        {[this] { ui->cbMsgMemClear->setCurrentIndex(0); }, ui->BMemClear, "80", QStringLiteral("Clear Message Memory [OK]")},
        {[this] { ui->cbMsgMemClear->setCurrentIndex(4); }, ui->BMemClear, "03", QStringLiteral("Clear Message Memory [OK]")},
        {[this] { ui->cbBGISelect->setCurrentIndex(255); }, ui->BBGImage, "FF", QStringLiteral("Select B.G. Image [OK]")},
        {[this] { ui->cbMsgInput->setCurrentIndex(19); }, ui->BInput, "14", QStringLiteral("Message Register [OK]")},
        {{}, ui->BitBtnSyncLED, "26 12 20 07 14 05 09", QStringLiteral("Setting Time synchronization [OK]")},
        {{}, ui->BORVETime, "00", QStringLiteral("ORVE Time Read [OK]")},
    };
    int index = 0;
    for (const Step& step : steps) {
        // Calling an empty std::function would throw.
        if (step.setUp)
            step.setUp();
        // Two steps share the label "Clear Message Memory [OK]", so an old entry could pass for
        // the new one.
        ui->RichEditLog->clear();
        // The click returns only when the exchange is over, which is why the log can be read
        // straight away.
        QTest::mouseClick(step.button, Qt::LeftButton);
        EXPECT_EQ(board->payload(index, 5000), QString::fromLatin1(step.payload)) << step.entry.toStdString();
        const QString entry = EntryStartingWith(step.entry);
        EXPECT_FALSE(entry.isEmpty()) << step.entry.toStdString() << "\n" << LogText().toStdString();
        // The exchange follows the label: the request dump, then the reply.
        EXPECT_TRUE(entry.startsWith(step.entry + QStringLiteral(" 10 02 00 "))) << entry.toStdString();
        EXPECT_TRUE(LogText().contains(QStringLiteral("\t Receive : 10 02 00 "))) << LogText().toStdString();
        ++index;
    }
    EXPECT_EQ(ui->Label25->text(), QStringLiteral("26-12-20 (Sun) 14:05:09"));
    // The page count registered with the last memory command rebuilt the lists.
    EXPECT_EQ(window->settings().SvrMsgMaxCnt, 20);
    EXPECT_EQ(ui->cbPageNo2->count(), 20);
    // One more than the page count, because "all" comes before the pages 0 to 19.
    EXPECT_EQ(ui->cbMsgMemClear->count(), 21);
    // Everything is enabled again.
    for (QPushButton* b : {ui->BitBtnPowerLEDOn, ui->BMemClear, ui->BORVETime, ui->BtnSignSize})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(ui->centralwidget->isEnabled());
}

TEST_P(WindowCommands, ControlsAreDisabledWhileTheBoardIsAsked)
{
    Start({QStringLiteral("--delay"), QStringLiteral("400")});
    std::vector<bool> seen;
    QTimer probe;
    // Records true if any of the three is still enabled. The timer can fire during the click
    // because the wait for the reply keeps processing events.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        seen.push_back(ui->BitBtnPowerLEDOn->isEnabled() || ui->BORVETime->isEnabled()
                       || ui->centralwidget->isEnabled());
    });
    probe.start(50);
    QTest::mouseClick(ui->BitBtnPowerLEDOn, Qt::LeftButton);
    probe.stop();
    // An empty list would mean that the window processed no events during the 400 ms wait.
    ASSERT_FALSE(seen.empty());
    // Only the first tick is checked: it is due after about 50 ms and so falls well inside the
    // board's delay.
    EXPECT_FALSE(seen.front());
    EXPECT_TRUE(ui->BitBtnPowerLEDOn->isEnabled());
}

TEST_P(WindowCommands, NegativeAcknowledgeFailsWithTheBox)
{
    Start({QStringLiteral("--nak")});
    // Has to exist before the click: the box opens inside the click, which would not return until
    // somebody pressed a button.
    BoxPresser presser;
    QTest::mouseClick(ui->BitBtnPowerLEDOn, Qt::LeftButton);
    ASSERT_EQ(presser.texts().size(), 1);
    EXPECT_TRUE(presser.texts()[0].contains(QStringLiteral("Transfer FAIL")));
    // The reply text is part of the entry, on its second line.
    EXPECT_TRUE(LogText().contains(QStringLiteral("]\t Power On [Fail] 10 02 00 ")));
    // 15 is the ASCII code NAK in the place where the reply carries its data.
    EXPECT_TRUE(LogText().contains(QStringLiteral(" 41 15 10 03  [NAK]"))) << LogText().toStdString();
}

TEST_P(WindowCommands, SilentBoardFailsAfterTheWait)
{
    Start({QStringLiteral("--silent")});
    BoxPresser presser;
    // Set after Start, which puts 1500 there.
    window->settings().ReplyPacket0_DelayTime = 600;
    QElapsedTimer t;
    t.start();
    ui->UpDownHeight->setValue(2);
    ui->UpDownWidth->setValue(6);
    QTest::mouseClick(ui->BtnSignSize, Qt::LeftButton);
    // Slightly under 600, to allow for coarse timers. A lower figure would mean that the command
    // gave up early.
    EXPECT_GE(t.elapsed(), 550);
    EXPECT_EQ(presser.texts().size(), 1u);
    // This command writes [FAIL] where Power On writes [Fail], and the search is case-sensitive.
    EXPECT_FALSE(EntryStartingWith(QStringLiteral("Setting ORVE Screen Size(2 X 6) [FAIL]")).isEmpty()) << LogText().toStdString();
}

// The lambda turns each parameter into a readable ending such as "/Tcp"; without it the cases
// would be numbered.
INSTANTIATE_TEST_SUITE_P(Links, WindowCommands, ::testing::Values(Link::Tcp, Link::Udp, Link::Serial),
                         [](const auto& info) {
                             switch (info.param) {
                             case Link::Tcp: return std::string("Tcp");
                             case Link::Udp: return std::string("Udp");
                             default: return std::string("Serial");
                             }
                         });

// Needs no board: the serial path does not exist, so the open fails, yet the page count is stored
// and the lists are rebuilt.
TEST(WindowCommandsNoLink, MemoryCommandsRebuildTheListsEvenWhenTheLinkFails)
{
    QTemporaryDir dir;
    const AppPaths paths = TempAppPaths(dir);
    TFormMain w(paths);
    w.FormCreate();
    w.show();
    w.settings().ComKind = 0;
    w.settings().PortUse1 = dir.path() + QStringLiteral("/no-such-port");
    auto* ui = w.form();
    // Item 49 stands for a count of 50, the highest one allowed.
    ui->cbMsgInput->setCurrentIndex(49);
    QTest::mouseClick(ui->BInput, Qt::LeftButton);
    EXPECT_EQ(w.settings().SvrMsgMaxCnt, 50);
    EXPECT_EQ(ui->cbPageNo2->count(), 50);
    // Pages count from 0, so the last of 50 is 49.
    EXPECT_EQ(ui->cbPageNo2->itemText(49), QStringLiteral("49"));
    EXPECT_TRUE(ui->RichEditLog->toPlainText().contains(QStringLiteral("ComPort Open [FAIL]")));

    // Typed text that is no count sends nothing and says why.
    ui->cbMsgInput->setEditText(QStringLiteral("77"));
    QTest::mouseClick(ui->BInput, Qt::LeftButton);
    EXPECT_TRUE(ui->RichEditLog->toPlainText().contains(QStringLiteral("from 1 to 50")));
    // The refused 77 leaves the earlier count in place.
    EXPECT_EQ(w.settings().SvrMsgMaxCnt, 50);
}

TEST(WindowCommandsNoLink, SpecialFunctionsTabScreenshot)
{
    QTemporaryDir dir;
    const AppPaths paths = TempAppPaths(dir);
    TFormMain w(paths);
    w.FormCreate();
    w.form()->pcMessage->setCurrentWidget(w.form()->tsETC);
    // Filled in by hand, since no board answers here.
    w.form()->Label25->setText(QStringLiteral("26-12-20 (Sun) 14:05:09"));
    w.show();
    // Lets pending layout and paint events run before the window is grabbed.
    QApplication::processEvents();
    QDir().mkpath(QStringLiteral("/tmp/orve-shots"));
    // Only the saving is checked; the picture is not compared with anything.
    EXPECT_TRUE(w.grab().save(QStringLiteral("/tmp/orve-shots/special-functions.png")));
}

}  // namespace
