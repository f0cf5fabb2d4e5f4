/*
 * Sends one IPv4 echo request and waits in a local event loop until a matching reply, a matching
 * error or the time-out ends the probe. Echo first turns the host into an address, then opens a
 * datagram or raw ICMP socket, builds and sends the request, and lets a socket notifier drain
 * incoming packets. Classify decides for each packet whether it belongs to this request, which
 * depends on the socket kind chosen at the start. The waits end through flags set in callbacks,
 * each followed by LocalWait::Wake(). Nothing but the sequence counter outlives a call.
 */
#include "link/IcmpProbe.h"

#include "log/LocalWait.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace IcmpProbe {
namespace {

// The system resolver may sit on an unreachable server for a long time; past
// this the name counts as one it could not resolve.
constexpr int kSystemResolveWaitMs = 5000;

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kDestUnreachable = 3;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kTimeExceeded = 11;
constexpr int kIcmpHeader = 8;
constexpr int kMinIpHeader = 20;

// Owns one descriptor so that every return path of Echo after the opening closes it. Copying is
// deleted because two owners would close the same number twice, and by then it might belong to
// another file.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// The descriptor is a bare number here: whoever calls OpenIcmpSocket must close it. The raw flag
// has to travel on to Classify, since only raw packets start with an IP header.
struct Opened {
    int fd = -1;
    bool raw = false;
    QString error;
};

Opened OpenIcmpSocket()
{
    Opened result;
    result.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (result.fd >= 0)
        return result;
    // Kept aside because the second socket call overwrites errno, and the message names both
    // reasons.
    const int dgramErrno = errno;
    result.fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (result.fd >= 0) {
        result.raw = true;
        // Only what can concern our request; a busy host sees much more.
        icmp_filter filter{};
        // A set bit blocks that ICMP type, hence the inversion: types 0, 3 and 11 give 0x809, so
        // the mask is 0xFFFFF7F6. Classify checks the type again, so a matching result does not
        // depend on this filter.
        filter.data = ~((1U << kEchoReply) | (1U << kDestUnreachable) | (1U << kTimeExceeded));
        ::setsockopt(result.fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        return result;
    }
    result.error = QStringLiteral("ICMP datagram socket: %1; raw ICMP socket: %2")
                       .arg(QString::fromLocal8Bit(std::strerror(dgramErrno)),
                            QString::fromLocal8Bit(std::strerror(errno)));
    return result;
}

// Ones' complement sum over big-endian 16-bit words. The checksum field must still be zero when
// this runs: a request with id 0x1234 and sequence 1 sums to 0x0800 + 0x1234 + 0x0001 = 0x1A35,
// which gives 0xE5CA.
uint16_t Checksum(const uint8_t* data, size_t len)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (len % 2)
        sum += static_cast<uint32_t>(data[len - 1] << 8);
    // Folding can itself carry, so one pass is not enough: 0x1FFFF becomes 0x10000 and only then
    // 0x0001.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The echo client resolves a name on its own; one it cannot resolve brings
// no report rather than an error.
bool ResolveIpv4(const QString& host, quint32* address)
{
    QHostAddress literal;
    if (literal.setAddress(host) && literal.protocol() == QAbstractSocket::IPv4Protocol) {
        *address = literal.toIPv4Address();
        return true;
    }
    // The callback writes to locals of this function. Destroying the context, like the abort on
    // time-out, keeps a late result from reaching them after the return.
    QObject context;
    bool done = false;
    QHostInfo info;
    const int id = QHostInfo::lookupHost(host, &context, [&](const QHostInfo& result) {
        info = result;
        done = true;
        LocalWait::Wake();
    });
    if (!LocalWait::Until(QDeadlineTimer(kSystemResolveWaitMs), [&] { return done; })) {
        QHostInfo::abortHostLookup(id);
        return false;
    }
    // The first IPv4 entry wins. A host with IPv6 addresses only ends as unresolved, which Echo
    // reports as NoAnswer.
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            *address = a.toIPv4Address();
            return true;
        }
    }
    return false;
}

enum class Packet { Other, Reply, ErrorForUs };

