#pragma once

#include <QString>
#include <cstdint>

// The arithmetic of the connection wait, kept apart so its boundaries can be
// checked without waiting in real time.
namespace WaitCountdown {

// Whole seconds left when msLeft milliseconds remain before the deadline.
int SecondsLeft(int64_t msLeft);

// The dialog appears once more than four whole seconds of the limit have
// gone, which never happens for a limit below five seconds.
bool DialogDue(int limitMs, int secondsLeft);

QString FirstText();
QString CountdownText(int secondsLeft);

}  // namespace WaitCountdown
