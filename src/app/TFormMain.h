#pragma once

#include "commands/BoardCommands.h"
#include "i18n/LanguageTable.h"
#include "link/CommLink.h"
#include "link/HostResolver.h"
#include "link/LinkState.h"
#include "log/CommLog.h"
#include "log/ui/RichEditLogPane.h"
#include "log/ui/WidgetUiHost.h"
#include "protocol/ReplyAssembler.h"
#include "protocol/RequestTransaction.h"
#include "store/AppPaths.h"
#include "store/MessageStore.h"
#include "store/Settings.h"
#include "link/ui/TFormComPort.h"

#include <QMainWindow>
#include <memory>

namespace Ui {
class TFormMain;
}
class QComboBox;

// The main window. It owns every piece of run-time state, as objects of the
// subsystems, and wires them to the widgets.
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(const AppPaths& paths, QWidget* parent = nullptr);
    ~TFormMain() override;

    // Loads settings, store and language; fills the window.
    void FormCreate();

    // Saves settings (with the store between the two sections). False after
    // the "Unable to write to" box.
    bool SaveAll();

    // For tests and the command handlers.
    Settings& settings() { return m_settings; }
    MessageStore& store() { return m_store; }
    const LanguageTable& language() const { return m_lang; }
    BoardCommands& commands() { return m_commands; }
    CommLog& commLog() { return m_log; }
    Ui::TFormMain* form() { return ui.get(); }
    void SetClock(BoardCommands::Clock clock) { m_commands.SetClock(std::move(clock)); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void LoadLanguage(const QString& language);
    void ApplyLanguage();
    void FillSpecialFunctionLists();
    void FillPageLists(int pages);
    void UpdatePageLists();
    void SetBusy(bool busy);
    void DisplayBoardTime(const QByteArray& payload);
    void SaveStoreStep(Settings& s);
    SaveSettingsHooks SaveHooks();
    void OnLogRotated();

    // Click handlers.
    void NComPortClick();
    void BitBtnExitClick();
    void BitBtnPowerLEDClick(QObject* sender);
    void BtnSignSizeClick();
    void SendSyncClick();
    void BMemClearClick(QObject* sender);
    void BitBtnSyncLEDClick();
    void BORVETimeClick();
    void pcMessageChange(int index);

    static int SelectedPosition(const QComboBox* combo);

    std::unique_ptr<Ui::TFormMain> ui;
    AppPaths m_paths;
    Settings m_settings;
    MessageStore m_store;
    LanguageTable m_lang;
    CommLog m_log;
    std::unique_ptr<RichEditLogPane> m_pane;
    ExchangeState m_exchange;
    ReplyAssembler m_assembler;
    LinkState m_linkState;
    WidgetUiHost m_uiHost;
    HostResolver m_resolver;
    CommLink m_link;
    RequestTransaction m_transaction;
    BoardCommands m_commands;
    bool m_closing = false;        // Exit already saved
    bool m_saveFailedOnce = false; // a second close after a failed save closes
};
