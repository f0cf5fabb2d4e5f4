/*
 * Opens, writes to and closes the connection to the board over a serial port, TCP or UDP, chosen
 * by a kind number. Received bytes from all three go to one feed callback together with their
 * kind. The waits run beside the Qt signal handlers: a handler changes a socket or a flag and then
 * wakes the wait, which looks at its condition again. LinkEventFlag in the shared LinkState
 * carries the TCP "connected" event, so it is cleared before an attempt and again once it has been
 * used. Addresses and port names are remembered from the last open, for log lines and for
 * reconnecting during a write.
 */
#include "link/CommLink.h"

#include "i18n/LanguageTable.h"
#include "link/HostResolver.h"
#include "link/LinkState.h"
#include "log/CommLog.h"
#include "log/ConnectWait.h"
#include "log/LocalWait.h"
#include "log/UiHost.h"
#include "store/Settings.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSerialPort>
#include <QTcpSocket>
#include <QUdpSocket>

namespace {

// Serial has no constant: any kind other than these two takes the serial path, and its received
// bytes are fed with kind 0.
constexpr uint8_t kTcp = 1;
constexpr uint8_t kUdp = 2;

// The text begins with a colon because it follows the port name and a blank in the log line, as in
// "COM1 : 9,600bps, 8, 1, N".
struct BaudEntry {
    int bps;
    const char* text;
};

constexpr BaudEntry kBaudTable[] = {
    {2400, ": 2,400bps"},   {4800, ": 4,800bps"},   {9600, ": 9,600bps"},     {19200, ": 19,200bps"},
    {38400, ": 38,400bps"}, {57600, ": 57,600bps"}, {115200, ": 115,200bps"},
};
constexpr int kBaudCount = static_cast<int>(std::size(kBaudTable));

// An index past the end takes the last entry, 115200, so the speed is never zero and WriteLink can
// divide by it.
const BaudEntry& Baud(uint8_t index)
{
    return kBaudTable[index < kBaudCount ? index : kBaudCount - 1];
}

// How long a pending TCP close may take to hand its last bytes over before
// the socket is reset.
constexpr int kTcpCloseGraceMs = 2000;
// Slack beyond the frame's own time on the wire for the driver to accept it.
constexpr int kSerialWriteSlackMs = 2000;

}  // namespace

// Keeps the Qt objects and the remembered link parameters. The references are not owned, so the
// objects behind them must outlive the CommLink.
struct CommLink::Impl {
    Impl(Settings& s, LinkState& st, CommLog& l, LanguageTable& lg, UiHost& u, HostResolver& r,
         FeedFn f)
        : settings(s), state(st), log(l), lang(lg), ui(u), resolver(r), feed(std::move(f))
    {
    }

    Settings& settings;
    LinkState& state;
    CommLog& log;
    LanguageTable& lang;
    UiHost& ui;
    HostResolver& resolver;
    FeedFn feed;

    std::unique_ptr<QSerialPort> serial;
    std::unique_ptr<QTcpSocket> tcp;
    // UdpBinding: created at the first UDP open and kept from then on.
    std::unique_ptr<QUdpSocket> udp;

    QString portName;
    // Kept with the port name so that WriteLink can open the port again without being given
    // either.
    uint8_t baudIndex = 0;
    // The TCP client's remote end keeps its last values between opens.
    QString tcpAddress;
    int tcpPort = 0;
    int udpLocalPort = 0;

    void ShowFailureBox(const QString& line)
    {
        ui.ShowMessageBox(Notice(line, lang.Text(QStringLiteral("MessageButton04")), kLogRed));
    }

    void ShowMessage05Box(int colour)
    {
        ui.ShowMessageBox(Notice(lang.Text(QStringLiteral("Message05")),
                                 lang.Text(QStringLiteral("MessageButton04")), colour));
    }

    // Uses the remembered remote end, so after a failed lookup it shows the address of an earlier
    // open.
    QString TcpLine(const char* tail) const
    {
        return QStringLiteral("IP:") + tcpAddress + QStringLiteral(", PORT:") +
               QString::number(tcpPort) + QLatin1String(tail);
    }

