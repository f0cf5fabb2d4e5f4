// Round trip of RequestTransaction::Run against the board emulator on each
// link kind, beside a bare echo over the same kind of link (plain socket or
// pseudo-terminal, no simulator code), and the CPU cost of a silent reply
// wait. Prints its figures; no Google Benchmark harness, because each figure
// needs its own emulator and link.
//
//   bench_transaction [runs]      (default 500)

#include "../tests/support/BoardProcess.h"
#include "../tests/support/LinkRig.h"
#include "protocol/FrameCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// One link to measure: the label printed in front of its figures, the link kind that Run and
// OpenLink take (0 serial, 1 TCP, 2 UDP), and the arguments that make the emulator offer that
// link.
struct Kind {
    const char* name;
    uint8_t kind;
    QStringList boardLink;
};

// Both sides of the comparison send this one byte, so their frames match in length and content.
const QByteArray kPayload("\x01", 1);

// Nearest rank on a sorted copy; the caller's samples keep their order. With 500 samples and p =
// 0.99 the rank is 0.99 * 499 + 0.5 = 494.51, cut to index 494. An empty set gives 0 instead of an
// index below zero.
double Percentile(std::vector<qint64> ns, double p)
{
    if (ns.empty())
        return 0;
    std::sort(ns.begin(), ns.end());
    const size_t at = std::min(ns.size() - 1, static_cast<size_t>(p * static_cast<double>(ns.size() - 1) + 0.5));
    return static_cast<double>(ns[at]) / 1000.0;   // microseconds
}

// User plus system time of this process with all its threads. RUSAGE_SELF leaves out child
// processes, so work done in one does not show up here.
qint64 CpuMicros()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000000LL + use.ru_utime.tv_usec + use.ru_stime.tv_usec;
}

// Reads until size bytes came or 2 s passed without any.
bool ReadExactly(int fd, char* buf, size_t size)
{
    // A stream may deliver one reply in several pieces, so the count runs on until the whole reply
    // is in. The time limit starts afresh with each piece.
    size_t got = 0;
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            return false;
        const ssize_t n = ::read(fd, buf + got, size - got);
        // Zero means the other end closed the stream. Only an interrupted read is tried again;
        // other errors end the run.
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// The bare echo: an open descriptor, one write of the frame, reads until
// the reply's length. Returns the round trip of each run in nanoseconds.
std::vector<qint64> BareEcho(int fd, const QByteArray& frame, size_t replySize, int runs, bool datagram,
                             const sockaddr_in* to)
{
    std::vector<qint64> ns;
    ns.reserve(static_cast<size_t>(runs));
    // replySize must not exceed this buffer; RoundTrips asks for 9 or 11 bytes.
    char reply[64];
    QElapsedTimer clock;
    for (int i = 0; i < runs; ++i) {
        clock.start();
        ssize_t n;
        if (datagram)
            n = ::sendto(fd, frame.constData(), static_cast<size_t>(frame.size()), 0,
                         reinterpret_cast<const sockaddr*>(to), sizeof *to);
        else
            n = ::write(fd, frame.constData(), static_cast<size_t>(frame.size()));
        // A short or failed write ends the series. The runs measured so far are still returned, so
        // the result may hold fewer than runs entries.
        if (n != frame.size())
            break;
        // A datagram arrives whole or not at all, so a single recv must give the exact length;
        // stream links collect the reply piece by piece.
        if (datagram) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0 || ::recv(fd, reply, sizeof reply, 0) != static_cast<ssize_t>(replySize))
                break;
        } else if (!ReadExactly(fd, reply, replySize)) {
            break;
        }
        ns.push_back(clock.nsecsElapsed());
    }
    return ns;
}

