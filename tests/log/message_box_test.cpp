/*
 * Tests the message box from its geometry to its buttons, and the two hosts behind it. The layout
 * is checked as plain numbers, and the widget tests then expect the same numbers of the real
 * dialog. ShowMessageBox blocks until the box is closed, so a test arms a timer first and answers
 * from inside the call, while the wait dialog stays open beside running code until the host closes
 * it. The console host is judged by the lines it writes to a temporary file.
 */
#include "log/ConsoleUiHost.h"
#include "log/LocalWait.h"
#include "log/MessageBoxLayout.h"
#include "log/ui/TFormMessage.h"
#include "log/ui/WidgetUiHost.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <climits>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Set ORVE_SHOT_DIR to keep pictures of the dialogs for a look by eye.
void Snapshot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVE_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w->grab().save(dir + "/" + name + ".png");
}

struct LayoutCase {
    int units;
    int buttons;
    int width;
    int yesLeft;
};

TEST(MessageBoxLayoutTest, WidthClampsAndButtonsCentre)
{
    // Width is 20 per unit, held between 300 and 600: 11 gives 220 and so 300, 16 gives 320, 40
    // gives 800 and so 600. Each button counts 92, gap included, and the first starts at (width -
    // 92 * buttons) / 2: (320 - 92) / 2 = 114, or (300 - 276) / 2 = 12 for three. INT_MAX and
    // INT_MIN must clamp too, although 20 times either does not fit an int.
    const LayoutCase cases[] = {
        {0, 1, 300, 104},    {-5, 1, 300, 104},  {11, 1, 300, 104},     {15, 1, 300, 104},
        {16, 1, 320, 114},   {30, 1, 600, 254},  {40, 1, 600, 254},     {INT_MAX, 1, 600, 254},
        {INT_MIN, 1, 300, 104}, {11, 2, 300, 58}, {11, 3, 300, 12},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "units " << c.units << " buttons " << c.buttons);
        const MessageBoxLayout l = ComputeMessageBoxLayout(c.units, 3, c.buttons);
        EXPECT_EQ(l.width, c.width);
        // Three lines make the label 18 + 3 * 13 = 57 high. The buttons sit 12 below it, 18 + 57 +
        // 12 = 87, and the window ends 51 below them, 87 + 29 + 51 = 167.
        EXPECT_EQ(l.label, QRect(0, 18, c.width, 57));
        EXPECT_EQ(l.height, 167);
        EXPECT_EQ(l.yes, QRect(c.yesLeft, 87, 82, 29));
        EXPECT_EQ(l.no, QRect(c.yesLeft + 92, 87, 82, 29));
        EXPECT_EQ(l.cancel, QRect(c.yesLeft + 184, 87, 82, 29));
        EXPECT_TRUE(l.yesVisible);
        EXPECT_EQ(l.noVisible, c.buttons >= 2);
        EXPECT_EQ(l.cancelVisible, c.buttons >= 3);
    }
}

TEST(MessageBoxLayoutTest, LineCountSetsLabelAndWindowHeight)
{
    // Two lines fewer take 2 * 13 = 26 off each value: 57 to 31, 167 to 141 and 87 to 61.
    const MessageBoxLayout one = ComputeMessageBoxLayout(11, 1, 1);
    EXPECT_EQ(one.label.height(), 31);
    EXPECT_EQ(one.height, 141);
    EXPECT_EQ(one.yes.top(), 61);
    // Any other button count shows all three.
    const MessageBoxLayout zero = ComputeMessageBoxLayout(11, 3, 0);
    EXPECT_TRUE(zero.noVisible && zero.cancelVisible);
    // A count of 0 leaves nothing to subtract when centring: 300 / 2 = 150.
    EXPECT_EQ(zero.yes.left(), 150);
}

TEST(MessageBoxLayoutTest, WaitDialogHasOnlyCancel)
{
    const MessageBoxLayout l = ComputeWaitDialogLayout();
    EXPECT_EQ(l.width, 408);
    EXPECT_EQ(l.height, 189);
    EXPECT_EQ(l.label, QRect(0, 18, 408, 70));
    // Here the bare button is centred, without a gap: (408 - 82) / 2 = 163.
    EXPECT_EQ(l.cancel, QRect(163, 100, 82, 29));
    EXPECT_FALSE(l.yesVisible);
    EXPECT_FALSE(l.noVisible);
    EXPECT_TRUE(l.cancelVisible);
}

