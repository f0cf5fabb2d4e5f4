#pragma once

#include <QDeadlineTimer>
#include <functional>

// Every wait of the tool (reply wait, pause, connection wait) keeps the UI
// alive: it runs a local event loop that wakes on events, on Wake() and on
// its deadline. It never spins and never sleeps through events.
namespace LocalWait {

// Runs until done() holds or the deadline passes; returns done()'s last
// value. done() is checked after every wake-up. With tickMs > 0, onTick runs
// every tickMs milliseconds (and once at the start). An already expired
// deadline returns at once, without processing events.
bool Until(QDeadlineTimer deadline, const std::function<bool()>& done, int tickMs = 0,
           const std::function<void()>& onTick = {});

// Processes events for ms milliseconds (no early end).
void Pause(int ms);

// Makes every running Until() look at its condition again. Call after
// setting any flag a wait may be watching.
void Wake();

}  // namespace LocalWait
