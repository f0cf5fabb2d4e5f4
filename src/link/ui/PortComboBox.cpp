/*
 * Emits dropDown before the base class opens the list, so a directly connected slot can refill it
 * first.
 */
#include "link/ui/PortComboBox.h"

void PortComboBox::showPopup()
{
    emit dropDown();
    QComboBox::showPopup();
}
