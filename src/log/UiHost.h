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
