/*
 * Joins the settings, message store, language table, log, link and command objects into one window
 * and carries data between them and the widgets. Clicks are turned into calls on m_commands; bytes
 * coming back from the link pass through the assembler, which writes to the log and hands board
 * times to a label. FormCreate has to follow the constructor, since only then are settings, store
 * and captions loaded. Both ways of closing save first and share two flags, so that a failed save
 * keeps the window open once but not for good.
 */
#include "app/TFormMain.h"

#include "log/LocalWait.h"
#include "ui_TFormMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QScreen>
#include <QShortcut>

namespace {

constexpr const char* kCaption = "ORVE_Protocol_V6_Simulator [Ver 6.00]";

}  // namespace

// Members are built in the order the header declares them, not the order written here. Each object
// is handed only ones declared before it, and destruction runs the other way round, so moving a
// declaration in the header can break both.
TFormMain::TFormMain(const AppPaths& paths, QWidget* parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::TFormMain>()),
      m_paths(paths),
      m_log(paths.logDir, m_settings, [this] { OnLogRotated(); }),
      m_assembler(m_exchange, [this](const QString& text, int colour) { m_log.WriteLog(text, colour); }),
      m_uiHost(this, [this] { return m_lang.Text(QStringLiteral("MessageCaption")); }),
      m_resolver(m_linkState, m_uiHost),
      m_link(m_settings, m_linkState, m_log, m_lang, m_uiHost, m_resolver,
             [this](uint8_t kind, const QByteArray& bytes) {
                 // Feed before waking: a waiter woken first would find the reply flag unchanged
                 // and go back to waiting.
                 m_assembler.FeedReplyBytes(kind, bytes);
                 // A waiting transaction looks at the reply flag at once.
                 LocalWait::Wake();
             }),
      m_transaction(m_settings, m_exchange, m_assembler, m_link, m_lang, m_uiHost),
      m_commands(m_settings, m_linkState, m_link, m_transaction, m_log, m_lang, m_uiHost, m_exchange)
{
    ui->setupUi(this);
    // System menu and minimise, no maximise.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    resize(544, 698);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // Centres the window in the screen area left free by task bars. On a free area of 1920 x
        // 1040 at the origin the centres are (959, 519) and (271, 348), which puts the corner at
        // (688, 171).
        move(area.center() - rect().center());
    }

    // The up-downs are spin boxes; their edits keep the names the board
    // size controls always had.
    if (auto* edit = ui->UpDownHeight->findChild<QLineEdit*>()) {
        // The spin box keeps its line edit protected, so it is looked up as a child object. The
        // length limit caps typing at two characters here and three for the width.
        edit->setObjectName(QStringLiteral("TntEdit1"));
        edit->setMaxLength(2);
    }
    if (auto* edit = ui->UpDownWidth->findChild<QLineEdit*>()) {
        edit->setObjectName(QStringLiteral("TntEdit2"));
        edit->setMaxLength(3);
    }

    // The pane wraps a widget that exists only after setupUi, so the log is built without one and
    // receives it here.
    m_pane = std::make_unique<RichEditLogPane>(ui->RichEditLog);
    m_log.SetPane(m_pane.get());
    m_assembler.SetClockHook([this](const QByteArray& payload) { DisplayBoardTime(payload); });
    m_uiHost.SetBusyHandler([this](bool busy) { SetBusy(busy); });

    // Escape goes through the button's own click, so it takes the same saving path and does
    // nothing while the button is disabled.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, ui->BitBtnExit, &QPushButton::click);

    connect(ui->NComPort, &QAction::triggered, this, &TFormMain::NComPortClick);
    connect(ui->BitBtnExit, &QPushButton::clicked, this, &TFormMain::BitBtnExitClick);
    connect(ui->sbLogClear, &QToolButton::clicked, this, [this] { m_log.ClearPane(); });
    // Handlers shared by several buttons get the button passed in and tell by it which command is
    // meant.
    connect(ui->BitBtnPowerLEDOn, &QPushButton::clicked, this, [this] { BitBtnPowerLEDClick(ui->BitBtnPowerLEDOn); });
    connect(ui->BitBtnPowerLEDOff, &QPushButton::clicked, this, [this] { BitBtnPowerLEDClick(ui->BitBtnPowerLEDOff); });
    connect(ui->BtnSignSize, &QPushButton::clicked, this, &TFormMain::BtnSignSizeClick);
    connect(ui->SendSync, &QPushButton::clicked, this, &TFormMain::SendSyncClick);
    connect(ui->BMemClear, &QPushButton::clicked, this, [this] { BMemClearClick(ui->BMemClear); });
    connect(ui->BInput, &QPushButton::clicked, this, [this] { BMemClearClick(ui->BInput); });
    connect(ui->BBGImage, &QPushButton::clicked, this, [this] { BMemClearClick(ui->BBGImage); });
    connect(ui->BitBtnSyncLED, &QPushButton::clicked, this, &TFormMain::BitBtnSyncLEDClick);
    connect(ui->BORVETime, &QPushButton::clicked, this, &TFormMain::BORVETimeClick);
    connect(ui->pcMessage, &QTabWidget::currentChanged, this, &TFormMain::pcMessageChange);

    m_linkState.WaitCancelled = false;
}

