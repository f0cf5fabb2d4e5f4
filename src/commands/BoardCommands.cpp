/*
 * Turns the positions and numbers chosen by the user into payload bytes and sends each as one
 * complete exchange with the board. The public commands build a payload and the log texts, then
 * hand both to Cycle, which opens the link, runs the transaction, logs the outcome and closes the
 * link again. The link parameters come from the shared settings at that moment, so a change made
 * there applies to the next command. The free functions in boardcmd hold the byte encodings and
 * touch neither link nor settings.
 */
#include "commands/BoardCommands.h"

#include "i18n/LanguageTable.h"
#include "link/CommLink.h"
#include "link/LinkState.h"
#include "log/CommLog.h"
#include "log/UiHost.h"
#include "protocol/ReplyAssembler.h"
#include "protocol/RequestTransaction.h"
#include "store/Settings.h"

#include <array>

namespace boardcmd {

// The order is part of the encoding: SignalPair works from the position in this list, so an item
// added or moved here needs the matching change there. The list is built on the first call and the
// reference stays valid afterwards.
const QStringList& SignalItems()
{
    static const QStringList items = {
        QStringLiteral("None"), QStringLiteral("On"), QStringLiteral("Off"),
        QStringLiteral("1"),    QStringLiteral("2"),  QStringLiteral("3"),   QStringLiteral("4"),
        QStringLiteral("5"),    QStringLiteral("6"),  QStringLiteral("7"),   QStringLiteral("8"),
        QStringLiteral("9"),    QStringLiteral("10"), QStringLiteral("12"),  QStringLiteral("14"),
        QStringLiteral("16"),   QStringLiteral("18"), QStringLiteral("20"),  QStringLiteral("25"),
        QStringLiteral("30"),   QStringLiteral("40"), QStringLiteral("50"),  QStringLiteral("75"),
        QStringLiteral("100"),  QStringLiteral("120"), QStringLiteral("140"), QStringLiteral("160"),
        QStringLiteral("180"),  QStringLiteral("200"), QStringLiteral("220"), QStringLiteral("230"),
    };
    return items;
}

QByteArray SignalPair(int p)
{
    // Value in units of 100 ms, then the mode byte (0xF1 "None", 0xF0 "On").
    static constexpr std::array<uint8_t, 13> kLong = {25, 30, 40, 50, 75, 100, 120, 140, 160, 180, 200, 220, 230};
    // These defaults serve a position outside 0..30, such as -1 for no selection: it gives value 1
    // and mode 0, the same bytes as position 3 ("1").
    uint8_t value = 1;
    uint8_t mode = 0x00;
    if (p == 0) {
        value = 0x00;
        mode = 0xF1;
    } else if (p == 1) {
        value = 0x00;
        mode = 0xF0;
    } else if (p == 2) {
        // "Off" has value 0 like "None" and "On"; the mode byte left at 0x00 tells it apart.
        value = 0x00;
    } else if (p >= 3 && p <= 12) {
        // Positions 3..12 are the items "1" to "10", so position 3 gives 1 and position 12 gives
        // 10.
        value = static_cast<uint8_t>(p - 2);
    } else if (p >= 13 && p <= 17) {
        // Items "12" to "20" go in steps of two: position 13 gives 12, position 17 gives 2 * 4 +
        // 12 = 20.
        value = static_cast<uint8_t>(2 * (p - 13) + 12);
    } else if (p >= 18 && p <= 30) {
        // The last 13 items have no regular step, hence the table: position 18 gives 25, position
        // 30 gives 230.
        value = kLong[static_cast<size_t>(p - 18)];
    }
    QByteArray out;
    out.append(char(value)).append(char(mode));
    return out;
}

namespace {

// Packs the two lowest decimal digits into one byte, tens in the high nibble: 26 becomes 0x26.
// Hundreds are dropped by the modulo.
char Packed(int value)
{
    return char(((value / 10) % 10) << 4 | (value % 10));
}

QString Digits(uint8_t byte)
{
    // No check on the digits: a nibble above 9 shows as the character after
    // '9' in the code table, as the board's own display would.
    const QChar pair[2] = {QChar(0x30 + (byte >> 4)), QChar(0x30 + (byte & 0x0F))};
    return QString(pair, 2);
}

}  // namespace

// Sunday 2026-12-20 14:05:09 becomes the bytes 26 12 20 07 14 05 09 in hex. The order must match
// the offsets that FormatBoardTime reads.
QByteArray BoardTimeRecord(const QDateTime& local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    // Qt numbers Monday 1 .. Sunday 7, which is the board's numbering.
    int dow = d.dayOfWeek();
    // dayOfWeek() gives 0 for an invalid date, which is sent as Monday instead.
    if (dow < 1 || dow > 7)
        dow = 1;
    QByteArray out;
    out.append(Packed(d.year() % 100)).append(Packed(d.month())).append(Packed(d.day()));
    out.append(char(dow));
    out.append(Packed(t.hour())).append(Packed(t.minute())).append(Packed(t.second()));
    return out;
}

QString FormatBoardTime(const QByteArray& payload, const LanguageTable& lang)
{
    // Reads past the end give 0, so a short payload still yields a full-length text with zeros in
    // the absent places.
    auto at = [&](int i) -> uint8_t { return i < payload.size() ? static_cast<uint8_t>(payload[i]) : 0; };
    // Indexed directly by the day byte. Sunday's key stands at both 0 and 7, so either number
    // shows as Sunday.
    static const char* const kDayKeys[] = {
        "FormProtocolDateItem7", "FormProtocolDateItem1", "FormProtocolDateItem2", "FormProtocolDateItem3",
        "FormProtocolDateItem4", "FormProtocolDateItem5", "FormProtocolDateItem6", "FormProtocolDateItem7",
    };
    const uint8_t dow = at(3);
    // Day bytes above 7 would run past the table and take the Monday key.
    const char* dayKey = dow <= 7 ? kDayKeys[dow] : "FormProtocolDateItem1";
    return Digits(at(0)) + QLatin1Char('-') + Digits(at(1)) + QLatin1Char('-') + Digits(at(2))
        + QStringLiteral(" (") + lang.Text(QLatin1String(dayKey)) + QStringLiteral(") ")
        + Digits(at(4)) + QLatin1Char(':') + Digits(at(5)) + QLatin1Char(':') + Digits(at(6));
}

}  // namespace boardcmd

