#include "protocol/RequestTransaction.h"

#include "i18n/LanguageTable.h"
#include "link/CommLink.h"
#include "log/LocalWait.h"
#include "log/UiHost.h"
#include "protocol/FrameCodec.h"
#include "protocol/ReplyAssembler.h"
#include "store/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace {

constexpr int kRed = 255;

// Clears the running mark however Run() leaves.
struct RunningMark {
    explicit RunningMark(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RunningMark() { m_flag = false; }
    bool& m_flag;
};

}  // namespace

RequestTransaction::RequestTransaction(Settings& settings, ExchangeState& exchange,
                                       ReplyAssembler& assembler, CommLink& link,
                                       LanguageTable& lang, UiHost& ui)
    : m_settings(settings), m_exchange(exchange), m_assembler(assembler), m_link(link),
      m_lang(lang), m_ui(ui)
{
}

bool RequestTransaction::Run(uint8_t kind, uint8_t address, uint8_t opcode, const QByteArray& payload)
{
    if (m_running) {
        // The waiting transaction owns the receive record and the flags; a
        // reset here would make it miss its reply.
        m_lastError = QStringLiteral("Another request is still waiting for its reply");
        return false;
    }
    RunningMark mark(m_running);
    m_lastError.clear();

    m_exchange.crcFailed = false;
    m_exchange.nakReceived = false;
    m_assembler.Reset();
    m_exchange.replyReceived = false;

    const bool serial = kind == 0;
    const std::optional<QByteArray> frame =
        frame::EncodeFrame(address, opcode, payload, serial, m_settings.FlagReplyPacket);
    if (!frame) {
        m_exchange.exchangeText.clear();
        m_lastError = QStringLiteral("Frame too long: %1 payload bytes (at most 8188 with CRC, 8190 without)")
                          .arg(payload.size());
        return false;
    }
    m_exchange.exchangeText = frame::FrameDump(*frame);

    const int wireMs = m_link.WriteLink(kind, *frame);

    if (m_settings.FlagReplyPacket) {
        // Replies are not looked at in this mode; whatever arrives during the
        // pause is still gathered and logged by the assembler.
        if (m_settings.ReplyPacket1_DelayTime > 0)
            LocalWait::Pause(m_settings.ReplyPacket1_DelayTime);
        return true;
    }

    if (m_settings.ReplyPacket0_DelayTime > 0) {
        // The board cannot answer before the frame's last byte has reached it.
        const QDeadlineTimer deadline(static_cast<qint64>(m_settings.ReplyPacket0_DelayTime) + wireMs,
                                      Qt::PreciseTimer);
        LocalWait::Until(deadline, [this] { return m_exchange.replyReceived; });
    } else {
        QCoreApplication::processEvents();
    }

    if (m_exchange.replyReceived && !m_exchange.crcFailed && !m_exchange.nakReceived)
        return true;

    if (m_exchange.crcFailed)
        m_exchange.exchangeText += QStringLiteral(" [CRC FAIL]");
    else if (m_exchange.replyReceived && m_exchange.nakReceived)
        m_exchange.exchangeText += QStringLiteral(" [NAK]");

    m_ui.ShowMessageBox(Notice(QStringLiteral("Transfer FAIL"), m_lang.Text(QStringLiteral("MessageButton04")), kRed));
    return false;
}
