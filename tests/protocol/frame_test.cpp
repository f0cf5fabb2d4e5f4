/*
 * Pins the bytes the frame encoder produces, its CRC and its text helpers. A table of cases runs
 * through one parameterised test, which compares size, first and last bytes and payload, and
 * recomputes the CRC from the finished frame. Payload bytes that equal the end mark 10 03 are not
 * escaped, so a receiver has to go by the length field and cannot just search for the mark.
 */
#include "protocol/FrameCodec.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <ostream>
#include <random>
#include <string>

namespace {

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray Counting(int n)
{
    QByteArray out(n, '\0');
    // Wraps after FF, so byte 256 is 00 again.
    for (int i = 0; i < n; ++i)
        out[i] = char(i & 0xFF);
    return out;
}

struct EncodeCase {
    const char* name;
    uint8_t address;
    uint8_t opcode;
    QByteArray payload;
    bool withCrc;
    bool replyFlag;
    qsizetype size;     // whole frame
    const char* head;   // first bytes of the frame
    const char* tail;   // last bytes of the frame
};

// GoogleTest finds this by its name and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const EncodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class EncodeFrameTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeFrameTest, Layout)
{
    const EncodeCase& c = GetParam();
    const std::optional<QByteArray> frame = frame::EncodeFrame(c.address, c.opcode, c.payload, c.withCrc, c.replyFlag);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->size(), c.size);
    const QByteArray head = Hex(c.head);
    const QByteArray tail = Hex(c.tail);
    EXPECT_EQ(frame->left(head.size()).toHex(' '), head.toHex(' '));
    EXPECT_EQ(frame->right(tail.size()).toHex(' '), tail.toHex(' '));
    // The payload travels as it is, whatever bytes it holds.
    EXPECT_EQ(frame->mid(6, c.payload.size()), c.payload);
    if (c.withCrc) {
        // The CRC covers what lies between the leading 10 02 and the CRC itself; the 6 is those
        // two bytes, two of CRC and the closing 10 03. For SerialPowerOn that leaves 00 40 04 41
        // 01, which gives 0x91A5, sent low byte first as A5 91.
        const QByteArray body = frame->mid(2, frame->size() - 6);
        const uint16_t crc = frame::Crc16(body);
        EXPECT_EQ(uint8_t(frame->at(frame->size() - 4)), crc & 0xFF);
        EXPECT_EQ(uint8_t(frame->at(frame->size() - 3)), crc >> 8);
    }
}

// The length counts opcode, payload and the CRC if there is one: 1 + 1 + 2 = 4 for SerialPowerOn,
// 2 for NetworkPowerOn. The frame is 7 longer. The control byte holds 0x40 for a CRC, 0x20 for a
// reply and the top five bits of the length. The longest cases reach 8191 = 0x1FFF, hence 0x40 +
// 0x1F = 5F and 0x20 + 0x1F = 3F.
const EncodeCase kEncodeCases[] = {
    {"SerialPowerOn", 0x00, 0x41, Hex("01"), true, false, 11,
     "10 02 00 40 04 41 01 A5 91 10 03", "A5 91 10 03"},
    {"NetworkPowerOn", 0x00, 0x41, Hex("01"), false, false, 9,
     "10 02 00 00 02 41 01 10 03", "01 10 03"},
    {"ReplyFlagIsCoveredByCrc", 0x00, 0x41, Hex("01"), true, true, 11,
     "10 02 00 60 04 41 01 AE 51 10 03", "AE 51 10 03"},
    {"DleBytesNotStuffedSerial", 0x10, 0x41, Hex("10 03 10"), true, false, 13,
     "10 02 10 40 06 41 10 03 10 83 C4 10 03", "83 C4 10 03"},
    {"DleBytesNotStuffedNetwork", 0x10, 0x41, Hex("10 03 10"), false, false, 11,
     "10 02 10 00 04 41 10 03 10 10 03", "10 10 03"},
    {"EmptyPayloadSerial", 0x05, 0x4B, QByteArray(), true, false, 10,
     "10 02 05 40 03 4B 41 DF 10 03", "41 DF 10 03"},
    {"EmptyPayloadNetwork", 0x05, 0x4B, QByteArray(), false, true, 8,
     "10 02 05 20 01 4B 10 03", "10 03"},
    // L = 0x0123: bits 8-12 go into the control byte under the flags.
    {"LengthHighBitsInControl", 0x01, 0x95, Counting(0x123 - 3), true, false, 0x123 + 7,
     "10 02 01 41 23 95 00 01", "BB 0F 10 03"},
    {"LongestSerial", 0x01, 0x94, QByteArray(8188, '\x10'), true, false, 8198,
     "10 02 01 5F FF 94 10 10", "10 03"},
    {"LongestNetwork", 0x01, 0x94, QByteArray(8190, '\x10'), false, true, 8198,
     "10 02 01 3F FF 94 10 10", "10 10 03"},
};