BoardCommands::BoardCommands(Settings& settings, LinkState& link, CommLink& comm,
                             RequestTransaction& transaction, CommLog& log, LanguageTable& lang,
                             UiHost& ui, ExchangeState& exchange)
    : m_settings(settings), m_link(link), m_comm(comm), m_transaction(transaction), m_log(log),
      m_lang(lang), m_ui(ui), m_exchange(exchange), m_clock([] { return QDateTime::currentDateTime(); })
{
}

// The shared path of the commands. It returns true only if the link opened and the transaction
// succeeded. A failed open skips the transaction, the result line and the close, since OpenLink
// writes its own failure line.
bool BoardCommands::Cycle(uint8_t opcode, const QByteArray& payload, const QString& okText,
                          const QString& failText, const std::function<void()>& afterClose)
{
    // A cancel given during an earlier command's connection wait must not
    // cut this one short.
    m_link.WaitCancelled = false;
    m_ui.SetBusy(true);
    bool ok = false;
    const uint8_t kind = m_settings.ComKind;
    if (m_comm.OpenLink(kind, m_settings.PortUse1, m_settings.BaudRate1, m_settings.IPAddress,
                        m_settings.IPPort, false)) {
        // Only the low byte of the configured address goes out, so 257 would be sent as 1.
        ok = m_transaction.Run(kind, static_cast<uint8_t>(m_settings.OrveAddress & 0xFF), opcode, payload);
        // A reported error replaces the exchange text in the log line; without one, the exchange
        // text is appended to the OK or fail text.
        if (!ok && !m_transaction.LastError().isEmpty())
            m_log.WriteLog(failText + QLatin1Char(' ') + m_transaction.LastError(), kLogRed);
        else
            m_log.WriteLog((ok ? okText : failText) + m_exchange.exchangeText, ok ? kLogBlack : kLogRed);
        m_comm.CloseLink(kind);
    }
    // Runs while the interface is still busy, and also after a failed open.
    if (afterClose)
        afterClose();
    m_ui.SetBusy(false);
    return ok;
}

