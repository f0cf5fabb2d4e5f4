#pragma once

#include <QString>

// What the core needs from a user interface: the message box and the
// connection wait dialog. The window implements it with TFormMessage; the
// command-line tool writes the texts to standard error.
struct MessageBoxSpec {
    QString text;
    QString yes;
    QString no;
    QString cancel;
    int widthUnits = 0;
    int lines = 3;
    int buttons = 1;
    int colour = 0;   // 0 black, 255 red
};

// The one-button notice every caller shows: the message framed by line
// breaks, its width from the message's length less 2, three lines.
inline MessageBoxSpec Notice(const QString& message, const QString& confirm, int colour)
{
    MessageBoxSpec box;
    box.text = QStringLiteral("\r\n") + message + QStringLiteral("\r\n");
    box.yes = confirm;
    box.widthUnits = static_cast<int>(message.size()) - 2;
    box.lines = 3;
    box.buttons = 1;
    box.colour = colour;
    return box;
}

class UiHost {
public:
    virtual ~UiHost() = default;

    // Modal notice; 6 Yes, 7 No, 2 Cancel, 0 closed otherwise.
    virtual int ShowMessageBox(const MessageBoxSpec& boxSpec) = 0;

    // The connection wait dialog (non-modal, one at a time).
    virtual bool MainWindowVisible() const = 0;
    virtual void ShowWaitDialog(const QString& text) = 0;
    virtual void SetWaitText(const QString& text) = 0;
    // True once the dialog's Cancel was pressed. Pressing it calls
    // LocalWait::Wake().
    virtual bool WaitCancelPressed() const = 0;
    virtual void CloseWaitDialog() = 0;

    // Busy state of the board commands: command buttons and main window.
    virtual void SetBusy(bool busy) = 0;
};
