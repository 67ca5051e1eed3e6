#pragma once
// How the history recorder keeps its file: the operator's settings and the writer's pace.

#include <QtGlobal>

#include <functional>

struct AppConfig;
class HistoryProbe;

struct HistoryOptions {
    bool enabled = true;
    int days = 7;           // rows older than this are pruned
    int minMoveM = 10;      // the thinning rule (ThinningRule)
    int minIntervalS = 30;
    // The file's bound: past it the oldest business days go; when the current day alone
    // fills it, recording pauses until the next day. Days begin dayStartsAtMin after
    // local midnight.
    qint64 maxBytes = 2048LL * 1024 * 1024;
    int dayStartsAtMin = 6 * 60;

    int flushMs = 1000;            // one transaction about this often
    int retryMs = 60000;           // a paused history tries again this often
    int pruneEveryMs = 3600000;    // pruning at start and then this often
    int pruneBatchRows = 2000;     // rows deleted a transaction while pruning
    int maxHeld = 200000;          // reports, events, rounds (each) held while the disk cannot take them
    int joinMs = 5000;             // how long closing waits for the last batch
    // The office database: another monitor takes over recording within takeoverMs of the
    // recorder stopping; the lease is looked at four times as often. A monitor that follows
    // holds what it received for twice that, to write it should it take over. A server that
    // cannot be reached is tried again after a pause that grows from retryFirstMs to retryMs.
    int takeoverMs = 10000;
    int retryFirstMs = 1000;
    // The clock retention measures against; the system clock when empty.
    std::function<qint64()> now;
    // Told of the writer's steps, on the writer's thread; for tests that stop it mid-way.
    HistoryProbe* probe = nullptr;

    static HistoryOptions fromConfig(const AppConfig& config);
    qint64 currentTime() const;
};

// Notified by the writer thread at the points where a killed process must leave a sound file.
class HistoryProbe {
public:
    virtual ~HistoryProbe() = default;
    virtual void midBatch() {}                  // rows written, transaction not yet committed
    virtual void committed(qint64 lastReportT) { Q_UNUSED(lastReportT) }
    virtual void midPrune() {}                  // rows deleted, transaction not yet committed
};