// Test names come from the case names, which must therefore be unique and free of spaces and
// dashes.
INSTANTIATE_TEST_SUITE_P(Frames, EncodeFrameTest, ::testing::ValuesIn(kEncodeCases),
                         [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

TEST(EncodeFrame, RefusesLengthBeyondThirteenBits)
{
    // Just over the limit: 8189 + 3 and, on the next line, 8191 + 1 both make 8192, which needs a
    // fourteenth bit.
    EXPECT_FALSE(frame::EncodeFrame(0, 0x94, QByteArray(8189, 'x'), true, false).has_value());
    EXPECT_FALSE(frame::EncodeFrame(0, 0x94, QByteArray(8191, 'x'), false, false).has_value());
    EXPECT_FALSE(frame::EncodeFrame(0, 0x94, QByteArray(20000, 'x'), false, true).has_value());
}

TEST(Crc16, CheckValueAndChaining)
{
    // 0xBB3D is the well-known check value of CRC-16/ARC. Its start value of 0 also makes the CRC
    // of no bytes 0.
    EXPECT_EQ(frame::Crc16(QByteArray("123456789")), 0xBB3D);
    EXPECT_EQ(frame::Crc16(QByteArray()), 0x0000);
    EXPECT_EQ(frame::Crc16(Hex("00 40 04 41 01")), 0x91A5);

    // Bit-at-a-time reference over lengths that cover every tail a
    // word-wise loop can leave, and split points that chain partial results.
    std::mt19937 rng(7);
    QByteArray data(1031, '\0');
    for (char& c : data)
        c = char(rng());
    for (int n : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 64, 255, 1031}) {
        uint16_t ref = 0;
        for (int i = 0; i < n; ++i) {
            ref ^= uint8_t(data[i]);
            for (int bit = 0; bit < 8; ++bit)
                ref = (ref & 1) ? uint16_t((ref >> 1) ^ 0xA001) : uint16_t(ref >> 1);
        }
        const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
        EXPECT_EQ(frame::Crc16(p, size_t(n)), ref) << n;
        // For n of 1 and 2 the cut is 0, so an empty first part is chained as well.
        const size_t cut = size_t(n) / 3;
        EXPECT_EQ(frame::Crc16(p + cut, size_t(n) - cut, frame::Crc16(p, cut)), ref) << n;
    }
}

TEST(FrameText, HexAndDump)
{
    EXPECT_EQ(frame::ByteToHex(0x0A), QStringLiteral("0A"));
    EXPECT_EQ(frame::ByteToHex(0xFF), QStringLiteral("FF"));
    EXPECT_EQ(frame::ByteToHex(0x00), QStringLiteral("00"));
    EXPECT_EQ(frame::FrameDump(*frame::EncodeFrame(0, 0x41, Hex("01"), true, false)),
              QStringLiteral(" 10 02 00 40 04 41 01 A5 91 10 03 "));
    // The dump has a space at both ends; with no bytes only one is left.
    EXPECT_EQ(frame::FrameDump(QByteArray()), QStringLiteral(" "));
}

TEST(FrameText, AcceptedOpcodes)
{
    const QByteArray accepted = Hex("40 41 47 4B 4C 4E 4F 66 94 95");
    // Runs over all 256 byte values, so an opcode wrongly let in fails as well as one wrongly
    // refused.
    for (int op = 0; op < 256; ++op)
        EXPECT_EQ(frame::IsAcceptedOpcode(uint8_t(op)), accepted.contains(char(op))) << op;
}

}  // namespace
