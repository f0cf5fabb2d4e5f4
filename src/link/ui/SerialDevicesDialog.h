#pragma once

#include "link/PortList.h"

#include <QDialog>

// Where there is no device manager to start: the serial devices the system
// reports, with what it knows of each and whether one is in use.
class SerialDevicesDialog : public QDialog {
    Q_OBJECT
public:
    explicit SerialDevicesDialog(const QList<SerialDeviceInfo>& devices, QWidget* parent = nullptr);
};
