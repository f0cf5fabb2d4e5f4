// The board emulator, driven over real loopback sockets and a real
// pseudo-terminal, the way the simulator talks to it.
#include "support/BoardProcess.h"

#include "log/LocalWait.h"
#include "protocol/FrameCodec.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// An upper limit for one wait, not a fixed pause: reads return as soon as the wanted bytes are in,
// so a passing case ends early and a missing reply costs the full 5 seconds.
constexpr int kReplyTimeoutMs = 5000;

enum class Link { Tcp, Udp, Serial };

// fromHex skips characters that are not hex digits, so frames can be written with spaces: "10 02"
// gives the two bytes 0x10 and 0x02. A mistyped letter is skipped the same way and not reported.
QByteArray Bytes(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

// Upper case with single spaces is also how the board prints raw=, so expected, received and
// logged frames can be compared as text and a failed check shows readable bytes.
QString HexText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Port 0 lets the system pick a free port, which the test then asks of BoardProcess, so runs side
// by side don't fight over a number. A serial link without a device name makes the board open a
// pseudo-terminal.
QStringList LinkArgs(Link link)
{
    switch (link) {
    case Link::Tcp: return {"--tcp", "0"};
    case Link::Udp: return {"--udp", "0"};
    case Link::Serial: return {"--serial"};
    }
    return {};
}

// The tester's end of a link. Read() returns each piece as it arrived (one
// datagram on UDP, one read() or readyRead elsewhere).
class Peer {
public:
    // Needs a board that is already ready, because its port or path is read here. A failure is
    // kept in ok_ for the test to assert on, since the ASSERT_ macros can't be used in a
    // constructor.
    Peer(Link link, BoardProcess& board) : link_(link)
    {
        switch (link) {
        case Link::Tcp:
            tcp_.connectToHost(QHostAddress::LocalHost, board.tcpPort());
            ok_ = tcp_.waitForConnected(kReplyTimeoutMs);
            break;
        case Link::Udp:
            // Binding gives this end a port of its own, which is where the board sends the reply.
            // UDP has no handshake, so ok_ says nothing here about the board.
            ok_ = udp_.bind(QHostAddress::LocalHost, 0);
            udpPort_ = board.udpPort();
            break;
        case Link::Serial:
            // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal,
            // and O_NONBLOCK leaves the waiting to poll() in ReadPiece.
            fd_ = ::open(board.serialPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            termios tio{};
            ok_ = fd_ >= 0 && tcgetattr(fd_, &tio) == 0;
            if (ok_) {
                // Without raw mode the terminal layer would change the traffic: input is held
                // until a newline, bytes are echoed, and the 03 that ends a frame counts as
                // Ctrl-C.
                cfmakeraw(&tio);
                ok_ = tcsetattr(fd_, TCSANOW, &tio) == 0;
            }
            break;
        }
    }
    ~Peer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool ok() const { return ok_; }

    // Returns void because ASSERT_EQ needs that. A failed assertion leaves only this method, so
    // the calling test runs on and normally fails again at its next read.
    void Write(const QByteArray& bytes)
    {
        switch (link_) {
        case Link::Tcp:
            tcp_.write(bytes);
            // No event loop runs in these tests, so the buffered bytes go out only while a wait
            // function drives the socket.
            tcp_.waitForBytesWritten(kReplyTimeoutMs);
            break;
        case Link::Udp:
            udp_.writeDatagram(bytes, QHostAddress::LocalHost, udpPort_);
            break;
        case Link::Serial:
            ASSERT_EQ(::write(fd_, bytes.constData(), size_t(bytes.size())), bytes.size());
            break;
        }
    }

    // Pieces until `want` bytes came in or the time ran out.
    std::vector<QByteArray> Read(qsizetype want, int timeoutMs)
    {
        // A piece is kept whole even when it takes the total past `want`, so surplus bytes that
        // arrive together with the expected ones still reach the comparison. On a timeout or
        // hang-up the caller gets what came in so far, possibly nothing.
        std::vector<QByteArray> pieces;
        qsizetype got = 0;
        QDeadlineTimer deadline(timeoutMs);
        while (got < want && !deadline.hasExpired() && !Closed()) {
            // The remaining time shrinks with each round, so many small pieces can't stretch the
            // read past the one deadline.
            const QByteArray piece = ReadPiece(int(deadline.remainingTime()));
            if (!piece.isEmpty()) {
                got += piece.size();
                pieces.push_back(piece);
            }
        }
        return pieces;
    }

    // Joins the pieces for checks where their boundaries don't matter, as on TCP and serial, where
    // the system may split or merge writes.
    QByteArray ReadAll(qsizetype want, int timeoutMs)
    {
        QByteArray all;
        for (const QByteArray& p : Read(want, timeoutMs))
            all += p;
        return all;
    }

    QTcpSocket& tcp() { return tcp_; }

    // The board hung up (TCP only): nothing more can come.
    bool Closed() const
    {
        // Bytes can still be buffered after the connection has ended, so the buffer must be empty
        // too; otherwise Read would stop before the last part of a reply.
        return link_ == Link::Tcp && tcp_.state() == QAbstractSocket::UnconnectedState && tcp_.bytesAvailable() == 0;
    }

private:
    QByteArray ReadPiece(int waitMs)
    {
        switch (link_) {
        case Link::Tcp:
            // waitForReadyRead waits for new data. Calling it while bytes are already buffered
            // could use up the whole timeout.
            if (tcp_.bytesAvailable() == 0 && !tcp_.waitForReadyRead(waitMs))
                return {};
            return tcp_.readAll();
        case Link::Udp:
            if (!udp_.hasPendingDatagrams() && !udp_.waitForReadyRead(waitMs))
                return {};
            // Takes one datagram per call, which keeps the boundaries visible to the chunk test.
            return udp_.receiveDatagram().data();
        case Link::Serial: {
            pollfd p{fd_, POLLIN, 0};
            // Zero means the time ran out and a negative result is an error; both come back as an
            // empty piece, which Read doesn't store.
            if (::poll(&p, 1, waitMs) <= 0)
                return {};
            char buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            return n > 0 ? QByteArray(buf, n) : QByteArray();
        }
        }
        return {};
    }

    Link link_;
    bool ok_ = false;
    QTcpSocket tcp_;
    QUdpSocket udp_;
    quint16 udpPort_ = 0;
    // -1 marks "not opened", since 0 is a valid descriptor; the destructor relies on it.
    int fd_ = -1;
};

// ---------------------------------------------------------------------------

struct ReplyCase {
    const char* name;
    Link link;
    QStringList faults;
    std::vector<const char*> writes;  // sent one after another, 50 ms apart
    const char* reply;                // everything expected back
    const char* firstRequest;         // raw= of the first decoded line
    const char* crc;                  // crc= of the first decoded line
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReplyCase. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class BoardReply : public ::testing::TestWithParam<ReplyCase> {};

// Checks both directions of one exchange: the bytes that come back, and how the board decoded the
// request according to its printed line.
TEST_P(BoardReply, AnswersWithExpectedBytes)
{
    const ReplyCase& c = GetParam();
    BoardProcess board(LinkArgs(c.link) + c.faults);
    ASSERT_TRUE(board.ready()) << board.errorText().toStdString();
    Peer peer(c.link, board);
    ASSERT_TRUE(peer.ok());

    for (size_t i = 0; i < c.writes.size(); ++i) {
        // The pause gives the board time to read the first part on its own; without it both writes
        // could arrive as one piece and the split would go untested.
        if (i > 0)
            LocalWait::Pause(50);
        peer.Write(Bytes(c.writes[i]));
    }
    const QByteArray expected = Bytes(c.reply);
    EXPECT_EQ(HexText(peer.ReadAll(expected.size(), kReplyTimeoutMs)), HexText(expected));

    // This call waits for the line, so rawFrame below can pass a timeout of 0.
    const QString line = board.frameLine(0, kReplyTimeoutMs);
    EXPECT_EQ(board.rawFrame(0, 0), HexText(Bytes(c.firstRequest))) << line.toStdString();
    // The spaces on both sides make the whole field match, not just the start of a longer value.
    EXPECT_TRUE(line.contains(QStringLiteral(" crc=%1 ").arg(QLatin1String(c.crc)))) << line.toStdString();
}

// Layout: 10 02, address, a byte that is 40 on frames with a CRC and 00 on those without, length,
// opcode, payload, CRC if there is one, 10 03. The length counts opcode, payload and CRC: 02 for
// 41 01, and 04 for 41 01 A5 91.
const char* const kTcpPowerOn = "10 02 00 00 02 41 01 10 03";
const char* const kTcpAck = "10 02 00 00 02 41 06 10 03";
const char* const kSerialPowerOn = "10 02 00 40 04 41 01 A5 91 10 03";
const char* const kSerialAck = "10 02 00 40 04 41 06 E4 53 10 03";
// A fixed clock makes the time reply predictable: the date is a Sunday, day 7, so the payload is
// 26 12 20 07 14 05 09.
const QStringList kClock{"--clock", "2026-12-20T14:05:09"};

// The last argument turns the name field into the test name, so names must be unique and hold only
// letters and digits. In the serial cases the reply carries a CRC whatever the state of the
// request's own, which is why a missing and a wrong one (92 for 91) both expect kSerialAck.
INSTANTIATE_TEST_SUITE_P(
    Links, BoardReply,
    ::testing::Values(
        ReplyCase{"TcpPowerOn", Link::Tcp, {}, {kTcpPowerOn}, kTcpAck, kTcpPowerOn, "none"},
        ReplyCase{"UdpPowerOn", Link::Udp, {}, {kTcpPowerOn}, kTcpAck, kTcpPowerOn, "none"},
        ReplyCase{"SerialPowerOn", Link::Serial, {}, {kSerialPowerOn}, kSerialAck, kSerialPowerOn, "ok"},
        // A ComKind outside 0..2 sends on the serial port without CRC; the
        // board still answers with one.
        ReplyCase{"SerialRequestWithoutCrc", Link::Serial, {}, {kTcpPowerOn}, kSerialAck, kTcpPowerOn, "none"},
        ReplyCase{"SerialBadRequestCrc", Link::Serial, {}, {"10 02 00 40 04 41 01 A5 92 10 03"}, kSerialAck,
                  "10 02 00 40 04 41 01 A5 92 10 03", "bad"},
        ReplyCase{"TcpNak", Link::Tcp, {"--nak"}, {kTcpPowerOn}, "10 02 00 00 02 41 15 10 03", kTcpPowerOn, "none"},
        ReplyCase{"TcpTimeRead", Link::Tcp, kClock, {"10 02 00 00 02 66 00 10 03"},
                  "10 02 00 00 08 66 26 12 20 07 14 05 09 10 03", "10 02 00 00 02 66 00 10 03", "none"},
        ReplyCase{"SerialTimeReadIgnoresNak", Link::Serial, kClock + QStringList{"--nak"},
                  {"10 02 00 40 04 66 00 7F A1 10 03"}, "10 02 00 40 0A 66 26 12 20 07 14 05 09 BD 27 10 03",
                  "10 02 00 40 04 66 00 7F A1 10 03", "ok"},
        ReplyCase{"TcpSplitRequest", Link::Tcp, {}, {"10 02 00 00", "02 41 01 10 03"}, kTcpAck, kTcpPowerOn, "none"},
        ReplyCase{"SerialSplitInsideCrc", Link::Serial, {}, {"10 02 00 40 04 41 01 A5", "91 10 03"}, kSerialAck,
                  kSerialPowerOn, "ok"},
        // Junk first (with a lone DLE), then two frames in one write; the
        // second carries DLE ETX inside its payload and must not end early.
        ReplyCase{"TcpJunkThenTwoFrames", Link::Tcp, {},
                  {"FF 10 07 10 02 00 00 02 41 01 10 03 10 02 03 00 03 4E 10 03 10 03"},
                  "10 02 00 00 02 41 06 10 03 10 02 03 00 02 4E 06 10 03", kTcpPowerOn, "none"},
        ReplyCase{"SerialPayloadHoldsDleEtx", Link::Serial, {}, {"10 02 03 40 05 4E 10 03 2C E6 10 03"},
                  "10 02 03 40 04 4E 06 A5 A3 10 03", "10 02 03 40 05 4E 10 03 2C E6 10 03", "ok"},
        ReplyCase{"TcpChunked", Link::Tcp, {"--chunk", "2"}, {kTcpPowerOn}, kTcpAck, kTcpPowerOn, "none"},
        ReplyCase{"TcpStray44", Link::Tcp, {"--stray-44"}, {kTcpPowerOn}, "44 10 02 00 00 02 41 06 10 03",
                  kTcpPowerOn, "none"},
        ReplyCase{"UdpNoise", Link::Udp, {"--noise"}, {kTcpPowerOn}, "FF 00 10 07 10 02 00 00 02 41 06 10 03",
                  kTcpPowerOn, "none"},
        ReplyCase{"TcpReplyPayload", Link::Tcp, {"--reply-payload", "15 01"}, {kTcpPowerOn},
                  "10 02 00 00 03 41 15 01 10 03", kTcpPowerOn, "none"}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(BoardFaults, BadCrcSpoilsOnlyTheCrcBytes)
{
    BoardProcess board({"--serial", "--bad-crc"});
    ASSERT_TRUE(board.ready()) << board.errorText().toStdString();
    Peer peer(Link::Serial, board);
    ASSERT_TRUE(peer.ok());
    peer.Write(Bytes(kSerialPowerOn));

    const QByteArray good = Bytes(kSerialAck);
    const QByteArray got = peer.ReadAll(good.size(), kReplyTimeoutMs);
    // Must stop the test on a wrong size, because fixed positions are indexed below.
    ASSERT_EQ(got.size(), good.size()) << HexText(got).toStdString();
    EXPECT_EQ(got.left(7), good.left(7));
    EXPECT_EQ(got.right(2), good.right(2));
    // The 11-byte reply has its CRC at positions 7 and 8, low byte first: E4 53 reads as 0x53E4.
    // It covers the five bytes from the address to the payload, here 00 40 04 41 06.
    const uint16_t sent = uint16_t(uint8_t(got[7]) | uint8_t(got[8]) << 8);
    EXPECT_NE(sent, frame::Crc16(got.mid(2, 5)));
}

TEST(BoardFaults, ChunkedUdpReplyComesAsSeparateDatagrams)
{
    BoardProcess board({"--udp", "0", "--chunk", "4"});
    ASSERT_TRUE(board.ready()) << board.errorText().toStdString();
    Peer peer(Link::Udp, board);
    ASSERT_TRUE(peer.ok());
    peer.Write(Bytes(kTcpPowerOn));

    // Nine bytes in chunks of four make datagrams of 4, 4 and 1. UDP keeps these boundaries, so
    // the exact pieces can be compared, which TCP wouldn't allow.
    const std::vector<QByteArray> pieces = peer.Read(9, kReplyTimeoutMs);
    QStringList seen;
    for (const QByteArray& p : pieces)
        seen << HexText(p);
    EXPECT_EQ(seen, QStringList({"10 02 00 00", "02 41 06 10", "03"}));
}

TEST(BoardFaults, SilentAndCloseSendNothing)
{
    for (const QStringList& fault : {QStringList{"--silent"}, QStringList{"--close"}}) {
        SCOPED_TRACE(fault.join(' ').toStdString());
        BoardProcess board(QStringList{"--tcp", "0"} + fault);
        ASSERT_TRUE(board.ready()) << board.errorText().toStdString();
        Peer peer(Link::Tcp, board);
        ASSERT_TRUE(peer.ok());
        peer.Write(Bytes(kTcpPowerOn));

        // The request is still decoded and logged.
        EXPECT_EQ(board.rawFrame(0, kReplyTimeoutMs), kTcpPowerOn);
        const bool close = fault[0] == "--close";
        // Silence can only be shown by waiting, so that case spends a short 500 ms. With --close
        // the read returns as soon as the hang-up is noticed, and the long limit is just a
        // ceiling.
        EXPECT_TRUE(peer.ReadAll(1, close ? kReplyTimeoutMs : 500).isEmpty());
        EXPECT_EQ(peer.Closed(), close);
    }
}

TEST(BoardFaults, DelayHoldsTheReplyBack)
{
    BoardProcess board({"--tcp", "0", "--delay", "400"});
    ASSERT_TRUE(board.ready()) << board.errorText().toStdString();
    Peer peer(Link::Tcp, board);
    ASSERT_TRUE(peer.ok());
    QElapsedTimer clock;
    // Started before the write, so the time measured includes the whole delay in the board.
    clock.start();
    peer.Write(Bytes(kTcpPowerOn));
    EXPECT_EQ(HexText(peer.ReadAll(9, kReplyTimeoutMs)), kTcpAck);
    // 50 ms below the configured 400 to leave room for timer rounding, yet far above the time an
    // undelayed loopback reply normally takes.
    EXPECT_GE(clock.elapsed(), 350);
}

// ---------------------------------------------------------------------------

TEST(BoardLines, DecodedLineFields)
{
    struct Case {
        Link link;
        const char* request;
        const char* line;  // after the time stamp
    };
    // Between them the cases cover the three links, an opcode without a name (op?), an empty
    // payload (-) and a length that includes the CRC (4 for one payload byte on serial).
    const Case cases[] = {
        {Link::Serial, kSerialPowerOn,
         "serial addr=00 op=41 power len=4 payload=01 crc=ok raw=10 02 00 40 04 41 01 A5 91 10 03"},
        {Link::Tcp, "10 02 07 00 01 40 10 03", "tcp addr=07 op=40 size len=1 payload=- crc=none raw=10 02 07 00 01 40 10 03"},
        {Link::Udp, "10 02 FF 00 03 99 12 34 10 03",
         "udp addr=FF op=99 op? len=3 payload=12 34 crc=none raw=10 02 FF 00 03 99 12 34 10 03"},
    };
    // The time changes from run to run, so only its shape is checked and the rest of the line is
    // captured for an exact comparison.
    const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (.*)$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        BoardProcess board(LinkArgs(c.link) + QStringList{"--silent"});
        ASSERT_TRUE(board.ready()) << board.errorText().toStdString();
        Peer peer(c.link, board);
        ASSERT_TRUE(peer.ok());
        peer.Write(Bytes(c.request));
        const QRegularExpressionMatch m = stamp.match(board.frameLine(0, kReplyTimeoutMs));
        ASSERT_TRUE(m.hasMatch());
        EXPECT_EQ(m.captured(1), QLatin1String(c.line));
    }
}

TEST(BoardLines, QuietPrintsNoFrameLines)
{
    BoardProcess board({"--tcp", "0", "--quiet"});
    ASSERT_TRUE(board.ready()) << board.errorText().toStdString();
    Peer peer(Link::Tcp, board);
    ASSERT_TRUE(peer.ok());
    peer.Write(Bytes(kTcpPowerOn));
    // The reply proves that the request was handled, so the missing line below can't be blamed on
    // a slow start.
    EXPECT_EQ(HexText(peer.ReadAll(9, kReplyTimeoutMs)), kTcpAck);
    EXPECT_TRUE(board.frameLine(0, 300).isEmpty());
}

// ---------------------------------------------------------------------------

// The simulator opens a TCP connection, or the serial port, per command and
// closes it afterwards; the board must keep serving.
TEST(BoardSessions, ServesOneSessionAfterAnother)
{
    for (Link link : {Link::Tcp, Link::Serial}) {
        BoardProcess board(LinkArgs(link));
        ASSERT_TRUE(board.ready()) << board.errorText().toStdString();
        const char* request = link == Link::Serial ? kSerialPowerOn : kTcpPowerOn;
        const QByteArray reply = Bytes(link == Link::Serial ? kSerialAck : kTcpAck);
        for (int session = 0; session < 3; ++session) {
            SCOPED_TRACE(session);
            // Lives for one round only: its destructor closes the connection or the port before
            // the next session opens a new one on the same board.
            Peer peer(link, board);
            ASSERT_TRUE(peer.ok());
            peer.Write(Bytes(request));
            EXPECT_EQ(HexText(peer.ReadAll(reply.size(), kReplyTimeoutMs)), HexText(reply));
        }
        // Index 2 is the third request, so the board must have logged all three sessions in one
        // run.
        EXPECT_EQ(board.rawFrame(2, kReplyTimeoutMs), request);
    }
}

TEST(BoardProcessLife, ExitsCleanlyOnSignalAndOnStdinEnd)
{
    {
        BoardProcess board({"--tcp", "0", "--udp", "0", "--serial"});
        ASSERT_TRUE(board.ready()) << board.errorText().toStdString();
        EXPECT_NE(board.tcpPort(), 0);
        EXPECT_NE(board.udpPort(), 0);
        EXPECT_TRUE(board.serialPath().startsWith("/dev/pts/")) << board.serialPath().toStdString();
        EXPECT_EQ(board.stop(), 0);
    }
    {
        BoardProcess board({"--udp", "0"});
        ASSERT_TRUE(board.ready()) << board.errorText().toStdString();
        // Closing the write channel gives the board end-of-file on its standard input, which must
        // end it without a signal.
        board.process().closeWriteChannel();
        ASSERT_TRUE(board.process().waitForFinished(kReplyTimeoutMs));
        // Checked as well as the code, because exitCode() means nothing after a crash.
        EXPECT_EQ(board.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(board.process().exitCode(), 0);
    }
}

TEST(BoardProcessLife, BadArgumentsExitWithCode2)
{
    // Where the case is about another option, "--tcp 0" comes first so that the missing link isn't
    // the reason for the refusal. 65536 is one above the highest port.
    const QStringList cases[] = {
        {},
        {"--tcp"},
        {"--tcp", "x"},
        {"--udp", "65536"},
        {"--tcp", "0", "--bogus"},
        {"--tcp", "0", "--chunk", "0"},
        {"--tcp", "0", "--delay", "-1"},
        {"--tcp", "0", "--clock", "2026-13-01T00:00:00"},
        {"--tcp", "0", "--reply-payload", "0G"},
        {"--tcp", "0", "--listen", "not-an-address"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        p.start(QStringLiteral(ORVE_BOARD_PATH), args);
        ASSERT_TRUE(p.waitForFinished(kReplyTimeoutMs));
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
        // No output here also means that no READY line was printed before the arguments were
        // refused.
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }

    QProcess help;
    help.start(QStringLiteral(ORVE_BOARD_PATH), {"--help"});
    ASSERT_TRUE(help.waitForFinished(kReplyTimeoutMs));
    EXPECT_EQ(help.exitCode(), 0);
    const QByteArray text = help.readAllStandardOutput();
    for (const char* option : {"--tcp", "--udp", "--serial", "--listen", "--nak", "--bad-crc", "--silent",
                               "--delay", "--chunk", "--stray-44", "--noise", "--close", "--clock",
                               "--reply-payload", "--quiet", "--stdin-exit"})
        EXPECT_TRUE(text.contains(option)) << option;
}

}  // namespace