// Defined here and not in the header, because the unique_ptr to Ui::TFormMain needs the complete
// type to delete it.
TFormMain::~TFormMain() = default;

void TFormMain::FormCreate()
{
    setWindowTitle(QString::fromLatin1(kCaption));
    // Settings come first: applying the language also restores the tab, board size and list
    // selections from them. A message from the store is logged at the end and does not stop the
    // start.
    LoadSettings(m_paths.iniPath, m_settings);
    const MessageStore::LoadResult loaded = m_store.Load(m_paths.sysDir);
    LoadLanguage(QStringLiteral("english"));
    if (!loaded.message.isEmpty())
        m_log.WriteLog(loaded.message, kLogRed);
}

void TFormMain::LoadLanguage(const QString& language)
{
    m_lang.Load(m_paths.sysDir, language);
    ApplyLanguage();
}

// Sets more than captions: it refills the lists and puts tab, board size and selections back to
// what m_settings holds. Calling it later would drop choices the user has made since.
void TFormMain::ApplyLanguage()
{
    const auto t = [this](const char* key) { return m_lang.Text(QLatin1String(key)); };

    ui->NComPort->setText(t("BtnPort"));
    ui->gbSignSize->setTitle(t("BtnSize"));
    for (QPushButton* b : {ui->DataSend, ui->BMemClear, ui->BInput, ui->BBGImage, ui->SendSync})
        b->setText(t("BtnSend"));
    ui->BORVETime->setText(t("BtnTimeRead"));
    ui->gbSync->setTitle(t("BtnSignalSend"));
    ui->BitBtnSyncLED->setText(t("BtnSyncLED"));
    ui->BitBtnPowerLEDOn->setText(t("BtnPowerLEDOn"));
    ui->BitBtnPowerLEDOff->setText(t("BtnPowerLEDOff"));
    ui->BitBtnExit->setText(m_lang.ExitCaption());
    ui->pnLog->setText(t("BtnLog"));
    // Tabs are found by their page, so the captions stay right if the tab order changes.
    ui->pcMessage->setTabText(ui->pcMessage->indexOf(ui->tsEnv), t("FormProtocolTab1"));
    ui->pcMessage->setTabText(ui->pcMessage->indexOf(ui->tsNomarl), t("FormProtocolTab2"));
    ui->pcMessage->setTabText(ui->pcMessage->indexOf(ui->tsETC), t("FormProtocolTab3"));
    ui->gbMemClear->setTitle(t("FormProtocolLabel20"));
    ui->gbMemInput->setTitle(t("FormProtocolLabel21"));
    ui->gbBGImage->setTitle(t("FormProtocolLabel22"));
    ui->TeLabel1->setText(t("FormProtocolLabel1"));

    FillSpecialFunctionLists();

    // The remembered tab and board size.
    const int tab = m_settings.TabKind == 0 ? 0 : (m_settings.TabKind == 2 ? 2 : 1);
    // Values other than 0 and 2, such as -1 or 7, open tab 1.
    ui->pcMessage->setCurrentIndex(tab);
    // Called directly because currentChanged is not emitted when the index stays the same, and the
    // send button must still match the tab.
    pcMessageChange(ui->pcMessage->currentIndex());
    ui->UpDownHeight->setValue(m_settings.ModuleHeight);
    ui->UpDownWidth->setValue(m_settings.ModuleWidth);
}

