#include "protocol/FrameCodec.h"
#include "protocol/ReplyAssembler.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kSerial = 0;
constexpr uint8_t kTcp = 1;
constexpr uint8_t kUdp = 2;

const QString kRequest = QStringLiteral(" 10 02 00 40 04 41 01 A5 91 10 03 ");
const QString kReceive = QStringLiteral("\r\n                \t Receive : 10 02 ");

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Replies share the request layout, so the encoder builds the good ones.
QByteArray Reply(uint8_t kind, uint8_t opcode, const QByteArray& payload, uint8_t address = 0)
{
    return *frame::EncodeFrame(address, opcode, payload, kind == kSerial, false);
}

// A frame whose control byte says one thing and the link another.
QByteArray Raw(uint8_t control, uint8_t length, uint8_t opcode, const QByteArray& payload, bool withCrc)
{
    QByteArray body;
    body.append(char(0)).append(char(control)).append(char(length)).append(char(opcode)).append(payload);
    if (withCrc) {
        const uint16_t crc = frame::Crc16(body);
        body.append(char(crc & 0xFF)).append(char(crc >> 8));
    }
    return Hex("10 02") + body + Hex("10 03");
}

QByteArray Run(int from, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(char(from + i));
    return out;
}

QString Dump(const QByteArray& bytes)
{
    QString out;
    for (char c : bytes)
        out += frame::ByteToHex(uint8_t(c)) + QLatin1Char(' ');
    return out;
}

struct Outcome {
    std::vector<QString> logs;
    std::vector<int> colours;
    std::vector<QByteArray> clock;
    bool replyReceived = false;
    bool crcFailed = false;
    bool nakReceived = false;
};

struct AssemblerCase {
    const char* name;
    uint8_t kind;
    QByteArray input;
    // Reply texts, one per completed frame, each appended to the last.
    std::vector<QString> replies;
    bool crcFailed = false;
    bool nakReceived = false;
    std::vector<QByteArray> clock = {};
    // Fed after a Reset(); its frames add to `replies`.
    QByteArray afterReset = {};
};

void PrintTo(const AssemblerCase& c, std::ostream* os)
{
    *os << c.name;
}

using Splitter = std::function<std::vector<QByteArray>(const QByteArray&)>;

std::vector<QByteArray> Whole(const QByteArray& in)
{
    return {in};
}

std::vector<QByteArray> Bytewise(const QByteArray& in)
{
    std::vector<QByteArray> out;
    for (char c : in)
        out.emplace_back(1, c);
    return out;
}

Splitter RandomSplits(unsigned seed)
{
    return [seed](const QByteArray& in) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> len(0, 9);  // empty chunks too
        std::vector<QByteArray> out;
        qsizetype at = 0;
        while (at < in.size()) {
            const int n = len(rng);
            out.push_back(in.mid(at, n));
            at += n;
        }
        out.push_back(QByteArray());
        return out;
    };
}

Outcome Feed(const AssemblerCase& c, const Splitter& split)
{
    Outcome out;
    ExchangeState exchange;
    exchange.exchangeText = kRequest;
    ReplyAssembler assembler(exchange, [&](const QString& text, int colour) {
        out.logs.push_back(text);
        out.colours.push_back(colour);
    });
    assembler.SetClockHook([&](const QByteArray& payload) { out.clock.push_back(payload); });
    // Leftovers from an earlier frame must not leak into the case.
    assembler.FeedReplyBytes(c.kind, Raw(0x00, 0x0C, 0x41, QByteArray(11, '\x77'), false).left(14));
    assembler.Reset();
    for (const QByteArray& chunk : split(c.input))
        assembler.FeedReplyBytes(c.kind, chunk);
    if (!c.afterReset.isEmpty()) {
        assembler.Reset();
        for (const QByteArray& chunk : split(c.afterReset))
            assembler.FeedReplyBytes(c.kind, chunk);
    }
    out.replyReceived = exchange.replyReceived;
    out.crcFailed = exchange.crcFailed;
    out.nakReceived = exchange.nakReceived;
    return out;
}

class ReplyAssemblerTest : public ::testing::TestWithParam<AssemblerCase> {};

