/*
 * Connects the core's requests for a notice or a wait dialog to TFormMessage windows owned by the
 * main window. A notice blocks until it is answered, while the wait dialog stays open as the core
 * updates its text and polls the cancel flag. That flag is cleared only by the next
 * ShowWaitDialog, so it can still be read after the dialog is closed.
 */
#include "log/ui/WidgetUiHost.h"

#include "log/LocalWait.h"
#include "log/MessageBoxLayout.h"
#include "log/ui/TFormMessage.h"

#include <QLabel>
#include <QPushButton>

WidgetUiHost::WidgetUiHost(QWidget* mainWindow, std::function<QString()> messageCaption)
    : m_main(mainWindow), m_caption(std::move(messageCaption))
{
}

WidgetUiHost::~WidgetUiHost()
{
    // The wait dialog is a child of the main window and its button handler captures this, so it
    // must not outlive the host.
    CloseWaitDialog();
}

int WidgetUiHost::ShowMessageBox(const MessageBoxSpec& boxSpec)
{
    const QString caption = m_caption ? m_caption() : QString();
    // The leading :: picks the free function; without it the name would find this method.
    return ::ShowMessageBox(m_main, caption, boxSpec, [this](TFormMessage* box) { m_openBox = box; });
}

bool WidgetUiHost::MainWindowVisible() const
{
    return m_main && m_main->isVisible();
}

void WidgetUiHost::ShowWaitDialog(const QString& text)
{
    CloseWaitDialog();
    m_waitCancelled = false;
    m_waitText = text;

    auto* dialog = new TFormMessage(m_main);
    m_wait = dialog;
    dialog->setWindowTitle(QStringLiteral("Message"));
    dialog->SetMessage(text, 255);
    dialog->ApplyLayout(
        ComputeWaitDialogLayout(dialog->btnCancel()->width(), dialog->btnCancel()->height()));
    dialog->btnCancel()->setText(QStringLiteral("Cancel"));
    dialog->SetOnButton([this](int code) {
        if (code == TFormMessage::kResultCancel) {
            m_waitCancelled = true;
            // Wakes the sleeping wait so that it sees the flag without delay.
            LocalWait::Wake();
        }
    });
    dialog->CentreOnOwner();
    dialog->show();
    // Paints at once, without waiting for the event loop to deliver a paint event.
    dialog->repaint();
    dialog->raise();
    dialog->activateWindow();
}

void WidgetUiHost::SetWaitText(const QString& text)
{
    // The wait sets the text on every turn; repainting only on a change
    // keeps a long wait cheap.
    if (!m_wait || text == m_waitText)
        return;
    m_waitText = text;
    m_wait->SetMessage(text, 255);
}

bool WidgetUiHost::WaitCancelPressed() const
{
    return m_waitCancelled;
}

void WidgetUiHost::CloseWaitDialog()
{
    if (m_wait)
        delete m_wait.data();
    m_wait = nullptr;
    m_waitText.clear();
}

void WidgetUiHost::SetBusy(bool busy)
{
    if (m_busy)
        m_busy(busy);
}
