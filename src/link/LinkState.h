#pragma once

#include <QString>

// Link state shared by the connection manager, name resolution and the
// connection wait. Anything that sets a flag here calls LocalWait::Wake() so
// a running wait looks at it at once.
struct LinkState {
    bool LinkEventFlag = false;   // TCP connected, or an address was found
    bool WaitCancelled = false;   // Cancel pressed in the connection wait
    QString ResolvedAddress;
    QString UdpTarget;
};
