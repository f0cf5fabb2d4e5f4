#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// ORVE protocol version 6 frame: DLE STX, address, control, length, opcode,
// payload, [CRC-16 low byte first], DLE ETX. No byte stuffing: a 0x10 inside
// the frame is sent once; readers find the end from the length field.
namespace frame {

inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kReplyFlag = 0x20;
inline constexpr uint8_t kCrcFlag = 0x40;
// L is 13 bits: bits 8-12 live in the low five bits of the control byte.
inline constexpr int kMaxLength = 8191;

// Opcodes a reply may carry; any other opcode drops the frame.
bool IsAcceptedOpcode(uint8_t opcode);

// CRC-16/ARC (reflected 0xA001, init 0, no final XOR); check value 0xBB3D.
uint16_t Crc16(const uint8_t* data, size_t size, uint16_t crc = 0);
inline uint16_t Crc16(const QByteArray& bytes)
{
    return Crc16(reinterpret_cast<const uint8_t*>(bytes.constData()),
                 static_cast<size_t>(bytes.size()));
}

// Builds the frame. CRC flag and bytes go with withCrc (the serial link).
// Empty when L = payload + 1 (+ 2 with CRC) would exceed 8191: the length
// would run into the flag bits and the board would misread the frame.
std::optional<QByteArray> EncodeFrame(uint8_t address, uint8_t opcode, const QByteArray& payload,
                                      bool withCrc, bool replyFlag);

// Two upper-case hex digits.
QString ByteToHex(uint8_t byte);
// " " followed by "HH " for every byte.
QString FrameDump(const QByteArray& frame);

}  // namespace frame
