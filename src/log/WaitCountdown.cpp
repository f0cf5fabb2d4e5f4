/*
 * Turns the milliseconds left in a connection wait into whole seconds, the moment the dialog is
 * due, and its texts.
 */
#include "log/WaitCountdown.h"

#include <algorithm>

namespace WaitCountdown {

int SecondsLeft(int64_t msLeft)
{
    // Taking 1 ms off first makes 5000 ms count as 4 seconds, which CountdownText shows as 5.
    const int64_t whole = msLeft - 1;
    if (whole < 0)
        return 0;
    return static_cast<int>(whole / 1000);
}

bool DialogDue(int limitMs, int secondsLeft)
{
    return limitMs / 1000 - secondsLeft > 4;
}

QString FirstText()
{
    return QStringLiteral("\r\nConnecting Network. Please wait ...\r\n");
}

QString CountdownText(int secondsLeft)
{
    return QStringLiteral("\r\nConnecting Network. Please wait ...\r\n\r\n Time : ") +
           QString::number(secondsLeft + 1) + QStringLiteral(" Sec");
}

}  // namespace WaitCountdown
