/*
 * Collects stream bytes in a buffer and cuts whole request frames from it, so a frame may arrive
 * over several Feed calls or several in one. Each pass finds a start, predicts the end from the
 * length, and then emits the frame, waits for more bytes or moves on to the next start. A frame
 * with a wrong CRC is still returned, marked Bad.
 */
#include "RequestParser.h"

#include "protocol/FrameCodec.h"

namespace board {

std::vector<RequestFrame> RequestParser::Feed(const QByteArray& bytes)
{
    buffer_.append(bytes);
    std::vector<RequestFrame> frames;
    static const QByteArray kStart("\x10\x02", 2);

    for (;;) {
        const qsizetype start = buffer_.indexOf(kStart);
        if (start < 0) {
            // A trailing DLE may be the first half of the next start.
            const bool keepLast = !buffer_.isEmpty() && uint8_t(buffer_.back()) == frame::kDle;
            buffer_ = keepLast ? QByteArray(1, char(frame::kDle)) : QByteArray();
            break;
        }
        buffer_.remove(0, start);
        if (buffer_.size() < 6)
            break;

        const auto at = [this](qsizetype i) { return uint8_t(buffer_[i]); };
        const uint8_t control = at(3);
        const int length = ((control & 0x1F) << 8) | at(4);
        const bool withCrc = (control & frame::kCrcFlag) != 0;
        // With control 0x40 and length byte 5, length is 5, payloadSize is 5 - 1 - 2 = 2 and total
        // is 12.
        const int payloadSize = length - 1 - (withCrc ? 2 : 0);
        if (payloadSize < 0) {
            buffer_.remove(0, 1);
            continue;
        }
        // L counts opcode, payload and CRC; seven bytes frame them.
        const qsizetype total = qsizetype(length) + 7;
        if (buffer_.size() < total)
            break;
        if (at(total - 2) != frame::kDle || at(total - 1) != frame::kEtx) {
            // Dropping only the DLE lets a real start inside the rejected bytes still be found.
            buffer_.remove(0, 1);
            continue;
        }

        RequestFrame f;
        f.address = at(2);
        f.control = control;
        f.length = length;
        f.opcode = at(5);
        f.payload = buffer_.mid(6, payloadSize);
        f.raw = buffer_.left(total);
        if (withCrc) {
            // The CRC runs from the address through the payload, leaving out DLE STX; its low byte
            // comes first.
            const uint16_t crc = frame::Crc16(
                reinterpret_cast<const uint8_t*>(buffer_.constData()) + 2, size_t(4 + payloadSize));
            const uint16_t got = uint16_t(at(6 + payloadSize) | (at(7 + payloadSize) << 8));
            f.crc = crc == got ? CrcState::Ok : CrcState::Bad;
        }
        frames.push_back(std::move(f));
        buffer_.remove(0, total);
    }
    return frames;
}

}  // namespace board