    // The port in this line is the local one asked for at the last open, beside the peer's
    // address.
    QString UdpLine(const char* tail) const
    {
        return QStringLiteral("UDP IP:") + state.UdpTarget + QStringLiteral(", PORT:") +
               QString::number(udpLocalPort) + QLatin1String(tail);
    }

    QString SerialOpenLine(const char* tail) const
    {
        return portName + QLatin1Char(' ') + BaudText(baudIndex) +
               QStringLiteral(", 8, 1, N - ComPort Open ") + QLatin1String(tail);
    }

    // Used by OpenLink and again by WriteLink when the port is closed. It needs portName and
    // baudIndex to be set beforehand.
    bool OpenSerialPort()
    {
        serial->setPortName(portName);
        serial->setBaudRate(BaudRate(baudIndex));
        serial->setDataBits(QSerialPort::Data8);
        serial->setParity(QSerialPort::NoParity);
        serial->setStopBits(QSerialPort::OneStop);
        serial->setFlowControl(QSerialPort::NoFlowControl);
        if (!serial->open(QIODevice::ReadWrite))
            return false;
        // A pseudo-terminal has no modem lines and refuses both; the port
        // still works.
        serial->setDataTerminalReady(true);
        serial->setRequestToSend(false);
        // Drops the error that a refused modem line call may have left, so it is not taken for a
        // fault of the open port.
        serial->clearError();
        return true;
    }

    // Starts a fresh attempt: a stale one (an earlier time-out) would make
    // the socket refuse the new address.
    void StartConnecting()
    {
        if (tcp->state() != QAbstractSocket::UnconnectedState)
            tcp->abort();
        // Must come before connectToHost, so that a flag left from an earlier event cannot pass
        // for this connection.
        state.LinkEventFlag = false;
        tcp->connectToHost(tcpAddress, static_cast<quint16>(tcpPort));
    }

    // A connected socket is closed in order, which lets written bytes leave first. One that is
    // still connecting, or does not finish within the grace time, is reset.
    void CloseTcp()
    {
        if (tcp->state() == QAbstractSocket::ConnectedState) {
            tcp->disconnectFromHost();
            if (tcp->state() != QAbstractSocket::UnconnectedState) {
                // The wait ends early as soon as the socket reports that it is unconnected.
                LocalWait::Until(QDeadlineTimer(kTcpCloseGraceMs, Qt::PreciseTimer), [this] {
                    return tcp->state() == QAbstractSocket::UnconnectedState;
                });
            }
        }
        if (tcp->state() != QAbstractSocket::UnconnectedState)
            tcp->abort();
    }

    void OnSerialError(QSerialPort::SerialPortError error)
    {
        // Other errors, such as a refused open, are left to the code that made the call.
        if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
            return;
        // Once the port is closed there is nothing to shut down, and the log line is not written a
        // second time.
        if (!serial->isOpen())
            return;
        // Left open, the port reports the same error again on every turn of
        // the event loop.
        const QString why = serial->errorString();
        serial->close();
        serial->clearError();
        log.WriteLog(portName + QStringLiteral(" Close [FAIL] - device error: ") + why, kLogRed);
        LocalWait::Wake();
    }

    // Qt does not signal readyRead again while datagrams are left unread, so each call empties the
    // queue.
    void OnUdpReadyRead()
    {
        // The state is checked on every turn because the feed callback may lead to the socket
        // being closed.
        while (udp->state() == QAbstractSocket::BoundState && udp->hasPendingDatagrams()) {
            const qint64 size = udp->pendingDatagramSize();
            if (size < 0)
                break;
            // At least one byte of room, so an empty datagram is consumed too.
            QByteArray bytes(static_cast<qsizetype>(std::max<qint64>(size, 1)), '\0');
            const qint64 got = udp->readDatagram(bytes.data(), bytes.size());
            if (got < 0)
                break;
            bytes.resize(static_cast<qsizetype>(got));
            // An empty datagram has been taken off the queue by now and is not passed on.
            if (!bytes.isEmpty() && feed)
                feed(kUdp, bytes);
        }
    }
};