bool BoardCommands::Power(bool on)
{
    const QString label = m_lang.Text(on ? QStringLiteral("Message03") : QStringLiteral("Message04"));
    return Cycle(boardcmd::kOpPower, QByteArray(1, on ? char(0x01) : char(0x00)),
                 label + QStringLiteral(" [OK]"), label + QStringLiteral(" [Fail]"), {});
}

// Height goes first in the payload. The label leaves its bracket open and the two result texts
// close it, giving for example "(2 X 6) [OK]" after the message text.
bool BoardCommands::BoardSize(int height, int width)
{
    QByteArray payload;
    payload.append(char(height & 0xFF)).append(char(width & 0xFF));
    const QString label = m_lang.Text(QStringLiteral("Message07")) + QLatin1Char('(')
        + QString::number(height) + QStringLiteral(" X ") + QString::number(width);
    return Cycle(boardcmd::kOpSize, payload, label + QStringLiteral(") [OK]"),
                 label + QStringLiteral(") [FAIL]"), {});
}

bool BoardCommands::SignalOutput(int position1, int position2)
{
    // Two pairs make four bytes: "On" with "12" (positions 1 and 13) gives 00 F0 0C 00 in hex.
    const QByteArray payload = boardcmd::SignalPair(position1) + boardcmd::SignalPair(position2);
    const QString label = m_lang.Text(QStringLiteral("BtnSignalSend"));
    return Cycle(boardcmd::kOpSignal, payload, label + QStringLiteral(" [OK] "),
                 label + QStringLiteral(" [Fail] "), {});
}

bool BoardCommands::MemoryClear(int position, const std::function<void()>& afterClose)
{
    // 0x80 clears every page; typed text (position -1) gives 0xFE, as the
    // board has always received it.
    const char selector = position == 0 ? char(0x80) : char((position - 1) & 0xFF);
    const QString label = m_lang.Text(QStringLiteral("Message08"));
    return Cycle(boardcmd::kOpMemClear, QByteArray(1, selector), label + QStringLiteral(" [OK]"),
                 label + QStringLiteral(" [FAIL]"), afterClose);
}

bool BoardCommands::RegisterPages(int count, const std::function<void()>& afterClose)
{
    // The count stands before the board is asked, and stays if it refuses.
    m_settings.SvrMsgMaxCnt = count;
    const QString label = m_lang.Text(QStringLiteral("Message09"));
    return Cycle(boardcmd::kOpRegister, QByteArray(1, char(count & 0xFF)), label + QStringLiteral(" [OK]"),
                 label + QStringLiteral(" [FAIL]"), afterClose);
}

// The position is the image number itself, unlike MemoryClear, which subtracts one.
bool BoardCommands::BackgroundImage(int position, const std::function<void()>& afterClose)
{
    const QString label = m_lang.Text(QStringLiteral("Message10"));
    return Cycle(boardcmd::kOpBgImage, QByteArray(1, char(position & 0xFF)), label + QStringLiteral(" [OK]"),
                 label + QStringLiteral(" [FAIL]"), afterClose);
}

bool BoardCommands::TimeSync()
{
    // One reading: minute and second never come from two different moments.
    const QByteArray record = boardcmd::BoardTimeRecord(m_clock());
    const QString label = m_lang.Text(QStringLiteral("Message06"));
    return Cycle(boardcmd::kOpTimeSync, record, label + QStringLiteral(" [OK]"),
                 label + QStringLiteral(" [FAIL]"), {});
}

// The result tells only whether the exchange worked. The time itself is not returned here; the
// command-line tool picks it up through the assembler's clock hook.
bool BoardCommands::TimeRead()
{
    const QString label = m_lang.Text(QStringLiteral("BtnTimeRead"));
    return Cycle(boardcmd::kOpTimeRead, QByteArray(1, char(0x00)), label + QStringLiteral(" [OK]"),
                 label + QStringLiteral(" [FAIL]"), {});
}

// Blanks around the number are accepted, so " 12 " gives 12, while "0", "51", "3.5" and an empty
// text give nothing.
std::optional<int> BoardCommands::ParsePageCount(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < 1 || value > 50)
        return std::nullopt;
    return value;
}

QString BoardCommands::RegisterRangeError()
{
    return QStringLiteral("The page count must be a whole number from 1 to 50: nothing was sent.");
}
