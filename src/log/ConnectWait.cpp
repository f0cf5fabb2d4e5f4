#include "log/ConnectWait.h"

#include "link/LinkState.h"
#include "log/LocalWait.h"
#include "log/UiHost.h"
#include "log/WaitCountdown.h"

#include <QDeadlineTimer>

namespace {

// Often enough that the seconds shown never lag visibly, rare enough that
// a wait costs next to nothing.
constexpr int kTurnMs = 100;

}  // namespace

void RunConnectWait(LinkState& state, UiHost& ui, int ms)
{
    if (ms <= 0)
        return;
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    bool shown = false;

    // One turn: every wake-up (event, Wake(), tick, deadline) looks at the
    // clock, the dialog and the flags again.
    const auto turn = [&]() -> bool {
        const int r = WaitCountdown::SecondsLeft(deadline.remainingTime());
        if (!shown && ui.MainWindowVisible() && WaitCountdown::DialogDue(ms, r)) {
            ui.ShowWaitDialog(WaitCountdown::FirstText());
            shown = true;
        }
        if (shown) {
            if (ui.WaitCancelPressed())
                state.WaitCancelled = true;
            ui.SetWaitText(WaitCountdown::CountdownText(r));
        }
        return state.LinkEventFlag || state.WaitCancelled;
    };

    LocalWait::Until(deadline, turn, kTurnMs, [] {});

    if (shown)
        ui.CloseWaitDialog();
}
