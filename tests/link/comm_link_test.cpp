// The connection manager on real endpoints: the board emulator's serial
// pseudo-terminal, TCP and UDP on 127.0.0.1.

#include "protocol/FrameCodec.h"
#include "support/BoardProcess.h"
#include "support/LinkRig.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

const QString kLocal = QStringLiteral("127.0.0.1");

// One data byte, 01, for command 41. The frame is 9 bytes long, or 11 with the checksum.
QByteArray PowerOnFrame(bool crc)
{
    return *frame::EncodeFrame(0x00, 0x41, QByteArray("\x01", 1), crc, false);
}

// A TCP port with nobody listening: connecting to it is refused.
quint16 ClosedTcpPort()
{
    // The system picks a free port. The number is read before the server is destroyed on return,
    // which stops the listening.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// User and system time of the whole process, in microseconds. Time spent asleep adds nothing, so
// the difference between two calls shows how busy a wait was.
qint64 CpuMicros()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000000LL + use.ru_utime.tv_usec + use.ru_stime.tv_usec;
}

// The box repeats the log line between two line breaks, with Confirm as its one button. Its width
// follows the line, two units less than the number of characters, and its colour 255 is the one
// that failed log lines carry.
void ExpectFailureBox(const MessageBoxSpec& box, const QString& line)
{
    EXPECT_EQ(box.text, QStringLiteral("\r\n") + line + QStringLiteral("\r\n"));
    EXPECT_EQ(box.yes, QStringLiteral("Confirm"));
    EXPECT_TRUE(box.no.isEmpty());
    EXPECT_TRUE(box.cancel.isEmpty());
    EXPECT_EQ(box.widthUnits, line.size() - 2);
    EXPECT_EQ(box.lines, 3);
    EXPECT_EQ(box.buttons, 1);
    EXPECT_EQ(box.colour, 255);
}

// Indexes 0 to 6 have their own rows; 7 and 255 show that higher ones get 115,200 as well.
TEST(BaudTable, IndexGivesSpeedAndLogText)
{
    const struct {
        int index;
        int bps;
        const char* text;
    } rows[] = {
        {0, 2400, ": 2,400bps"},   {1, 4800, ": 4,800bps"},     {2, 9600, ": 9,600bps"},
        {3, 19200, ": 19,200bps"}, {4, 38400, ": 38,400bps"},   {5, 57600, ": 57,600bps"},
        {6, 115200, ": 115,200bps"}, {7, 115200, ": 115,200bps"}, {255, 115200, ": 115,200bps"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CommLink::BaudRate(static_cast<uint8_t>(row.index)), row.bps) << row.index;
        EXPECT_EQ(CommLink::BaudText(static_cast<uint8_t>(row.index)), QString::fromLatin1(row.text)) << row.index;
    }
}

// Each test starts with a new rig, so log lines, boxes and received bytes are its own.
class CommLinkTest : public ::testing::Test {
protected:
    LinkRig rig;
};

TEST_F(CommLinkTest, TcpOpenFromACommandLogsOkAndCloseLogsOk)
{
    BoardProcess board({QStringLiteral("--tcp"), QStringLiteral("0")});
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    const QString end = QStringLiteral("IP:127.0.0.1, PORT:%1").arg(board.tcpPort());

    // The arguments are the link kind (0 serial, 1 TCP, 2 UDP), the serial path and speed index,
    // the host and port, and whether the settings window asked. What the kind does not use is left
    // empty or 0.
    ASSERT_TRUE(rig.link.OpenLink(1, {}, 0, kLocal, board.tcpPort(), false));
    EXPECT_TRUE(rig.link.TcpConnected());
    EXPECT_FALSE(rig.state.LinkEventFlag) << "the one-shot flag is consumed";
    ASSERT_EQ(rig.lines.size(), 1u);
    EXPECT_EQ(rig.lines[0].text, end + QStringLiteral(" Open [OK]"));
    EXPECT_EQ(rig.lines[0].colour, 0);

    EXPECT_TRUE(rig.link.CloseLink(1));
    EXPECT_FALSE(rig.link.TcpConnected());
    EXPECT_TRUE(rig.HasLine(end + QStringLiteral(" Close [OK]"), 0));
    EXPECT_TRUE(rig.ui.boxes.empty());
}

