#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <functional>

// The tool's own settings, kept in the INI file beside the executable
// (sections Main and ProtocolInfo). Field names are the file's key names.
struct Settings {
    // [Main]
    QString PortUse1 = QStringLiteral("COM1");
    uint8_t BaudRate1 = 6;
    QString IPAddress = QStringLiteral("127.0.0.1");
    int IPPort = 5000;
    QString UDPIPAddress = QStringLiteral("127.0.0.1");
    int Main_DSP_PORT = 5108;
    int Main_SRC_PORT = 5109;
    uint8_t ComKind = 0;          // 0 serial, 1 TCP client, 2 UDP, other: serial
    int ModuleWidth = 6;          // read, never written
    int ModuleHeight = 2;         // read, never written
    bool FlagReplyPacket = false;
    int ReplyPacket0_DelayTime = 3000;
    int ReplyPacket1_DelayTime = 350;
    int SvrCommOpenDly = 25000;
    int ProgramType = 2;
    int OrveAddress = 0;
    bool CrcCheck = true;         // read as CrcCheck, written as FlagCrcPacket
    int LogFileCnt = 1;
    QString OldLogDate;           // "YYYYMMDD"
    // [ProtocolInfo]
    int TabKind = 0;
    int BlockNo = 0;
    int BlockNo2 = 0;
    int PageNo2 = 0;
    int SvrMsgMaxCnt = 10;        // capped at 50 when read
};

// Fills s from the file (every missing or unreadable value takes its
// default). Creates the file empty when it does not exist.
void LoadSettings(const QString& iniPath, Settings& s, const QDate& today = QDate::currentDate());

struct SaveSettingsHooks {
    // Runs between the two sections: stores the editor's slot and the
    // message store. May update BlockNo/BlockNo2/PageNo2. Failures inside are
    // the hook's own business.
    std::function<void(Settings&)> saveStore;
    // Index of the active page of the main window's tabs, or -1 to keep
    // s.TabKind.
    std::function<int()> currentTab;
};

// Writes [Main], runs saveStore, sets TabKind, writes [ProtocolInfo].
// Returns false with *error = "Unable to write to <path>" when a section
// cannot be written; the save stops at that point.
bool SaveSettings(const QString& iniPath, Settings& s, const SaveSettingsHooks& hooks = {},
                  QString* error = nullptr);

// Records one key of [Main] alone (the command-line tool keeps LogFileCnt
// this way and touches nothing else).
bool SaveSettingsKey(const QString& iniPath, const QString& section, const QString& key,
                     const QString& value);
