// End to end: the real link stack against the board emulator on each link
// kind (serial over a pseudo-terminal, TCP and UDP on 127.0.0.1).

#include "protocol/FrameCodec.h"
#include "support/BoardProcess.h"
#include "support/LinkRig.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// One row of the link table. The number in kind goes to OpenLink, ComKind and Run, while boardLink
// makes the emulator serve the same link, so the two must agree within a row. The name becomes the
// test name's suffix.
struct LinkCase {
    const char* name;
    uint8_t kind;
    const char* boardLink;
};

const LinkCase kLinks[] = {
    {"Serial", 0, "--serial"},
    {"Tcp", 1, "--tcp"},
    {"Udp", 2, "--udp"},
};

// Puts the link switch first, the port next and the faults last. Only TCP and UDP take a port: Tcp
// with --silent gives "--tcp 0 --silent", Serial gives "--serial --silent". OpenFor later asks the
// board for its port, so no test depends on a fixed number.
QStringList BoardArgs(const LinkCase& link, QStringList faults)
{
    QStringList args{QString::fromLatin1(link.boardLink)};
    if (link.kind != 0)
        args << QStringLiteral("0");
    return args + faults;
}

// Needs a board that is ready, since its port or device path is read here. Kinds other than 1 and
// 2 fall through to the serial path, which the test with kind 5 relies on.
bool OpenFor(LinkRig& rig, BoardProcess& board, uint8_t kind)
{
    rig.settings.ComKind = kind;
    if (kind == 1)
        return rig.link.OpenLink(1, {}, 6, QStringLiteral("127.0.0.1"), board.tcpPort(), false);
    if (kind == 2) {
        // The UDP port travels through the settings while OpenLink gets 0, so it must be stored
        // before the link opens.
        rig.settings.Main_DSP_PORT = board.udpPort();
        return rig.link.OpenLink(2, {}, 6, {}, 0, false);
    }
    return rig.link.OpenLink(kind, board.serialPath(), 6, {}, 0, false);
}

// Strips the outer blanks of the dump so that it compares equal to the board's rawFrame text. The
// exchange log keeps those blanks, so its check uses FrameDump directly.
QString Hex(const QByteArray& frame)
{
    return frame::FrameDump(frame).trimmed();
}

// Expects exactly one box over the rig's whole life, so it suits tests with a single failed run. A
// failed ASSERT leaves only this helper and the calling test carries on; it is there to protect
// the access to boxes[0].
void ExpectTransferFailBox(const FakeUiHost& ui)
{
    ASSERT_EQ(ui.boxes.size(), 1u);
    const MessageBoxSpec& box = ui.boxes[0];
    EXPECT_EQ(box.text, QStringLiteral("\r\nTransfer FAIL\r\n"));
    EXPECT_EQ(box.yes, QStringLiteral("Confirm"));
    EXPECT_TRUE(box.no.isEmpty());
    EXPECT_TRUE(box.cancel.isEmpty());
    EXPECT_EQ(box.widthUnits, 11);
    EXPECT_EQ(box.lines, 3);
    EXPECT_EQ(box.buttons, 1);
    EXPECT_EQ(box.colour, 255);
}

const QByteArray kPowerOn("\x01", 1);

// Runs each test once per row of kLinks with a fresh rig. The board is a local of the test body,
// so it is gone before the rig is destroyed.
class TransactionOnLink : public ::testing::TestWithParam<LinkCase> {
protected:
    uint8_t Kind() const { return GetParam().kind; }
    LinkRig rig;
};

