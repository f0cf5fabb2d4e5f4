/*
 * Waits by running a local event loop that is left and re-entered: each wake-up quits the loop,
 * the condition and the deadline are checked, and the loop runs again if neither ends the wait.
 * Running loops are listed in ActiveLoops, so Wake() reaches nested waits too.
 */
#include "log/LocalWait.h"

#include <QEventLoop>
#include <QTimer>
#include <vector>

namespace LocalWait {
namespace {

std::vector<QEventLoop*>& ActiveLoops()
{
    static std::vector<QEventLoop*> loops;
    return loops;
}

}  // namespace

bool Until(QDeadlineTimer deadline, const std::function<bool()>& done, int tickMs,
           const std::function<void()>& onTick)
{
    if (deadline.hasExpired())
        return done ? done() : false;
    if (onTick)
        onTick();
    if (done && done())
        return true;

    QEventLoop loop;
    QTimer expiry;
    expiry.setSingleShot(true);
    expiry.setTimerType(Qt::PreciseTimer);
    QObject::connect(&expiry, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer tick;
    if (tickMs > 0 && onTick) {
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            onTick();
            loop.quit();
        });
        tick.start(tickMs);
    }

    ActiveLoops().push_back(&loop);
    bool result = false;
    for (;;) {
        if (done && done()) {
            result = true;
            break;
        }
        const qint64 left = deadline.remainingTime();
        // Checked after done(), so a condition met right at the deadline still counts as success.
        if (left == 0)
            break;
        // A negative value means no deadline, so no timer is started. The cap keeps the value
        // within int; a longer wait just goes round again.
        if (left > 0)
            expiry.start(static_cast<int>(std::min<qint64>(left, 1 << 30)));
        loop.exec();
    }
    // The loop is a local, so it must leave the list before it is destroyed, or Wake() would use a
    // dangling pointer.
    std::erase(ActiveLoops(), &loop);
    return result;
}

void Pause(int ms)
{
    Until(QDeadlineTimer(ms, Qt::PreciseTimer), {});
}

void Wake()
{
    for (QEventLoop* loop : ActiveLoops())
        loop->quit();
}

}  // namespace LocalWait
