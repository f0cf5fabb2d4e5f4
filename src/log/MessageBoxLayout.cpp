/*
 * Computes the rectangles of the message box and the wait dialog from counts and button sizes,
 * without touching a widget. The label sets the vertical layout, and the buttons start 12 pixels
 * below it.
 */
#include "log/MessageBoxLayout.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kMinWidth = 300;
constexpr int kMaxWidth = 600;
constexpr int kUnitPixels = 20;
constexpr int kLabelTop = 18;
constexpr int kButtonGap = 10;

}  // namespace

MessageBoxLayout ComputeMessageBoxLayout(int widthUnits, int lines, int buttons, int buttonWidth,
                                         int buttonHeight)
{
    MessageBoxLayout l;
    // 64-bit so that absurd unit counts clamp instead of overflowing.
    const int64_t wanted = int64_t{widthUnits} * kUnitPixels;
    // 10 units want 200 pixels and get 300, 20 get 400, and 40 want 800 and get 600.
    l.width = wanted <= kMinWidth ? kMinWidth : static_cast<int>(std::min<int64_t>(wanted, kMaxWidth));

    // A negative line count would give the label a negative height.
    const int labelHeight = 18 + 13 * std::max(lines, 0);
    // Two lines give a label 44 high, so the box is 154 high and the buttons start at 74.
    l.label = QRect(0, kLabelTop, l.width, labelHeight);
    l.height = labelHeight + 110;

    const int top = kLabelTop + labelHeight + 12;
    l.noVisible = buttons != 1;
    // Any count other than 1 or 2, also 0, shows Cancel as well.
    l.cancelVisible = buttons != 1 && buttons != 2;

    // Centres the row: two buttons of 75 in a width of 400 start at (400 - 170) / 2 = 115, the
    // second at 200. The clamp keeps extreme counts within int.
    const int yesLeft = static_cast<int>(
        std::clamp<int64_t>((l.width - int64_t{buttons} * (buttonWidth + kButtonGap)) / 2,
                            -kMaxWidth * 4, kMaxWidth));
    const int noLeft = yesLeft + buttonWidth + kButtonGap;
    const int cancelLeft = noLeft + buttonWidth + kButtonGap;
    l.yes = QRect(yesLeft, top, buttonWidth, buttonHeight);
    l.no = QRect(noLeft, top, buttonWidth, buttonHeight);
    l.cancel = QRect(cancelLeft, top, buttonWidth, buttonHeight);
    return l;
}

MessageBoxLayout ComputeWaitDialogLayout(int buttonWidth, int buttonHeight)
{
    constexpr int kWidth = 408;
    constexpr int kLabelHeight = 70;
    MessageBoxLayout l;
    l.width = kWidth;
    l.label = QRect(0, kLabelTop, kWidth, kLabelHeight);
    l.height = kLabelHeight + buttonHeight + 90;
    l.yesVisible = false;
    l.noVisible = false;
    l.cancelVisible = true;
    // The top is the label's end at 88 plus the same gap of 12.
    l.cancel = QRect((kWidth - buttonWidth) / 2, 100, buttonWidth, buttonHeight);
    return l;
}
