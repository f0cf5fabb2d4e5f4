/*
 * Builds a dialog from a device list the caller has already gathered: a message when the list is
 * empty, otherwise a read-only table with one row per device, and a Close button below either. The
 * list is read in the constructor alone, so a device plugged in later shows up only in a newly
 * built dialog.
 */
#include "link/ui/SerialDevicesDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

SerialDevicesDialog::SerialDevicesDialog(const QList<SerialDeviceInfo>& devices, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SerialDevicesDialog"));
    setWindowTitle(QStringLiteral("Serial Devices"));
    auto* layout = new QVBoxLayout(this);

    if (devices.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("No serial devices found."), this);
        none->setObjectName(QStringLiteral("NoDevices"));
        layout->addWidget(none);
    } else {
        const QStringList headers = SerialDeviceHeaders();
        // The column count comes from the headers but the cells from SerialDeviceColumns, so both
        // must keep the same order and length.
        auto* table = new QTableWidget(static_cast<int>(devices.size()), static_cast<int>(headers.size()), this);
        table->setObjectName(QStringLiteral("Devices"));
        table->setHorizontalHeaderLabels(headers);
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        for (int row = 0; row < devices.size(); ++row) {
            const QStringList columns = SerialDeviceColumns(devices.at(row));
            // setItem hands each item over to the table, which deletes it.
            for (int col = 0; col < columns.size(); ++col)
                table->setItem(row, col, new QTableWidgetItem(columns.at(col)));
        }
        table->resizeColumnsToContents();
        table->horizontalHeader()->setStretchLastSection(true);
        layout->addWidget(table);
        resize(640, 240);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so pressing it emits rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
