#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace board {

enum class CrcState { None, Ok, Bad };

struct RequestFrame {
    uint8_t address = 0;
    uint8_t control = 0;
    int length = 0;  // L from the control and length bytes
    uint8_t opcode = 0;
    QByteArray payload;
    CrcState crc = CrcState::None;
    QByteArray raw;  // the whole frame, DLE STX to DLE ETX
};

// Cuts request frames out of a byte stream by their length field. Frames
// have no byte stuffing, so a DLE ETX pair may sit inside a payload and is
// never taken as an end by itself; it only confirms the end the length
// predicts. Whether CRC bytes follow the payload is read from the control
// byte's 0x40 flag, which is how a request says it carries one.
class RequestParser {
public:
    // Appends bytes and returns every frame they complete, in order. Bytes
    // before a DLE STX, and a start whose predicted end is not DLE ETX, are
    // skipped so the next DLE STX can be tried.
    std::vector<RequestFrame> Feed(const QByteArray& bytes);
    void Reset() { buffer_.clear(); }
    qsizetype Pending() const { return buffer_.size(); }

private:
    QByteArray buffer_;
};

}  // namespace board
