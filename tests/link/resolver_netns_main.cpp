// Runs only inside the namespace that tests/link/netns/run_resolver_tests.sh
// makes: loopback, a route into nowhere for 198.51.100.0/24, a hosts file and
// a DNS server on 127.0.0.1 that knows the orve.test names below.
#include "link/HostResolver.h"
#include "link/IcmpProbe.h"
#include "link/LinkState.h"
#include "support/FakeUiHost.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class ResolverNetns : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("ORVE_RESOLVER_NETNS"))
            GTEST_SKIP() << "runs inside the namespace of tests/link/netns/run_resolver_tests.sh";
        ASSERT_EQ(SystemDnsServer(), QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(IcmpProbe::Available());
    }

    struct Run {
        ResolveOutcome outcome;
        qint64 elapsedMs;
        int ticks;   // 50 ms timer ticks seen while resolving
    };

    Run Resolve(const char* name)
    {
        QTimer ticker;
        int ticks = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        QElapsedTimer clock;
        clock.start();
        const ResolveOutcome outcome = resolver.ResolveHost(QString::fromLatin1(name));
        return {outcome, clock.elapsed(), ticks};
    }

    LinkState state;
    FakeUiHost ui;
    HostResolver resolver{state, ui};
};

TEST_F(ResolverNetns, EchoAnswerIsTakenWithoutDns)
{
    // Only the hosts file knows this name; DNS would say NXDOMAIN.
    const Run run = Resolve("echo.orve.test");
    EXPECT_EQ(run.outcome, ResolveOutcome::Found);
    EXPECT_EQ(state.ResolvedAddress, QStringLiteral("127.0.0.2"));
    EXPECT_LT(run.elapsedMs, 2000);
}

TEST_F(ResolverNetns, SilentHostIsLookedUpAfterTheProbeWait)
{
    // The echo goes to 198.51.100.7 and vanishes; the request itself comes
    // back to a raw socket from 0.0.0.0 and must not count.
    const Run run = Resolve("silent.orve.test");
    EXPECT_EQ(run.outcome, ResolveOutcome::Found);
    EXPECT_TRUE(state.LinkEventFlag);
    EXPECT_EQ(state.ResolvedAddress, QStringLiteral("198.51.100.7"));
    EXPECT_GE(run.elapsedMs, 3000);
    EXPECT_LT(run.elapsedMs, 15000);
    // The window stays alive all along.
    EXPECT_GE(run.ticks, 20);
}

TEST_F(ResolverNetns, FirstARecordFollowsACname)
{
    const Run run = Resolve("alias.orve.test");
    EXPECT_EQ(run.outcome, ResolveOutcome::Found);
    EXPECT_EQ(state.ResolvedAddress, QStringLiteral("198.51.100.7"));
}

TEST_F(ResolverNetns, NameKnownToNobodyIsNotFound)
{
    state.ResolvedAddress = QStringLiteral("left over");
    state.LinkEventFlag = true;
    const Run run = Resolve("nobody.orve.test");
    EXPECT_EQ(run.outcome, ResolveOutcome::NotFound);
    EXPECT_FALSE(state.LinkEventFlag);
    EXPECT_EQ(state.ResolvedAddress, QString());
}

TEST_F(ResolverNetns, RefusedEchoFallsBackOnDns)
{
    // The hosts file sends the echo to 203.0.113.9, for which there is no
    // route: the request cannot be sent at all.
    struct Case {
        const char* name;
        ResolveOutcome outcome;
        const char* address;
    };
    const Case cases[] = {
        {"unroutable.orve.test", ResolveOutcome::ProbeFailedLookedUp, "198.51.100.8"},
        // DNS refuses names outside orve.test.
        {"unroutable.elsewhere", ResolveOutcome::LookupFailed, ""},
    };
    for (const Case& c : cases) {
        const Run run = Resolve(c.name);
        EXPECT_EQ(run.outcome, c.outcome) << c.name;
        EXPECT_EQ(state.ResolvedAddress, QString::fromLatin1(c.address)) << c.name;
        EXPECT_EQ(state.LinkEventFlag, *c.address != 0) << c.name;
        // No probe wait on the error path.
        EXPECT_LT(run.elapsedMs, 2500) << c.name;
    }
}

TEST_F(ResolverNetns, DnsTimeOutIsAnError)
{
    // No time at all for the answer: the lookup runs out before any event
    // can bring it.
    resolver.SetTimeouts(0, 0);
    const Run run = Resolve("silent.orve.test");
    EXPECT_EQ(run.outcome, ResolveOutcome::LookupFailed);
    EXPECT_FALSE(state.LinkEventFlag);
}

}  // namespace
