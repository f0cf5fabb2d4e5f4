/*
 * Drives the serial, TCP and UDP connection window through its own widgets and checks what reaches
 * the settings, the log and the link. The fixture builds a link with its log and resolver around
 * one set of settings and state; a test fills the settings, calls Open() to build the window from
 * them, works controls found by object name, and then compares stored values, echoed log lines,
 * message boxes and button states. Settings have to be filled before Open(), since the window
 * takes its fields from them. Tests outside the fixture cover the port list, field conversion,
 * device dialog and busy check.
 */
#include "i18n/LanguageTable.h"
#include "link/CommLink.h"
#include "link/HostResolver.h"
#include "link/LinkState.h"
#include "link/PortList.h"
#include "link/ui/ComPortFields.h"
#include "link/ui/SerialDevicesDialog.h"
#include "link/ui/TFormComPort.h"
#include "log/CommLog.h"
#include "store/Settings.h"
#include "support/BoardProcess.h"
#include "support/FreePort.h"
#include "support/FakeUiHost.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>


// GoogleTest finds this by the argument's namespace, so it has to stay outside the anonymous
// namespace below. It makes a failed comparison print the string as quoted text.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// One echoed log line with its time stamp cut off, and the colour it was written in.
struct LogLine {
    QString text;
    int colour;
};

// A real link with its log and resolver; the window under test is built on
// top of it.
class ComPortWindowTest : public ::testing::Test {
protected:
    // Builds from the bottom up: the log takes the settings, and the link takes the log and the
    // resolver by reference, so both must exist before it.
    void SetUp() override
    {
        ASSERT_TRUE(m_logDir.isValid());
        settings.SvrCommOpenDly = 8000;
        // Picked at run time, so that the UDP tests don't depend on one fixed port being unused.
        settings.Main_SRC_PORT = FreeUdpPort();
        log = std::make_unique<CommLog>(m_logDir.path(), settings);
        // The echo carries the pane line; the tests look at the text after
        // its time stamp.
        log->SetEcho([this](const QString& line, int colour) {
            // The mark is three characters long, bracket, tab and blank, so the text starts at +
            // 3. A line without the mark is kept whole.
            const qsizetype at = line.indexOf(QStringLiteral("]\t "));
            lines.push_back({at < 0 ? line : line.mid(at + 3), colour});
        });
        resolver = std::make_unique<HostResolver>(state, ui);
        link = std::make_unique<CommLink>(settings, state, *log, lang, ui, *resolver,
                                          [](uint8_t, const QByteArray&) {});
    }
    void TearDown() override
    {
        // The window was given the link, so it goes first. The link goes here and not with the
        // members: they are destroyed in reverse order, which would take away lines first, while
        // the echo could still push a closing line into it.
        window.reset();
        link.reset();
    }

    // Builds a window from the present settings. A second call replaces the first window, so
    // pointers got from W() before it no longer hold.
    TFormComPort& Open()
    {
        window = std::make_unique<TFormComPort>(settings, state, *link, lang, ui);
        return *window;
    }
    // Finds a control by type and object name. It uses EXPECT because the ASSERT macros can't be
    // used in a function that returns a value; the failure message gives the name.
    template <typename T>
    T* W(const char* name) const
    {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // isEnabled() is also false when a parent is disabled, so this tells whether the user could
    // really use the control.
    bool Enabled(const char* name) const { return W<QWidget>(name)->isEnabled(); }
    QString Text(const char* key) const { return lang.Text(QString::fromLatin1(key)); }
    // Searches everything logged since the test began, and text and colour must both match. It
    // says nothing about order; a test that needs order indexes lines itself.
    bool Logged(const QString& text, int colour) const
    {
        for (const LogLine& l : lines)
            if (l.text == text && l.colour == colour)
                return true;
        return false;
    }

    // Declared first and so destroyed last: the directory is removed only after the log that
    // writes there is gone.
    QTemporaryDir m_logDir;
    Settings settings;
    LinkState state;
    FakeUiHost ui;
    LanguageTable lang;
    std::unique_ptr<CommLog> log;
    std::unique_ptr<HostResolver> resolver;
    std::unique_ptr<CommLink> link;
    std::unique_ptr<TFormComPort> window;
    // Filled by the echo and not cleared by Open(), so it runs on across several windows of one
    // test.
    std::vector<LogLine> lines;
};

// Controls that are enabled together, one list for each kind: 0 serial, 1 TCP, 2 UDP. Edit5 and
// TntLabel2 are in none of them because they stay disabled whatever the kind.
const char* const kSerialControls[] = {"Label1", "ComBox1", "TeLabel1", "BaudBox1", "BSystem"};
const char* const kTcpControls[] = {"TntLabel4", "Edit2", "Label3", "Edit3"};
const char* const kUdpControls[] = {"TntLabel1", "Edit4"};

}  // namespace

