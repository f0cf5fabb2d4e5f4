/*
 * Checks the steps that turn a host name into an address: telling a literal address from a name,
 * reading the name server from a resolver file, sending an ICMP echo, and the full ResolveHost()
 * call, which leaves its result in LinkState. The first two run on tables of inputs; the echo
 * tests need an ICMP socket and are skipped where the system refuses one.
 */
#include "link/HostResolver.h"
#include "link/IcmpProbe.h"
#include "link/LinkState.h"
#include "log/UiHost.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Shows nothing and never reports a cancel, so a wait can't be cut short from here. It counts the
// wait dialogs asked for.
struct QuietUi : UiHost {
    int ShowMessageBox(const MessageBoxSpec&) override { return 0; }
    bool MainWindowVisible() const override { return false; }
    void ShowWaitDialog(const QString&) override { ++dialogs; }
    void SetWaitText(const QString&) override {}
    bool WaitCancelPressed() const override { return false; }
    void CloseWaitDialog() override {}
    void SetBusy(bool) override {}
    int dialogs = 0;
};

TEST(IsLiteralAddress, HeadBeforeTheFirstDotDecides)
{
    const struct {
        const char* text;
        bool literal;
    } cases[] = {
        {"192.168.1.5", true}, {"192.168.0.10", true}, {"10.x.y", true},  {"0.lan", true},
        {"gateway", false},    {"sign1.lan", false},   {"12abc.lan", false}, {".5", false},
        {"", false},           {"-1.2.3.4", false},    {"192", false},     {"99999999999.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLiteralAddress(QString::fromLatin1(c.text)), c.literal) << c.text;
}

// Blanks or tabs may stand before the keyword, but it must be a whole word: nameserverx is passed
// over, as are lines starting with # or ;. A text after the address is dropped, and a keyword
// without an address gives an empty result.
TEST(SystemDnsServer, FirstNameserverLineOfTheFile)
{
    const struct {
        const char* contents;
        const char* expected;
    } cases[] = {
        {"search lan\nnameserver 192.0.2.1\nnameserver 192.0.2.2\n", "192.0.2.1"},
        {"# nameserver 192.0.2.9\n; nameserver 192.0.2.8\nnameserverx 192.0.2.7\n"
         "options ndots:1\n\tnameserver\t192.0.2.3  # office\n",
         "192.0.2.3"},
        {"nameserver ::1\nnameserver 192.0.2.1\n", "::1"},
        {"search lan\noptions edns0\nnameserver\n", ""},
        {"", ""},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("resolv.conf"));
    for (const auto& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents);
        // Closing flushes the text to disk before SystemDnsServer() opens the same path.
        file.close();
        EXPECT_EQ(SystemDnsServer(path), QString::fromLatin1(c.expected)) << c.contents;
    }
    // A missing file gives an empty string, just like a file without a server.
    EXPECT_EQ(SystemDnsServer(dir.filePath(QStringLiteral("missing"))), QString());
}

TEST(IcmpProbe, OnlyTheEchoReplyCounts)
{
    if (!IcmpProbe::Available())
        GTEST_SKIP() << "this system refuses both the ICMP datagram socket "
                        "(net.ipv4.ping_group_range) and the raw ICMP socket (not root)";
    // On loopback a raw socket also sees the request itself, from 127.0.0.1:
    // asking 127.0.0.2 tells the two apart.
    for (const char* target : {"127.0.0.1", "127.0.0.2"}) {
        QStringList reports;
        const IcmpProbe::EchoResult result = IcmpProbe::Echo(
            QString::fromLatin1(target), 1000, [&](const QString& a) { reports << a; });
        EXPECT_EQ(result.status, IcmpProbe::EchoStatus::Answered) << target << result.error.toStdString();
        // Comparing the whole list also catches a second report or one from another address.
        EXPECT_EQ(reports, QStringList{QString::fromLatin1(target)});
    }
}

TEST(HostResolver, LocalhostAnswersTheEchoWithoutWaitingOrDns)
{
    if (!IcmpProbe::Available())
        GTEST_SKIP() << "this system refuses both the ICMP datagram socket "
                        "(net.ipv4.ping_group_range) and the raw ICMP socket (not root)";
    LinkState state;
    // A stale value, to prove that the call overwrites it.
    state.ResolvedAddress = QStringLiteral("left over");
    QuietUi ui;
    HostResolver resolver(state, ui);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(resolver.ResolveHost(QStringLiteral("localhost")), ResolveOutcome::Found);
    // The 3000 ms probe wait ends as soon as the reply is in.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(state.LinkEventFlag);
    EXPECT_EQ(state.ResolvedAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ui.dialogs, 0);
}

}  // namespace
