#pragma once

#include "log/UiHost.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "log/ui/TFormMessage.h"

// The window's side of UiHost: TFormMessage as the notice and as the
// connection wait dialog, both owned by the main window.
class WidgetUiHost : public UiHost {
public:
    WidgetUiHost(QWidget* mainWindow, std::function<QString()> messageCaption);
    ~WidgetUiHost() override;

    int ShowMessageBox(const MessageBoxSpec& boxSpec) override;

    bool MainWindowVisible() const override;
    void ShowWaitDialog(const QString& text) override;
    void SetWaitText(const QString& text) override;
    bool WaitCancelPressed() const override;
    void CloseWaitDialog() override;

    void SetBusy(bool busy) override;
    void SetBusyHandler(std::function<void(bool)> handler) { m_busy = std::move(handler); }

    // The notice being shown, or nullptr.
    TFormMessage* OpenMessageBox() const { return m_openBox; }
    TFormMessage* WaitDialog() const { return m_wait; }

private:
    QPointer<QWidget> m_main;
    std::function<QString()> m_caption;
    std::function<void(bool)> m_busy;
    QPointer<TFormMessage> m_openBox;
    QPointer<TFormMessage> m_wait;
    QString m_waitText;
    bool m_waitCancelled = false;
};
