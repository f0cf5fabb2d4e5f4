#pragma once

#include "log/UiHost.h"

#include <QString>
#include <cstdio>

// UiHost of the command-line tool: notices and the wait countdown become
// lines on standard error; every notice is answered with Yes.
class ConsoleUiHost : public UiHost {
public:
    explicit ConsoleUiHost(std::FILE* out = stderr) : m_out(out) {}

    int ShowMessageBox(const MessageBoxSpec& boxSpec) override;

    bool MainWindowVisible() const override { return true; }
    void ShowWaitDialog(const QString& text) override;
    void SetWaitText(const QString& text) override;
    bool WaitCancelPressed() const override { return false; }
    void CloseWaitDialog() override { m_waitLine.clear(); }

    void SetBusy(bool) override {}

private:
    void PrintLine(const QString& line);

    std::FILE* m_out;
    QString m_waitLine;
};