// The refusal itself comes at once, but the open does not report failure until the full wait of
// 500 ms has passed. The log line is the same in both rounds; only the interactive one adds a box.
TEST_F(CommLinkTest, RefusedTcpConnectionFailsWhenTheWaitRunsOut)
{
    rig.settings.SvrCommOpenDly = 500;
    for (const bool interactive : {false, true}) {
        SCOPED_TRACE(interactive ? "interactive" : "from a command");
        const quint16 port = ClosedTcpPort();
        const QString line = QStringLiteral("IP:127.0.0.1, PORT:%1 Open [FAIL]").arg(port);
        // The boxes are counted per round. The log lines are not cleared, so the last one is
        // looked at.
        rig.ui.boxes.clear();

        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(rig.link.OpenLink(1, {}, 0, kLocal, port, interactive));
        EXPECT_GE(clock.elapsed(), 450);
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(rig.lines.back().text, line);
        EXPECT_EQ(rig.lines.back().colour, 255);
        ASSERT_EQ(rig.ui.boxes.size(), interactive ? 1u : 0u);
        if (interactive)
            ExpectFailureBox(rig.ui.boxes[0], line);
    }
}

TEST_F(CommLinkTest, CancelledConnectionWaitFailsAtOnce)
{
    rig.settings.SvrCommOpenDly = 20000;
    // Set before the open starts. With a wait of 20 seconds, returning within 3 can only come from
    // the cancel.
    rig.state.WaitCancelled = true;
    const quint16 port = ClosedTcpPort();

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(rig.link.OpenLink(1, {}, 0, kLocal, port, false));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(rig.HasLine(QStringLiteral("IP:127.0.0.1, PORT:%1 Open [FAIL]").arg(port), 255));
}

TEST_F(CommLinkTest, TcpWriteReconnectsToTheLastRemoteEnd)
{
    BoardProcess board({QStringLiteral("--tcp"), QStringLiteral("0")});
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(rig.link.OpenLink(1, {}, 0, kLocal, board.tcpPort(), false));
    ASSERT_TRUE(rig.link.CloseLink(1));

    const QByteArray frame = PowerOnFrame(false);
    // WriteLink is given no address, so it has to use the one from the closed connection. For TCP
    // it returns 0, as there is no time on a serial wire to wait for.
    EXPECT_EQ(rig.link.WriteLink(1, frame), 0);
    EXPECT_TRUE(rig.link.TcpConnected());
    EXPECT_EQ(board.rawFrame(0, 5000), frame::FrameDump(frame).trimmed());
}

TEST_F(CommLinkTest, UdpLinesShowTheLocalPortAndOnlyTheSettingsWindowLogsOpen)
{
    BoardProcess board({QStringLiteral("--udp"), QStringLiteral("0")});
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    rig.settings.Main_DSP_PORT = board.udpPort();
    const QString start = QStringLiteral("UDP IP:127.0.0.1, PORT:%1").arg(rig.settings.Main_SRC_PORT);

    // Before the first open nothing exists: no datagram, no close line.
    EXPECT_EQ(rig.link.WriteLink(2, PowerOnFrame(false)), 0);
    EXPECT_TRUE(rig.link.CloseLink(2));
    EXPECT_TRUE(rig.lines.empty());
    EXPECT_TRUE(board.frameLine(0, 300).isEmpty());

    // Host and port are left out of the call because UDP takes its ends from the settings.
    ASSERT_TRUE(rig.link.OpenLink(2, {}, 0, {}, 0, false));
    EXPECT_TRUE(rig.link.UdpActive());
    EXPECT_EQ(rig.state.UdpTarget, kLocal);
    EXPECT_TRUE(rig.lines.empty());

    // Reopening closes first (kind 2 is the open one).
    ASSERT_TRUE(rig.link.OpenLink(2, {}, 0, {}, 0, true));
    ASSERT_EQ(rig.lines.size(), 2u);
    EXPECT_EQ(rig.lines[0].text, start + QStringLiteral(" UDP Close : [OK]"));
    EXPECT_EQ(rig.lines[1].text, start + QStringLiteral(" UDP Open [OK]"));

    const QByteArray frame = PowerOnFrame(false);
    rig.link.WriteLink(2, frame);
    EXPECT_EQ(board.rawFrame(0, 5000), frame::FrameDump(frame).trimmed());
    // The reply comes back to Main_SRC_PORT.
    EXPECT_TRUE(LocalWait::Until(QDeadlineTimer(5000), [&] { return rig.exchange.replyReceived; }));
    ASSERT_FALSE(rig.fed.empty());
    // Received data is recorded as a pair: the link kind it came from, then the bytes.
    EXPECT_EQ(rig.fed[0].first, 2);

    EXPECT_TRUE(rig.link.CloseLink(2));
    EXPECT_FALSE(rig.link.UdpActive());
    EXPECT_EQ(rig.lines.back().text, start + QStringLiteral(" UDP Close : [OK]"));
    EXPECT_TRUE(rig.ui.boxes.empty());
}