// Serial port and TCP socket exist from here on, so the other methods use them without a null
// check. The UDP socket does not, and has to be tested first.
CommLink::CommLink(Settings& settings, LinkState& state, CommLog& log, LanguageTable& lang,
                   UiHost& ui, HostResolver& resolver, FeedFn feed, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(settings, state, log, lang, ui, resolver, std::move(feed)))
{
    d->serial = std::make_unique<QSerialPort>();
    connect(d->serial.get(), &QSerialPort::readyRead, this, [this] {
        const QByteArray bytes = d->serial->readAll();
        if (!bytes.isEmpty() && d->feed)
            d->feed(0, bytes);
    });
    connect(d->serial.get(), &QSerialPort::bytesWritten, this, [] { LocalWait::Wake(); });
    connect(d->serial.get(), &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { d->OnSerialError(e); });

    d->tcp = std::make_unique<QTcpSocket>();
    connect(d->tcp.get(), &QTcpSocket::connected, this, [this] {
        // Turns off the gathering of small writes (Nagle's algorithm), so a short frame is not
        // held back for more data.
        d->tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // This is what OpenLink and WriteLink look for after their connect wait.
        d->state.LinkEventFlag = true;
        LocalWait::Wake();
    });
    connect(d->tcp.get(), &QTcpSocket::readyRead, this, [this] {
        const QByteArray bytes = d->tcp->readAll();
        if (!bytes.isEmpty() && d->feed)
            d->feed(kTcp, bytes);
    });
    // A disconnect leaves the link state alone; the error notification
    // resets the socket and raises nothing.
    connect(d->tcp.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (d->tcp->state() != QAbstractSocket::UnconnectedState)
            d->tcp->abort();
        LocalWait::Wake();
    });
}

CommLink::~CommLink()
{
    // The sockets may still signal while they shut down; nothing of ours
    // may run by then.
    d->serial->disconnect(this);
    d->tcp->disconnect(this);
    if (d->udp)
        d->udp->disconnect(this);
}

bool CommLink::SerialOpen() const
{
    return d->serial->isOpen();
}

bool CommLink::TcpConnected() const
{
    return d->tcp->state() == QAbstractSocket::ConnectedState;
}

// False before the first UDP open and also after a bind that failed, in which case WriteLink sends
// nothing.
bool CommLink::UdpActive() const
{
    return d->udp && d->udp->state() == QAbstractSocket::BoundState;
}

int CommLink::BaudRate(uint8_t index)
{
    return Baud(index).bps;
}

QString CommLink::BaudText(uint8_t index)
{
    return QString::fromLatin1(Baud(index).text);
}

