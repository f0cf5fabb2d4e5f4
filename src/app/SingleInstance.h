#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// System-wide guard: one simulator per user session. A lock file holds the
// owner's process id, so a crashed or killed first instance leaves no stuck
// lock behind (QLockFile sees that the process is gone).
class SingleInstance {
public:
    static constexpr const char* kLockName = "Zantorelix 2014.12.11";

    // folder: where the lock lives (the runtime folder by default).
    explicit SingleInstance(const QString& folder = {});

    // True when this process now holds the lock; false when another
    // instance does.
    bool TryAcquire();

    QString LockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
