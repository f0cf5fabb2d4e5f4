// orve-cli against the board emulator, as a script would run it. The tool
// is copied into a temporary folder so that its application folder (log,
// settings) is the test's own.

#include "support/BoardProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The result of one run of the tool. An exit code of -1 means that it crashed, did not start or
// ran out of time; a normal exit on this platform gives 0 to 255, so the two cannot be confused.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Each test gets a new folder with its own copy of the tool and its own settings file, so logs and
// settings never carry over from one test to the next.
class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        cli = dir.path() + QStringLiteral("/orve-cli");
        // A failed assertion in SetUp makes the framework skip the test body, so no test runs
        // without the tool in place.
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVE_CLI_PATH), cli));
        QFile::setPermissions(cli, QFile::permissions(QStringLiteral(ORVE_CLI_PATH)));
        // Short waits keep the failing cases quick.
        QFile ini(dir.path() + QStringLiteral("/orve-simulator.ini"));
        // The file is closed when SetUp returns, so the bytes are on disk before the first Exec
        // starts the tool.
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Main]\r\nReplyPacket0_DelayTime=1500\r\nSvrCommOpenDly=3000\r\n");
    }

    // Runs the tool once and blocks until it ends. The arguments go to the program directly, with
    // no shell between, so an empty list or a path needs no quoting. The process object collects
    // both output streams while it waits.
    CliRun Exec(const QStringList& args)
    {
        QProcess p;
        p.setProgram(cli);
        p.setArguments(args);
        p.start();
        CliRun r;
        // This is also false when the program could not be started. Either way the caller gets the
        // untouched defaults: -1 and two empty texts.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QTemporaryDir dir;
    QString cli;
};

TEST_F(Cli, CommandsReachTheBoardOnEveryLink)
{
    // Port 0 lets the system pick a free port, which the board then reports, so parallel runs do
    // not collide. The fixed clock makes the time reply predictable.
    BoardProcess board({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--udp"), QStringLiteral("0"),
                        QStringLiteral("--serial"), QStringLiteral("--clock"), QStringLiteral("2026-12-20T14:05:09")});
    ASSERT_TRUE(board.ready()) << board.errorText().toStdString();
    const QString tcp = QStringLiteral("127.0.0.1:%1").arg(board.tcpPort());
    const QString udp = QStringLiteral("127.0.0.1:%1").arg(board.udpPort());

    // payload is what the board must receive and logged is a part of the tool's output. For
    // example, "signal None 230" gives 00 F1 for None and E6 00 for 230, which is E6 in
    // hexadecimal. The payload is null for "time sync", because that command sends the time of the
    // run itself.
    struct Case {
        QStringList args;
        const char* payload;
        const char* logged;
    } cases[] = {
        {{QStringLiteral("--tcp"), tcp, QStringLiteral("power"), QStringLiteral("on")}, "01", "Power On [OK] 10 02 00 00 02 41 01 10 03"},
        {{QStringLiteral("--udp"), udp, QStringLiteral("size"), QStringLiteral("32"), QStringLiteral("240")}, "20 F0", "Setting ORVE Screen Size(32 X 240) [OK]"},
        {{QStringLiteral("--serial"), board.serialPath(), QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("signal"), QStringLiteral("None"), QStringLiteral("230")}, "00 F1 E6 00", "Send Output Signal [OK] "},
        {{QStringLiteral("--tcp"), tcp, QStringLiteral("clear"), QStringLiteral("all")}, "80", "Clear Message Memory [OK]"},
        {{QStringLiteral("--tcp"), tcp, QStringLiteral("clear"), QStringLiteral("3")}, "03", "Clear Message Memory [OK]"},
        {{QStringLiteral("--tcp"), tcp, QStringLiteral("register"), QStringLiteral("20")}, "14", "Message Register [OK]"},
        {{QStringLiteral("--tcp"), tcp, QStringLiteral("bgimage"), QStringLiteral("255")}, "FF", "Select B.G. Image [OK]"},
        {{QStringLiteral("--udp"), udp, QStringLiteral("time"), QStringLiteral("sync")}, nullptr, "Setting Time synchronization [OK]"},
        {{QStringLiteral("--serial"), board.serialPath(), QStringLiteral("time"), QStringLiteral("read")}, "00", "ORVE Time Read [OK]"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const CliRun r = Exec(c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromLatin1(c.logged))) << r.out.toStdString();
        // The board numbers its frames across all three links. The index therefore moves on even
        // where the payload is not compared; otherwise the cases after "time sync" would read the
        // wrong frame.
        const QString payload = board.payload(index++, 5000);
        if (c.payload) {
            EXPECT_EQ(payload, QString::fromLatin1(c.payload)) << board.frameLine(index - 1, 0).toStdString();
        }
    }
    // The loop looked at the request only; this run checks how the reply is shown. The newline in
    // the expected text proves that nothing follows the seconds.
    const CliRun timeRead = Exec({QStringLiteral("--tcp"), tcp, QStringLiteral("time"), QStringLiteral("read")});
    EXPECT_TRUE(timeRead.out.contains(QStringLiteral("26-12-20 (Sun) 14:05:09\n"))) << timeRead.out.toStdString();

    // The same records went to the log folder beside the tool.
    const QStringList logs = QDir(dir.path() + QStringLiteral("/Log")).entryList({QStringLiteral("*.log")});
    // Ten runs of the tool, nine cases and the one above, have added to the same log file.
    ASSERT_EQ(logs.size(), 1);
    QFile log(dir.path() + QStringLiteral("/Log/") + logs[0]);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("]\t Power On [OK] 10 02 00 00 02 41 01 10 03"));
}

