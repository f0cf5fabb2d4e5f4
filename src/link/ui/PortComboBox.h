#pragma once

#include <QComboBox>

// A combo box that says when its list is about to drop down, so the list
// can be refilled with the ports present at that moment.
class PortComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override;

signals:
    void dropDown();
};
