#pragma once

#include "log/LocalWait.h"
#include "log/UiHost.h"

#include <QString>
#include <QStringList>
#include <vector>

// A UiHost without windows: records every message box and wait dialog text
// and answers boxes at once with a fixed result.
class FakeUiHost : public UiHost {
public:
    int ShowMessageBox(const MessageBoxSpec& boxSpec) override
    {
        boxes.push_back(boxSpec);
        return boxResult;
    }

    bool MainWindowVisible() const override { return mainWindowVisible; }

    void ShowWaitDialog(const QString& text) override
    {
        waitDialogOpen = true;
        ++waitDialogsShown;
        waitTexts.append(text);
    }
    void SetWaitText(const QString& text) override { waitTexts.append(text); }
    bool WaitCancelPressed() const override { return cancelPressed; }
    void CloseWaitDialog() override { waitDialogOpen = false; }

    void SetBusy(bool b) override { busy = b; }

    // Presses the wait dialog's Cancel the way a user would.
    void PressCancel()
    {
        cancelPressed = true;
        LocalWait::Wake();
    }

    std::vector<MessageBoxSpec> boxes;
    QStringList waitTexts;
    int boxResult = 6;
    bool mainWindowVisible = false;
    bool cancelPressed = false;
    bool waitDialogOpen = false;
    int waitDialogsShown = 0;
    bool busy = false;
};
