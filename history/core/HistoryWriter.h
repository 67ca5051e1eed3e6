#pragma once
// The history's writer thread: about once a second it takes what the window handed over and
// writes it in one transaction; it prunes old rows in small steps at start and every hour;
// when the disk says no it pauses, holds a bounded backlog and tries again later. After each
// write it keeps the file within its bound: the oldest business days go first, and when the
// current day alone fills the file, recording pauses until the next day.

#include "history/core/HistoryBuffer.h"
#include "history/core/HistoryOptions.h"
#include "history/core/HistoryStore.h"

#include <QObject>

#include <memory>

class OfficeLease;
class QTimer;

class HistoryWriter : public QObject {
    Q_OBJECT
public:
    HistoryWriter(const HistoryPlace& place, const HistoryOptions& options, std::shared_ptr<HistoryBuffer> buffer);
    ~HistoryWriter() override;

    // Both run on the writer's thread: start opens the file; finish writes what is left,
    // closes the file and ends the thread's loop.
    void start();
    void finish();
    bool execForTest(const QString& sql);

Q_SIGNALS:
    void paused(const QString& why);
    void resumed();
    void turnedOff(const QString& why);
    // The office database: whether this monitor records (true) or another does (false).
    void recordingChanged(bool self);
    // The office database, following: what this monitor holds for the recorder passed the cap
    // and the oldest are dropped (note says so), or no longer (note empty).
    void heldFull(const QString& note);

private:
    // Following: on the office database, another monitor records; this one holds what it
    // receives for a while in case it has to take over.
    enum class State { Starting, Ready, Paused, Following, Off };

    void flush();
    void retry();
    // Opens the store again when it is closed; false when it stays closed for now (failed, or
    // the history was turned off).
    bool reopen(bool* reopened);
    void startPruning();
    void pruneStep();
    // Past the bound: starts pruning the oldest day, or pauses when only today is left.
    void keepWithinBound();
    // While paused at the bound: drops what came that day and goes on once the day is over.
    void retryAtBound();
    void pause(const QString& why);
    void turnOff(const QString& why);
    void resume();
    // Takes the held batch and writes it; on failure the batch goes back and why is set.
    bool writeHeld(QString* why, bool* wrote = nullptr);
    static void say(const QString& line);
    // The flush, retry and pruning timers (the lease's goes on while following).
    void stopTimers();
    // Closes the store and gives the lease back.
    void closeHistory();
    // The office database: opens the connection and looks at the lease.
    void connectOffice();
    // The office database: renews or takes the lease, gives up recording when it was lost.
    void checkLease();
    // Another monitor records: this one holds what the stored history does not cover yet.
    void follow();
    // The lease is this monitor's: writes under it, first what it held.
    void takeOver();
    // A write found the lease another's.
    void loseLease(const QString& why);
    bool office() const { return m_lease != nullptr; }

    HistoryOptions m_options;
    std::shared_ptr<HistoryBuffer> m_buffer;
    HistoryStore m_store;
    State m_state = State::Starting;
    QTimer* m_flushTimer = nullptr;
    QTimer* m_retryTimer = nullptr;
    QTimer* m_pruneTimer = nullptr;
    bool m_pruning = false;
    qint64 m_pruneCutoff = 0;
    qint64 m_droppedAtPause = 0;
    qint64 m_boundPausedUntil = 0;  // while paused at the bound: where that business day ends
    qint64 m_droppedAtBound = 0;
    std::unique_ptr<OfficeLease> m_lease;
    QTimer* m_leaseTimer = nullptr;
    int m_retryPauseMs = 0;      // the office database: the pause before the next try
    int m_role = -1;             // the office database: 1 records, 0 follows, -1 not known yet
    qint64 m_droppedWhileFollowing = 0;
    bool m_heldFull = false;
    // The office database: two monitors receive one report at most this far apart.
    static constexpr qint64 kSameReportMs = 2000;
};
