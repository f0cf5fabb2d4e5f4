/*
 * Runs a single board command from the command line. The arguments are split into options and
 * command words, the words are checked and turned into a stored call, and then a session object is
 * built that wires settings, log, link and transaction together. Link options overwrite the
 * session's settings in memory before the stored call runs, because the command reads them from
 * there when it opens the link. Bad input is thrown as one exception type and caught at the end of
 * RunCli, which gives exit code 2; the stored call's result decides between 0 and 1.
 */
#include "commands/Cli.h"

#include "commands/BoardCommands.h"
#include "i18n/LanguageTable.h"
#include "link/CommLink.h"
#include "link/HostResolver.h"
#include "link/LinkState.h"
#include "log/CommLog.h"
#include "log/ConsoleUiHost.h"
#include "log/LocalWait.h"
#include "protocol/ReplyAssembler.h"
#include "protocol/RequestTransaction.h"
#include "store/AppPaths.h"
#include "store/Settings.h"

#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <optional>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The optional fields stay empty unless their option was given, which lets RunCli keep the
// settings file's value. The words are the command and its arguments in the order typed.
struct Options {
    QString iniPath;
    std::optional<QString> serialPort;
    std::optional<int> baud;
    std::optional<std::pair<QString, int>> tcp;
    std::optional<std::pair<QString, int>> udp;
    QStringList words;
};

// Carries the text for standard error. RunCli catches this type and no other, so a new check on
// the input should throw it too.
struct UsageError {
    QString message;
};

// Splits at the last colon, so a host that contains colons stays whole: "::1:5000" gives host
// "::1" and port 5000.
std::pair<QString, int> HostPort(const QString& option, const QString& value)
{
    const int colon = value.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const int port = colon > 0 ? value.mid(colon + 1).toInt(&ok) : 0;
    // The first test covers both a missing colon (-1) and an empty host (0).
    if (colon <= 0 || !ok || port < 1 || port > 65535)
        throw UsageError{option + QStringLiteral(" needs HOST:PORT, not \"") + value + QLatin1Char('"')};
    return {value.left(colon), port};
}

// Options and command words may be mixed in any order, and an option given twice keeps its last
// value. Checks across several options wait until the loop has seen them all.
Options Parse(const QStringList& args)
{
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Steps the loop index past the value, so the value is not read again as an option or a
        // word. It is taken as it stands, even if it begins with dashes.
        auto next = [&]() -> QString {
            if (i + 1 >= args.size())
                throw UsageError{a + QStringLiteral(" needs a value")};
            return args[++i];
        };
        if (a == QLatin1String("--ini")) {
            o.iniPath = next();
        } else if (a == QLatin1String("--serial")) {
            o.serialPort = next();
        } else if (a == QLatin1String("--baud")) {
            bool ok = false;
            const QString v = next();
            o.baud = v.toInt(&ok);
            if (!ok)
                throw UsageError{QStringLiteral("--baud needs a line speed, not \"") + v + QLatin1Char('"')};
        } else if (a == QLatin1String("--tcp")) {
            o.tcp = HostPort(a, next());
        } else if (a == QLatin1String("--udp")) {
            o.udp = HostPort(a, next());
        } else if (a.startsWith(QLatin1String("--"))) {
            // Only a double dash marks an option. A text such as "-1" becomes a word and is
            // refused later by the command's own range check.
            throw UsageError{QStringLiteral("unknown option ") + a};
        } else {
            o.words << a;
        }
    }
    // Each has_value() counts as 0 or 1, so the sum is the number of link kinds chosen. A sum of 0
    // is allowed and leaves the choice to the settings.
    if (int(o.serialPort.has_value()) + int(o.tcp.has_value()) + int(o.udp.has_value()) > 1)
        throw UsageError{QStringLiteral("choose one of --serial, --tcp and --udp")};
    if (o.baud && !o.serialPort)
        throw UsageError{QStringLiteral("--baud goes with --serial")};
    return o;
}

