/*
 * Answers framed requests that arrive over TCP, UDP or a serial line, and can put faults into the
 * replies. Start opens the links in the order given and prints a READY line for each one opened.
 * Received bytes go to Serve, which feeds the sender's parser, logs complete frames and then stays
 * silent, queues a hang-up or queues what BuildReply returns. An Endpoint holds the parser and
 * timed queue of one peer and is a child of the socket or serial link it writes to, so it can't
 * outlive it. Delays run on Qt timers, so an event loop must be running.
 */
#include "Board.h"

#include "SerialLink.h"
#include "protocol/FrameCodec.h"

#include <QElapsedTimer>
#include <QHash>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

namespace board {
namespace {

// Spacing between the chunks of one reply; it lets a receiver see separate pieces where the
// transport would otherwise tend to merge them.
constexpr int kChunkGapMs = 5;

// Two decimal digits in one byte, tens in the high half: 26 becomes 0x26, not 0x1A. A hundreds
// digit is dropped, so values should be 0 to 99.
uint8_t Packed(int value)
{
    return uint8_t(((value / 10) % 10) << 4 | (value % 10));
}

QString OpcodeName(uint8_t opcode)
{
    switch (opcode) {
    case 0x40: return QStringLiteral("size");
    case 0x41: return QStringLiteral("power");
    case 0x47: return QStringLiteral("timesync");
    case 0x4B: return QStringLiteral("memclear");
    case 0x4C: return QStringLiteral("register");
    case 0x4E: return QStringLiteral("signal");
    case 0x4F: return QStringLiteral("bgimage");
    case 0x66: return QStringLiteral("timeread");
    case 0x94: return QStringLiteral("emergency");
    case 0x95: return QStringLiteral("normal");
    default: return QStringLiteral("op?");
    }
}

QString HexList(const QByteArray& bytes)
{
    QStringList parts;
    parts.reserve(bytes.size());
    // The cast matters where char is signed: 0xFF must be passed on as 255, not -1.
    for (char b : bytes)
        parts << frame::ByteToHex(uint8_t(b));
    return parts.join(QLatin1Char(' '));
}

QString LinkName(LinkKind kind)
{
    switch (kind) {
    case LinkKind::Tcp: return QStringLiteral("tcp");
    case LinkKind::Udp: return QStringLiteral("udp");
    case LinkKind::Serial: return QStringLiteral("serial");
    }
    return {};
}

}  // namespace

void PrintLine(const QString& line)
{
    const QByteArray text = line.toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    // Standard output is fully buffered when it goes to a pipe, so without the flush a program
    // waiting for READY or a frame line would not see it in time.
    std::fflush(stdout);
}

// Seven bytes in the order year, month, day, weekday, hour, minute, second. Qt counts the weekday
// from Monday = 1 to Sunday = 7, and the year keeps its last two digits.
QByteArray PackedClock(const QDateTime& clock)
{
    const QDate d = clock.date();
    const QTime t = clock.time();
    QByteArray out;
    out.append(char(Packed(d.year() % 100)));
    out.append(char(Packed(d.month())));
    out.append(char(Packed(d.day())));
    out.append(char(Packed(d.dayOfWeek())));
    out.append(char(Packed(t.hour())));
    out.append(char(Packed(t.minute())));
    out.append(char(Packed(t.second())));
    return out;
}

// Empty means "send nothing". That includes closeInstead on UDP and serial, which have no
// connection to hang up; Serve handles the TCP case before it gets here.
QByteArray BuildReply(const BoardOptions& options, const RequestFrame& request, LinkKind kind,
                      const QDateTime& now)
{
    if (options.silent || (options.closeInstead && kind != LinkKind::Tcp))
        return {};

    QByteArray payload;
    // The order sets the priority: a given payload replaces even the time reply, and a time read
    // ignores nak because it never reaches the last branch.
    if (options.replyPayload)
        payload = *options.replyPayload;
    else if (request.opcode == 0x66)
        payload = PackedClock(options.clock.value_or(now));
    else
        payload = QByteArray(1, char(options.nak ? 0x15 : 0x06));

    const bool serial = kind == LinkKind::Serial;
    QByteArray reply = frame::EncodeFrame(request.address, request.opcode, payload, serial, false)
                           .value_or(QByteArray());
    // The CRC sits just before the two closing bytes, at size - 4 and size - 3. Flipping all bits
    // guarantees that both differ, e.g. E4 53 becomes 1B AC, while the framing stays intact.
    if (serial && options.badCrc && reply.size() >= 4) {
        reply[reply.size() - 4] = char(reply[reply.size() - 4] ^ 0xFF);
        reply[reply.size() - 3] = char(reply[reply.size() - 3] ^ 0xFF);
    }

    QByteArray prefix;
    // The prefix stays outside the frame, so length and CRC don't count it. The 10 in the noise is
    // not followed by 02 and so doesn't start a frame. With both options on, the noise comes
    // before the 44.
    if (options.noise)
        prefix.append(QByteArray::fromHex("FF001007"));
    if (options.stray44)
        prefix.append(char(0x44));
    return prefix + reply;
}

QString DescribeRequest(LinkKind kind, const RequestFrame& r, const QTime& at)
{
    const char* crc = r.crc == CrcState::Ok ? "ok" : r.crc == CrcState::Bad ? "bad" : "none";
    // One arg() call with all the texts replaces the markers in a single pass, so a % in an
    // inserted text is never taken for another marker.
    return QStringLiteral("%1 %2 addr=%3 op=%4 %5 len=%6 payload=%7 crc=%8 raw=%9")
        .arg(at.toString(QStringLiteral("hh:mm:ss.zzz")), LinkName(kind), frame::ByteToHex(r.address),
             frame::ByteToHex(r.opcode), OpcodeName(r.opcode), QString::number(r.length),
             r.payload.isEmpty() ? QStringLiteral("-") : HexList(r.payload), QLatin1String(crc),
             HexList(r.raw));
}

// One peer of a link: its own request stream and an ordered queue of what
// goes back to it, so delayed and chunked replies of back-to-back requests
// never interleave.
class Board::Endpoint : public QObject {
public:
    // The write and close functions hide the kind of link. UDP and serial pass no close function,
    // which makes Close do nothing for them.
    Endpoint(QObject* parent, std::function<void(const QByteArray&)> write,
             std::function<void()> close = {})
        : QObject(parent), write_(std::move(write)), close_(std::move(close))
    {
        clock_.start();
        timer_.setSingleShot(true);
        // Qt's default coarse timer may be off by some percent, which is too loose for gaps of a
        // few milliseconds.
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { FireDue(); });
    }