TEST_P(TransactionOnLink, AcknowledgedReplySucceedsAndIsLogged)
{
    BoardProcess board(BoardArgs(GetParam(), {}));
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(OpenFor(rig, board, Kind()));

    EXPECT_TRUE(rig.tx.Run(Kind(), 0x00, 0x41, kPowerOn));
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_TRUE(rig.tx.LastError().isEmpty());

    // Only kind 0 asks for a CRC. The last argument stays false while FlagReplyPacket is off; the
    // reply mode test passes true.
    const QByteArray request = *frame::EncodeFrame(0x00, 0x41, kPowerOn, Kind() == 0, false);
    EXPECT_EQ(board.rawFrame(0, 5000), Hex(request));
    EXPECT_TRUE(board.frameLine(0, 0).contains(Kind() == 0 ? QLatin1String("crc=ok") : QLatin1String("crc=none")));

    // Request dump, then the reply the assembler appended (no CRC shown).
    const QString reply = Kind() == 0 ? QStringLiteral("00 40 04 41 06 10 03 ") : QStringLiteral("00 00 02 41 06 10 03 ");
    // The length byte differs by link: over TCP and UDP it is 2, for opcode and result code, and
    // on the serial link 4, because the two CRC bytes are counted even though the text leaves them
    // out.
    const QString expected =
        frame::FrameDump(request) + QStringLiteral("\r\n                \t Receive : 10 02 ") + reply;
    EXPECT_EQ(rig.exchange.exchangeText, expected);
    EXPECT_TRUE(rig.HasLine(expected, 0));
}

TEST_P(TransactionOnLink, SilentBoardFailsAfterTheWait)
{
    BoardProcess board(BoardArgs(GetParam(), {QStringLiteral("--silent")}));
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(OpenFor(rig, board, Kind()));
    rig.settings.ReplyPacket0_DelayTime = 600;

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(rig.tx.Run(Kind(), 0x00, 0x41, kPowerOn));
    // The lower bound shows that the full wait was spent, the upper one that it ended by itself.
    EXPECT_GE(clock.elapsed(), 600);
    EXPECT_LT(clock.elapsed(), 5000);
    ExpectTransferFailBox(rig.ui);
    // Without this check a request that was never sent would look just like a silent board.
    EXPECT_FALSE(board.frameLine(0, 5000).isEmpty()) << "the request itself went out";
}

TEST_P(TransactionOnLink, NegativeAcknowledgeFails)
{
    BoardProcess board(BoardArgs(GetParam(), {QStringLiteral("--nak")}));
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(OpenFor(rig, board, Kind()));
    // The wait is longer than the 4000 ms limit checked below, so a Run that ignored the finished
    // reply and sat out its time would fail the test.
    rig.settings.ReplyPacket0_DelayTime = 5000;

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(rig.tx.Run(Kind(), 0x00, 0x41, kPowerOn));
    EXPECT_LT(clock.elapsed(), 4000) << "a complete reply ends the wait";
    // The assembler's text ends in "15 10 03 " with one blank. The marker is added behind it with
    // a blank of its own, hence the two blanks.
    EXPECT_TRUE(rig.exchange.exchangeText.endsWith(QLatin1String("15 10 03  [NAK]")))
        << qPrintable(rig.exchange.exchangeText);
    ExpectTransferFailBox(rig.ui);
}

TEST_P(TransactionOnLink, ReplyInSingleBytesAfterADelaySucceeds)
{
    BoardProcess board(BoardArgs(GetParam(), {QStringLiteral("--chunk"), QStringLiteral("1"),
                                              QStringLiteral("--delay"), QStringLiteral("200")}));
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(OpenFor(rig, board, Kind()));
    rig.settings.ReplyPacket0_DelayTime = 5000;

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(rig.tx.Run(Kind(), 0x00, 0x41, kPowerOn));
    // Shows that the board's delay took effect, so the reply really came while Run was waiting.
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_GT(rig.fed.size(), 1u) << "the reply was expected in pieces";
}