// The settings keep the speed as a position, not in bits per second: 9600 gives 2. The order here
// must stay the same as in CommLink's speed table.
uint8_t BaudIndex(int speed)
{
    static constexpr int kSpeeds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (uint8_t i = 0; i < 7; ++i)
        if (kSpeeds[i] == speed)
            return i;
    throw UsageError{QStringLiteral("--baud takes 2400, 4800, 9600, 19200, 38400, 57600 or 115200")};
}

// Both limits are inclusive. Base 10 is fixed, so "010" means ten and "0x10" is refused.
int Number(const QString& text, int low, int high, const QString& what)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok || v < low || v > high)
        throw UsageError{what + QStringLiteral(" must be a whole number from ") + QString::number(low)
                         + QStringLiteral(" to ") + QString::number(high) + QStringLiteral(", not \"")
                         + text + QLatin1Char('"')};
    return v;
}

// Returns the position in the list and not the duration: "on" gives 1 and "12" gives 13.
// SignalPair later turns the position into bytes.
int SignalPosition(const QString& text)
{
    const QStringList& items = boardcmd::SignalItems();
    for (int i = 0; i < items.size(); ++i)
        if (items[i].compare(text, Qt::CaseInsensitive) == 0)
            return i;
    throw UsageError{QStringLiteral("a signal output is one of ") + items.join(QStringLiteral(", "))
                     + QStringLiteral("; not \"") + text + QLatin1Char('"')};
}

// Flushing after each line keeps standard output and standard error in step when both go to the
// same place, and shows log lines while a command is still running.
void Print(FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// Everything one command needs, wired as the window wires it.
class CliSession {
public:
    // Members are constructed in the order of their declaration below, not in the order of this
    // list. Each one receives references to members declared above it, so moving a declaration can
    // hand out a reference to an object that does not exist yet. Destruction runs the other way,
    // so the commands and the link go before the log and the settings they refer to.
    CliSession(const AppPaths& paths, const QString& iniPath)
        : m_iniPath(iniPath),
          m_log(paths.logDir, m_settings, [this] { RecordLogFileNumber(); }),
          m_assembler(m_exchange, [this](const QString& text, int colour) { m_log.WriteLog(text, colour); }),
          m_resolver(m_linkState, m_ui),
          m_link(m_settings, m_linkState, m_log, m_lang, m_ui, m_resolver,
                 [this](uint8_t kind, const QByteArray& bytes) {
                     // The bytes go to the assembler first and the wake-up follows, so a wait that
                     // checks again finds them already taken in.
                     m_assembler.FeedReplyBytes(kind, bytes);
                     LocalWait::Wake();
                 }),
          m_transaction(m_settings, m_exchange, m_assembler, m_link, m_lang, m_ui),
          m_commands(m_settings, m_linkState, m_link, m_transaction, m_log, m_lang, m_ui, m_exchange)
    {
        // A missing file means defaults; it is the simulator's file to create.
        if (QFileInfo::exists(m_iniPath))
            LoadSettings(m_iniPath, m_settings);
        else
            m_settings.OldLogDate = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        // The tool works with the English set whatever the settings file says.
        m_lang.Load(paths.sysDir, QStringLiteral("english"));
        // The colour is dropped, since the lines go out as plain text.
        m_log.SetEcho([](const QString& line, int) { Print(stdout, line); });
        // Keeps the formatted time of a clock reply for "time read". Until such a reply comes in,
        // boardTime() stays empty.
        m_assembler.SetClockHook([this](const QByteArray& payload) {
            m_boardTime = boardcmd::FormatBoardTime(payload, m_lang);
        });
    }

    Settings& settings() { return m_settings; }
    BoardCommands& commands() { return m_commands; }
    const QString& boardTime() const { return m_boardTime; }

private:
    // Link choices from the command line also live in m_settings. Writing this one key, and not
    // the whole structure, keeps them out of the simulator's file.
    void RecordLogFileNumber()
    {
        // Only the file number: the simulator owns every other key.
        SaveSettingsKey(m_iniPath, QStringLiteral("Main"), QStringLiteral("LogFileCnt"),
                        QString::number(m_settings.LogFileCnt));
    }

    QString m_iniPath;
    Settings m_settings;
    LanguageTable m_lang;
    CommLog m_log;
    ExchangeState m_exchange;
    ReplyAssembler m_assembler;
    LinkState m_linkState;
    ConsoleUiHost m_ui;
    HostResolver m_resolver;
    CommLink m_link;
    RequestTransaction m_transaction;
    BoardCommands m_commands;
    QString m_boardTime;
};

}  // namespace