TEST_P(ReplyAssemblerTest, SameResultWhateverTheChunking)
{
    const AssemblerCase& c = GetParam();
    std::vector<QString> expectedLogs;
    QString text = kRequest;
    for (const QString& reply : c.replies) {
        text += reply;
        expectedLogs.push_back(text);
    }

    const std::vector<std::pair<std::string, Splitter>> modes = {
        {"whole", Whole}, {"bytewise", Bytewise},
        {"seed1", RandomSplits(1)}, {"seed2", RandomSplits(2)}, {"seed3", RandomSplits(3)},
    };
    for (const auto& [mode, split] : modes) {
        SCOPED_TRACE(mode);
        const Outcome got = Feed(c, split);
        ASSERT_EQ(got.logs.size(), expectedLogs.size());
        for (size_t i = 0; i < got.logs.size(); ++i) {
            EXPECT_EQ(got.logs[i], expectedLogs[i]) << "frame " << i;
            EXPECT_EQ(got.colours[i], 0);
        }
        EXPECT_EQ(got.replyReceived, !c.replies.empty());
        EXPECT_EQ(got.crcFailed, c.crcFailed);
        EXPECT_EQ(got.nakReceived, c.nakReceived);
        ASSERT_EQ(got.clock.size(), c.clock.size());
        for (size_t i = 0; i < got.clock.size(); ++i)
            EXPECT_EQ(got.clock[i].toHex(' '), c.clock[i].toHex(' '));
    }
}

const QByteArray kAckSerial = Hex("10 02 00 40 04 41 06 E4 53 10 03");
const QString kAckSerialText = kReceive + "00 40 04 41 06 10 03 ";
const QByteArray kPayload24 = Hex("06") + Run(1, 23);
const QByteArray kPayload25 = Hex("06") + Run(1, 24);
const QByteArray kTime = Hex("24 05 17 05 13 45 30");

// Announces 1,035 payload bytes on the serial link: L = 1038 = 0x40E.
QByteArray Oversize()
{
    return Hex("10 02 00 44 0E 41") + QByteArray(1035, '\x06') + Hex("00 00 10 03");
}

// 1,034 payload bytes exactly fill the field: L = 1037 = 0x40D.
QByteArray FullField()
{
    QByteArray payload(1034, '\x06');
    payload[1032] = '\x0A';
    payload[1033] = '\x0B';
    return Reply(kSerial, 0x41, payload);
}