// The board answers after 700 ms but Run gives up after 250 ms, so both runs fail and each reply
// arrives when nobody waits for it any more.
TEST_P(TransactionOnLink, ReplyAfterTheWaitIsLoggedThenForgotten)
{
    BoardProcess board(BoardArgs(GetParam(), {QStringLiteral("--delay"), QStringLiteral("700")}));
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(OpenFor(rig, board, Kind()));
    rig.settings.ReplyPacket0_DelayTime = 250;

    // Returns with the reply still under way; the wait that follows lets it arrive and set
    // replyReceived. If the second Run did not clear that flag, it would succeed on the old reply.
    EXPECT_FALSE(rig.tx.Run(Kind(), 0x00, 0x41, kPowerOn));
    // The late reply still completes and is logged with this exchange.
    EXPECT_TRUE(LocalWait::Until(QDeadlineTimer(5000), [&] { return rig.exchange.replyReceived; }));
    EXPECT_TRUE(rig.lines.back().text.contains(QLatin1String("Receive : 10 02")));

    // ...but it must not count for the next request, whose own reply is late.
    EXPECT_FALSE(rig.tx.Run(Kind(), 0x00, 0x41, kPowerOn));
    // One box for each failed run, which is why the single-box helper is not used here.
    EXPECT_EQ(rig.ui.boxes.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Links, TransactionOnLink, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.name); });

// For cases tied to one link kind or one setting, where repeating them on all three links is not
// wanted.
class TransactionTest : public ::testing::Test {
protected:
    LinkRig rig;
};

// A frame with a wrong CRC still counts as complete, so Run has to fail on the CRC flag long
// before its 5000 ms are over.
TEST_F(TransactionTest, SerialReplyWithBadCrcFailsAtOnce)
{
    BoardProcess board({QStringLiteral("--serial"), QStringLiteral("--bad-crc")});
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(OpenFor(rig, board, 0));
    rig.settings.ReplyPacket0_DelayTime = 5000;

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(rig.tx.Run(0, 0x00, 0x41, kPowerOn));
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_TRUE(rig.exchange.exchangeText.endsWith(QLatin1String("10 03  [CRC FAIL]")))
        << qPrintable(rig.exchange.exchangeText);
    ExpectTransferFailBox(rig.ui);
}

// Kind 5 is treated differently in each direction. The request gets no CRC, as only kind 0 adds
// one, and so has length 2; the reply is read as serial, with length 4 and its CRC checked.
TEST_F(TransactionTest, OtherComKindUsesTheSerialPortWithoutRequestCrc)
{
    BoardProcess board({QStringLiteral("--serial")});
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(OpenFor(rig, board, 5));

    EXPECT_TRUE(rig.tx.Run(5, 0x00, 0x41, kPowerOn));
    const QString line = board.frameLine(0, 5000);
    EXPECT_TRUE(line.contains(QLatin1String("crc=none"))) << qPrintable(line);
    EXPECT_EQ(board.rawFrame(0, 0), Hex(*frame::EncodeFrame(0x00, 0x41, kPowerOn, false, false)));
    // The reply came with its CRC and was checked as a serial reply.
    EXPECT_TRUE(rig.exchange.exchangeText.contains(QLatin1String("Receive : 10 02 00 40 04 41 06 10 03")));
}

