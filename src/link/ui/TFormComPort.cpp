/*
 * Ties the controls of the settings window to the shared Settings and the CommLink. The
 * constructor connects the signals first and then fills the controls from the settings, so
 * checking the stored link kind can already run rbComKind, which enables the matching fields.
 * Opening copies the controls into the settings and opens the link with the values found there. A
 * successful open or close swaps which of the two link buttons is enabled, and rbComKind relies on
 * that: it takes an enabled BPortClose as a link to close before the kind changes.
 */
#include "link/ui/TFormComPort.h"

#include "i18n/LanguageTable.h"
#include "link/CommLink.h"
#include "link/LinkState.h"
#include "link/PortList.h"
#include "link/ui/ComPortFields.h"
#include "link/ui/SerialDevicesDialog.h"
#include "log/UiHost.h"
#include "store/Settings.h"
#include "ui_TFormComPort.h"

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#endif
#endif

TFormComPort::TFormComPort(Settings& settings, LinkState& state, CommLink& link,
                           LanguageTable& lang, UiHost& ui, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::TFormComPort>()),
      m_settings(settings),
      m_state(state),
      m_link(link),
      m_lang(lang),
      m_host(ui)
{
    m_ui->setupUi(this);
    resize(320, 441);

    // Only a change to checked runs the handler, also for a keyboard move
    // inside the group; clicking the kind already shown changes nothing.
    for (QRadioButton* rb : {m_ui->rbSerial, m_ui->rbLAN, m_ui->rbUDP}) {
        connect(rb, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                rbComKind();
        });
    }
    connect(m_ui->ComBox1, &PortComboBox::dropDown, this, &TFormComPort::ComBox1DropDown);
    // activated fires only for a choice made by the user, so the refills and setEditText calls in
    // this class do not run the slot.
    connect(m_ui->ComBox1, qOverload<int>(&QComboBox::activated), this,
            &TFormComPort::ComBox1ListBoxClick);
    connect(m_ui->BSystem, &QPushButton::clicked, this, &TFormComPort::BSystemClick);
    connect(m_ui->BPortCon, &QPushButton::clicked, this, &TFormComPort::BPortConClick);
    connect(m_ui->BPortClose, &QPushButton::clicked, this, &TFormComPort::BPortCloseClick);
    connect(m_ui->BitBtnOk, &QPushButton::clicked, this, &QDialog::accept);

    ApplyCaptions();
    // Must follow the connections above: it checks a radio button, and rbComKind has to be
    // listening by then to enable the right fields.
    FormCreate();
}

// Defined here because unique_ptr needs the complete Ui::TFormComPort to delete it, and the header
// only declares that class.
TFormComPort::~TFormComPort() = default;

void TFormComPort::ApplyCaptions()
{
    setWindowTitle(m_lang.Text(QStringLiteral("FormComportCaption")));
    m_ui->TntGroupBox2->setTitle(m_lang.Text(QStringLiteral("BtnPort")));
    m_ui->rbSerial->setText(m_lang.Text(QStringLiteral("FormComportrbSerial")));
    m_ui->Label1->setText(m_lang.Text(QStringLiteral("FormComportLabel1")));
    m_ui->TeLabel1->setText(m_lang.Text(QStringLiteral("FormComportLabel2")));
    m_ui->rbLAN->setText(m_lang.Text(QStringLiteral("FormComportrbLAN")));
    m_ui->rbUDP->setText(m_lang.Text(QStringLiteral("FormComportrbUDP")));
    SetLinkButtonCaptions();
}

void TFormComPort::SetLinkButtonCaptions()
{
    // Reads the setting, not the radio buttons, so rbComKind has to store ComKind before it calls
    // this. TCP and UDP share the second pair of captions.
    const bool serial = m_settings.ComKind == 0;
    m_ui->BPortClose->setText(
        m_lang.Text(serial ? QStringLiteral("FormComportButton1") : QStringLiteral("FormComportButton4")));
    m_ui->BPortCon->setText(
        m_lang.Text(serial ? QStringLiteral("FormComportButton2") : QStringLiteral("FormComportButton5")));
}

void TFormComPort::FormCreate()
{
    FillPortList();
    // Set after the fill, because FillPortList puts back whatever text the box held before. The
    // stored name need not be in the list.
    m_ui->ComBox1->setEditText(m_settings.PortUse1);
    // The stored byte is read as signed: 255 (no speed picked) shows no
    // selection rather than the last entry.
    m_ui->BaudBox1->setCurrentIndex(static_cast<int8_t>(m_settings.BaudRate1));
    m_ui->Edit2->setText(m_settings.IPAddress);
    m_ui->Edit3->setText(QString::number(m_settings.IPPort));
    m_ui->Edit4->setText(m_settings.UDPIPAddress);
    m_ui->Edit5->setText(QString::number(m_settings.Main_SRC_PORT));

    // Checking a button that was unchecked runs rbComKind at once, and that writes ComKind back: a
    // stored 7 is shown as serial and becomes 0.
    switch (ShownComKind(m_settings.ComKind)) {
    case 1: m_ui->rbLAN->setChecked(true); break;
    case 2: m_ui->rbUDP->setChecked(true); break;
    default: m_ui->rbSerial->setChecked(true); break;
    }
}

