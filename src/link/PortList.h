#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Names offered in the settings window's port list. The system's serial
// devices, sorted as text; when the system knows none, the platform's usual
// names instead, so the list is never empty.
QStringList PortListItems(const QStringList& systemPorts);
QStringList PortListItems();   // with SystemSerialPorts()

// The names a serial port is opened by: device paths such as /dev/ttyUSB0,
// on Windows COM3 and the like.
QStringList SystemSerialPorts();

// /dev/ttyS0 to /dev/ttyS9; on Windows COM1 to COM10.
QStringList FallbackPortNames();

struct SerialDeviceInfo {
    QString name;           // as in SystemSerialPorts()
    QString description;
    QString manufacturer;
    QString serialNumber;
    bool hasVendorId = false;
    quint16 vendorId = 0;
    bool hasProductId = false;
    quint16 productId = 0;
    bool busy = false;      // another process holds it open
};

QList<SerialDeviceInfo> SerialDevices();

// The texts of one row of the device list, in the order of
// SerialDeviceHeaders(): ids as four hex digits, "-" where unknown.
QStringList SerialDeviceHeaders();
QStringList SerialDeviceColumns(const SerialDeviceInfo& device);

// Whether some process has the device open. On Linux this looks through
// /proc/<pid>/fd, which touches neither the line nor its modem signals (a
// trial open would pulse DTR and reset many boards); elsewhere it tries an
// open. Processes this user may not inspect are not seen.
bool SerialDeviceBusy(const QString& name);