// Raw sockets see every ICMP message of the host, our own request included
// on loopback: only a reply (or an error) that carries our id and sequence
// concerns this probe. Datagram sockets get no IP header and the kernel
// already matches the id, which it chose itself.
Packet Classify(const uint8_t* data, size_t len, bool raw, uint16_t id, uint16_t seq)
{
    size_t offset = 0;
    if (raw) {
        if (len < static_cast<size_t>(kMinIpHeader))
            return Packet::Other;
        // The low four bits count the IP header in 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and
        // IP options make it longer.
        offset = static_cast<size_t>(data[0] & 0x0F) * 4;
    }
    if (len < offset + kIcmpHeader)
        return Packet::Other;
    const uint8_t* icmp = data + offset;
    if (icmp[0] == kEchoReply)
        return Read16(icmp + 6) == seq && (!raw || Read16(icmp + 4) == id) ? Packet::Reply
                                                                           : Packet::Other;
    if (!raw || (icmp[0] != kDestUnreachable && icmp[0] != kTimeExceeded))
        return Packet::Other;
    const size_t inner = offset + kIcmpHeader;
    if (len < inner + kMinIpHeader)
        return Packet::Other;
    // An ICMP error quotes the IP header and the first bytes of the packet that caused it. With
    // two 20-byte headers the quoted request starts at 20 + 8 + 20 = 48, so at least 56 bytes are
    // needed to read its id and sequence.
    const size_t innerIcmp = inner + static_cast<size_t>(data[inner] & 0x0F) * 4;
    if (data[inner + 9] != IPPROTO_ICMP || len < innerIcmp + kIcmpHeader)
        return Packet::Other;
    const uint8_t* req = data + innerIcmp;
    return req[0] == kEchoRequest && Read16(req + 4) == id && Read16(req + 6) == seq
               ? Packet::ErrorForUs
               : Packet::Other;
}

}  // namespace

EchoResult Echo(const QString& host, int timeoutMs,
                const std::function<void(const QString& address)>& onReply)
{
    EchoResult result;
    quint32 target = 0;
    if (!ResolveIpv4(host, &target))
        return result;

    const Opened opened = OpenIcmpSocket();
    if (opened.fd < 0) {
        result.status = EchoStatus::Failed;
        result.error = opened.error;
        return result;
    }
    Socket socket(opened.fd);

    static std::atomic<uint16_t> sequence{0};
    const uint16_t seq = ++sequence;
    // The upper bound is exclusive, so the id lies in 1..65535.
    const auto id = static_cast<uint16_t>(QRandomGenerator::global()->bounded(1, 0x10000));
    uint8_t request[kIcmpHeader] = {kEchoRequest, 0, 0, 0, static_cast<uint8_t>(id >> 8),
                                    static_cast<uint8_t>(id), static_cast<uint8_t>(seq >> 8),
                                    static_cast<uint8_t>(seq)};
    const uint16_t sum = Checksum(request, sizeof request);
    request[2] = static_cast<uint8_t>(sum >> 8);
    request[3] = static_cast<uint8_t>(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    // ResolveIpv4 delivers the address in host byte order, while the socket call expects network
    // order.
    to.sin_addr.s_addr = htonl(target);
    if (::sendto(socket.fd(), request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) < 0) {
        result.status = EchoStatus::Failed;
        result.error = QStringLiteral("sending the echo request to %1: %2")
                           .arg(QHostAddress(target).toString(),
                                QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }

    bool finished = false;
    // Declared after the socket so that it is destroyed first and never watches a closed
    // descriptor.
    QSocketNotifier notifier(socket.fd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&] {
        uint8_t buffer[1500];
        // Reads until the non-blocking socket is empty, because one activation may stand for
        // several queued packets, and foreign ones may come before ours.
        while (!finished) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = ::recvfrom(socket.fd(), buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 0) {
                // A datagram socket may hand over a queued ICMP error this
                // way: that ends the probe without an answer.
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    finished = true;
                break;
            }
            switch (Classify(buffer, static_cast<size_t>(n), opened.raw, id, seq)) {
            case Packet::Reply:
                // This break leaves only the switch, so reading goes on.
                if (from.sin_addr.s_addr == INADDR_ANY)
                    break;   // never a peer to talk to
                // Set before onReply runs, so that even an event loop started in there could not
                // lead to a second report.
                finished = true;
                result.status = EchoStatus::Answered;
                if (onReply)
                    onReply(QHostAddress(ntohl(from.sin_addr.s_addr)).toString());
                break;
            case Packet::ErrorForUs:
                // The status stays NoAnswer; the error merely spares the rest of the time-out.
                finished = true;
                break;
            case Packet::Other:
                break;
            }
        }
        if (finished) {
            notifier.setEnabled(false);
            LocalWait::Wake();
        }
    });
    // The outcome of the wait needs no check: after a time-out the result still holds its initial
    // NoAnswer.
    LocalWait::Until(QDeadlineTimer(timeoutMs, Qt::PreciseTimer), [&] { return finished; });
    return result;
}

// Tries the same two socket kinds as Echo and closes the descriptor at once; no packet is sent.
bool Available()
{
    const Opened opened = OpenIcmpSocket();
    if (opened.fd < 0)
        return false;
    ::close(opened.fd);
    return true;
}

}  // namespace IcmpProbe
