/*
 * Builds the message dialog and runs it as a modal notice. ShowMessageBox creates a dialog, fills
 * it, runs its event loop and reads the code that Press stored. Shown without that loop, the
 * dialog reports its answer through the handler set with SetOnButton. Sizes arrive ready-made in a
 * MessageBoxLayout, and ApplyLayout has to run before CentreOnOwner, which works from the size the
 * dialog has at that moment.
 */
#include "log/ui/TFormMessage.h"

#include "ui_TFormMessage.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

namespace {

QColor FromColorRef(int colour)
{
    // The lowest byte is red, so 255 gives pure red and 0xFF0000 pure blue.
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

QString DisplayText(QString text)
{
    // The callers frame their texts with Windows line breaks; a label
    // wants plain newlines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Runs after the pairs are replaced; the other way round, each pair would become two newlines.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace

TFormMessage::TFormMessage(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_ui(std::make_unique<Ui::TFormMessage>())
{
    m_ui->setupUi(this);
    QFont font = m_ui->laMessage->font();
    font.setPixelSize(15);
    font.setBold(true);
    m_ui->laMessage->setFont(font);
    m_ui->laMessage->setAutoFillBackground(false);

    connect(m_ui->btnYes, &QPushButton::clicked, this, [this] { Press(kResultYes); });
    connect(m_ui->btnNo, &QPushButton::clicked, this, [this] { Press(kResultNo); });
    connect(m_ui->btnCancel, &QPushButton::clicked, this, [this] { Press(kResultCancel); });
}

TFormMessage::~TFormMessage() = default;

QLabel* TFormMessage::laMessage() const { return m_ui->laMessage; }
QPushButton* TFormMessage::btnYes() const { return m_ui->btnYes; }
QPushButton* TFormMessage::btnNo() const { return m_ui->btnNo; }
QPushButton* TFormMessage::btnCancel() const { return m_ui->btnCancel; }

void TFormMessage::ApplyLayout(const MessageBoxLayout& layout)
{
    setFixedSize(layout.width, layout.height);
    m_ui->laMessage->setGeometry(layout.label);
    m_ui->btnYes->setGeometry(layout.yes);
    m_ui->btnNo->setGeometry(layout.no);
    m_ui->btnCancel->setGeometry(layout.cancel);
    m_ui->btnYes->setVisible(layout.yesVisible);
    m_ui->btnNo->setVisible(layout.noVisible);
    m_ui->btnCancel->setVisible(layout.cancelVisible);
}

void TFormMessage::SetMessage(const QString& text, int colour)
{
    QPalette palette = m_ui->laMessage->palette();
    // WindowText is the palette role a label draws its text with.
    palette.setColor(QPalette::WindowText, FromColorRef(colour));
    m_ui->laMessage->setPalette(palette);
    m_ui->laMessage->setText(DisplayText(text));
}

void TFormMessage::CentreOnOwner()
{
    QRect area;
    if (QWidget* owner = parentWidget(); owner && owner->isVisible())
        area = owner->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // Subtracting the dialog's own centre turns a middle point into a top-left corner: a 300 pixel
    // wide dialog over an area from 0 to 999 lands at 499 - 149 = 350.
    if (area.isValid())
        move(area.center() - rect().center());
}

void TFormMessage::keyPressEvent(QKeyEvent* event)
{
    // Without a close box Escape must not close it either: only the buttons
    // give an answer.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Escape, so the key must not reach it.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormMessage::Press(int code)
{
    // Stored before close(), which ends a running exec(), so ResultCode() already holds the answer
    // when ShowMessageBox reads it.
    m_result = code;
    close();
    if (m_onButton)
        m_onButton(code);
}

int ShowMessageBox(QWidget* owner, const QString& caption, const MessageBoxSpec& boxSpec,
                   const std::function<void(TFormMessage*)>& onOpen)
{
    // The owner may be destroyed while exec() runs and take its child dialog with it; the guarded
    // pointer then turns null and the result stays 0.
    QPointer<TFormMessage> box = new TFormMessage(owner);
    if (onOpen)
        onOpen(box);
    box->setWindowTitle(caption);
    box->SetMessage(boxSpec.text, boxSpec.colour);
    box->ApplyLayout(ComputeMessageBoxLayout(boxSpec.widthUnits, boxSpec.lines, boxSpec.buttons,
                                             box->btnYes()->width(), box->btnYes()->height()));
    box->btnYes()->setText(boxSpec.yes);
    box->btnNo()->setText(boxSpec.no);
    box->btnCancel()->setText(boxSpec.cancel);
    box->setModal(true);
    box->CentreOnOwner();
    box->exec();

    int result = 0;
    if (box) {
        result = box->ResultCode();
        delete box;
    }
    // Also runs when the owner destroyed the dialog, so the caller can drop its pointer either
    // way.
    if (onOpen)
        onOpen(nullptr);
    return result;
}
