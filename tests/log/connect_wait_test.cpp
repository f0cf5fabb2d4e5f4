/*
 * Tests the connect wait from its arithmetic up to a run with real widgets. The countdown
 * functions are checked alone; then RunConnectWait runs against a host that notes time and text of
 * the requests and can pass them on to a real one. The wait ends by a link event, a cancel or
 * running out, and the flags in LinkState tell these apart. Timers armed before the wait act while
 * it runs, so it must keep events going.
 */
#include "link/LinkState.h"
#include "log/ConnectWait.h"
#include "log/LocalWait.h"
#include "log/WaitCountdown.h"
#include "log/ui/TFormMessage.h"
#include "log/ui/WidgetUiHost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(WaitCountdownTest, WholeSecondsLeft)
{
    // The table fits (ms - 1) / 1000, cut off and never below 0: 21001 gives 21, but 21000 gives
    // 20.
    const std::pair<int64_t, int> cases[] = {
        {25000, 24}, {21001, 21}, {21000, 20}, {1001, 1}, {1000, 0}, {1, 0}, {0, 0}, {-50, 0},
    };
    for (const auto& [msLeft, seconds] : cases)
        EXPECT_EQ(WaitCountdown::SecondsLeft(msLeft), seconds) << msLeft;
}

// First elapsed millisecond at which the dialog is due, or -1.
int FirstDue(int limitMs)
{
    for (int elapsed = 0; elapsed <= limitMs; ++elapsed)
        if (WaitCountdown::DialogDue(limitMs, WaitCountdown::SecondsLeft(limitMs - elapsed)))
            return elapsed;
    return -1;
}

TEST(WaitCountdownTest, DialogDueAfterFourSecondsOnlyForLongWaits)
{
    // After 4000 of 25000 ms, 21000 are left, which counts as 20 seconds; the text adds one and
    // shows 21. A limit of 4999 never gets the dialog, 5000 gets it for its last second.
    EXPECT_EQ(FirstDue(25000), 4000);
    EXPECT_EQ(WaitCountdown::CountdownText(WaitCountdown::SecondsLeft(21000)),
              "\r\nConnecting Network. Please wait ...\r\n\r\n Time : 21 Sec");
    EXPECT_EQ(FirstDue(4000), -1);
    EXPECT_EQ(FirstDue(4999), -1);
    EXPECT_EQ(FirstDue(5000), 4000);
}

// Records what the wait asks of its host, with the time it asked.
class RecordingHost : public UiHost {
public:
    // Without an inner host it stands for a visible window whose Cancel is never pressed. The
    // inner host is not owned and must outlive this one.
    explicit RecordingHost(UiHost* inner = nullptr) : m_inner(inner) {}

    int ShowMessageBox(const MessageBoxSpec&) override { return 0; }
    bool MainWindowVisible() const override { return m_inner ? m_inner->MainWindowVisible() : true; }
    void ShowWaitDialog(const QString& text) override
    {
        shownAt = clock.elapsed();
        if (m_inner)
            m_inner->ShowWaitDialog(text);
    }
    void SetWaitText(const QString& text) override
    {
        // Repeats of the last text are dropped, so `texts` grows only when the countdown changes.
        if (texts.isEmpty() || texts.last() != text)
            texts << text;
        if (m_inner)
            m_inner->SetWaitText(text);
    }
    bool WaitCancelPressed() const override { return m_inner && m_inner->WaitCancelPressed(); }
    void CloseWaitDialog() override
    {
        ++closes;
        if (m_inner)
            m_inner->CloseWaitDialog();
    }
    void SetBusy(bool) override {}

    QElapsedTimer clock;
    qint64 shownAt = -1;
    QStringList texts;
    int closes = 0;

private:
    UiHost* m_inner;
};

QString Countdown(int shown)
{
    // Takes the number the user sees; CountdownText adds one to its argument, so 21 is asked for
    // as 20.
    return WaitCountdown::CountdownText(shown - 1);
}

TEST(ConnectWaitTest, DialogCountsDownAndCancelEndsTheWait)
{
    QWidget main;
    main.resize(640, 480);
    main.show();
    WidgetUiHost widgets(&main, {});
    RecordingHost host(&widgets);
    LinkState state;

    qint64 cancelledAt = -1;
    // Late enough for the text to have gone from 21 to 20. If the dialog is missing, the assertion
    // leaves only the lambda, and cancelledAt stays -1 for the check below.
    QTimer::singleShot(5500, [&] {
        TFormMessage* dialog = widgets.WaitDialog();
        ASSERT_NE(dialog, nullptr);
        cancelledAt = host.clock.elapsed();
        QTest::mouseClick(dialog->btnCancel(), Qt::LeftButton);
    });
    host.clock.start();
    RunConnectWait(state, host, 25000);
    const qint64 returnedAt = host.clock.elapsed();

    EXPECT_GE(host.shownAt, 4000);
    EXPECT_LT(host.shownAt, 5000);
    ASSERT_GE(host.texts.size(), 2);
    EXPECT_EQ(host.texts[0], Countdown(21));
    EXPECT_EQ(host.texts[1], Countdown(20));
    EXPECT_TRUE(state.WaitCancelled);
    ASSERT_GE(cancelledAt, 0);
    EXPECT_LT(returnedAt - cancelledAt, 1000);
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(widgets.WaitDialog(), nullptr);
}

TEST(ConnectWaitTest, LinkEventWithinFourSecondsShowsNoDialog)
{
    RecordingHost host;
    LinkState state;
    QTimer::singleShot(300, [&] {
        // Flag first, then Wake(): a wait woken before the flag is set would find nothing changed.
        state.LinkEventFlag = true;
        LocalWait::Wake();
    });
    host.clock.start();
    RunConnectWait(state, host, 25000);

    EXPECT_LT(host.clock.elapsed(), 3000);
    EXPECT_EQ(host.shownAt, -1);
    EXPECT_EQ(host.closes, 0);
    EXPECT_FALSE(state.WaitCancelled);
}

TEST(ConnectWaitTest, EndsAtOnceWhenAlreadyCancelledOrNoTimeGiven)
{
    struct Case {
        bool cancelled;
        int ms;
    };
    for (const Case c : {Case{true, 25000}, Case{false, 0}, Case{false, -1}}) {
        SCOPED_TRACE(c.ms);
        RecordingHost host;
        LinkState state;
        state.WaitCancelled = c.cancelled;
        host.clock.start();
        RunConnectWait(state, host, c.ms);
        EXPECT_LT(host.clock.elapsed(), 1000);
        EXPECT_EQ(host.shownAt, -1);
        // An earlier cancel must survive the call, and having no time must not be reported as a
        // cancel.
        EXPECT_EQ(state.WaitCancelled, c.cancelled);
    }
}

TEST(ConnectWaitTest, ShortLimitRunsOutWithoutDialog)
{
    RecordingHost host;
    LinkState state;
    host.clock.start();
    RunConnectWait(state, host, 1500);
    EXPECT_GE(host.clock.elapsed(), 1500);
    EXPECT_LT(host.clock.elapsed(), 4000);
    EXPECT_EQ(host.shownAt, -1);
    EXPECT_FALSE(state.LinkEventFlag || state.WaitCancelled);
}

}  // namespace
