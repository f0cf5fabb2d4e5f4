#include "link/HostResolver.h"

#include "link/IcmpProbe.h"
#include "link/LinkState.h"
#include "log/ConnectWait.h"
#include "log/LocalWait.h"

#include <QDeadlineTimer>
#include <QDnsLookup>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>

namespace {

// Raised by the probe and by the DNS lookup; it never leaves ResolveHost,
// whose outcome carries it to the caller.
struct ResolveError {
    QString what;
};

// A report may carry a blank address; one space counts as no address too.
bool NoAddressYet(const QString& address)
{
    return address.isEmpty() || address == QLatin1String(" ");
}

}  // namespace

bool IsLiteralAddress(const QString& address)
{
    const qsizetype dot = address.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    bool ok = false;
    const int value = address.left(dot).toInt(&ok, 10);
    return ok && value >= 0;
}

QString SystemDnsServer(const QString& resolvConf)
{
    QFile file(resolvConf);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    while (!file.atEnd()) {
        const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        if (words.size() >= 2 && words[0] == QLatin1String("nameserver"))
            return words[1];
    }
    return {};
}

HostResolver::HostResolver(LinkState& state, UiHost& ui) : m_state(state), m_ui(ui) {}

void HostResolver::SetTimeouts(int probeWaitMs, int dnsWaitMs)
{
    m_probeWaitMs = probeWaitMs;
    m_dnsWaitMs = dnsWaitMs;
}

void HostResolver::IcmpReply(const QString& address)
{
    m_state.ResolvedAddress = address;
    m_state.LinkEventFlag = true;
    LocalWait::Wake();
}

void HostResolver::Probe(const QString& name)
{
    const IcmpProbe::EchoResult result = IcmpProbe::Echo(
        name, kEchoReceiveTimeoutMs, [this](const QString& address) { IcmpReply(address); });
    if (result.status == IcmpProbe::EchoStatus::Failed)
        throw ResolveError{result.error};
}

void HostResolver::DnsLookup(const QString& name)
{
    QDnsLookup lookup(QDnsLookup::A, name);
    // An empty or unreadable server text leaves the address null, which
    // makes the lookup fall back on the system's own choice.
    lookup.setNameserver(QHostAddress(SystemDnsServer()));
    bool done = false;
    QObject::connect(&lookup, &QDnsLookup::finished, &lookup, [&done] {
        done = true;
        LocalWait::Wake();
    });
    lookup.lookup();
    if (!LocalWait::Until(QDeadlineTimer(m_dnsWaitMs, Qt::PreciseTimer), [&done] { return done; })) {
        lookup.abort();
        throw ResolveError{QStringLiteral("no DNS answer for %1 within %2 ms").arg(name).arg(m_dnsWaitMs)};
    }
    switch (lookup.error()) {
    case QDnsLookup::NoError:
        break;
    case QDnsLookup::NotFoundError:
        return;
    default:
        throw ResolveError{lookup.errorString()};
    }
    // Only A and AAAA records reach this list, in the order of the answer;
    // the first IPv4 one is the first A record whatever came before it.
    const QList<QDnsHostAddressRecord> records = lookup.hostAddressRecords();
    for (const QDnsHostAddressRecord& record : records) {
        const QHostAddress value = record.value();
        if (value.protocol() == QAbstractSocket::IPv4Protocol) {
            m_state.ResolvedAddress = value.toString();
            m_state.LinkEventFlag = true;
        }
        if (m_state.LinkEventFlag)
            break;
    }
}

ResolveOutcome HostResolver::ResolveHost(const QString& name)
{
    m_state.ResolvedAddress.clear();
    m_state.LinkEventFlag = false;
    try {
        Probe(name);
        RunConnectWait(m_state, m_ui, m_probeWaitMs);
        if (NoAddressYet(m_state.ResolvedAddress))
            DnsLookup(name);
        return m_state.LinkEventFlag ? ResolveOutcome::Found : ResolveOutcome::NotFound;
    } catch (const ResolveError&) {
        if (!NoAddressYet(m_state.ResolvedAddress))
            return ResolveOutcome::ProbeFailed;
        try {
            DnsLookup(name);
        } catch (const ResolveError&) {
            return ResolveOutcome::LookupFailed;
        }
        return ResolveOutcome::ProbeFailedLookedUp;
    }
}
