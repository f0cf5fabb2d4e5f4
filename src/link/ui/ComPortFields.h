#pragma once

#include <QString>
#include <cstdint>

struct Settings;

// What the settings window's controls hold when Open Port is pressed.
struct ComPortFields {
    uint8_t comKind = 0;
    QString portName;
    int baudIndex = -1;       // -1: no speed picked
    QString ipAddress;
    QString ipPort;
    QString udpAddress;
    QString srcPort;
};

// Removes trailing blanks and control characters; leading ones stay.
QString TrimEnd(const QString& text);

// A decimal integer, or 5000 when the text is not one.
int PortNumberOr5000(const QString& text);

// Writes the fields into the link parameters. No speed picked becomes
// BaudRate1 255, which opens the line at the highest speed.
void StoreComPortFields(const ComPortFields& fields, Settings& settings);

// The radio button a ComKind shows: 1 TCP, 2 UDP, anything else serial.
uint8_t ShownComKind(uint8_t comKind);
