#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

class CommLink;
class CommLog;
class LanguageTable;
class RequestTransaction;
class UiHost;
struct ExchangeState;
struct LinkState;
struct Settings;

// The board commands of the special functions tab. The window's click
// handlers and the command-line tool both call these, with the positions the
// combos show (or would show).
namespace boardcmd {

inline constexpr uint8_t kOpSize = 0x40;
inline constexpr uint8_t kOpPower = 0x41;
inline constexpr uint8_t kOpTimeSync = 0x47;
inline constexpr uint8_t kOpMemClear = 0x4B;
inline constexpr uint8_t kOpRegister = 0x4C;
inline constexpr uint8_t kOpSignal = 0x4E;
inline constexpr uint8_t kOpBgImage = 0x4F;
inline constexpr uint8_t kOpTimeRead = 0x66;

// The 31 items of the two signal output combos.
const QStringList& SignalItems();
// Value and mode bytes of one signal output for a combo position (-1: no
// item selected).
QByteArray SignalPair(int position);

// Seven packed-decimal bytes: year, month, day, day of week (1 Monday ..
// 7 Sunday), hour, minute, second, from one reading of the clock.
QByteArray BoardTimeRecord(const QDateTime& local);
// The text Label25 shows for a clock reply: "26-12-20 (Sun) 14:05:09". The
// digits are not checked: nibbles 10..15 show as ':' .. '?'.
QString FormatBoardTime(const QByteArray& payload, const LanguageTable& lang);

}  // namespace boardcmd

class BoardCommands {
public:
    using Clock = std::function<QDateTime()>;

    BoardCommands(Settings& settings, LinkState& link, CommLink& comm, RequestTransaction& transaction,
                  CommLog& log, LanguageTable& lang, UiHost& ui, ExchangeState& exchange);

    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // Each returns true when the board acknowledged (the transaction
    // succeeded); false when the link did not open or the exchange failed.
    // afterClose, when given, runs after the link is closed and before the
    // busy state ends, whatever happened (the memory commands' page lists).
    bool Power(bool on);
    bool BoardSize(int height, int width);
    bool SignalOutput(int position1, int position2);
    // position: cbMsgMemClear (0 = all pages -> 0x80, p -> page p - 1).
    bool MemoryClear(int position, const std::function<void()>& afterClose = {});
    // count: 1..50, registered at once whatever the board answers.
    bool RegisterPages(int count, const std::function<void()>& afterClose = {});
    // position: cbBGISelect (0 = no image, n = image n; -1 sends 0xFF).
    bool BackgroundImage(int position, const std::function<void()>& afterClose = {});
    bool TimeSync();
    bool TimeRead();

    // The page count register when the combo shows typed text: a whole
    // number 1..50, or nothing (the caller then logs kRegisterRangeError).
    static std::optional<int> ParsePageCount(const QString& text);
    static QString RegisterRangeError();

private:
    bool Cycle(uint8_t opcode, const QByteArray& payload, const QString& okText,
               const QString& failText, const std::function<void()>& afterClose);

    Settings& m_settings;
    LinkState& m_link;
    CommLink& m_comm;
    RequestTransaction& m_transaction;
    CommLog& m_log;
    LanguageTable& m_lang;
    UiHost& m_ui;
    ExchangeState& m_exchange;
    Clock m_clock;
};
