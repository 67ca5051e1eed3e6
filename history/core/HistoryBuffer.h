#pragma once
// Reports, events and rounds handed over from the window's thread to the writer's: adding
// costs a lock and an append; past maxHeld entries of a kind the oldest are dropped, so a
// history that cannot write holds a bounded amount of memory.

#include "history/core/HistoryTypes.h"

#include <QMutex>

#include <atomic>
#include <deque>

struct HistoryBatch {
    std::deque<PositionReport> reports;
    std::deque<HistoryEvent> events;
    std::deque<HistoryRound> rounds;
    bool empty() const { return reports.empty() && events.empty() && rounds.empty(); }
};

class HistoryBuffer {
public:
    explicit HistoryBuffer(int maxHeld) : m_maxHeld(size_t(qMax(1, maxHeld))) {}

    void add(const PositionReport& report);
    void add(const HistoryEvent& event);
    void add(const HistoryRound& round);
    // Everything added since the last take, oldest first.
    HistoryBatch take();
    // A batch that could not be written goes back before what came since, the oldest
    // dropped beyond the bound.
    void putBack(HistoryBatch&& batch);
    // Drops what is older than t (rounds by their end): a monitor that follows another's
    // recording keeps only what it may have to write on taking over.
    void dropBefore(qint64 t);
    // A history that is off takes nothing more.
    bool holdsNothing();
    void refuse() { m_refused.store(true, std::memory_order_relaxed); }
    qint64 droppedSoFar() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    template <typename T>
    void append(std::deque<T> HistoryBatch::*list, const T& item);
    void trim();

    const size_t m_maxHeld;
    QMutex m_mutex;
    HistoryBatch m_held;
    std::atomic<bool> m_refused{false};
    std::atomic<qint64> m_dropped{0};
};