void TFormComPort::rbComKind()
{
    // Still the kind selected until now: that is the link to close.
    if (m_ui->BPortClose->isEnabled())
        m_ui->BPortClose->click();

    const bool serial = m_ui->rbSerial->isChecked();
    const bool lan = m_ui->rbLAN->isChecked();
    const bool udp = m_ui->rbUDP->isChecked();
    // ComKind may change only after the click above. That click runs BPortCloseClick before it
    // returns, and BPortCloseClick closes the link of the kind stored here.
    m_settings.ComKind = lan ? 1 : udp ? 2 : 0;

    for (QWidget* w : {static_cast<QWidget*>(m_ui->Label1), static_cast<QWidget*>(m_ui->ComBox1),
                       static_cast<QWidget*>(m_ui->TeLabel1), static_cast<QWidget*>(m_ui->BaudBox1),
                       static_cast<QWidget*>(m_ui->BSystem)})
        w->setEnabled(serial);
    for (QWidget* w : {static_cast<QWidget*>(m_ui->TntLabel4), static_cast<QWidget*>(m_ui->Edit2),
                       static_cast<QWidget*>(m_ui->Label3), static_cast<QWidget*>(m_ui->Edit3)})
        w->setEnabled(lan);
    m_ui->TntLabel1->setEnabled(udp);
    m_ui->Edit4->setEnabled(udp);
    // The local UDP port is only changed in the settings file.
    m_ui->TntLabel2->setEnabled(false);
    m_ui->Edit5->setEnabled(false);

    SetLinkButtonCaptions();
}

void TFormComPort::FillPortList()
{
    // Refilling an editable combo box replaces its text with the first item;
    // a typed name such as a pseudo-terminal path must survive.
    const QString text = m_ui->ComBox1->currentText();
    m_ui->ComBox1->clear();
    m_ui->ComBox1->addItems(PortListItems());
    m_ui->ComBox1->setEditText(text);
}

void TFormComPort::ComBox1DropDown()
{
    // The box emits dropDown before it opens its list, so the refill is finished when the list
    // appears.
    FillPortList();
}

void TFormComPort::ComBox1ListBoxClick(int index)
{
    // Index -1 means no item; itemText would return an empty string for it and wipe the name in
    // the edit field.
    if (index >= 0)
        m_ui->ComBox1->setEditText(m_ui->ComBox1->itemText(index));
}

void TFormComPort::BSystemClick()
{
#ifdef Q_OS_WIN
    // Zeroed, so that it reads as an empty string if the directory cannot be fetched.
    char dir[MAX_PATH + 1] = {};
    GetSystemDirectoryA(dir, MAX_PATH);
    const QByteArray file = QByteArray(dir) + "\\devmgmt.msc";
    // ShellExecuteA reports success by a value above 32; values up to 32 are error codes.
    auto start = [&] {
        return reinterpret_cast<INT_PTR>(
                   ShellExecuteA(nullptr, "open", file.constData(), dir, dir, SW_SHOWNORMAL)) > 32;
    };
    // The second start runs only when the first fails, so the message below appears after two
    // failed tries.
    if (start() || start())
        return;
    const QString line = QStringLiteral("devmgmt.msc File Not Open.");
    m_host.ShowMessageBox(Notice(line, m_lang.Text(QStringLiteral("MessageButton04")), 255));
#else
    // The devices are gathered once, before the dialog opens. exec() returns only when it is
    // closed, so the dialog can live on the stack.
    SerialDevicesDialog dialog(SerialDevices(), this);
    dialog.exec();
#endif
}

void TFormComPort::BPortConClick()
{
    // OpenLink keeps events flowing while it waits for a connection; a
    // second click meanwhile must not start a second open inside the first.
    if (m_opening)
        return;
    m_opening = true;

    ComPortFields fields;
    fields.comKind = m_ui->rbLAN->isChecked() ? 1 : m_ui->rbUDP->isChecked() ? 2 : 0;
    fields.portName = m_ui->ComBox1->currentText();
    fields.baudIndex = m_ui->BaudBox1->currentIndex();
    fields.ipAddress = m_ui->Edit2->text();
    fields.ipPort = m_ui->Edit3->text();
    fields.udpAddress = m_ui->Edit4->text();
    fields.srcPort = m_ui->Edit5->text();
    // Stored before the open because OpenLink is given the trimmed and parsed values from the
    // settings, not the raw texts. They stay stored when the open fails.
    StoreComPortFields(fields, m_settings);

    // A connection wait ends as soon as this flag is set, so a cancel left from an earlier try
    // would end the new wait at once.
    m_state.WaitCancelled = false;
    const bool opened = m_link.OpenLink(m_settings.ComKind, m_settings.PortUse1, m_settings.BaudRate1,
                                        m_settings.IPAddress, m_settings.IPPort, true);
    // After a failed open both buttons keep their state, so the user can correct a field and press
    // again.
    if (opened) {
        m_ui->BPortClose->setEnabled(true);
        m_ui->BPortCon->setEnabled(false);
    }
    m_opening = false;
}

// Also reached through the click() in rbComKind. At that moment the radio buttons already show the
// new kind, so the link to close is taken from the stored ComKind.
void TFormComPort::BPortCloseClick()
{
    try {
        // On a false result, as on an exception, Close stays enabled and can be pressed again.
        if (m_link.CloseLink(m_settings.ComKind)) {
            m_ui->BPortClose->setEnabled(false);
            m_ui->BPortCon->setEnabled(true);
        }
    } catch (...) {
        // A failed close has been logged and shown by the link already.
    }
}

void ShowComPortWindow(Settings& settings, LinkState& state, CommLink& link, LanguageTable& lang,
                       UiHost& ui, QWidget* parent)
{
    // The window works on the caller's settings and link by reference, so edits remain after it is
    // destroyed. Nothing here closes the link on the way out; a link left open outlives the
    // window.
    TFormComPort window(settings, state, link, lang, ui, parent);
    window.exec();
}