TEST(PortList, EmptySystemListFallsBackToUsualNamesInTextOrder)
{
    QStringList expected;
    for (int i = 0; i <= 9; ++i)
        expected << QStringLiteral("/dev/ttyS%1").arg(i);
    // An empty list stands for a system that reports no ports; the result is then /dev/ttyS0 to
    // /dev/ttyS9.
    EXPECT_EQ(PortListItems({}), expected);
    EXPECT_EQ(FallbackPortNames(), expected);

    // Text order, not numeric: USB10 comes before USB2.
    EXPECT_EQ(PortListItems({"/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyUSB1"}),
              (QStringList{"/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyUSB10", "/dev/ttyUSB2"}));
}

TEST(ComPortFields, TrailingBlanksGoAndBadPortNumbersBecome5000)
{
    // The whole text must be a number that fits: "12x" gives 5000, not 12, and so does the
    // overflowing one. There is no range check, so -3 passes through as it is.
    const struct {
        const char* text;
        int port;
    } ports[] = {{"abc", 5000}, {"", 5000}, {"12x", 5000}, {"99999999999", 5000},
                 {"5001  ", 5001}, {"7\t\r\n", 7}, {"-3", -3}};
    for (const auto& c : ports)
        EXPECT_EQ(PortNumberOr5000(TrimEnd(QString::fromLatin1(c.text))), c.port) << c.text;

    // Only the end is trimmed. The leading blanks stay, and the control character \x01 goes along
    // with the blank and the tab.
    EXPECT_EQ(TrimEnd(QStringLiteral("  COM3 \t\x01")), QStringLiteral("  COM3"));

    Settings s;
    ComPortFields f;
    f.comKind = 2;
    f.portName = QStringLiteral("/dev/pts/9  ");
    // A combo box reports -1 when nothing is selected; that is stored as 255.
    f.baudIndex = -1;
    f.ipAddress = QStringLiteral("board.local ");
    f.ipPort = QStringLiteral("abc");
    f.udpAddress = QStringLiteral("10.0.0.7\t");
    f.srcPort = QStringLiteral("6001");
    StoreComPortFields(f, s);
    EXPECT_EQ(s.ComKind, 2);
    EXPECT_EQ(s.PortUse1, QStringLiteral("/dev/pts/9"));
    EXPECT_EQ(s.BaudRate1, 255);
    EXPECT_EQ(s.IPAddress, QStringLiteral("board.local"));
    EXPECT_EQ(s.IPPort, 5000);
    EXPECT_EQ(s.UDPIPAddress, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(s.Main_SRC_PORT, 6001);
}

TEST_F(ComPortWindowTest, KindDecidesCheckedButtonEnabledGroupsAndCaptions)
{
    // The last row holds a kind that doesn't exist: the window falls back to serial and writes 0
    // back to the settings, so stored 5 becomes kindAfter 0.
    const struct {
        uint8_t stored;
        const char* radio;
        uint8_t kindAfter;
        const char* closeKey;
        const char* openKey;
    } cases[] = {{0, "rbSerial", 0, "FormComportButton1", "FormComportButton2"},
                 {1, "rbLAN", 1, "FormComportButton4", "FormComportButton5"},
                 {2, "rbUDP", 2, "FormComportButton4", "FormComportButton5"},
                 {5, "rbSerial", 0, "FormComportButton1", "FormComportButton2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        settings.ComKind = c.stored;
        Open();
        EXPECT_EQ(settings.ComKind, c.kindAfter);
        // Each checked button adds 1, so a sum of 1 shows that no second one is checked beside the
        // expected one.
        int checked = 0;
        for (const char* rb : {"rbSerial", "rbLAN", "rbUDP"})
            checked += W<QRadioButton>(rb)->isChecked();
        EXPECT_EQ(checked, 1);
        EXPECT_TRUE(W<QRadioButton>(c.radio)->isChecked());
        for (const char* n : kSerialControls)
            EXPECT_EQ(Enabled(n), c.kindAfter == 0) << n;
        for (const char* n : kTcpControls)
            EXPECT_EQ(Enabled(n), c.kindAfter == 1) << n;
        for (const char* n : kUdpControls)
            EXPECT_EQ(Enabled(n), c.kindAfter == 2) << n;
        EXPECT_FALSE(Enabled("TntLabel2"));
        EXPECT_FALSE(Enabled("Edit5"));
        // Nothing is open yet, so only connecting is offered, whatever the kind.
        EXPECT_FALSE(Enabled("BPortClose"));
        EXPECT_TRUE(Enabled("BPortCon"));
        EXPECT_EQ(W<QPushButton>("BPortClose")->text(), Text(c.closeKey));
        EXPECT_EQ(W<QPushButton>("BPortCon")->text(), Text(c.openKey));
    }
    // The loop compares captions with the table they come from; this literal ties one of them to a
    // fixed text. The last case ended in serial, hence the port wording.
    EXPECT_EQ(W<QPushButton>("BPortClose")->text(), QStringLiteral("Close Port"));
    EXPECT_TRUE(lines.empty());
}

TEST_F(ComPortWindowTest, CaptionsAndFieldsComeFromTablesAndSettings)
{
    settings.ComKind = 1;
    settings.PortUse1 = QStringLiteral("/dev/ttyUSB7");
    // An index into the speed list, not a speed: 2 selects the third of seven entries, 9600.
    settings.BaudRate1 = 2;
    settings.IPAddress = QStringLiteral("board.example");
    settings.IPPort = 6100;
    settings.UDPIPAddress = QStringLiteral("127.0.0.9");
    settings.Main_SRC_PORT = 6200;
    Open();
    // Literal texts, not table lookups, so a changed table entry shows up here. Spacing counts
    // too.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Communication Set Window"));
    EXPECT_EQ(W<QGroupBox>("TntGroupBox2")->title(), QStringLiteral("Comm.Setting"));
    EXPECT_EQ(W<QRadioButton>("rbSerial")->text(), QStringLiteral("Serial"));
    EXPECT_EQ(W<QRadioButton>("rbLAN")->text(), QStringLiteral("Client TCP/IP"));
    EXPECT_EQ(W<QRadioButton>("rbUDP")->text(), QStringLiteral("UDP"));
    EXPECT_EQ(W<QLabel>("Label1")->text(), QStringLiteral("Comm.Port :"));
    EXPECT_EQ(W<QLabel>("TeLabel1")->text(), QStringLiteral("BuadRate   :"));
    EXPECT_EQ(W<QPushButton>("BPortClose")->text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(W<QPushButton>("BPortCon")->text(), QStringLiteral("Connected"));
    EXPECT_EQ(W<QLabel>("Label3")->text(), QStringLiteral("IP Port       :"));
    EXPECT_EQ(W<QPushButton>("BSystem")->text(), QStringLiteral("Device Manager"));
    EXPECT_EQ(W<QPushButton>("BitBtnOk")->text(), QStringLiteral("Close"));

    // The device need not exist on this machine; the box still shows the stored name.
    EXPECT_EQ(W<QComboBox>("ComBox1")->currentText(), QStringLiteral("/dev/ttyUSB7"));
    EXPECT_TRUE(W<QComboBox>("ComBox1")->isEditable());
    EXPECT_EQ(W<QComboBox>("BaudBox1")->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(W<QComboBox>("BaudBox1")->count(), 7);
    EXPECT_EQ(W<QLineEdit>("Edit2")->text(), QStringLiteral("board.example"));
    EXPECT_EQ(W<QLineEdit>("Edit3")->text(), QStringLiteral("6100"));
    EXPECT_EQ(W<QLineEdit>("Edit4")->text(), QStringLiteral("127.0.0.9"));
    EXPECT_EQ(W<QLineEdit>("Edit5")->text(), QStringLiteral("6200"));
}

TEST_F(ComPortWindowTest, DropDownRefillsListAndKeepsTypedName)
{
    settings.PortUse1 = QStringLiteral("/dev/ttyS3");
    Open();
    auto* combo = W<QComboBox>("ComBox1");
    // Compared with the live list, since the number of ports differs from machine to machine.
    EXPECT_EQ(combo->count(), PortListItems().size());

    // A row that no system reports: it can only vanish if the drop-down rebuilds the list. The
    // typed text ends in blanks to show that the refill leaves it untouched, and that trimming
    // happens later, on connecting.
    combo->addItem(QStringLiteral("stale entry"));
    combo->setEditText(QStringLiteral("/dev/pts/77  "));
    window->show();
    combo->showPopup();
    combo->hidePopup();
    EXPECT_EQ(combo->currentText(), QStringLiteral("/dev/pts/77  "));
    EXPECT_EQ(combo->findText(QStringLiteral("stale entry")), -1);
    EXPECT_EQ(combo->count(), PortListItems().size());

    // The typed name is stored without its trailing blanks; a device that
    // is not there fails with the red line and the failure box, and the link
    // buttons stay as they were.
    W<QPushButton>("BPortCon")->click();
    EXPECT_EQ(settings.PortUse1, QStringLiteral("/dev/pts/77"));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().text.startsWith(QStringLiteral("/dev/pts/77 : ")));
    EXPECT_TRUE(lines.back().text.endsWith(QStringLiteral("ComPort Open [FAIL]")));
    EXPECT_EQ(lines.back().colour, kLogRed);
    // Exactly one box for the one failed attempt.
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_FALSE(Enabled("BPortClose"));
    EXPECT_TRUE(Enabled("BPortCon"));
}

TEST_F(ComPortWindowTest, OpenWithoutSpeedStores255AndReopensWithNoSelection)
{
    // The board process supplies a serial device to open, so no hardware is needed.
    BoardProcess board({QStringLiteral("--serial")});
    ASSERT_TRUE(board.ready()) << board.errorText().toStdString();
    const QString pty = board.serialPath();

    settings.ComKind = 0;
    Open();
    W<QComboBox>("ComBox1")->setEditText(pty);
    W<QComboBox>("BaudBox1")->setCurrentIndex(-1);
    W<QPushButton>("BPortCon")->click();
    EXPECT_EQ(settings.BaudRate1, 255);
    // With no speed selected the port still opens, at 115,200, while the setting keeps 255.
    EXPECT_TRUE(Logged(pty + QStringLiteral(" : 115,200bps, 8, 1, N - ComPort Open [OK]"), kLogBlack));
    EXPECT_TRUE(link->SerialOpen());
    EXPECT_TRUE(Enabled("BPortClose"));
    EXPECT_FALSE(Enabled("BPortCon"));

    W<QPushButton>("BPortClose")->click();
    EXPECT_TRUE(Logged(pty + QStringLiteral(" Close [OK]"), kLogBlack));
    EXPECT_FALSE(link->SerialOpen());
    EXPECT_FALSE(Enabled("BPortClose"));
    EXPECT_TRUE(Enabled("BPortCon"));

    // The way back: a new window turns 255 into no selection instead of picking a row.
    Open();
    EXPECT_EQ(W<QComboBox>("BaudBox1")->currentIndex(), -1);
    EXPECT_EQ(W<QComboBox>("ComBox1")->currentText(), pty);
}

TEST_F(ComPortWindowTest, TcpOpenThenSwitchToUdpClosesTcpFirst)
{
    // Passes port 0 and reads the real number back from tcpPort(), so no fixed port has to be
    // free.
    BoardProcess board({QStringLiteral("--tcp"), QStringLiteral("0")});
    ASSERT_TRUE(board.ready()) << board.errorText().toStdString();
    const QString port = QString::number(board.tcpPort());

    settings.ComKind = 1;
    Open();
    // The blank at the end must be gone from the address in the log text below.
    W<QLineEdit>("Edit2")->setText(QStringLiteral("127.0.0.1 "));
    W<QLineEdit>("Edit3")->setText(port);
    state.WaitCancelled = true;   // left over from an earlier cancelled wait
    W<QPushButton>("BPortCon")->click();
    EXPECT_FALSE(state.WaitCancelled);
    const QString tcp = QStringLiteral("IP:127.0.0.1, PORT:") + port;
    EXPECT_TRUE(Logged(tcp + QStringLiteral(" Open [OK]"), kLogBlack));
    EXPECT_TRUE(link->TcpConnected());
    EXPECT_TRUE(Enabled("BPortClose"));
    EXPECT_FALSE(Enabled("BPortCon"));
    EXPECT_TRUE(ui.boxes.empty());

    // The index of the first line the next click will write. Checking lines[before] proves that
    // closing TCP is the first thing logged, which Logged() could not show.
    const size_t before = lines.size();
    W<QRadioButton>("rbUDP")->click();
    ASSERT_GT(lines.size(), before);
    EXPECT_EQ(lines[before].text, tcp + QStringLiteral(" Close [OK]"));
    EXPECT_EQ(settings.ComKind, 2);
    EXPECT_FALSE(link->TcpConnected());
    // Choosing UDP only selects it. Nothing is opened until the connect button is pressed, so the
    // buttons go back to their unconnected state.
    EXPECT_FALSE(link->UdpActive());
    EXPECT_FALSE(Enabled("BPortClose"));
    EXPECT_TRUE(Enabled("BPortCon"));
    for (const char* n : kUdpControls)
        EXPECT_TRUE(Enabled(n)) << n;
    for (const char* n : kTcpControls)
        EXPECT_FALSE(Enabled(n)) << n;
}

TEST_F(ComPortWindowTest, DeviceManagerButtonShowsTheSerialDevices)
{
    Open();
    window->show();
    bool seen = false;
    // The list is modal; close it from inside its own event loop.
    QTimer closer;
    // click() does not return while the dialog is open, so the timer has to be running beforehand.
    // It fires every 20 ms and does nothing until the dialog exists as a child of the window.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = window->findChild<SerialDevicesDialog*>()) {
            seen = dialog->isVisible();
            dialog->reject();
        }
    });
    closer.start(20);
    W<QPushButton>("BSystem")->click();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(ui.boxes.empty());
}