const AssemblerCase kCases[] = {
    {"SerialAck", kSerial, kAckSerial, {kAckSerialText}},
    {"TcpAck", kTcp, Hex("10 02 00 00 02 41 06 10 03"), {kReceive + "00 00 02 41 06 10 03 "}},
    {"UdpAckWithAddress", kUdp, Reply(kUdp, 0x4C, Hex("06"), 0x10), {kReceive + "10 00 02 4C 06 10 03 "}},
    // The link, not the control byte, says whether a CRC follows.
    {"TcpIgnoresCrcBit", kTcp, Raw(0x40, 0x02, 0x41, Hex("06"), false), {kReceive + "00 40 02 41 06 10 03 "}},
    {"SerialChecksWithoutCrcBit", kSerial, Raw(0x00, 0x04, 0x41, Hex("06"), true),
     {kReceive + "00 00 04 41 06 10 03 "}},
    {"ReplyFlagIgnored", kSerial, Raw(0x60, 0x04, 0x41, Hex("06"), true), {kReceive + "00 60 04 41 06 10 03 "}},
    {"BadCrcStillCompletes", kSerial, Hex("10 02 00 40 04 41 06 E4 54 10 03"), {kAckSerialText}, true},
    {"GoodCrcAfterBadClearsFlag", kSerial, Hex("10 02 00 40 04 41 06 00 00 10 03") + kAckSerial,
     {kAckSerialText, kAckSerialText}},
    {"NoiseBeforeFrame", kSerial, Hex("FF 00 03 10 05 10 10") + kAckSerial, {kAckSerialText}},
    // DLE DLE STX: the second DLE is out of place and the STX after it too.
    {"DoubledDleLosesFrame", kSerial, Hex("10") + kAckSerial, {}},
    {"TwoFramesOneChunk", kSerial, kAckSerial + Hex("10 02 00 40 04 4E 06 E1 A3 10 03"),
     {kAckSerialText, kReceive + "00 40 04 4E 06 10 03 "}},
    {"DleInsidePayloadAndAddress", kSerial, Reply(kSerial, 0x41, Hex("10 03 10"), 0x10),
     {kReceive + "10 40 06 41 10 03 10 10 03 "}},
    {"DleInsideTcpPayload", kTcp, Reply(kTcp, 0x41, Hex("10 10 03")), {kReceive + "00 00 04 41 10 10 03 10 03 "}},
    {"UnknownOpcodeDropped", kSerial, Hex("10 02 00 40 04 42 06 E4 A3 10 03") + kAckSerial, {kAckSerialText}},
    {"WrongEtxDropped", kTcp, Hex("10 02 00 00 02 41 06 10 04 10 02 00 00 02 41 06 11 03"), {}},
    // The byte after the opcode is taken as payload even when none is
    // announced, so the end bytes no longer line up.
    {"TcpLengthOneFallsApart", kTcp, Hex("10 02 00 00 01 41 10 03") + Reply(kTcp, 0x41, Hex("06")),
     {kReceive + "00 00 02 41 06 10 03 "}},
    {"SerialLengthThreeFallsApart", kSerial, Hex("10 02 00 40 03 41 C1 14 10 03") + kAckSerial, {kAckSerialText}},
    // L = 2 on the serial link announces fewer bytes than the CRC needs:
    // the byte after the opcode is kept but neither checked nor shown.
    {"SerialLengthTwoCompletes", kSerial, Hex("10 02 00 40 02 41 06 C0 84 10 03"), {kReceive + "00 40 02 41 10 03 "}},
    // A kind outside the known ones is the serial port, CRC included.
    {"UnknownKindIsSerial", 3, kAckSerial + Hex("10 02 00 40 04 41 06 E4 54 10 03"),
     {kAckSerialText, kAckSerialText}, true},
    {"Payload24InFull", kSerial, Reply(kSerial, 0x41, kPayload24),
     {kReceive + "00 40 1B 41 " + Dump(kPayload24) + "10 03 "}},
    {"Payload25ShortenedWithCrc", kSerial, Reply(kSerial, 0x41, kPayload25),
     {kReceive + "00 40 1C 41 06 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 ~ 17 18 CB 7C 10 03 "}},
    {"Payload25ShortenedTcp", kTcp, Reply(kTcp, 0x41, kPayload25),
     {kReceive + "00 00 1A 41 06 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 ~ 17 18 10 03 "}},
    {"StrayCharParksUntilReset", kSerial, Hex("44") + kAckSerial + kAckSerial, {kAckSerialText}, false, false, {},
     kAckSerial},
    {"ParkedOnlyFromIdle", kTcp, Reply(kTcp, 0x41, Hex("44 44")) + Reply(kTcp, 0x41, Hex("06")),
     {kReceive + "00 00 03 41 44 44 10 03 ", kReceive + "00 00 02 41 06 10 03 "}},
    {"FullFieldCompletes", kSerial, FullField(),
     {kReceive + "00 44 0D 41 " + Dump(QByteArray(21, '\x06')) + "~ 0A 0B " +
      Dump(FullField().mid(6 + 1034, 2)) + "10 03 "}},
    {"OversizeDropped", kSerial, Oversize() + kAckSerial, {kAckSerialText}},
    {"NakFlagged", kSerial, Hex("10 02 00 40 04 41 15 A5 9E 10 03"), {kReceive + "00 40 04 41 15 10 03 "}, false,
     true},
    {"NakThenAckClearsFlag", kSerial, Hex("10 02 00 40 04 41 15 A5 9E 10 03") + kAckSerial,
     {kReceive + "00 40 04 41 15 10 03 ", kAckSerialText}},
    // For a clock reply the first byte is the year, not a result code.
    {"ClockReply", kSerial, Reply(kSerial, 0x66, Hex("15") + kTime.mid(1)),
     {kReceive + "00 40 0A 66 15 05 17 05 13 45 30 10 03 "}, false, false, {Hex("15") + kTime.mid(1)}},
    // A short clock reply after a longer frame: the missing bytes read 0.
    {"ShortClockReplyZeroFilled", kTcp, Reply(kTcp, 0x41, Hex("06 11 22 33 44 55 66 77")) + Reply(kTcp, 0x66, Hex("24 05")),
     {kReceive + "00 00 09 41 06 11 22 33 44 55 66 77 10 03 ", kReceive + "00 00 03 66 24 05 10 03 "}, false, false,
     {Hex("24 05 00 00 00 00 00")}},
};

INSTANTIATE_TEST_SUITE_P(Replies, ReplyAssemblerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AssemblerCase>& info) { return std::string(info.param.name); });

// A reply that arrives on another link while a serial frame is half done
// carries on from the same state; each byte is read for the link it came on.
TEST(ReplyAssembler, StateCarriesAcrossLinks)
{
    ExchangeState exchange;
    int logs = 0;
    ReplyAssembler assembler(exchange, [&](const QString&, int) { ++logs; });
    assembler.FeedReplyBytes(kSerial, Hex("10 02 00 00 02 41"));
    assembler.FeedReplyBytes(kTcp, Hex("06 10 03"));
    EXPECT_EQ(logs, 1);
    EXPECT_TRUE(exchange.replyReceived);
    EXPECT_FALSE(exchange.crcFailed);
    EXPECT_EQ(exchange.exchangeText, kReceive + "00 00 02 41 06 10 03 ");
}

}  // namespace
