#pragma once
// Keeps one copy of the monitor per user session: an flock on
// $XDG_RUNTIME_DIR/<name>.lock (or a per-user file in the temporary folder when that is
// unset). The kernel drops the lock with the process, even when it is killed.

#include <QString>

class InstanceLock {
public:
    explicit InstanceLock(const QString& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process now holds the lock; false when another copy holds it or the
    // lock file cannot be opened.
    bool tryAcquire();
    QString path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};