// Over UDP, so that the open itself is immediate; every kind stores Edit3.
TEST_F(ComPortWindowTest, TcpPortThatIsNoNumberBecomes5000)
{
    settings.ComKind = 2;
    settings.UDPIPAddress = QStringLiteral("127.0.0.1");
    Open();
    // Edit3 is disabled for UDP, but setText() from code still changes a disabled field.
    W<QLineEdit>("Edit3")->setText(QStringLiteral("abc"));
    W<QPushButton>("BPortCon")->click();
    EXPECT_EQ(settings.IPPort, 5000);
}

TEST_F(ComPortWindowTest, UdpLocalPortCannotBeEditedAndIsWrittenBackUnchanged)
{
    // The free port chosen in SetUp(), kept to compare after the window has written its fields
    // back.
    const int srcPort = settings.Main_SRC_PORT;
    settings.ComKind = 2;
    settings.UDPIPAddress = QStringLiteral("127.0.0.1");
    Open();
    auto* edit5 = W<QLineEdit>("Edit5");
    EXPECT_FALSE(edit5->isEnabled());
    EXPECT_EQ(edit5->text(), QString::number(srcPort));

    W<QPushButton>("BPortCon")->click();
    EXPECT_EQ(settings.Main_SRC_PORT, srcPort);
    EXPECT_TRUE(Logged(QStringLiteral("UDP IP:127.0.0.1, PORT:%1 UDP Open [OK]").arg(srcPort), kLogBlack));
    EXPECT_TRUE(link->UdpActive());
    EXPECT_TRUE(Enabled("BPortClose"));
    // Opening the link must not unlock the field either.
    EXPECT_FALSE(edit5->isEnabled());

    W<QPushButton>("BPortClose")->click();
    // The match is exact, and the UDP closing line has a colon before [OK] that the serial and TCP
    // ones lack.
    EXPECT_TRUE(Logged(QStringLiteral("UDP IP:127.0.0.1, PORT:%1 UDP Close : [OK]").arg(srcPort), kLogBlack));
    EXPECT_FALSE(link->UdpActive());
    EXPECT_TRUE(Enabled("BPortCon"));
}

