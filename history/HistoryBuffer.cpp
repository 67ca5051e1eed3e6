/*
 * Passes history entries between threads in batches, under one mutex. Adding and putting back both
 * call trim with that lock already held, while the refusal flag and the drop count are atomics.
 */
#include "history/HistoryBuffer.h"

void HistoryBuffer::add(const PositionReport& report)
{
    if (m_refused.load(std::memory_order_relaxed))
        return;
    QMutexLocker lock(&m_mutex);
    m_held.reports.push_back(report);
    if (m_held.reports.size() > m_maxHeld)
        trim();
}

void HistoryBuffer::add(const HistoryEvent& event)
{
    if (m_refused.load(std::memory_order_relaxed))
        return;
    QMutexLocker lock(&m_mutex);
    m_held.events.push_back(event);
    if (m_held.events.size() > m_maxHeld)
        trim();
}

HistoryBatch HistoryBuffer::take()
{
    HistoryBatch batch;
    QMutexLocker lock(&m_mutex);
    // Swapping with an empty batch hands over the deques without copying entries under the lock.
    std::swap(batch, m_held);
    return batch;
}

bool HistoryBuffer::holdsNothing()
{
    QMutexLocker lock(&m_mutex);
    return m_held.empty();
}

void HistoryBuffer::putBack(HistoryBatch&& batch)
{
    QMutexLocker lock(&m_mutex);
    // Newer entries go behind the returned ones, so trim drops the oldest: with a bound of 3,
    // returned 1 2 and held 3 4 leave 2 3 4.
    batch.reports.insert(batch.reports.end(), std::make_move_iterator(m_held.reports.begin()),
                         std::make_move_iterator(m_held.reports.end()));
    batch.events.insert(batch.events.end(), std::make_move_iterator(m_held.events.begin()),
                        std::make_move_iterator(m_held.events.end()));
    std::swap(batch, m_held);
    trim();
}

void HistoryBuffer::trim()
{
    // The bound holds for each list separately; one count covers both.
    auto dropOldest = [this](auto& list) {
        while (list.size() > m_maxHeld) {
            list.pop_front();
            m_dropped.fetch_add(1, std::memory_order_relaxed);
        }
    };
    dropOldest(m_held.reports);
    dropOldest(m_held.events);
}