// Returns true when the link may be used. The interactive flag governs most message boxes and the
// success lines of serial and UDP; TCP logs its success in either case.
bool CommLink::OpenLink(uint8_t kind, const QString& portName, uint8_t baudIndex,
                        const QString& address, int tcpPort, bool interactive)
{
    if (SerialOpen() || TcpConnected() || UdpActive())
        CloseLink(kind);

    LinkState& st = d->state;

    if (kind == kTcp) {
        // A literal address skips the lookup and is used as given.
        if (IsLiteralAddress(address)) {
            d->tcpAddress = address;
        } else {
            const ResolveOutcome outcome = d->resolver.ResolveHost(address);
            if (outcome == ResolveOutcome::Found || outcome == ResolveOutcome::NotFound) {
                // A name that was not found goes to the local machine, and the open continues with
                // that address.
                d->tcpAddress = outcome == ResolveOutcome::Found ? st.ResolvedAddress
                                                                 : QStringLiteral("127.0.0.1");
            } else {
                // The remote end was not set in this call: the line shows the
                // previous one.
                const QString line = d->TcpLine(" Open [FAIL]");
                d->log.WriteLog(line, kLogRed);
                if (interactive && outcome != ResolveOutcome::ProbeFailedLookedUp)
                    d->ShowFailureBox(line);
                st.LinkEventFlag = false;
                st.ResolvedAddress.clear();
                return false;
            }
        }
        d->tcpPort = tcpPort;
        // The port is narrowed to 16 bits when connecting, where 65536 would become 0, so it is
        // checked first. Address and port are already stored, so the line shows the refused
        // values.
        if (tcpPort < 0 || tcpPort > 65535) {
            const QString line = d->TcpLine(" Open [FAIL]");
            d->log.WriteLog(line, kLogRed);
            d->ShowFailureBox(line);
            return false;
        }

        d->StartConnecting();
        RunConnectWait(st, d->ui, d->settings.SvrCommOpenDly);
        // The flag, not the end of the wait, decides the outcome, since the wait can also run out.
        // It is cleared once read, so the next user does not find it set.
        if (st.LinkEventFlag) {
            d->log.WriteLog(d->TcpLine(" Open [OK]"), kLogBlack);
            st.LinkEventFlag = false;
            return true;
        }
        const QString line = d->TcpLine(" Open [FAIL]");
        d->log.WriteLog(line, kLogRed);
        if (interactive)
            d->ShowFailureBox(line);
        // An attempt that is still pending stays so after this return; StartConnecting aborts it
        // before the next one.
        return false;
    }

    // The peer comes from the settings. The address and tcpPort arguments are for TCP and are not
    // used here.
    if (kind == kUdp) {
        const QString& peer = d->settings.UDPIPAddress;
        if (IsLiteralAddress(peer)) {
            st.UdpTarget = peer;
        } else {
            const ResolveOutcome outcome = d->resolver.ResolveHost(peer);
            switch (outcome) {
            case ResolveOutcome::Found:
                st.UdpTarget = st.ResolvedAddress;
                break;
            case ResolveOutcome::NotFound:
                st.UdpTarget = QStringLiteral("127.0.0.1");
                break;
            case ResolveOutcome::ProbeFailedLookedUp:
            case ResolveOutcome::ProbeFailed:
            case ResolveOutcome::LookupFailed: {
                d->log.WriteLog(QStringLiteral("IP:") + st.ResolvedAddress + QStringLiteral(", PORT:") +
                                    QString::number(d->settings.Main_SRC_PORT) +
                                    QStringLiteral(" Open [FAIL]"),
                                kLogRed);
                if (interactive)
                    d->ShowMessage05Box(kLogBlack);
                // Two of these three outcomes end the open. The third has been logged as a failure
                // as well but goes on, because its lookup may have left a usable address.
                if (outcome != ResolveOutcome::ProbeFailedLookedUp) {
                    st.LinkEventFlag = false;
                    st.ResolvedAddress.clear();
                    return false;
                }
                // The DNS fallback may still have found the host.
                if (st.LinkEventFlag) {
                    st.UdpTarget = st.ResolvedAddress;
                    st.LinkEventFlag = false;
                } else {
                    // Neither the probe nor the lookup gave an address, so the local machine is
                    // used, as for a name that was not found.
                    st.UdpTarget = QStringLiteral("127.0.0.1");
                }
                break;
            }
            }
        }
        // A text that passes as literal but is no address ("10.x.y") can
        // never be sent to.
        if (QHostAddress(st.UdpTarget).isNull()) {
            d->log.WriteLog(QStringLiteral("UDP IP:") + st.UdpTarget + QStringLiteral(", PORT:") +
                                QString::number(d->settings.Main_SRC_PORT) +
                                QStringLiteral(" UDP Open [FAIL]"),
                            kLogRed);
            if (interactive)
                d->ShowMessage05Box(kLogRed);
            return false;
        }
        st.LinkEventFlag = false;

        // The handler is connected once, together with the creation. Connecting it at each open
        // would run it several times for one signal.
        if (!d->udp) {
            d->udp = std::make_unique<QUdpSocket>();
            connect(d->udp.get(), &QUdpSocket::readyRead, this, [this] { d->OnUdpReadyRead(); });
        }
        d->udpLocalPort = d->settings.Main_SRC_PORT;
        // A socket that is still bound has to be released before it can be bound again, perhaps to
        // another port.
        if (d->udp->state() != QAbstractSocket::UnconnectedState)
            d->udp->abort();
        // Errors from here on are swallowed: the open still counts, and
        // nothing is logged.
        const int port = d->udpLocalPort;
        // The range test stands first so that bind never sees a narrowed port. On failure the
        // result is still true, but UdpActive() stays false.
        if (port < 0 || port > 65535 ||
            !d->udp->bind(QHostAddress(QHostAddress::AnyIPv4), static_cast<quint16>(port)))
            return true;
        if (interactive)
            d->log.WriteLog(d->UdpLine(" UDP Open [OK]"), kLogBlack);
        return true;
    }

    // Stored before the open is tried, so the failure line names the port that was asked for.
    d->portName = portName;
    d->baudIndex = baudIndex;
    if (SerialOpen())
        return true;
    if (d->OpenSerialPort()) {
        if (interactive)
            d->log.WriteLog(d->SerialOpenLine("[OK]"), kLogBlack);
        return true;
    }
    const QString line = d->SerialOpenLine("[FAIL]");
    d->log.WriteLog(line, kLogRed);
    if (interactive)
        d->ShowFailureBox(line);
    return false;
}

