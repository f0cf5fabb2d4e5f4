#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

class CommLink;
class LanguageTable;
class ReplyAssembler;
class UiHost;
struct ExchangeState;
struct Settings;

// One send-and-await exchange with the board: frame the payload, write it to
// the link, wait (keeping the UI alive) for a complete reply or the end of
// the wait. On failure the user has already seen the "Transfer FAIL" box.
//
// The reply wait sleeps in LocalWait::Until and looks at
// ExchangeState::replyReceived only when woken: the owner's CommLink feed must
// call LocalWait::Wake() after handing each chunk to the ReplyAssembler, or
// the wait runs to its deadline.
//
// Success: a complete reply within ReplyPacket0_DelayTime (plus the frame's
// time on the wire) with a good CRC on the serial link and no negative
// acknowledge (0x15 as first payload byte, clock replies excepted). A CRC
// failure adds " [CRC FAIL]" to the exchange text, a negative acknowledge
// " [NAK]". With FlagReplyPacket the result is true after the pause.
class RequestTransaction {
public:
    RequestTransaction(Settings& settings, ExchangeState& exchange, ReplyAssembler& assembler,
                       CommLink& link, LanguageTable& lang, UiHost& ui);

    // kind is ComKind; address the low byte of OrveAddress.
    bool Run(uint8_t kind, uint8_t address, uint8_t opcode, const QByteArray& payload);

    // True while Run() waits: a second Run() started from an event handler
    // inside the wait is refused (returns false at once, nothing sent).
    bool Running() const { return m_running; }

    // Set when Run() refused the request before sending (frame too long, or
    // another transaction running); empty otherwise.
    QString LastError() const { return m_lastError; }

private:
    Settings& m_settings;
    ExchangeState& m_exchange;
    ReplyAssembler& m_assembler;
    CommLink& m_link;
    LanguageTable& m_lang;
    UiHost& m_ui;
    bool m_running = false;
    QString m_lastError;
};
