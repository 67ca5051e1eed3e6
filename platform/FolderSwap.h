#pragma once
// Swaps a staged set of files into the program folder so that, whenever the swap is cut
// short (a crash, a kill, a full disk), the next recovery leaves the folder wholly old or
// wholly new, never a mix. Before the first rename a journal (ridewatch-update.journal in
// the program folder) lists every file and every folder the swap creates; an unfinished
// swap is rolled back from it, a finished one rolled forward (its kept old files removed).

#include <QList>
#include <QString>
#include <QStringList>

class FolderSwap {
public:
    // files: paths relative to stagingDir, which lies inside programDir.
    FolderSwap(const QString& programDir, const QString& stagingDir, const QStringList& files);

    // Syncs the staged files, removes stale ".old" files, writes and syncs the journal,
    // then creates the missing folders. False (with a line on standard error) on failure;
    // the caller then rolls back with RecoverInterruptedSwap. A file whose way down from the
    // program folder passes a symbolic link is refused here and again at its renames, so
    // the swap never writes outside the program folder.
    bool prepare();
    // The swap's renames, in order: each present file to "<name>.old", then the new one in.
    int stepCount() const { return int(m_steps.size()); }
    bool step(int index);
    // Syncs the program folder and marks the journal finished; from here on a recovery
    // completes the swap instead of undoing it.
    bool markInstalled();

private:
    struct Rename {
        QString from;
        QString to;
        QString rel;  // the file's path below the program folder
    };
    bool writeJournal(const QByteArray& state);

    QString m_programDir;
    QString m_stagingDir;
    QStringList m_files;
    QList<bool> m_kept;       // per file: an old one was present and is kept as ".old"
    QStringList m_newFolders; // relative, parents first
    QList<Rename> m_steps;
};

enum class SwapRecovery { Nothing, RolledBack, RolledForward, Failed };

// True when a journal in programDir tells of a swap that was not cleared up.
bool HasSwapJournal(const QString& programDir);

// Finishes or undoes the swap a journal in programDir describes, then removes the journal
// and the staging folder. Safe to run again after a crash during the recovery itself.
SwapRecovery RecoverInterruptedSwap(const QString& programDir);

// The program folder's update lock (ridewatch-update.lock): held by the installer while it
// swaps, taken by the monitor at start before it recovers, so the two never meet mid-swap.
class SwapLock {
public:
    explicit SwapLock(const QString& programDir);
    ~SwapLock();
    SwapLock(const SwapLock&) = delete;
    SwapLock& operator=(const SwapLock&) = delete;
    bool tryLock();
    bool lock();  // waits

private:
    bool take(bool wait);
    QString m_path;
    int m_fd = -1;
};