// For UDP, true from OpenLink does not mean that the socket is bound; UdpActive tells that.
// Nothing is logged and no box appears, even for an interactive open.
TEST_F(CommLinkTest, UdpOpenSucceedsSilentlyWhenTheLocalPortIsTaken)
{
    QUdpSocket holder;
    // Takes the local port first and keeps it until the test ends.
    ASSERT_TRUE(holder.bind(QHostAddress(QHostAddress::AnyIPv4), static_cast<quint16>(rig.settings.Main_SRC_PORT)));

    EXPECT_TRUE(rig.link.OpenLink(2, {}, 0, {}, 0, true));
    EXPECT_FALSE(rig.link.UdpActive());
    EXPECT_TRUE(rig.lines.empty());
    EXPECT_TRUE(rig.ui.boxes.empty());
}

TEST_F(CommLinkTest, EmptyDatagramFeedsNothing)
{
    ASSERT_TRUE(rig.link.OpenLink(2, {}, 0, {}, 0, false));
    QUdpSocket peer;
    const QHostAddress to(kLocal);
    const auto port = static_cast<quint16>(rig.settings.Main_SRC_PORT);
    ASSERT_EQ(peer.writeDatagram(QByteArray(), to, port), 0);
    // Sent after the empty datagram, so once these two bytes have arrived, the empty one has had
    // its turn.
    ASSERT_EQ(peer.writeDatagram(QByteArray("\x10\x02", 2), to, port), 2);

    EXPECT_TRUE(LocalWait::Until(QDeadlineTimer(5000), [&] { return !rig.fed.empty(); }));
    // Gives a second, unwanted entry time to show up before the count is checked.
    LocalWait::Pause(100);
    ASSERT_EQ(rig.fed.size(), 1u);
    EXPECT_EQ(rig.fed[0].second, QByteArray("\x10\x02", 2));
}

TEST_F(CommLinkTest, SerialOpenLineCarriesTheSpeedTextOnlyInteractively)
{
    BoardProcess board({QStringLiteral("--serial")});
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    const QString path = board.serialPath();

    // A null speedText means that no open line is expected at all.
    const struct {
        uint8_t baud;
        bool interactive;
        const char* speedText;
    } rows[] = {{2, true, ": 9,600bps"}, {7, true, ": 115,200bps"}, {255, true, ": 115,200bps"}, {2, false, nullptr}};
    for (const auto& row : rows) {
        // Braced to int so that the trace shows a number; a uint8_t would print as a character.
        SCOPED_TRACE(int{row.baud});
        rig.lines.clear();
        ASSERT_TRUE(rig.link.OpenLink(0, path, row.baud, {}, 0, row.interactive));
        EXPECT_TRUE(rig.link.SerialOpen());
        if (row.speedText) {
            ASSERT_EQ(rig.lines.size(), 1u);
            EXPECT_EQ(rig.lines[0].text,
                      path + QLatin1Char(' ') + QLatin1String(row.speedText) + QStringLiteral(", 8, 1, N - ComPort Open [OK]"));
        } else {
            EXPECT_TRUE(rig.lines.empty());
        }
        // Opening an open port closes it first.
        rig.lines.clear();
        ASSERT_TRUE(rig.link.OpenLink(0, path, row.baud, {}, 0, row.interactive));
        // Interactive gives a close and an open line. From a command there is only the close line,
        // because a successful serial open is not logged.
        ASSERT_EQ(rig.lines.size(), row.speedText ? 2u : 1u);
        EXPECT_EQ(rig.lines[0].text, path + QStringLiteral(" Close [OK]"));
        EXPECT_TRUE(rig.link.CloseLink(0));
        EXPECT_EQ(rig.lines.back().text, path + QStringLiteral(" Close [OK]"));
    }
    // Closing a closed port still logs its line.
    rig.lines.clear();
    EXPECT_TRUE(rig.link.CloseLink(0));
    ASSERT_EQ(rig.lines.size(), 1u);
    EXPECT_EQ(rig.lines[0].text, path + QStringLiteral(" Close [OK]"));
    EXPECT_EQ(rig.lines[0].colour, 0);
    EXPECT_TRUE(rig.ui.boxes.empty());
}

// Unlike success, failure is logged with the speed text in both modes; the box still appears only
// for the interactive open.
TEST_F(CommLinkTest, SerialPortThatCannotOpenFails)
{
    const QString path = rig.dir.filePath(QStringLiteral("no-such-tty"));
    const QString line = path + QStringLiteral(" : 9,600bps, 8, 1, N - ComPort Open [FAIL]");
    for (const bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        rig.ui.boxes.clear();
        EXPECT_FALSE(rig.link.OpenLink(0, path, 2, {}, 0, interactive));
        EXPECT_EQ(rig.lines.back().text, line);
        EXPECT_EQ(rig.lines.back().colour, 255);
        ASSERT_EQ(rig.ui.boxes.size(), interactive ? 1u : 0u);
        if (interactive)
            ExpectFailureBox(rig.ui.boxes[0], line);
    }
}

