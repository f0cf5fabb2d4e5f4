#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

// What one request/reply exchange leaves behind for the transaction and the
// command that logs it.
struct ExchangeState {
    bool replyReceived = false;
    bool crcFailed = false;
    // First payload byte of the last complete reply was 0x15 (negative
    // acknowledge) and the reply was not a clock reply.
    bool nakReceived = false;
    QString exchangeText;
};

// Rebuilds reply frames from received bytes, whatever the chunking.
class ReplyAssembler {
public:
    static constexpr int kPayloadCapacity = 1034;

    using LogFn = std::function<void(const QString& text, int colour)>;
    // Called with the payload of every complete 0x66 (clock) reply; at least
    // seven bytes, zero where nothing was received.
    using ClockFn = std::function<void(const QByteArray& payload)>;

    ReplyAssembler(ExchangeState& exchange, LogFn log);

    void SetClockHook(ClockFn hook) { m_clockHook = std::move(hook); }

    // kind: 0 serial (the CRC follows the payload), 1 TCP, 2 UDP.
    void FeedReplyBytes(uint8_t kind, const uint8_t* data, size_t size);
    void FeedReplyBytes(uint8_t kind, const QByteArray& bytes)
    {
        FeedReplyBytes(kind, reinterpret_cast<const uint8_t*>(bytes.constData()),
                       static_cast<size_t>(bytes.size()));
    }

    // Back to idle with every field zero (start of every transaction).
    void Reset();

private:
    enum class State : uint8_t { Idle, AfterDle, Address, Control, Length, Opcode, Payload, Crc, EndDle, EndEtx, Parked };

    void Complete(uint8_t kind);
    void CompareCrc(uint8_t kind);
    // Payload bytes the length field announces for this link (may be <= 0).
    int Need(uint8_t kind) const;

    ExchangeState& m_exchange;
    LogFn m_log;
    ClockFn m_clockHook;

    State m_state = State::Idle;
    uint8_t m_address = 0;
    uint8_t m_control = 0;
    uint8_t m_length = 0;
    uint8_t m_opcode = 0;
    std::array<uint8_t, kPayloadCapacity> m_payload{};
    int m_payloadCount = 0;
    std::array<uint8_t, 2> m_crc{};
    int m_crcCount = 0;
    // Outcome of the CRC comparison; reaches the exchange only when the
    // frame completes.
    bool m_crcMismatch = false;
};