// With FlagReplyPacket set, Run succeeds although the board stays silent. It pauses for
// ReplyPacket1_DelayTime, not the ReplyPacket0_DelayTime used by the other tests.
TEST_F(TransactionTest, ReplyModeOnSucceedsAfterThePause)
{
    BoardProcess board({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--silent")});
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(OpenFor(rig, board, 1));
    rig.settings.FlagReplyPacket = true;
    rig.settings.ReplyPacket1_DelayTime = 300;

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(rig.tx.Run(1, 0x00, 0x41, kPowerOn));
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_TRUE(rig.ui.boxes.empty());
    // The reply mode also changes the frame itself, through the last argument of EncodeFrame.
    EXPECT_EQ(board.rawFrame(0, 5000), Hex(*frame::EncodeFrame(0x00, 0x41, kPowerOn, false, true)));
}

// The clock reply starts with the year as two decimal digits in one byte, so 2015 gives 0x15, the
// same value as a negative acknowledge. For opcode 0x66 that byte must be read as data.
TEST_F(TransactionTest, ClockReplyFromYear2015IsNoNegativeAcknowledge)
{
    BoardProcess board({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--clock"),
                        QStringLiteral("2015-06-01T12:30:45")});
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(OpenFor(rig, board, 1));

    EXPECT_TRUE(rig.tx.Run(1, 0x00, 0x66, QByteArray(1, '\0')));
    EXPECT_TRUE(rig.exchange.exchangeText.contains(QLatin1String("66 15 06 01 ")))
        << qPrintable(rig.exchange.exchangeText);
    EXPECT_FALSE(rig.exchange.exchangeText.contains(QLatin1String("[NAK]")));
}

TEST_F(TransactionTest, ZeroReplyWaitDoesNotWait)
{
    BoardProcess board({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--delay"),
                        QStringLiteral("300")});
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(OpenFor(rig, board, 1));
    rig.settings.ReplyPacket0_DelayTime = 0;

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(rig.tx.Run(1, 0x00, 0x41, kPowerOn));
    // The limit lies below the board's 300 ms delay, so Run must have returned before any reply
    // could arrive.
    EXPECT_LT(clock.elapsed(), 250);
    ExpectTransferFailBox(rig.ui);
}

// The length counts the opcode too. 8191 payload bytes give 8192, or 0x2000, which needs a 14th
// bit; 8190 give 8191, or 0x1FFF, the largest value that fits.
TEST_F(TransactionTest, OversizeFrameIsRefusedBeforeSending)
{
    BoardProcess board({QStringLiteral("--tcp"), QStringLiteral("0")});
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(OpenFor(rig, board, 1));

    // Without CRC at most 8190 payload bytes fit the 13-bit length.
    EXPECT_FALSE(rig.tx.Run(1, 0x00, 0x41, QByteArray(8191, 'x')));
    EXPECT_TRUE(rig.tx.LastError().contains(QLatin1String("8191"))) << qPrintable(rig.tx.LastError());
    // A refused frame is reported through LastError alone; the failure box belongs to requests
    // that went out.
    EXPECT_TRUE(rig.ui.boxes.empty());
    EXPECT_TRUE(board.frameLine(0, 400).isEmpty());

    EXPECT_TRUE(rig.tx.Run(1, 0x00, 0x41, QByteArray(8190, 'x')));
    // A successful run must also clear the error text left by the refused one.
    EXPECT_TRUE(rig.tx.LastError().isEmpty());
}

// The timer fires after 50 ms, while the outer Run waits for a reply delayed by 300 ms. This works
// only because that wait keeps handling events, which is also how a second Run can get in.
TEST_F(TransactionTest, SecondRunInsideTheWaitIsRefused)
{
    BoardProcess board({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--delay"),
                        QStringLiteral("300")});
    ASSERT_TRUE(board.ready()) << qPrintable(board.errorText());
    ASSERT_TRUE(OpenFor(rig, board, 1));
    rig.settings.ReplyPacket0_DelayTime = 5000;

    bool nestedRan = false;
    // Starts as true so that only a real refusal can turn it false.
    bool nestedResult = true;
    QString nestedError;
    QTimer::singleShot(50, [&] {
        nestedRan = true;
        EXPECT_TRUE(rig.tx.Running());
        nestedResult = rig.tx.Run(1, 0x00, 0x42, kPowerOn);
        // Copied at once, because LastError belongs to the shared transaction and the outer Run
        // may change it before it returns.
        nestedError = rig.tx.LastError();
    });

    EXPECT_TRUE(rig.tx.Run(1, 0x00, 0x41, kPowerOn));
    ASSERT_TRUE(nestedRan);
    EXPECT_FALSE(nestedResult);
    EXPECT_FALSE(nestedError.isEmpty());
    EXPECT_FALSE(rig.tx.Running());
    EXPECT_TRUE(rig.ui.boxes.empty());
    // Index 1 would be the second frame to reach the board, the nested request with opcode 0x42.
    EXPECT_TRUE(board.frameLine(1, 400).isEmpty()) << "the refused request was sent";
}

}  // namespace