void TFormMain::FillSpecialFunctionLists()
{
    // Ten pages whatever the registered count: the first memory command
    // rebuilds the lists with the registered count.
    FillPageLists(10);
    ui->cbMsgMemClear->setCurrentIndex(0);
    // A remembered page outside these ten, say 12, leaves the combo without a selection until
    // UpdatePageLists clamps it.
    ui->cbPageNo2->setCurrentIndex(m_settings.PageNo2 >= 0 && m_settings.PageNo2 < 10 ? m_settings.PageNo2 : -1);
    ui->cbMsgInput->clear();
    for (int i = 1; i <= 50; ++i)
        ui->cbMsgInput->addItem(QString::number(i));
    // The list starts at 1, so a count of 10 sits at index 9; counts outside 1 to 50 select
    // nothing.
    ui->cbMsgInput->setCurrentIndex(m_settings.SvrMsgMaxCnt >= 1 && m_settings.SvrMsgMaxCnt <= 50
                                        ? m_settings.SvrMsgMaxCnt - 1 : -1);

    // The text entry takes index 0, which makes index and number agree from there on: index 7
    // shows 7.
    ui->cbBGISelect->clear();
    ui->cbBGISelect->addItem(m_lang.Text(QStringLiteral("FormProtocolEffect1")));
    for (int i = 1; i <= 255; ++i)
        ui->cbBGISelect->addItem(QString::number(i));
    ui->cbBGISelect->setCurrentIndex(0);

    for (QComboBox* c : {ui->cbSoundSec1, ui->cbSoundSec2}) {
        c->clear();
        c->addItems(boardcmd::SignalItems());
        c->setCurrentIndex(0);
    }
}

// In cbPageNo2 page 3 has index 3, but in cbMsgMemClear it has index 4, after the entry for all
// pages. Clearing loses both selections, so callers must set them again.
void TFormMain::FillPageLists(int pages)
{
    ui->cbPageNo2->clear();
    ui->cbMsgMemClear->clear();
    ui->cbMsgMemClear->addItem(m_lang.Text(QStringLiteral("BtnSelectAll")));
    for (int i = 0; i < pages; ++i) {
        ui->cbPageNo2->addItem(QString::number(i));
        ui->cbMsgMemClear->addItem(QString::number(i));
    }
}

int TFormMain::SelectedPosition(const QComboBox* combo)
{
    // An editable combo whose text matches no item has no selection, as
    // when the user typed into it.
    if (combo->isEditable())
        return combo->findText(combo->currentText(), Qt::MatchExactly);
    // Gives -1 when nothing is selected, just as findText does for text without a match.
    return combo->currentIndex();
}

void TFormMain::UpdatePageLists()
{
    // The count shown in cbMsgInput becomes the registered count; typed text
    // that is no count leaves the registered one.
    const int position = SelectedPosition(ui->cbMsgInput);
    if (position >= 0)
        m_settings.SvrMsgMaxCnt = position + 1;
    else if (auto typed = BoardCommands::ParsePageCount(ui->cbMsgInput->currentText()))
        m_settings.SvrMsgMaxCnt = *typed;
    // Only the list length is clamped; the setting keeps its value. A count of 0 still gives one
    // page.
    const int n = std::clamp(m_settings.SvrMsgMaxCnt, 1, 50);

    // Has to be read before FillPageLists empties the combo.
    const int previous = SelectedPosition(ui->cbMsgMemClear);
    FillPageLists(n);
    ui->cbPageNo2->setCurrentIndex(std::clamp(m_settings.PageNo2, 0, n - 1));
    // The refilled list has indexes 0 to n. With n = 10 a previous index 3 is kept, while 30, or
    // no selection at all, goes to index 10, the last page.
    ui->cbMsgMemClear->setCurrentIndex(previous >= 0 && previous < n ? previous : n);

    // Stores the clamped page: a remembered 12 with ten pages becomes 9.
    m_settings.PageNo2 = ui->cbPageNo2->currentIndex();
}

// Keeps no count: a single call with false enables everything again, however many calls with true
// came before.
void TFormMain::SetBusy(bool busy)
{
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui->DataSend, ui->BMemClear, ui->BInput, ui->BBGImage, ui->SendSync, ui->BtnSignSize,
             ui->BitBtnPowerLEDOn, ui->BitBtnPowerLEDOff, ui->BitBtnSyncLED, ui->BORVETime})
        w->setEnabled(!busy);
    // The window's content and toolbar, not the window itself: the
    // connection wait dialog and the message boxes are its children and must
    // stay usable.
    ui->centralwidget->setEnabled(!busy);
    ui->ToolbarMain->setEnabled(!busy);
    raise();
    activateWindow();
}

void TFormMain::DisplayBoardTime(const QByteArray& payload)
{
    ui->Label25->setText(boardcmd::FormatBoardTime(payload, m_lang));
}

void TFormMain::SaveStoreStep(Settings&)
{
    // A store that cannot be written must not stop the settings save.
    m_store.Save(m_paths.sysDir);
}