// Returns a descriptor the caller must close, or -1. For UDP the socket stays unconnected, and the
// address left in to is what BareEcho hands to sendto.
int OpenBare(const Kind& k, BoardProcess& board, sockaddr_in& to)
{
    to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (k.kind == 1) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Without TCP_NODELAY the kernel could hold back a small frame until earlier data is
        // acknowledged, and that delay would count as echo time.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        to.sin_port = htons(board.tcpPort());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    if (k.kind == 2) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        to.sin_port = htons(board.udpPort());
        return fd;
    }
    const int fd = ::open(board.serialPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    // Raw mode, because a terminal's line editing, echo and newline translation would alter or
    // hold back binary frames.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B115200);
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// OpenLink gets port 0 for UDP; the emulator's port travels in the settings instead, so it has to
// be set before the call.
bool OpenRig(LinkRig& rig, const Kind& k, BoardProcess& board)
{
    rig.settings.ComKind = k.kind;
    if (k.kind == 1)
        return rig.link.OpenLink(1, {}, 6, QStringLiteral("127.0.0.1"), board.tcpPort(), false);
    if (k.kind == 2) {
        rig.settings.Main_DSP_PORT = board.udpPort();
        return rig.link.OpenLink(2, {}, 6, {}, 0, false);
    }
    return rig.link.OpenLink(0, board.serialPath(), 6, {}, 0, false);
}

void RoundTrips(const Kind& k, int runs)
{
    BoardProcess board(k.boardLink + QStringList{QStringLiteral("--quiet")});
    if (!board.ready()) {
        std::printf("%-6s emulator did not start: %s\n", k.name, qPrintable(board.errorText()));
        return;
    }
    // Built from the same 0, 0x41 and payload that Run gets below; only the serial link uses the
    // serial form of the frame.
    const QByteArray frame = *frame::EncodeFrame(0, 0x41, kPayload, k.kind == 0, false);
    const size_t replySize = k.kind == 0 ? 11 : 9;

    LinkRig rig;
    rig.settings.ReplyPacket0_DelayTime = 2000;
    std::vector<qint64> bare;
    std::vector<qint64> tx;
    int failures = 0;
    // Blocks of both kinds take turns so that a change in the machine's load
    // hits both figures alike. The serial port holds the pseudo-terminal
    // alone, so each side opens it for its own block.
    constexpr int kBlock = 50;
    // With 120 runs the blocks are 50, 50 and 20.
    for (int done = 0; done < runs; done += kBlock) {
        const int n = std::min(kBlock, runs - done);
        sockaddr_in to{};
        const int fd = OpenBare(k, board, to);
        if (fd >= 0) {
            BareEcho(fd, frame, replySize, 5, k.kind == 2, &to);   // warm-up
            const std::vector<qint64> part = BareEcho(fd, frame, replySize, n, k.kind == 2, &to);
            bare.insert(bare.end(), part.begin(), part.end());
            ::close(fd);
        }
        // Giving up here still prints the figures gathered so far.
        if (!OpenRig(rig, k, board))
            break;
        QElapsedTimer clock;
        // The first five runs are warm-up: their times are dropped, yet a failure among them still
        // counts as failed.
        for (int i = 0; i < n + 5; ++i) {
            clock.start();
            const bool ok = rig.tx.Run(k.kind, 0, 0x41, kPayload);
            const qint64 t = clock.nsecsElapsed();
            if (!ok)
                ++failures;
            else if (i >= 5)
                tx.push_back(t);
        }
        if (k.kind == 0)
            rig.link.CloseLink(0);
    }

    const double bareMed = Percentile(bare, 0.5);
    const double txMed = Percentile(tx, 0.5);
    // A transaction median of 150 us over a bare median of 100 us prints as ratio 1.50. Without
    // bare samples the ratio is printed as 0.00 instead of dividing by zero.
    std::printf("%-6s transaction median %8.1f us  p99 %8.1f us  (%zu runs, %d failed) | bare echo median %8.1f us  "
                "p99 %8.1f us (%zu runs) | ratio %.2f\n",
                k.name, txMed, Percentile(tx, 0.99), tx.size(), failures, bareMed, Percentile(bare, 0.99),
                bare.size(), bareMed > 0 ? txMed / bareMed : 0.0);
}

void SilentWait(const Kind& k)
{
    BoardProcess board(k.boardLink + QStringList{QStringLiteral("--quiet"), QStringLiteral("--silent")});
    LinkRig rig;
    rig.settings.ReplyPacket0_DelayTime = 3000;
    if (!board.ready() || !OpenRig(rig, k, board)) {
        std::printf("%-6s silent wait: no link\n", k.name);
        return;
    }
    // Both clocks start only after the emulator and the link are up, so start-up cost stays out of
    // the figure. 3 ms of CPU over 3000 ms of wall time prints as 0.100 %.
    QElapsedTimer wall;
    wall.start();
    const qint64 cpu0 = CpuMicros();
    const bool ok = rig.tx.Run(k.kind, 0, 0x41, kPayload);
    const qint64 cpu = CpuMicros() - cpu0;
    const qint64 ms = wall.elapsed();
    std::printf("%-6s silent reply wait: %lld ms wall, %.2f ms CPU = %.3f %% of one core (result %s)\n", k.name,
                static_cast<long long>(ms), static_cast<double>(cpu) / 1000.0,
                100.0 * static_cast<double>(cpu) / 1000.0 / static_cast<double>(ms), ok ? "true" : "false");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 500;
    const Kind kinds[] = {
        {"tcp", 1, {QStringLiteral("--tcp"), QStringLiteral("0")}},
        {"udp", 2, {QStringLiteral("--udp"), QStringLiteral("0")}},
        {"serial", 0, {QStringLiteral("--serial")}},
    };
    for (const Kind& k : kinds)
        RoundTrips(k, runs);
    for (const Kind& k : kinds)
        SilentWait(k);
    return 0;
}
