/*
 * Moves the Settings struct to and from the INI file, one explicit line of code per key, in the
 * sections Main and ProtocolInfo. Loading takes a fallback for each absent key, mostly from a
 * default-built Settings. Saving first loads the file into an IniFile, so lines it does not set
 * are carried along, then sets the keys and saves after each section. Between those two saves the
 * caller's hooks run and may change the values that go into ProtocolInfo. A failed load or save
 * ends the whole operation with false.
 */
#include "store/Settings.h"

#include "store/IniFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kMain = QStringLiteral("Main");
const QString kProtocolInfo = QStringLiteral("ProtocolInfo");
// Ceiling for SvrMsgMaxCnt on load: 80 in the file becomes 50, while 0 or a negative number is
// kept.
constexpr int kMaxNormalPages = 50;

// A missing settings file is made empty so that the user finds it beside
// the executable; nothing depends on this succeeding.
void CreateIfMissing(const QString& path)
{
    // Opening with WriteOnly truncates, so without this return an existing settings file would be
    // emptied at each load and save.
    if (QFileInfo::exists(path))
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.close();
}

// The default goes in as 1 or 0, and any number other than 0 counts as true, so 2 and -1 both read
// as true.
bool ReadBool(const IniFile& ini, const QString& section, const QString& key, bool def)
{
    return ini.IntValue(section, key, def ? 1 : 0) != 0;
}

// Keeps only the low eight bits instead of clamping: 256 loads as 0, 300 as 44 and -1 as 255.
uint8_t ReadByte(const IniFile& ini, const QString& section, const QString& key, uint8_t def)
{
    return static_cast<uint8_t>(ini.IntValue(section, key, def) & 0xFF);
}

void WriteBool(IniFile& ini, const QString& section, const QString& key, bool v)
{
    ini.SetValue(section, key, v ? 1 : 0);
}

// A file that exists but cannot be read must not be replaced by the few
// keys this side knows: that would drop the user's other lines.
bool LoadForUpdate(IniFile& ini, const QString& path)
{
    // A failed load is accepted only when nothing exists at the path. A folder of that name does
    // exist, so it counts as a failure.
    return ini.Load(path) || !QFileInfo::exists(path);
}

QString WriteError(const QString& path)
{
    return QStringLiteral("Unable to write to %1").arg(path);
}

// The error text is optional and is set only on failure; on success the caller's string is left
// untouched.
bool SaveOrFail(const IniFile& ini, QString* error)
{
    if (ini.Save())
        return true;
    if (error)
        *error = WriteError(ini.Path());
    return false;
}

}  // namespace

void LoadSettings(const QString& iniPath, Settings& s, const QDate& today)
{
    CreateIfMissing(iniPath);
    const IniFile ini(iniPath);
    // Fallbacks come from this fresh object, not from s, so nothing s held before the call
    // survives a load.
    const Settings d;

    s.PortUse1 = ini.Value(kMain, QStringLiteral("PortUse1"), d.PortUse1);
    s.BaudRate1 = ReadByte(ini, kMain, QStringLiteral("BaudRate1"), d.BaudRate1);
    s.IPAddress = ini.Value(kMain, QStringLiteral("IPAddress"), d.IPAddress);
    s.IPPort = ini.IntValue(kMain, QStringLiteral("IPPort"), d.IPPort);
    s.UDPIPAddress = ini.Value(kMain, QStringLiteral("UDPIPAddress"), d.UDPIPAddress);
    s.Main_DSP_PORT = ini.IntValue(kMain, QStringLiteral("Main_DSP_PORT"), d.Main_DSP_PORT);
    s.Main_SRC_PORT = ini.IntValue(kMain, QStringLiteral("Main_SRC_PORT"), d.Main_SRC_PORT);
    s.ComKind = ReadByte(ini, kMain, QStringLiteral("ComKind"), d.ComKind);
    s.ModuleWidth = ini.IntValue(kMain, QStringLiteral("ModuleWidth"), d.ModuleWidth);
    s.ModuleHeight = ini.IntValue(kMain, QStringLiteral("ModuleHeight"), d.ModuleHeight);
    s.FlagReplyPacket = ReadBool(ini, kMain, QStringLiteral("FlagReplyPacket"), d.FlagReplyPacket);
    s.ReplyPacket0_DelayTime =
        ini.IntValue(kMain, QStringLiteral("ReplyPacket0_DelayTime"), d.ReplyPacket0_DelayTime);
    s.ReplyPacket1_DelayTime =
        ini.IntValue(kMain, QStringLiteral("ReplyPacket1_DelayTime"), d.ReplyPacket1_DelayTime);
    s.SvrCommOpenDly = ini.IntValue(kMain, QStringLiteral("SvrCommOpenDly"), d.SvrCommOpenDly);
    s.ProgramType = ini.IntValue(kMain, QStringLiteral("ProgramType"), d.ProgramType);
    s.OrveAddress = ini.IntValue(kMain, QStringLiteral("OrveAddress"), d.OrveAddress);
    // Read under one name and written under another: a file that has only
    // FlagCrcPacket therefore loads the default.
    s.CrcCheck = ReadBool(ini, kMain, QStringLiteral("CrcCheck"), d.CrcCheck);
    s.LogFileCnt = ini.IntValue(kMain, QStringLiteral("LogFileCnt"), d.LogFileCnt);
    // The struct's own default is empty, so the fallback is the date passed in: 5 March 2024 gives
    // "20240305".
    s.OldLogDate = ini.Value(kMain, QStringLiteral("OldLogDate"),
                             today.toString(QStringLiteral("yyyyMMdd")));

    s.TabKind = ini.IntValue(kProtocolInfo, QStringLiteral("TabKind"), d.TabKind);
    s.BlockNo = ini.IntValue(kProtocolInfo, QStringLiteral("BlockNo"), d.BlockNo);
    s.BlockNo2 = ini.IntValue(kProtocolInfo, QStringLiteral("BlockNo2"), d.BlockNo2);
    s.PageNo2 = ini.IntValue(kProtocolInfo, QStringLiteral("PageNo2"), d.PageNo2);
    s.SvrMsgMaxCnt = ini.IntValue(kProtocolInfo, QStringLiteral("SvrMsgMaxCnt"), d.SvrMsgMaxCnt);
    // Only the upper bound is guarded; users of the value judge the rest.
    if (s.SvrMsgMaxCnt > kMaxNormalPages)
        s.SvrMsgMaxCnt = kMaxNormalPages;
}

