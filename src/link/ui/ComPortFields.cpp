/*
 * Turns the raw texts and indexes of the settings window into link parameters; the end of each
 * text is trimmed before it is stored or parsed.
 */
#include "link/ui/ComPortFields.h"

#include "store/Settings.h"

QString TrimEnd(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.left(end);
}

int PortNumberOr5000(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // An empty, malformed or overflowing text clears ok and gives 5000, while "0" is a valid
    // number and stays 0.
    return ok ? value : 5000;
}

void StoreComPortFields(const ComPortFields& fields, Settings& settings)
{
    settings.ComKind = fields.comKind;
    settings.PortUse1 = TrimEnd(fields.portName);
    // The cast to a byte turns -1 into 255.
    settings.BaudRate1 = static_cast<uint8_t>(fields.baudIndex);
    settings.IPAddress = TrimEnd(fields.ipAddress);
    settings.IPPort = PortNumberOr5000(TrimEnd(fields.ipPort));
    settings.UDPIPAddress = TrimEnd(fields.udpAddress);
    settings.Main_SRC_PORT = PortNumberOr5000(TrimEnd(fields.srcPort));
}

uint8_t ShownComKind(uint8_t comKind)
{
    return comKind == 1 || comKind == 2 ? comKind : 0;
}
