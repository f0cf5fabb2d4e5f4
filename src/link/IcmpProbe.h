#pragma once

#include <QString>
#include <functional>

// One ICMP echo request to a host, answered (or not) while UI events keep
// flowing. An unprivileged ICMP datagram socket is used where the system
// allows it (net.ipv4.ping_group_range), a raw socket otherwise.
namespace IcmpProbe {

enum class EchoStatus {
    Answered,   // an echo reply came back; onReply ran with its source
    NoAnswer,   // the name did not resolve, or the time-out or an ICMP error came instead
    Failed      // neither socket kind could be used, or the request could not be sent
};

struct EchoResult {
    EchoStatus status = EchoStatus::NoAnswer;
    QString error;   // why, when Failed
};

// Sends one echo request with an empty payload to host (a name is turned
// into an IPv4 address by the system resolver first) and waits up to
// timeoutMs for the echo reply, running a local event loop. onReply runs on
// the calling thread, at most once, with the dotted address that answered.
EchoResult Echo(const QString& host, int timeoutMs,
                const std::function<void(const QString& address)>& onReply);

// Whether this process may open either kind of ICMP socket.
bool Available();

}  // namespace IcmpProbe