bool SaveSettings(const QString& iniPath, Settings& s, const SaveSettingsHooks& hooks,
                  QString* error)
{
    CreateIfMissing(iniPath);
    IniFile ini;
    // Stops before anything is set and before either hook runs, so an unreadable file is left as
    // it was.
    if (!LoadForUpdate(ini, iniPath)) {
        if (error)
            *error = WriteError(iniPath);
        return false;
    }

    // ModuleWidth, ModuleHeight and CrcCheck are deliberately not written:
    // their lines in the file stay as the user left them.
    ini.SetValue(kMain, QStringLiteral("PortUse1"), s.PortUse1);
    ini.SetValue(kMain, QStringLiteral("BaudRate1"), s.BaudRate1);
    ini.SetValue(kMain, QStringLiteral("IPAddress"), s.IPAddress);
    ini.SetValue(kMain, QStringLiteral("IPPort"), s.IPPort);
    ini.SetValue(kMain, QStringLiteral("UDPIPAddress"), s.UDPIPAddress);
    ini.SetValue(kMain, QStringLiteral("Main_DSP_PORT"), s.Main_DSP_PORT);
    ini.SetValue(kMain, QStringLiteral("Main_SRC_PORT"), s.Main_SRC_PORT);
    ini.SetValue(kMain, QStringLiteral("ComKind"), s.ComKind);
    WriteBool(ini, kMain, QStringLiteral("FlagReplyPacket"), s.FlagReplyPacket);
    ini.SetValue(kMain, QStringLiteral("ReplyPacket0_DelayTime"), s.ReplyPacket0_DelayTime);
    ini.SetValue(kMain, QStringLiteral("ReplyPacket1_DelayTime"), s.ReplyPacket1_DelayTime);
    ini.SetValue(kMain, QStringLiteral("SvrCommOpenDly"), s.SvrCommOpenDly);
    ini.SetValue(kMain, QStringLiteral("ProgramType"), s.ProgramType);
    ini.SetValue(kMain, QStringLiteral("OrveAddress"), s.OrveAddress);
    WriteBool(ini, kMain, QStringLiteral("FlagCrcPacket"), s.CrcCheck);
    ini.SetValue(kMain, QStringLiteral("LogFileCnt"), s.LogFileCnt);
    ini.SetValue(kMain, QStringLiteral("OldLogDate"), s.OldLogDate);
    // Main is on disk from here on, and a later failure does not undo it. Failing here skips both
    // hooks and the whole ProtocolInfo section.
    if (!SaveOrFail(ini, error))
        return false;

    // Has to come before the ProtocolInfo values are set, or block and page numbers changed by the
    // hook would miss the file. Calling an empty std::function throws, hence the test.
    if (hooks.saveStore)
        hooks.saveStore(s);
    if (hooks.currentTab) {
        const int tab = hooks.currentTab();
        // 0 is a valid first tab, so only negative results leave TabKind alone. The new value also
        // stays in the caller's s.
        if (tab >= 0)
            s.TabKind = tab;
    }

    ini.SetValue(kProtocolInfo, QStringLiteral("TabKind"), s.TabKind);
    ini.SetValue(kProtocolInfo, QStringLiteral("BlockNo"), s.BlockNo);
    ini.SetValue(kProtocolInfo, QStringLiteral("BlockNo2"), s.BlockNo2);
    ini.SetValue(kProtocolInfo, QStringLiteral("PageNo2"), s.PageNo2);
    ini.SetValue(kProtocolInfo, QStringLiteral("SvrMsgMaxCnt"), s.SvrMsgMaxCnt);
    // Same IniFile object as in the first save; the file is not loaded again after the hooks.
    return SaveOrFail(ini, error);
}

// Loads the whole file before changing one key, so the other lines are there when it is saved. The
// section is the caller's choice, and failure is reported only through the result.
bool SaveSettingsKey(const QString& iniPath, const QString& section, const QString& key,
                     const QString& value)
{
    IniFile ini;
    if (!LoadForUpdate(ini, iniPath))
        return false;
    ini.SetValue(section, key, value);
    return ini.Save();
}