// Three exit codes are told apart: 0 for success, 1 when the board or the link fails, and 2 when
// the command line is wrong.
TEST_F(Cli, FailuresAndUsageHaveTheirOwnExitCodes)
{
    BoardProcess nak({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--nak")});
    ASSERT_TRUE(nak.ready());
    const CliRun failed = Exec({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(nak.tcpPort()),
                             QStringLiteral("power"), QStringLiteral("off")});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("Transfer FAIL"))) << failed.err.toStdString();
    EXPECT_TRUE(failed.out.contains(QStringLiteral("Power Off [Fail]")));

    // In order: a height of 33 where 32 passes above, a page count of 0, a signal value of 11, an
    // unknown command, no command at all, and a TCP address without a port.
    for (const QStringList& args : {QStringList{QStringLiteral("size"), QStringLiteral("33"), QStringLiteral("6")},
                                    QStringList{QStringLiteral("register"), QStringLiteral("0")},
                                    QStringList{QStringLiteral("signal"), QStringLiteral("None"), QStringLiteral("11")},
                                    QStringList{QStringLiteral("launch")},
                                    QStringList{},
                                    QStringList{QStringLiteral("--tcp"), QStringLiteral("nohostport"), QStringLiteral("power"), QStringLiteral("on")}}) {
        const CliRun r = Exec(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("orve-cli: "))) << r.err.toStdString();
    }
    const CliRun help = Exec({QStringLiteral("--help")});
    // Help that was asked for counts as success and goes to standard output, while usage errors go
    // to standard error.
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"power on|off", "size HEIGHT WIDTH", "signal", "clear all|PAGE", "register", "bgimage",
                             "time sync", "time read", "--ini", "--serial", "--baud", "--tcp", "--udp"})
        EXPECT_TRUE(help.out.contains(QLatin1String(word))) << word;
}

TEST_F(Cli, AClosedPortFailsWithoutTouchingTheSettings)
{
    // Read through a lambda so that the file is closed again before the tool runs.
    const QByteArray before = [&] {
        QFile f(dir.path() + QStringLiteral("/orve-simulator.ini"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const CliRun r = Exec({QStringLiteral("--serial"), dir.path() + QStringLiteral("/no-such-port"),
                        QStringLiteral("power"), QStringLiteral("on")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("ComPort Open [FAIL]"))) << r.out.toStdString();
    QFile f(dir.path() + QStringLiteral("/orve-simulator.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte, so even a rewrite with the same values but other line ends would
    // fail.
    EXPECT_EQ(f.readAll(), before);
}

}  // namespace
