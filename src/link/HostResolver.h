#pragma once

#include <QString>

struct LinkState;
class UiHost;

enum class ResolveOutcome { Found, NotFound, ProbeFailed, ProbeFailedLookedUp, LookupFailed };

// A text whose part before the first "." reads as a non-negative integer
// (192.168.0.10, also 10.x.y) is used as an address unchanged.
bool IsLiteralAddress(const QString& address);

// First name server of the system resolver configuration, or empty text.
QString SystemDnsServer(const QString& resolvConf = QStringLiteral("/etc/resolv.conf"));

// Resolves a host name: one ICMP echo request first (the source address of
// the echo reply wins), then a DNS A query to SystemDnsServer(). Leaves the
// result in state.ResolvedAddress and state.LinkEventFlag.
class HostResolver {
public:
    HostResolver(LinkState& state, UiHost& ui);

    ResolveOutcome ResolveHost(const QString& name);

    // For tests: the probe wait (3000 ms) and the DNS answer wait (4000 ms).
    void SetTimeouts(int probeWaitMs, int dnsWaitMs);

private:
    // Each throws the resolver's internal error when its step fails.
    void Probe(const QString& name);
    void DnsLookup(const QString& name);
    // The echo client's report: whoever answered is the address.
    void IcmpReply(const QString& address);

    static constexpr int kEchoReceiveTimeoutMs = 1000;

    LinkState& m_state;
    UiHost& m_ui;
    int m_probeWaitMs = 3000;
    int m_dnsWaitMs = 4000;
};