    RequestParser parser;

    // Cuts the reply into pieces with rising due times: 9 bytes with chunk 4 and no delay are due
    // at 0, 5 and 10 ms. A chunk of 0 or less sends everything as one piece; an empty reply queues
    // nothing.
    void Send(int delayMs, const QByteArray& bytes, int chunk)
    {
        if (chunk <= 0)
            chunk = int(bytes.size());
        qint64 due = FirstDue(delayMs);
        for (qsizetype at = 0; at < bytes.size(); at += chunk, due += kChunkGapMs) {
            const QByteArray piece = bytes.mid(at, chunk);
            // The piece is captured by value because it is written later, when the caller's bytes
            // are gone.
            Post(due, [this, piece] { write_(piece); });
        }
    }

    void Close(int delayMs)
    {
        // Goes through the same queue, so replies that are already waiting are sent before the
        // hang-up.
        if (close_)
            Post(FirstDue(delayMs), close_);
    }

private:
    // A reply is due delayMs from now, but never before what is queued ahead.
    qint64 FirstDue(int delayMs) const
    {
        const qint64 due = clock_.elapsed() + delayMs;
        // Due times therefore never fall along the queue, and that is why Arm and FireDue need to
        // look only at the front.
        return queue_.empty() ? due : std::max(due, queue_.back().first);
    }

    void Post(qint64 due, std::function<void()> fire)
    {
        queue_.emplace_back(due, std::move(fire));
        Arm();
    }

    void Arm()
    {
        if (queue_.empty())
            return;
        // An entry that is already overdue gives a wait of 0, so it fires on the next turn of the
        // event loop and not inside the caller.
        const qint64 wait = std::max<qint64>(0, queue_.front().first - clock_.elapsed());
        timer_.start(int(wait));
    }

    void FireDue()
    {
        while (!queue_.empty() && queue_.front().first <= clock_.elapsed()) {
            // Taken off the queue before it runs, so the queue is in order if the action leads to
            // another Post.
            auto fire = std::move(queue_.front().second);
            queue_.pop_front();
            fire();
        }
        // Sets the timer for the next entry, also when the timer fired a little early and nothing
        // was due yet.
        Arm();
    }

    std::function<void(const QByteArray&)> write_;
    std::function<void()> close_;
    std::deque<std::pair<qint64, std::function<void()>>> queue_;
    QElapsedTimer clock_;
    QTimer timer_;
};