// The hooks let SaveSettings reach the store and the visible tab without knowing the window. Both
// capture this and read the state when called, so they must not outlive the window.
SaveSettingsHooks TFormMain::SaveHooks()
{
    SaveSettingsHooks hooks;
    hooks.saveStore = [this](Settings& s) { SaveStoreStep(s); };
    hooks.currentTab = [this] { return ui->pcMessage->currentIndex(); };
    return hooks;
}

bool TFormMain::SaveAll()
{
    QString error;
    if (SaveSettings(m_paths.iniPath, m_settings, SaveHooks(), &error))
        return true;
    m_uiHost.ShowMessageBox(Notice(error, m_lang.Text(QStringLiteral("MessageButton04")), kLogRed));
    return false;
}

void TFormMain::OnLogRotated()
{
    // The new file number must survive a crash; a failure here is ignored.
    SaveSettings(m_paths.iniPath, m_settings, SaveHooks(), nullptr);
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    // Set by the Exit button before it calls close(), so the settings are not saved a second time
    // here.
    if (m_closing) {
        event->accept();
        return;
    }
    // SaveAll is evaluated first, so a second close tries to save again and shows the box again if
    // that fails, but then closes either way. A failure on the Exit button counts as the first one
    // too.
    if (SaveAll() || m_saveFailedOnce) {
        m_closing = true;
        event->accept();
        return;
    }
    // The user has seen why; the next close goes without saving, so nobody
    // is trapped in a window that cannot save.
    m_saveFailedOnce = true;
    event->ignore();
}

void TFormMain::BitBtnExitClick()
{
    // The widget values must be in m_settings before SaveAll writes it.
    m_settings.ModuleHeight = ui->UpDownHeight->value();
    m_settings.ModuleWidth = ui->UpDownWidth->value();
    m_settings.TabKind = ui->pcMessage->currentIndex();
    if (!SaveAll() && !m_saveFailedOnce) {
        m_saveFailedOnce = true;
        return;
    }
    // Must be set before close(), which runs closeEvent at once.
    m_closing = true;
    close();
    QCoreApplication::quit();
}

void TFormMain::pcMessageChange(int index)
{
    ui->DataSend->setVisible(index != ui->pcMessage->indexOf(ui->tsETC));
}

void TFormMain::NComPortClick()
{
    // Lives only for this modal call and works on the window's own settings and link, not on a
    // separate set.
    TFormComPort window(m_settings, m_linkState, m_link, m_lang, m_uiHost, this);
    window.exec();
}

void TFormMain::BitBtnPowerLEDClick(QObject* sender)
{
    m_commands.Power(sender == ui->BitBtnPowerLEDOn);
}

void TFormMain::BtnSignSizeClick()
{
    m_commands.BoardSize(ui->UpDownHeight->value(), ui->UpDownWidth->value());
}

void TFormMain::SendSyncClick()
{
    m_commands.SignalOutput(SelectedPosition(ui->cbSoundSec1), SelectedPosition(ui->cbSoundSec2));
}

void TFormMain::BMemClearClick(QObject* sender)
{
    // Passed as a callback so the command decides when the lists are refilled. Positions are read
    // before the call, while the old list is still in place.
    const auto update = [this] { UpdatePageLists(); };
    if (sender == ui->BMemClear) {
        m_commands.MemoryClear(SelectedPosition(ui->cbMsgMemClear), update);
    } else if (sender == ui->BInput) {
        // Picking 20 gives position 19 and so count 20. Text that matches no item is parsed
        // instead; if that fails too, a red line goes to the log and no command is started.
        int position = SelectedPosition(ui->cbMsgInput);
        int count = position + 1;
        if (position < 0) {
            auto typed = BoardCommands::ParsePageCount(ui->cbMsgInput->currentText());
            if (!typed) {
                m_log.WriteLog(m_lang.Text(QStringLiteral("Message09")) + QStringLiteral(" [FAIL] ")
                                   + BoardCommands::RegisterRangeError(), kLogRed);
                return;
            }
            count = *typed;
        }
        m_commands.RegisterPages(count, update);
    } else if (sender == ui->BBGImage) {
        m_commands.BackgroundImage(SelectedPosition(ui->cbBGISelect), update);
    }
}

void TFormMain::BitBtnSyncLEDClick()
{
    m_commands.TimeSync();
}

void TFormMain::BORVETimeClick()
{
    // The time does not come back through this call; it reaches Label25 by way of the clock hook
    // set in the constructor.
    m_commands.TimeRead();
}
