// orve-board: a stand-in ORVE display controller for tests, benchmarks and
// users without hardware. See README.md beside this file.
#include "Board.h"
#include "BoardOptions.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Global because the signal handler is passed no context; the event loop reads index 0 and
// OnSignal writes index 1.
int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here; the event loop does the rest.
void OnSignal(int)
{
    // The handler can run between a failed call and the check of its errno, so write must not
    // leave its own value there.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

bool InstallSignalPipe(QCoreApplication& app)
{
    // Non-blocking at both ends: a full pipe cannot stall the handler, and the draining loop below
    // ends once the pipe is empty. The pipe has to exist before the handlers that write to it.
    if (::pipe2(g_signalPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0)
        return false;
    // A peer that vanishes mid-write must not kill the emulator.
    std::signal(SIGPIPE, SIG_IGN);
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        app.quit();
    });
    return true;
}

void WatchStdinEnd(QCoreApplication& app)
{
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // Input is read only to reach its end and is discarded; an interrupted or empty read keeps
        // the watch going.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            // End of file stays readable, so the notifier would keep firing.
            notifier->setEnabled(false);
            app.quit();
        }
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    board::BoardOptions options;
    QString error;
    switch (board::ParseOptions(args, options, error)) {
    case board::ParseResult::Help:
        std::fputs(qPrintable(board::UsageText()), stdout);
        return 0;
    case board::ParseResult::Error:
        std::fprintf(stderr, "orve-board: %s\nTry 'orve-board --help'.\n", qPrintable(error));
        return 2;
    case board::ParseResult::Run:
        break;
    }

    // Done before the links open: a signal arriving before exec waits as a byte in the pipe and is
    // acted on once the loop runs.
    if (!InstallSignalPipe(app)) {
        std::perror("orve-board: signal setup");
        return 1;
    }
    if (options.stdinExit)
        WatchStdinEnd(app);

    board::Board emulator(options);
    if (!emulator.Start(error)) {
        std::fprintf(stderr, "orve-board: %s\n", qPrintable(error));
        return 1;
    }
    // A quit from either watcher makes exec return 0, which becomes the exit status.
    return app.exec();
}