Board::Board(BoardOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

bool Board::Start(QString& error)
{
    // Stops at the first link that fails, with the reason in error. Links opened before it stay
    // open until the Board is destroyed, as they are its children.
    for (const LinkSpec& linkSpec : options_.links) {
        bool ok = false;
        switch (linkSpec.kind) {
        case LinkKind::Tcp: ok = StartTcp(linkSpec, error); break;
        case LinkKind::Udp: ok = StartUdp(linkSpec, error); break;
        case LinkKind::Serial: ok = StartSerial(linkSpec, error); break;
        }
        if (!ok)
            return false;
    }
    return true;
}

QString Board::HostPort(quint16 port) const
{
    const QString host = options_.listen.toString();
    // An IPv6 address has colons of its own, so brackets set the port apart: [::1]:5000.
    if (options_.listen.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(host).arg(port);
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

bool Board::StartTcp(const LinkSpec& linkSpec, QString& error)
{
    auto* server = new QTcpServer(this);
    if (!server->listen(options_.listen, linkSpec.port)) {
        error = QStringLiteral("tcp %1: %2").arg(HostPort(linkSpec.port), server->errorString());
        return false;
    }
    connect(server, &QTcpServer::newConnection, this, [this, server] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            // deleteLater waits for the event loop, so the endpoint, a child of the socket,
            // survives a hang-up that is fired from within its own FireDue.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto* endpoint = new Endpoint(
                socket, [socket](const QByteArray& bytes) { socket->write(bytes); },
                [socket] { socket->disconnectFromHost(); });
            connect(socket, &QTcpSocket::readyRead, endpoint,
                    [this, socket, endpoint] { Serve(LinkKind::Tcp, *endpoint, socket->readAll()); });
        }
    });
    // Prints the port actually bound, which is the only way to learn it when port 0 was asked for.
    PrintLine(QStringLiteral("READY tcp %1").arg(HostPort(server->serverPort())));
    return true;
}

bool Board::StartUdp(const LinkSpec& linkSpec, QString& error)
{
    auto* socket = new QUdpSocket(this);
    if (!socket->bind(options_.listen, linkSpec.port)) {
        error = QStringLiteral("udp %1: %2").arg(HostPort(linkSpec.port), socket->errorString());
        return false;
    }
    // One stream per sender, so a frame split over datagrams still joins up
    // and each reply goes back to whoever asked.
    auto peers = std::make_shared<QHash<QString, Endpoint*>>();
    connect(socket, &QUdpSocket::readyRead, this, [this, socket, peers] {
        while (socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket->receiveDatagram();
            if (!datagram.isValid())
                continue;
            const QHostAddress from = datagram.senderAddress();
            const quint16 port = quint16(datagram.senderPort());
            const QString key = QStringLiteral("%1/%2").arg(from.toString()).arg(port);
            Endpoint*& endpoint = (*peers)[key];
            if (!endpoint) {
                endpoint = new Endpoint(socket, [socket, from, port](const QByteArray& bytes) {
                    socket->writeDatagram(bytes, from, port);
                });
            }
            Serve(LinkKind::Udp, *endpoint, datagram.data());
        }
    });
    PrintLine(QStringLiteral("READY udp %1").arg(HostPort(socket->localPort())));
    return true;
}

bool Board::StartSerial(const LinkSpec& linkSpec, QString& error)
{
    auto* link = new SerialLink(this);
    const bool ok = linkSpec.device.isEmpty() ? link->OpenPty(error) : link->OpenDevice(linkSpec.device, error);
    if (!ok) {
        error = QStringLiteral("serial: %1").arg(error);
        return false;
    }
    // One endpoint serves the line for as long as the board runs, so parser state carries over
    // when the other side closes and reopens the port.
    auto* endpoint = new Endpoint(link, [link](const QByteArray& bytes) { link->Write(bytes); });
    link->onBytes = [this, endpoint](const QByteArray& bytes) { Serve(LinkKind::Serial, *endpoint, bytes); };
    PrintLine(QStringLiteral("READY serial %1").arg(link->Path()));
    return true;
}

void Board::Serve(LinkKind kind, Endpoint& endpoint, const QByteArray& bytes)
{
    // One piece of input can complete no frame, one or several; several are answered in the order
    // they came.
    for (const RequestFrame& request : endpoint.parser.Feed(bytes)) {
        // Logged before the fault checks, so silent and closing runs still show what was received.
        if (!options_.quiet)
            PrintLine(DescribeRequest(kind, request, QTime::currentTime()));
        if (options_.silent)
            continue;
        if (options_.closeInstead && kind == LinkKind::Tcp) {
            endpoint.Close(options_.delayMs);
            continue;
        }
        const QByteArray reply = BuildReply(options_, request, kind, QDateTime::currentDateTime());
        if (!reply.isEmpty())
            endpoint.Send(options_.delayMs, reply, options_.chunk);
    }
}

}  // namespace board
