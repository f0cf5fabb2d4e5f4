/*
 * Supplies serial port names for a selection list and a table of device details with a busy state.
 * Both start from a fresh query of the ports the system reports, and both name a port through
 * OpenName, so an entry reads the same in either. The name list falls back on fixed names when the
 * system reports none, whereas the device table then stays empty. Nothing is cached between calls.
 */
#include "link/PortList.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

QStringList PortListItems(const QStringList& systemPorts)
{
    // The fallback replaces an empty list and is never mixed with real ports.
    QStringList items = systemPorts.isEmpty() ? FallbackPortNames() : systemPorts;
    // Plain text order on purpose: COM10 sorts between COM1 and COM2, which
    // is where users of the tool have always found it.
    items.sort(Qt::CaseSensitive);
    return items;
}

QStringList PortListItems()
{
    return PortListItems(SystemSerialPorts());
}

namespace {

QString OpenName(const QSerialPortInfo& info)
{
#ifdef Q_OS_WIN
    // systemLocation is \\.\COM3 there; users know the port as COM3.
    return info.portName();
#else
    return info.systemLocation();
#endif
}

}  // namespace

QStringList SystemSerialPorts()
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports)
        names.append(OpenName(info));
    return names;
}

// Ten conventional names per platform, COM1 to COM10 or /dev/ttyS0 to /dev/ttyS9, without a check
// that they exist.
QStringList FallbackPortNames()
{
    QStringList names;
#ifdef Q_OS_WIN
    for (int i = 1; i <= 10; ++i)
        names.append(QStringLiteral("COM%1").arg(i));
#else
    for (int i = 0; i <= 9; ++i)
        names.append(QStringLiteral("/dev/ttyS%1").arg(i));
#endif
    return names;
}

QList<SerialDeviceInfo> SerialDevices()
{
    QList<SerialDeviceInfo> devices;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        SerialDeviceInfo d;
        d.name = OpenName(info);
        d.description = info.description();
        d.manufacturer = info.manufacturer();
        d.serialNumber = info.serialNumber();
        d.hasVendorId = info.hasVendorIdentifier();
        d.vendorId = info.vendorIdentifier();
        d.hasProductId = info.hasProductIdentifier();
        d.productId = info.productIdentifier();
        // A snapshot only: another program may open or release the port right afterwards.
        d.busy = SerialDeviceBusy(d.name);
        devices.append(d);
    }
    return devices;
}

QStringList SerialDeviceHeaders()
{
    return {QStringLiteral("Port"),        QStringLiteral("Description"), QStringLiteral("Manufacturer"),
            QStringLiteral("Serial No."),  QStringLiteral("Vendor ID"),   QStringLiteral("Product ID"),
            QStringLiteral("State")};
}

// The cells must keep the order of SerialDeviceHeaders.
QStringList SerialDeviceColumns(const SerialDeviceInfo& device)
{
    auto text = [](const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; };
    // Four upper-case hex digits with leading zeros: 0x403 becomes "0403". The flag tells a
    // missing id, shown as "-", from a real value of 0.
    auto id = [](bool has, quint16 value) {
        return has ? QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper() : QStringLiteral("-");
    };
    return {device.name,
            text(device.description),
            text(device.manufacturer),
            text(device.serialNumber),
            id(device.hasVendorId, device.vendorId),
            id(device.hasProductId, device.productId),
            device.busy ? QStringLiteral("Busy") : QStringLiteral("Free")};
}

// Where /proc lists open descriptors, the port is looked up there without being touched; elsewhere
// a brief trial open decides.
bool SerialDeviceBusy(const QString& name)
{
    const QDir proc(QStringLiteral("/proc"));
    if (proc.exists(QStringLiteral("self/fd"))) {
        // Descriptor links point to the real device, so a name that is itself a link must be
        // resolved before comparing. A device that does not exist gives an empty path and counts
        // as free.
        const QString target = QFileInfo(name).canonicalFilePath();
        if (target.isEmpty())
            return false;
        const QStringList pids = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& pid : pids) {
            // Only the numeric directories in /proc stand for processes.
            bool numeric = false;
            pid.toLongLong(&numeric);
            if (!numeric)
                continue;
            const QDir fds(proc.filePath(pid + QStringLiteral("/fd")));
            const QFileInfoList links = fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
            for (const QFileInfo& link : links) {
                // This process is scanned as well, so a port it holds open itself is reported
                // busy.
                if (link.symLinkTarget() == target)
                    return true;
            }
        }
        return false;
    }
    QSerialPort port(name);
    if (port.open(QIODevice::ReadWrite)) {
        port.close();
        return false;
    }
    // Only a refused open counts as busy; other errors, such as a missing device, do not.
    return port.error() == QSerialPort::PermissionError;
}
