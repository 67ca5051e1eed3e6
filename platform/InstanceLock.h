#pragma once
// Keeps one copy of the monitor per user session: an flock on
// $XDG_RUNTIME_DIR/<name>.lock, or, when that is unset, on <name>.lock inside the private
// folder <name> of the user's state folder ($XDG_STATE_HOME, else ~/.local/state; mode 0700,
// owned by this user, checked before use).
// The kernel drops the lock with the process, even when it is killed.

#include <QString>

class InstanceLock {
public:
    enum class Outcome {
        Acquired,       // this process holds the lock
        HeldElsewhere,  // another copy holds it
        Failed,         // the lock cannot be taken at all (see failure())
    };

    explicit InstanceLock(const QString& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Outcome acquire();
    // True when this process now holds the lock.
    bool tryAcquire() { return acquire() == Outcome::Acquired; }
    QString path() const { return m_path; }
    // Why the lock could not be taken, for standard error; empty otherwise.
    QString failure() const { return m_failure; }

private:
    QString m_path;
    QString m_failure;
    int m_fd = -1;
};