// Every control must show its whole caption at the window's size, whichever
// group is enabled. Set ORVE_SHOT_DIR to keep a picture of each.
TEST_F(ComPortWindowTest, EveryCaptionFitsInEachKind)
{
    // Empty when the variable is not set, and then no picture is written.
    const QString shots = qEnvironmentVariable("ORVE_SHOT_DIR");
    const char* names[] = {"serial", "tcp", "udp"};
    for (uint8_t kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(names[kind]);
        settings.ComKind = kind;
        Open();
        // Must come before the loop: children of a hidden window are not visible, and every one
        // would be skipped.
        window->show();
        EXPECT_GE(window->width(), 300);
        EXPECT_GE(window->height(), 420);
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // Leaves out hidden and unnamed widgets, and the inner parts that Qt names with qt_.
            if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            // A widget's position is relative to its parent, such as a group box, so it is mapped
            // to the window before the bounds are compared.
            const QRect inWindow(w->mapTo(window.get(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(window->rect().contains(inWindow)) << w->objectName().toStdString();
            if (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w) || qobject_cast<QRadioButton*>(w)) {
                // For these three types the minimum size hint covers the caption, so a smaller
                // widget would cut its text.
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
                EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
            }
        }
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            EXPECT_TRUE(window->grab().save(shots + QStringLiteral("/comport-%1.png").arg(QLatin1String(names[kind]))));
        }
        window->hide();
    }
}