// Each byte takes 10 bits on the wire: a start bit, 8 data bits and a stop bit. The result is
// rounded up to whole milliseconds: 110 bits take 45.8 ms at 2,400 bps, giving 46, and 11.5 ms at
// 9,600, giving 12. Kind 5 shows that a number other than 0 to 2 is handled as serial.
TEST_F(CommLinkTest, SerialWriteReturnsTheTimeOnTheWire)
{
    BoardProcess board({QStringLiteral("--serial")});
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    const QByteArray frame = PowerOnFrame(true);   // 11 bytes, 110 bits
    const struct {
        uint8_t kind;
        uint8_t baud;
        int ms;
    } rows[] = {{0, 0, 46}, {5, 2, 12}, {0, 6, 1}};
    int sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(int{row.baud});
        ASSERT_TRUE(rig.link.OpenLink(row.kind, board.serialPath(), row.baud, {}, 0, false));
        EXPECT_EQ(rig.link.WriteLink(row.kind, frame), row.ms);
        // The board goes on counting frames while the port is closed and opened between the rows.
        EXPECT_EQ(board.rawFrame(sent++, 5000), frame::FrameDump(frame).trimmed());
        rig.link.CloseLink(row.kind);
    }
    // A closed port is opened again by the write.
    EXPECT_EQ(rig.link.WriteLink(0, frame), 1);
    EXPECT_TRUE(rig.link.SerialOpen());
    EXPECT_EQ(board.rawFrame(sent, 5000), frame::FrameDump(frame).trimmed());
}

TEST_F(CommLinkTest, VanishedPseudoTerminalIsClosedWithoutSpinning)
{
    auto board = std::make_unique<BoardProcess>(QStringList{QStringLiteral("--serial")});
    ASSERT_TRUE(board->ready()) << qPrintable(board->errorText());
    const QString path = board->serialPath();
    ASSERT_TRUE(rig.link.OpenLink(0, path, 6, {}, 0, false));

    // Ends the emulator, and with it the other side of the terminal.
    board.reset();
    // Nobody calls CloseLink here. The link has to notice the loss itself while events are
    // processed.
    EXPECT_TRUE(LocalWait::Until(QDeadlineTimer(5000), [&] { return !rig.link.SerialOpen(); }));
    ASSERT_FALSE(rig.lines.empty());
    EXPECT_TRUE(rig.lines.back().text.startsWith(path + QStringLiteral(" Close [FAIL]")))
        << qPrintable(rig.lines.back().text);
    EXPECT_EQ(rig.lines.back().colour, 255);

    // A dead descriptor that is still watched would report an event again and again and fill the
    // second with work. The limit is 200,000 microseconds, a fifth of that second.
    const qint64 before = CpuMicros();
    LocalWait::Pause(1000);
    EXPECT_LT(CpuMicros() - before, 200000) << "CPU time in one second of waiting, microseconds";
}

// An open first closes its own kind, and nothing else. That is why a TCP close line appears
// although TCP was never open, with an empty address and port 0.
TEST_F(CommLinkTest, OpeningTcpWhileSerialIsOpenClosesOnlyTcp)
{
    BoardProcess board({QStringLiteral("--serial"), QStringLiteral("--tcp"), QStringLiteral("0")});
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(rig.link.OpenLink(0, board.serialPath(), 6, {}, 0, false));

    ASSERT_TRUE(rig.link.OpenLink(1, {}, 0, kLocal, board.tcpPort(), false));
    EXPECT_TRUE(rig.link.SerialOpen());
    ASSERT_EQ(rig.lines.size(), 2u);
    // The TCP client had no remote end yet.
    EXPECT_EQ(rig.lines[0].text, QStringLiteral("IP:, PORT:0 Close [OK]"));
    EXPECT_EQ(rig.lines[1].text, QStringLiteral("IP:127.0.0.1, PORT:%1 Open [OK]").arg(board.tcpPort()));
}

// Of the three settings, only reply mode with a pause of 0 makes the close wait, for at least 300
// ms. A pause of 350 removes the wait instead of adding to it. The limits of 300 and 250 leave a
// gap, so a slow machine does not blur the two cases.
TEST_F(CommLinkTest, CloseWaitsOnlyInReplyModeWithoutReplyPause)
{
    const struct {
        bool replyMode;
        int pauseMs;
        bool waits;
    } rows[] = {{true, 0, true}, {true, 350, false}, {false, 0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pauseMs);
        rig.settings.FlagReplyPacket = row.replyMode;
        rig.settings.ReplyPacket1_DelayTime = row.pauseMs;
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(rig.link.CloseLink(0));
        if (row.waits)
            EXPECT_GE(clock.elapsed(), 300);
        else
            EXPECT_LT(clock.elapsed(), 250);
    }
}

}  // namespace
