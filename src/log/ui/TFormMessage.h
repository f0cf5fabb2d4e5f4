#pragma once

#include "log/MessageBoxLayout.h"
#include "log/UiHost.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace Ui {
class TFormMessage;
}

// The tool's one dialog: a modal notice with up to three buttons, or the
// non-modal connection wait with Cancel. It has no close box; the buttons
// are the way out.
class TFormMessage : public QDialog {
    Q_OBJECT

public:
    static constexpr int kResultYes = 6;
    static constexpr int kResultNo = 7;
    static constexpr int kResultCancel = 2;

    explicit TFormMessage(QWidget* owner = nullptr);
    ~TFormMessage() override;

    QLabel* laMessage() const;
    QPushButton* btnYes() const;
    QPushButton* btnNo() const;
    QPushButton* btnCancel() const;

    // 6 Yes, 7 No, 2 Cancel; 0 until a button is pressed.
    int ResultCode() const { return m_result; }

    void ApplyLayout(const MessageBoxLayout& layout);
    // colour is a Windows colour value (0x00BBGGRR): 0 black, 255 red.
    void SetMessage(const QString& text, int colour);
    // Places the window over the middle of its owner (or the screen).
    void CentreOnOwner();

    // Called after a button has set the result code and closed the dialog.
    void SetOnButton(std::function<void(int)> onButton) { m_onButton = std::move(onButton); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Press(int code);

    std::unique_ptr<Ui::TFormMessage> m_ui;
    int m_result = 0;
    std::function<void(int)> m_onButton;
};

// Shows the modal notice over owner and returns its result code. onOpen, if
// given, sees the dialog while it is shown and nullptr once it is gone.
int ShowMessageBox(QWidget* owner, const QString& caption, const MessageBoxSpec& boxSpec,
                   const std::function<void(TFormMessage*)>& onOpen = {});