// The ranges and speeds in this text repeat the limits checked in RunCli, BaudIndex and
// SignalItems; change them together.
QString CliUsage()
{
    return QStringLiteral(
        "Usage: orve-cli [options] COMMAND [ARGUMENTS]\n"
        "Sends one board command, as the special functions tab of orve-simulator does,\n"
        "and exits 0 when the board acknowledged it, 1 when the link or the exchange\n"
        "failed, 2 on a usage error. Log lines go to standard output and to the log\n"
        "folder; messages the window would show in a box go to standard error.\n"
        "\n"
        "Commands:\n"
        "  power on|off         switch the display on or off\n"
        "  size HEIGHT WIDTH    board size in 16-pixel modules (height 1..32, width 1..240)\n"
        "  signal OUT1 OUT2     the two signal outputs: None, On, Off, or a duration in\n"
        "                       100 ms units out of 1..10, 12, 14, 16, 18, 20, 25, 30, 40,\n"
        "                       50, 75, 100, 120, 140, 160, 180, 200, 220, 230\n"
        "  clear all|PAGE       clear the normal message memory: all pages, or page 0..49\n"
        "  register COUNT       register the number of normal pages (1..50)\n"
        "  bgimage N            select background image N (1..255), 0 for none\n"
        "  time sync            set the board clock from this computer's local time\n"
        "  time read            read the board clock and print it (26-12-20 (Sun) 14:05:09)\n"
        "\n"
        "Options:\n"
        "  --ini FILE           settings file (default: orve-simulator.ini in the\n"
        "                       application folder, as the simulator uses it)\n"
        "  --serial PORT        use this serial port (for example /dev/ttyUSB0)\n"
        "  --baud N             line speed for --serial: 2400, 4800, 9600, 19200, 38400,\n"
        "                       57600 or 115200 (default: the settings file's)\n"
        "  --tcp HOST:PORT      connect to the board over TCP\n"
        "  --udp HOST:PORT      send to the board over UDP (from the settings file's\n"
        "                       Main_SRC_PORT)\n"
        "  --help               this text\n");
}

