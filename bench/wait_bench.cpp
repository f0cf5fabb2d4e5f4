// What a connection wait costs the machine: one RunConnectWait of five
// seconds that nobody ends early, measured in process CPU time. A wait that
// polls in a tight loop would show about 100 % of one core.
#include "link/LinkState.h"
#include "log/ConnectWait.h"
#include "log/UiHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// The main window is hidden, so no dialog is ever due.
class HiddenWindowHost : public UiHost {
public:
    int ShowMessageBox(const MessageBoxSpec&) override { return 6; }
    bool MainWindowVisible() const override { return false; }
    void ShowWaitDialog(const QString&) override {}
    void SetWaitText(const QString&) override {}
    bool WaitCancelPressed() const override { return false; }
    void CloseWaitDialog() override {}
    void SetBusy(bool) override {}
};

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int waitMs = 5000;
    if (argc > 1)
        waitMs = std::atoi(argv[1]);

    LinkState state;
    HiddenWindowHost host;

    const double cpuBefore = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunConnectWait(state, host, waitMs);
    const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpuSeconds = ProcessCpuSeconds() - cpuBefore;

    const double percent = wallSeconds > 0 ? 100.0 * cpuSeconds / wallSeconds : 0.0;
    std::printf("connect wait: %.3f s wall, %.4f s CPU, %.3f %% of one core\n", wallSeconds,
                cpuSeconds, percent);
    return percent < 1.0 ? 0 : 1;
}
