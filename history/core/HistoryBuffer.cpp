#include "history/core/HistoryBuffer.h"

template <typename T>
void HistoryBuffer::append(std::deque<T> HistoryBatch::*list, const T& item)
{
    if (m_refused.load(std::memory_order_relaxed))
        return;
    QMutexLocker lock(&m_mutex);
    (m_held.*list).push_back(item);
    if ((m_held.*list).size() > m_maxHeld)
        trim();
}

void HistoryBuffer::add(const PositionReport& report)
{
    append(&HistoryBatch::reports, report);
}

void HistoryBuffer::add(const HistoryEvent& event)
{
    append(&HistoryBatch::events, event);
}

void HistoryBuffer::add(const HistoryRound& round)
{
    append(&HistoryBatch::rounds, round);
}

HistoryBatch HistoryBuffer::take()
{
    HistoryBatch batch;
    QMutexLocker lock(&m_mutex);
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
    auto thenHeld = [](auto& list, auto& held) {
        list.insert(list.end(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
    };
    thenHeld(batch.reports, m_held.reports);
    thenHeld(batch.events, m_held.events);
    thenHeld(batch.rounds, m_held.rounds);
    std::swap(batch, m_held);
    trim();
}

void HistoryBuffer::trim()
{
    auto dropOldest = [this](auto& list) {
        while (list.size() > m_maxHeld) {
            list.pop_front();
            m_dropped.fetch_add(1, std::memory_order_relaxed);
        }
    };
    dropOldest(m_held.reports);
    dropOldest(m_held.events);
    dropOldest(m_held.rounds);
}

void HistoryBuffer::dropBefore(qint64 t)
{
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_held.reports, [t](const PositionReport& r) { return r.t < t; });
    std::erase_if(m_held.events, [t](const HistoryEvent& e) { return e.t < t; });
    std::erase_if(m_held.rounds, [t](const HistoryRound& h) { return h.round.back < t; });
}
