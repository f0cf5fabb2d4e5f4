/*
 * Builds outgoing protocol frames, computes their CRC and renders bytes as hex for the log.
 * EncodeFrame checks the length first, then appends the header, the payload, the optional CRC and
 * the end mark in wire order. The CRC uses a lookup table built at compile time.
 */
#include "protocol/FrameCodec.h"

#include <array>

namespace frame {
namespace {

constexpr std::array<uint16_t, 256> MakeTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        // Eight shifts work out the effect of one whole byte, so Crc16 needs a single lookup per
        // byte.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr auto kTable = MakeTable();
// Stops the build if the polynomial or the shift direction is changed by mistake.
static_assert(kTable[1] == 0xC0C1 && kTable[2] == 0xC181 && kTable[3] == 0x0140);

}  // namespace

bool IsAcceptedOpcode(uint8_t opcode)
{
    switch (opcode) {
    case 0x40: case 0x41: case 0x47: case 0x4B: case 0x4C:
    case 0x4E: case 0x4F: case 0x66: case 0x94: case 0x95:
        return true;
    default:
        return false;
    }
}

// Passing an earlier result as crc continues over split data, as ReplyAssembler does with header
// and payload.
uint16_t Crc16(const uint8_t* data, size_t size, uint16_t crc)
{
    for (size_t i = 0; i < size; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}

std::optional<QByteArray> EncodeFrame(uint8_t address, uint8_t opcode, const QByteArray& payload,
                                      bool withCrc, bool replyFlag)
{
    // Counts the opcode, payload and CRC: with CRC, 8188 payload bytes give 8191 and pass, 8189
    // are refused.
    const qsizetype length = payload.size() + 1 + (withCrc ? 2 : 0);
    if (length > kMaxLength)
        return std::nullopt;
    // The limit keeps this at 31 or less, clear of both flag bits. A 300 byte payload with CRC has
    // length 303 (0x12F): control 0x41 without the reply flag, length byte 0x2F.
    uint8_t control = static_cast<uint8_t>(length >> 8);
    if (replyFlag)
        control |= kReplyFlag;
    if (withCrc)
        control |= kCrcFlag;

    QByteArray out;
    // Ten covers the start mark, four header bytes, CRC and end mark.
    out.reserve(payload.size() + 10);
    out.append(char(kDle)).append(char(kStx));
    out.append(char(address)).append(char(control)).append(char(length & 0xFF)).append(char(opcode));
    out.append(payload);
    if (withCrc) {
        // The CRC covers everything between DLE STX and itself.
        uint16_t crc = Crc16(reinterpret_cast<const uint8_t*>(out.constData()) + 2,
                             static_cast<size_t>(out.size() - 2));
        out.append(char(crc & 0xFF)).append(char(crc >> 8));
    }
    out.append(char(kDle)).append(char(kEtx));
    return out;
}

QString ByteToHex(uint8_t byte)
{
    static const char digits[] = "0123456789ABCDEF";
    const QChar pair[2] = {QLatin1Char(digits[byte >> 4]), QLatin1Char(digits[byte & 0x0F])};
    return QString(pair, 2);
}

QString FrameDump(const QByteArray& frame)
{
    QString out;
    out.reserve(1 + frame.size() * 3);
    out += QLatin1Char(' ');
    for (char c : frame) {
        out += ByteToHex(static_cast<uint8_t>(c));
        out += QLatin1Char(' ');
    }
    return out;
}

}  // namespace frame
