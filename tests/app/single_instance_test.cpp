/*
 * Checks that one lock file per runtime folder admits a single holder, first with two objects in
 * one process and then with real copies of the program. The helper class puts each copy in a
 * folder of its own, so the Sys folder beside a copy shows that this very copy got through its
 * startup. What the copies share is XDG_RUNTIME_DIR, where the lock lies, and that is how they
 * meet. The steps build on each other: the first copy must hold the lock before the second starts,
 * and must be dead before the third does.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

TEST(SingleInstance, SecondHolderIsRefused)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    SingleInstance second(dir.path());
    EXPECT_TRUE(first.TryAcquire());
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_TRUE(first.LockPath().endsWith(QStringLiteral("/Zantorelix 2014.12.11.lock")));
}

// The real program, twice, then once more after the first was killed.
class SimulatorProcess {
public:
    SimulatorProcess(const QString& folder, const QString& runtime, int autoCloseMs = 0)
    {
        QDir().mkpath(folder);
        m_exe = folder + QStringLiteral("/orve-simulator");
        QFile::copy(QStringLiteral(ORVE_SIMULATOR_PATH), m_exe);
        QFile::setPermissions(m_exe, QFile::permissions(QStringLiteral(ORVE_SIMULATOR_PATH)));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        if (autoCloseMs > 0)
            env.insert(QStringLiteral("ORVE_NOTICE_AUTOCLOSE_MS"), QString::number(autoCloseMs));
        m_process.setProcessEnvironment(env);
        m_process.start(m_exe, {});
        m_process.waitForStarted(10000);
    }
    ~SimulatorProcess()
    {
        // Ends the program before the test's temporary folder is removed; the folder is declared
        // first and so destroyed last.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess& process() { return m_process; }

private:
    QString m_exe;
    QProcess m_process;
};

// Checks done() before the time limit, so a condition already true passes even with 0 ms. No
// events are processed between checks, so done() has to read something that changes by itself,
// such as a file on disk.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

TEST(SingleInstance, SecondStartSaysSoAndAKilledFirstLeavesNoStuckLock)
{
    QTemporaryDir dir;
    const QString runtime = dir.path() + QStringLiteral("/run");
    QDir().mkpath(runtime);
    // The XDG rules ask for a runtime folder that its owner alone can enter, mode 0700.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString lock = runtime + QStringLiteral("/Zantorelix 2014.12.11.lock");

    auto first = std::make_unique<SimulatorProcess>(dir.path() + QStringLiteral("/a"), runtime);
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(dir.path() + QStringLiteral("/a/Sys")) && QFile::exists(lock); }, 15000));

    // The 200 goes into ORVE_NOTICE_AUTOCLOSE_MS, so the notice needs nobody to dismiss it and the
    // process can end within the wait below.
    SimulatorProcess second(dir.path() + QStringLiteral("/b"), runtime, 200);
    ASSERT_TRUE(second.process().waitForFinished(15000));
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    // It stopped before making a window or any folder.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/b/Sys")));
    EXPECT_EQ(first->process().state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first->process().processId()), SIGKILL);
    // SIGKILL gives the program no chance to clean up. Waiting also reaps the child, whose process
    // id would otherwise live on as a zombie.
    first->process().waitForFinished(5000);
    first.reset();

    SimulatorProcess third(dir.path() + QStringLiteral("/c"), runtime);
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(dir.path() + QStringLiteral("/c/Sys")); }, 15000));
    EXPECT_EQ(third.process().state(), QProcess::Running);
}

}  // namespace