int RunCli(const QStringList& args, const QString& exePath)
{
    // Looked for before parsing, so help is shown even when the other arguments are wrong.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(CliUsage().toUtf8().constData(), stdout);
        return kExitOk;
    }
    try {
        const Options o = Parse(args);
        if (o.words.isEmpty())
            throw UsageError{QStringLiteral("no command given")};

        const AppPaths paths = ResolveAppPaths(exePath, QStringLiteral("orve-simulator"));
        PrepareAppFolders(paths);
        // A relative path from --ini is resolved against the current folder, not the application
        // folder.
        const QString iniPath = o.iniPath.isEmpty() ? paths.iniPath : QFileInfo(o.iniPath).absoluteFilePath();

        // Check the words before anything touches the link.
        const QString cmd = o.words[0];
        const QStringList rest = o.words.mid(1);
        // Counts the arguments after the command word. It must run before rest is indexed, because
        // the branches below read rest[0] and rest[1] without another check.
        auto expect = [&](int n) {
            if (rest.size() != n)
                throw UsageError{cmd + QStringLiteral(" takes ") + QString::number(n)
                                 + (n == 1 ? QStringLiteral(" argument") : QStringLiteral(" arguments"))};
        };
        // Holds the checked command until a session exists. The lambdas capture their numbers by
        // value, so they do not depend on the variables of the branch that made them.
        std::function<bool(CliSession&)> run;
        if (cmd == QLatin1String("power")) {
            expect(1);
            if (rest[0] != QLatin1String("on") && rest[0] != QLatin1String("off"))
                throw UsageError{QStringLiteral("power takes on or off")};
            const bool on = rest[0] == QLatin1String("on");
            run = [on](CliSession& s) { return s.commands().Power(on); };
        } else if (cmd == QLatin1String("size")) {
            expect(2);
            const int h = Number(rest[0], 1, 32, QStringLiteral("the height"));
            const int w = Number(rest[1], 1, 240, QStringLiteral("the width"));
            run = [h, w](CliSession& s) { return s.commands().BoardSize(h, w); };
        } else if (cmd == QLatin1String("signal")) {
            expect(2);
            const int p1 = SignalPosition(rest[0]);
            const int p2 = SignalPosition(rest[1]);
            run = [p1, p2](CliSession& s) { return s.commands().SignalOutput(p1, p2); };
        } else if (cmd == QLatin1String("clear")) {
            expect(1);
            // MemoryClear takes a position where 0 means all pages, so page numbers move up by
            // one: page 0 becomes position 1, which is sent as 0x00, and page 49 becomes position
            // 50, sent as 0x31.
            const int position = rest[0] == QLatin1String("all") ? 0 : Number(rest[0], 0, 49, QStringLiteral("the page")) + 1;
            run = [position](CliSession& s) { return s.commands().MemoryClear(position); };
        } else if (cmd == QLatin1String("register")) {
            expect(1);
            const int count = Number(rest[0], 1, 50, QStringLiteral("the page count"));
            run = [count](CliSession& s) { return s.commands().RegisterPages(count); };
        } else if (cmd == QLatin1String("bgimage")) {
            expect(1);
            const int n = Number(rest[0], 0, 255, QStringLiteral("the image number"));
            run = [n](CliSession& s) { return s.commands().BackgroundImage(n); };
        } else if (cmd == QLatin1String("time")) {
            expect(1);
            if (rest[0] == QLatin1String("sync")) {
                run = [](CliSession& s) { return s.commands().TimeSync(); };
            } else if (rest[0] == QLatin1String("read")) {
                run = [](CliSession& s) {
                    const bool ok = s.commands().TimeRead();
                    // A clock reply that was taken in is printed even if the exchange then counts
                    // as failed; the exit code still follows ok.
                    if (!s.boardTime().isEmpty())
                        Print(stdout, s.boardTime());
                    return ok;
                };
            } else {
                throw UsageError{QStringLiteral("time takes sync or read")};
            }
        } else {
            throw UsageError{QStringLiteral("unknown command ") + cmd};
        }

        CliSession session(paths, iniPath);
        // A reference, not a copy: the link and the commands hold the same object and see the
        // changes made below.
        Settings& s = session.settings();
        // Parse lets at most one of the three through. With none of them, the kind and address
        // from the settings file or the defaults stay in force.
        if (o.serialPort) {
            s.ComKind = 0;
            s.PortUse1 = *o.serialPort;
            if (o.baud)
                s.BaudRate1 = BaudIndex(*o.baud);
        } else if (o.tcp) {
            s.ComKind = 1;
            s.IPAddress = o.tcp->first;
            s.IPPort = o.tcp->second;
        } else if (o.udp) {
            // UDP has its own address and port fields. The local port is left as the settings have
            // it.
            s.ComKind = 2;
            s.UDPIPAddress = o.udp->first;
            s.Main_DSP_PORT = o.udp->second;
        }
        // A bad --baud value throws above, before this call, so it ends as a usage error with no
        // link opened.
        return run(session) ? kExitOk : kExitFailed;
    } catch (const UsageError& e) {
        Print(stderr, QStringLiteral("orve-cli: ") + e.message + QStringLiteral(" (see orve-cli --help)"));
        return kExitUsage;
    }
}
