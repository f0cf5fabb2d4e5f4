#pragma once

#include <QHostAddress>
#include <QUdpSocket>

// A UDP port nobody holds right now (bound, read, released).
inline int FreeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}