MessageBoxSpec ThreeButtonSpec()
{
    MessageBoxSpec boxSpec;
    boxSpec.text = "\r\nTransfer FAIL\r\n";
    boxSpec.yes = "Confirm";
    boxSpec.no = "No";
    boxSpec.cancel = "Cancel";
    boxSpec.widthUnits = 11;
    boxSpec.buttons = 3;
    boxSpec.colour = 255;
    return boxSpec;
}

// Runs ShowMessageBox through the window's host and lets act() answer the
// dialog once it is up.
int RunBox(WidgetUiHost& host, const MessageBoxSpec& boxSpec,
           const std::function<void(TFormMessage*)>& act)
{
    // Armed before the blocking call, since nothing after that runs until the box is closed. act()
    // must therefore end the box itself. A failed assertion leaves only the lambda.
    QTimer::singleShot(50, [&] {
        TFormMessage* box = host.OpenMessageBox();
        ASSERT_NE(box, nullptr);
        act(box);
    });
    return host.ShowMessageBox(boxSpec);
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main.resize(800, 600);
        main.show();
    }
    // Declared before the host, which is given its address, so that the host is destroyed first.
    QWidget main;
    WidgetUiHost host{&main, [] { return QString("Message Window"); }};
};

TEST_F(MessageBoxTest, EachButtonGivesItsResultCode)
{
    struct Case {
        const char* button;
        int result;
    };
    // The codes equal IDYES, IDNO and IDCANCEL of Win32. Buttons are found by object name, so a
    // button renamed in the dialog is no longer found here.
    for (const Case c : {Case{"btnYes", 6}, Case{"btnNo", 7}, Case{"btnCancel", 2}}) {
        SCOPED_TRACE(c.button);
        const int result = RunBox(host, ThreeButtonSpec(), [&](TFormMessage* box) {
            QTest::mouseClick(box->findChild<QPushButton*>(c.button), Qt::LeftButton);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(host.OpenMessageBox(), nullptr);
    }
}

TEST_F(MessageBoxTest, ClosedOtherwiseGivesZeroAndEscapeDoesNotClose)
{
    bool stillOpenAfterEscape = false;
    const int result = RunBox(host, ThreeButtonSpec(), [&](TFormMessage* box) {
        // QDialog rejects on Escape by default; this box must ignore the key and remain the host's
        // open box. close() then gives 0, a code that none of the buttons uses.
        QTest::keyClick(box, Qt::Key_Escape);
        stillOpenAfterEscape = box->isVisible() && host.OpenMessageBox() == box;
        box->close();
    });
    EXPECT_TRUE(stillOpenAfterEscape);
    EXPECT_EQ(result, 0);
}

TEST_F(MessageBoxTest, NoticeIsLaidOutFromItsMessage)
{
    MessageBoxSpec boxSpec;
    boxSpec.text = "\r\nTransfer FAIL\r\n";
    boxSpec.yes = "Confirm";
    boxSpec.widthUnits = 11;
    boxSpec.colour = 255;

    const int result = RunBox(host, boxSpec, [&](TFormMessage* box) {
        EXPECT_TRUE(box->isModal());
        EXPECT_EQ(box->windowTitle(), "Message Window");
        // 11 units clamp to 300. The two line breaks in the text make three lines, hence 167 here
        // and a label height of 57 below.
        EXPECT_EQ(box->size(), QSize(300, 167));
        EXPECT_FALSE(box->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(box->windowFlags() & Qt::WindowSystemMenuHint);
        EXPECT_EQ(box->laMessage()->geometry(), QRect(0, 18, 300, 57));
        EXPECT_EQ(box->laMessage()->text(), "\nTransfer FAIL\n");
        EXPECT_EQ(box->laMessage()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        EXPECT_TRUE(box->laMessage()->font().bold());
        EXPECT_EQ(box->laMessage()->font().pixelSize(), 15);
        EXPECT_EQ(box->btnYes()->geometry(), QRect(104, 87, 82, 29));
        EXPECT_EQ(box->btnYes()->text(), "Confirm");
        EXPECT_FALSE(box->btnNo()->isVisible());
        EXPECT_FALSE(box->btnCancel()->isVisible());
        // Centred up to the frame, which is only known once the window is up.
        EXPECT_LE((box->geometry().center() - main.frameGeometry().center()).manhattanLength(), 10);
        Snapshot(box, "message_box");
        QTest::mouseClick(box->btnYes(), Qt::LeftButton);
    });
    EXPECT_EQ(result, 6);
}

TEST_F(MessageBoxTest, WaitDialogCancelWakesTheWait)
{
    host.ShowWaitDialog("\r\nConnecting Network. Please wait ...\r\n");
    TFormMessage* dialog = host.WaitDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // Not modal, unlike the message box, so the main window is not blocked while the wait runs.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), "Message");
    EXPECT_EQ(dialog->size(), QSize(408, 189));
    EXPECT_EQ(dialog->btnCancel()->geometry(), QRect(163, 100, 82, 29));
    EXPECT_EQ(dialog->btnCancel()->text(), "Cancel");
    EXPECT_FALSE(dialog->btnYes()->isVisible());
    EXPECT_EQ(dialog->laMessage()->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    host.SetWaitText("\r\nConnecting Network. Please wait ...\r\n\r\n Time : 21 Sec");
    EXPECT_EQ(dialog->laMessage()->text(), "\nConnecting Network. Please wait ...\n\n Time : 21 Sec");
    Snapshot(dialog, "wait_dialog");
    EXPECT_FALSE(host.WaitCancelPressed());

    QTimer::singleShot(50, dialog->btnCancel(), [dialog] {
        QTest::mouseClick(dialog->btnCancel(), Qt::LeftButton);
    });
    QElapsedTimer clock;
    clock.start();
    // A long deadline: only the Wake() from the button can end this early.
    EXPECT_TRUE(LocalWait::Until(QDeadlineTimer(20000), [&] { return host.WaitCancelPressed(); }));
    EXPECT_LT(clock.elapsed(), 10000);

    // A QPointer turns null when its object is destroyed, so this shows that closing deletes the
    // dialog at once and not on a later event. `dialog` must not be used after that.
    QPointer<TFormMessage> gone = dialog;
    host.CloseWaitDialog();
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(host.WaitDialog(), nullptr);
}

TEST(WidgetUiHostTest, VisibilityAndBusyComeFromTheMainWindow)
{
    QWidget main;
    WidgetUiHost host(&main, {});
    std::vector<bool> busy;
    host.SetBusyHandler([&](bool b) { busy.push_back(b); });

    EXPECT_FALSE(host.MainWindowVisible());
    main.show();
    EXPECT_TRUE(host.MainWindowVisible());
    host.SetBusy(true);
    host.SetBusy(false);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
}

QString Captured(std::FILE* f)
{
    // A stream must be flushed or repositioned between writing and reading; rewind also goes back
    // to the first line.
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, static_cast<qsizetype>(n));
    return QString::fromLocal8Bit(bytes);
}

TEST(ConsoleUiHostTest, WritesNoticesAndCountdownAsPlainLines)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ConsoleUiHost host(out);

    MessageBoxSpec boxSpec;
    boxSpec.text = "\r\nTransfer FAIL\r\n";
    // Nobody answers here, so the host itself returns 6, the code of the Yes button.
    EXPECT_EQ(host.ShowMessageBox(boxSpec), 6);
    EXPECT_TRUE(host.MainWindowVisible());

    host.ShowWaitDialog("\r\nConnecting Network. Please wait ...\r\n");
    host.SetWaitText("\r\nConnecting Network. Please wait ...\r\n\r\n Time : 21 Sec");
    // The same text again must print nothing. Line breaks are folded so that a text takes one
    // line: the two breaks and the space before Time come out as one space.
    host.SetWaitText("\r\nConnecting Network. Please wait ...\r\n\r\n Time : 21 Sec");
    host.SetWaitText("\r\nConnecting Network. Please wait ...\r\n\r\n Time : 20 Sec");
    EXPECT_FALSE(host.WaitCancelPressed());
    host.CloseWaitDialog();

    EXPECT_EQ(Captured(out), "Transfer FAIL\n"
                             "Connecting Network. Please wait ...\n"
                             "Connecting Network. Please wait ... Time : 21 Sec\n"
                             "Connecting Network. Please wait ... Time : 20 Sec\n");
    std::fclose(out);
}

}  // namespace
