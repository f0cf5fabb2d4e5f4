#include "protocol/ReplyAssembler.h"

#include "protocol/FrameCodec.h"

#include <algorithm>
#include <cstring>

namespace {

// The link layer hands 0 for the serial port; any value that names neither
// network link is the serial port too, so its replies carry a CRC.
bool IsSerial(uint8_t kind)
{
    return kind != 1 && kind != 2;
}

constexpr int kBlack = 0;
// Replies with this many payload bytes or more are shortened in the log.
constexpr int kShortFormLimit = 25;

}  // namespace

ReplyAssembler::ReplyAssembler(ExchangeState& exchange, LogFn log)
    : m_exchange(exchange), m_log(std::move(log))
{
}

void ReplyAssembler::Reset()
{
    // Only the bytes that were written can be non-zero; clearing just those
    // keeps a reset per noise byte cheap.
    std::fill_n(m_payload.begin(), m_payloadCount, uint8_t{0});
    m_state = State::Idle;
    m_address = 0;
    m_control = 0;
    m_length = 0;
    m_opcode = 0;
    m_payloadCount = 0;
    m_crc = {};
    m_crcCount = 0;
    m_crcMismatch = false;
}

int ReplyAssembler::Need(uint8_t kind) const
{
    const int length = ((m_control & 0x1F) << 8) | m_length;
    return length - 1 - (IsSerial(kind) ? 2 : 0);
}

void ReplyAssembler::FeedReplyBytes(uint8_t kind, const uint8_t* data, size_t size)
{
    size_t i = 0;
    while (i < size) {
        const uint8_t b = data[i];
        switch (m_state) {
        case State::Idle:
            if (b == frame::kDle) {
                m_state = State::AfterDle;
            } else if (b == 0x44) {
                m_payload[0] = b;
                m_payloadCount = 1;
                m_state = State::Parked;
            } else {
                Reset();
            }
            break;
        case State::AfterDle:
            if (b == frame::kStx)
                m_state = State::Address;
            else
                Reset();
            break;
        case State::Address:
            m_address = b;
            m_state = State::Control;
            break;
        case State::Control:
            m_control = b;
            m_state = State::Length;
            break;
        case State::Length:
            m_length = b;
            m_state = State::Opcode;
            break;
        case State::Opcode:
            if (frame::IsAcceptedOpcode(b)) {
                m_opcode = b;
                m_state = State::Payload;
            } else {
                Reset();
            }
            break;
        case State::Payload: {
            const int need = Need(kind);
            if (m_payloadCount >= kPayloadCapacity) {
                // The announced payload does not fit the field: this byte
                // would land past it, so the frame is given up here.
                Reset();
                break;
            }
            // The byte after the opcode is always taken, even when nothing
            // was announced; after it, take as much of the chunk as the frame
            // and the field still have room for.
            const int wanted = std::max(1, std::min(need, kPayloadCapacity) - m_payloadCount);
            const int take = static_cast<int>(std::min<size_t>(static_cast<size_t>(wanted), size - i));
            std::memcpy(m_payload.data() + m_payloadCount, data + i, static_cast<size_t>(take));
            m_payloadCount += take;
            i += static_cast<size_t>(take);
            if (m_payloadCount >= need)
                m_state = IsSerial(kind) ? State::Crc : State::EndDle;
            continue;
        }
        case State::Crc:
            m_crc[static_cast<size_t>(m_crcCount++)] = b;
            if (m_crcCount == 2) {
                CompareCrc(kind);
                m_state = State::EndDle;
            }
            break;
        case State::EndDle:
            if (b == frame::kDle)
                m_state = State::EndEtx;
            else
                Reset();
            break;
        case State::EndEtx:
            if (b == frame::kEtx)
                Complete(kind);
            Reset();
            break;
        case State::Parked:
            // Everything up to the next transaction is ignored.
            return;
        }
        ++i;
    }
}

void ReplyAssembler::CompareCrc(uint8_t kind)
{
    const uint8_t head[4] = {m_address, m_control, m_length, m_opcode};
    uint16_t crc = frame::Crc16(head, sizeof head);
    const int covered = std::max(0, Need(kind));
    crc = frame::Crc16(m_payload.data(), static_cast<size_t>(covered), crc);
    m_crcMismatch = m_crc[0] != (crc & 0xFF) || m_crc[1] != (crc >> 8);
}

void ReplyAssembler::Complete(uint8_t kind)
{
    const bool serial = IsSerial(kind);
    m_exchange.replyReceived = true;
    if (serial)
        m_exchange.crcFailed = m_crcMismatch;
    m_exchange.nakReceived = m_opcode != 0x66 && m_payload[0] == 0x15;

    if (m_opcode == 0x66 && m_clockHook) {
        const int count = std::max(m_payloadCount, 7);
        m_clockHook(QByteArray(reinterpret_cast<const char*>(m_payload.data()), count));
    }

    const int shown = Need(kind);
    QString text;
    text.reserve(48 + 3 * 32);
    text += QStringLiteral("\r\n                \t Receive : 10 02 ");
    auto put = [&text](uint8_t b) {
        text += frame::ByteToHex(b);
        text += QLatin1Char(' ');
    };
    put(m_address);
    put(m_control);
    put(m_length);
    put(m_opcode);
    if (shown < kShortFormLimit) {
        for (int k = 0; k < shown; ++k)
            put(m_payload[static_cast<size_t>(k)]);
    } else {
        for (int k = 0; k < 21; ++k)
            put(m_payload[static_cast<size_t>(k)]);
        text += QStringLiteral("~ ");
        put(m_payload[static_cast<size_t>(shown - 2)]);
        put(m_payload[static_cast<size_t>(shown - 1)]);
        if (serial) {
            put(m_crc[0]);
            put(m_crc[1]);
        }
    }
    text += QStringLiteral("10 03 ");

    m_exchange.exchangeText += text;
    if (m_log)
        m_log(m_exchange.exchangeText, kBlack);
}
