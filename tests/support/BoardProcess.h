#pragma once

// Runs the board emulator (orve-board) beside a test.
//
//   BoardProcess board({"--tcp", "0", "--nak"});
//   ASSERT_TRUE(board.ready()) << board.errorText();
//   ... connect to 127.0.0.1:board.tcpPort(), send a request ...
//   EXPECT_EQ(board.rawFrame(0, 5000), "10 02 00 00 02 41 01 10 03");
//
// The constructor starts the program with the given arguments plus
// --stdin-exit (so the emulator dies with the test even when the test
// crashes) and waits up to ~10 s for one READY line per --tcp, --udp and
// --serial argument. The destructor stops it (SIGTERM, then SIGKILL).
//
// Every wait here blocks the calling thread in QProcess::waitForReadyRead:
// no events of the caller's thread run meanwhile. Flush your own sockets
// (waitForBytesWritten) before waiting for a frame line.
//
// QtCore only, no test framework.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

class BoardProcess {
public:
#ifdef ORVE_BOARD_PATH
    explicit BoardProcess(const QStringList& args, const QString& program = QStringLiteral(ORVE_BOARD_PATH))
#else
    BoardProcess(const QStringList& args, const QString& program)
#endif
    {
        for (const QString& a : args) {
            if (a == QLatin1String("--tcp") || a == QLatin1String("--udp") || a == QLatin1String("--serial"))
                ++expectedReady_;
        }
        process_.setProgram(program);
        process_.setArguments(args + QStringList{QStringLiteral("--stdin-exit")});
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(10000)) {
            error_ = QStringLiteral("cannot start %1: %2").arg(program, process_.errorString());
            return;
        }
        const QDeadlineTimer deadline(10000);
        while (readyCount_ < expectedReady_ && Pump(deadline)) {
        }
        if (readyCount_ < expectedReady_)
            error_ = QStringLiteral("no READY lines in time; stderr: %1")
                         .arg(QString::fromLocal8Bit(process_.readAllStandardError()));
    }

    ~BoardProcess() { stop(3000); }

    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    // True once every link printed its READY line.
    bool ready() const { return error_.isEmpty() && readyCount_ == expectedReady_; }
    QString errorText() const { return error_; }

    // Port of the (first) tcp / udp link, 0 if none; path of the serial link.
    quint16 tcpPort() const { return tcpPort_; }
    quint16 udpPort() const { return udpPort_; }
    QString serialPath() const { return serialPath_; }

    // The decoded line of the index-th request frame (0 = first), waiting up
    // to timeoutMs for it; empty if it did not come.
    QString frameLine(int index, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (frames_.size() <= index && Pump(deadline)) {
        }
        return index < frames_.size() ? frames_[index] : QString();
    }

    // The raw= part of that line: the whole request frame as "10 02 .. 03".
    // The payload= part of that line ("01", "20 F0", "-" when empty).
    QString payload(int index, int timeoutMs)
    {
        const QString line = frameLine(index, timeoutMs);
        const qsizetype at = line.indexOf(QLatin1String(" payload="));
        const qsizetype end = line.indexOf(QLatin1String(" crc="));
        return at < 0 || end < at ? QString() : line.mid(at + 9, end - at - 9);
    }

    QString rawFrame(int index, int timeoutMs)
    {
        const QString line = frameLine(index, timeoutMs);
        const qsizetype at = line.indexOf(QLatin1String(" raw="));
        return at < 0 ? QString() : line.mid(at + 5);
    }

    // Frame lines seen so far (reads what the emulator printed meanwhile).
    QStringList frameLines()
    {
        Pump(QDeadlineTimer(0));
        return frames_;
    }

    // Asks the emulator to exit (SIGTERM) and waits; returns its exit code,
    // or -1 if it had to be killed or had already gone. Idempotent.
    int stop(int timeoutMs = 5000)
    {
        if (process_.state() == QProcess::NotRunning)
            return stopped_ ? exitCode_ : Finished();
        process_.terminate();
        if (!process_.waitForFinished(timeoutMs)) {
            process_.kill();
            process_.waitForFinished(timeoutMs);
            stopped_ = true;
            exitCode_ = -1;
            return -1;
        }
        return Finished();
    }

    QProcess& process() { return process_; }

private:
    int Finished()
    {
        Pump(QDeadlineTimer(0));
        stopped_ = true;
        exitCode_ = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        return exitCode_;
    }

    // Takes in what the emulator printed, waiting for output until the
    // deadline if none is buffered. False when nothing came or it is gone.
    bool Pump(const QDeadlineTimer& deadline)
    {
        if (process_.bytesAvailable() == 0) {
            if (process_.state() == QProcess::NotRunning)
                return false;
            // 0 once the deadline passed: still takes what sits in the pipe.
            const qint64 wait = deadline.hasExpired() ? 0 : deadline.remainingTime();
            if (!process_.waitForReadyRead(int(wait)))
                return false;
        }
        pending_.append(process_.readAllStandardOutput());
        qsizetype end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            Take(QString::fromLocal8Bit(pending_.left(end)).trimmed());
            pending_.remove(0, end + 1);
        }
        return true;
    }

    void Take(const QString& line)
    {
        if (line.startsWith(QLatin1String("READY "))) {
            ++readyCount_;
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() < 3)
                return;
            const quint16 port = parts[2].section(QLatin1Char(':'), -1).toUShort();
            if (parts[1] == QLatin1String("tcp") && tcpPort_ == 0)
                tcpPort_ = port;
            else if (parts[1] == QLatin1String("udp") && udpPort_ == 0)
                udpPort_ = port;
            else if (parts[1] == QLatin1String("serial") && serialPath_.isEmpty())
                serialPath_ = parts[2];
        } else if (line.contains(QLatin1String(" raw="))) {
            frames_ << line;
        }
    }

    QProcess process_;
    int expectedReady_ = 0;
    int readyCount_ = 0;
    QString error_;
    quint16 tcpPort_ = 0;
    quint16 udpPort_ = 0;
    QString serialPath_;
    QByteArray pending_;
    QStringList frames_;
    bool stopped_ = false;
    int exitCode_ = -1;
};
