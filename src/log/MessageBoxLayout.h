#pragma once

#include <QRect>

// Geometry of the message dialog, in client-area pixels. The dialog is sized
// from its message rather than by a layout, so the numbers are computed
// here and the widget only applies them.
struct MessageBoxLayout {
    int width = 0;
    int height = 0;
    QRect label;
    QRect yes;
    QRect no;
    QRect cancel;
    bool yesVisible = true;
    bool noVisible = true;
    bool cancelVisible = true;
};

inline constexpr int kMessageButtonWidth = 82;
inline constexpr int kMessageButtonHeight = 29;

MessageBoxLayout ComputeMessageBoxLayout(int widthUnits, int lines, int buttons,
                                         int buttonWidth = kMessageButtonWidth,
                                         int buttonHeight = kMessageButtonHeight);

// The "Connecting Network" dialog: fixed width, Cancel only.
MessageBoxLayout ComputeWaitDialogLayout(int buttonWidth = kMessageButtonWidth,
                                         int buttonHeight = kMessageButtonHeight);
