#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TFormComPort;
}
class CommLink;
class LanguageTable;
class UiHost;
struct LinkState;
struct Settings;

// The communication settings window: picks the link kind, edits its
// parameters (written straight into the settings) and opens or closes the
// link by hand. The link buttons only tell whether this window opened the
// link; a link opened elsewhere is not looked at.
class TFormComPort : public QDialog {
    Q_OBJECT
public:
    TFormComPort(Settings& settings, LinkState& state, CommLink& link, LanguageTable& lang,
                 UiHost& ui, QWidget* parent = nullptr);
    ~TFormComPort() override;

private slots:
    void rbComKind();
    void ComBox1DropDown();
    void ComBox1ListBoxClick(int index);
    void BSystemClick();
    void BPortConClick();
    void BPortCloseClick();

private:
    void ApplyCaptions();
    void FormCreate();
    void FillPortList();
    void SetLinkButtonCaptions();

    std::unique_ptr<Ui::TFormComPort> m_ui;
    Settings& m_settings;
    LinkState& m_state;
    CommLink& m_link;
    LanguageTable& m_lang;
    UiHost& m_host;
    bool m_opening = false;
};

// Builds the window anew, runs it modally over parent and destroys it.
void ShowComPortWindow(Settings& settings, LinkState& state, CommLink& link, LanguageTable& lang,
                       UiHost& ui, QWidget* parent);