// The kind selects what is closed. TCP and serial write their close line even if nothing was open;
// UDP stays silent if its socket was never created.
bool CommLink::CloseLink(uint8_t kind)
{
    // This pause comes before the close for every kind, and also delays an OpenLink that has to
    // close an earlier link first.
    if (d->settings.FlagReplyPacket && d->settings.ReplyPacket1_DelayTime == 0)
        PumpingDelay(300);

    if (kind == kTcp) {
        d->CloseTcp();
        d->log.WriteLog(d->TcpLine(" Close [OK]"), kLogBlack);
        return true;
    }
    if (kind == kUdp) {
        if (!d->udp)
            return true;
        // The socket object is kept with its handler connected, ready to be bound again.
        d->udp->close();
        d->log.WriteLog(d->UdpLine(" UDP Close : [OK]"), kLogBlack);
        return true;
    }
    if (d->serial->isOpen())
        d->serial->close();
    d->serial->clearError();
    d->log.WriteLog(d->portName + QStringLiteral(" Close [OK]"), kLogBlack);
    return true;
}

// Returns the estimated time in milliseconds that the frame needs on a serial line. TCP and UDP
// return 0, and so does a serial write that failed, so 0 does not tell whether anything was sent.
int CommLink::WriteLink(uint8_t kind, const QByteArray& bytes)
{
    if (kind == kTcp) {
        // A connection that has dropped since the open is set up again to the remembered address,
        // with the same waiting time as an open.
        if (!TcpConnected()) {
            d->StartConnecting();
            RunConnectWait(d->state, d->ui, d->settings.SvrCommOpenDly);
            if (d->state.LinkEventFlag)
                d->state.LinkEventFlag = false;
        }
        // A socket that never connected has nowhere to send to; the reply
        // wait then runs out.
        if (TcpConnected()) {
            d->tcp->write(bytes);
            // Starts sending at once instead of waiting for the next turn of the event loop.
            d->tcp->flush();
        }
        return 0;
    }
    if (kind == kUdp) {
        if (UdpActive()) {
            // The destination port is a separate setting from the local port the socket is bound
            // to.
            d->udp->writeDatagram(bytes, QHostAddress(d->state.UdpTarget),
                                  static_cast<quint16>(d->settings.Main_DSP_PORT));
        }
        return 0;
    }

    QSerialPort& port = *d->serial;
    // OnSerialError may have closed the port since the open; it is opened again with the
    // remembered name and speed.
    if (!port.isOpen() && !d->OpenSerialPort())
        return 0;
    if (port.write(bytes) != bytes.size())
        return 0;
    const int bps = BaudRate(d->baudIndex);
    // Each byte takes ten bits on the line: start bit, eight data bits and stop bit.
    const qint64 bits = static_cast<qint64>(bytes.size()) * 10;
    // Rounds up to whole milliseconds: 100 bytes at 9600 bps are 1000 bits, or 104.17 ms, which
    // gives 105.
    const int wireMs = static_cast<int>((bits * 1000 + bps - 1) / bps);
    port.flush();
    // The reply cannot come before the frame has left, so the caller's wait
    // starts only once the driver holds every byte.
    if (port.isOpen() && port.bytesToWrite() > 0) {
        // For that frame the limit is 105 + 2000 = 2105 ms. The bytesWritten handler wakes the
        // wait, and a device error that closes the port ends it too.
        LocalWait::Until(QDeadlineTimer(wireMs + kSerialWriteSlackMs, Qt::PreciseTimer),
                         [&port] { return !port.isOpen() || port.bytesToWrite() == 0; });
    }
    // A port closed during the wait gives 0, as the frame's time no longer means anything.
    return port.isOpen() ? wireMs : 0;
}

// Zero and negative times return at once without entering the wait.
void CommLink::PumpingDelay(int ms)
{
    if (ms > 0)
        LocalWait::Pause(ms);
}