TEST(SerialDevicesDialog, ListsEachDeviceOrSaysThereIsNone)
{
    {
        // Without devices a label takes the place of the table, which is not created at all.
        SerialDevicesDialog none({});
        auto* label = none.findChild<QLabel*>(QStringLiteral("NoDevices"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("No serial devices found."));
        EXPECT_EQ(none.findChild<QTableWidget*>(), nullptr);
    }
    SerialDeviceInfo usb;
    usb.name = QStringLiteral("/dev/ttyUSB0");
    usb.description = QStringLiteral("USB Serial");
    usb.manufacturer = QStringLiteral("Acme");
    usb.serialNumber = QStringLiteral("A1B2");
    usb.hasVendorId = true;
    // Ids are shown as four hexadecimal digits with leading zeros: 0x403 becomes 0403.
    usb.vendorId = 0x403;
    usb.hasProductId = true;
    usb.productId = 0x6001;
    usb.busy = true;
    // Only the name is set. Empty texts and ids whose has-flag is off show a dash, so a missing id
    // can't be mistaken for 0000.
    SerialDeviceInfo bare;
    bare.name = QStringLiteral("/dev/ttyS0");
    SerialDevicesDialog dialog({usb, bare});
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("Devices"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    auto row = [table](int r) {
        QStringList texts;
        for (int c = 0; c < table->columnCount(); ++c)
            texts << table->item(r, c)->text();
        return texts;
    };
    EXPECT_EQ(row(0), (QStringList{"/dev/ttyUSB0", "USB Serial", "Acme", "A1B2", "0403", "6001", "Busy"}));
    EXPECT_EQ(row(1), (QStringList{"/dev/ttyS0", "-", "-", "-", "-", "-", "Free"}));

    const QString shots = qEnvironmentVariable("ORVE_SHOT_DIR");
    if (!shots.isEmpty()) {
        dialog.show();
        dialog.grab().save(shots + QStringLiteral("/comport-devices.png"));
    }
}

TEST(PortList, DeviceHeldOpenByAProcessIsBusy)
{
    // A pseudo-terminal gives a device that can be held open at will. O_NOCTTY keeps it from
    // becoming the controlling terminal; grantpt and unlockpt must succeed before the slave side
    // can be opened.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname() returns a static buffer, so the name is copied at once.
    const QString slave = QString::fromLocal8Bit(ptsname(master));

    // An open master does not count; only a holder of the slave itself makes it busy.
    EXPECT_FALSE(SerialDeviceBusy(slave));
    {
        // The holder is this very process, which counts like any other. Leaving the block closes
        // the file and frees the device.
        QFile holder(slave);
        ASSERT_TRUE(holder.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
        EXPECT_TRUE(SerialDeviceBusy(slave));
    }
    EXPECT_FALSE(SerialDeviceBusy(slave));
    // A device that does not exist is reported as not busy.
    EXPECT_FALSE(SerialDeviceBusy(QStringLiteral("/dev/no-such-serial-device")));
    // Closed last, because the slave device goes away with its master.
    close(master);
}
