/*
 * Pairs events shown live with the copies the history returns later, by member key and nearness in
 * time. shownLive puts an event into m_waiting, searched by key, and into m_order, which tells the
 * oldest. takeLive and forget remove it from m_waiting alone, so m_order can hold entries that no
 * longer wait. m_waitingCount has to match what m_waiting holds, as the bound is checked against
 * it.
 */
#include "monitor/events/EventLogMerge.h"

#include <algorithm>
#include <cstdlib>

EventLogMerge::EventLogMerge(int maxHeld, qint64 windowMs) : m_maxHeld(qMax(1, maxHeld)), m_windowMs(windowMs)
{
}

void EventLogMerge::shownLive(const StaffEvent& e)
{
    m_waiting[memberKey(e)].append(e);
    m_order.push_back(e);
    ++m_waitingCount;
    // An oldest entry that was matched before frees nothing, so this can take several rounds.
    while (m_waitingCount > m_maxHeld)
        forgetOldest();
    // The order still holds those matched since: past twice the bound it keeps only the
    // waiting ones, so one live event that is never stored does not make it grow for good.
    if (m_order.size() > 2 * size_t(m_maxHeld)) {
        std::deque<StaffEvent> waiting;
        for (const StaffEvent& e : m_order)
            if (isWaiting(e))
                waiting.push_back(e);
        m_order = std::move(waiting);
    }
}

std::optional<StaffEvent> EventLogMerge::takeLive(const StaffEvent& stored)
{
    const QString key = memberKey(stored);
    auto it = m_waiting.find(key);
    if (it == m_waiting.end())
        return std::nullopt;
    QList<StaffEvent>& waiting = *it;
    qsizetype best = -1;
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        const qint64 apart = std::llabs(waiting.at(i).t - stored.t);
        if (apart > m_windowMs)
            continue;
        // With a window of 20000 and a copy stored at 7000, a live event at 1000 is 6000 apart and
        // one at 9000 only 2000, so the second is taken. On a tie the earlier arrival stays.
        if (best < 0 || apart < std::llabs(waiting.at(best).t - stored.t))
            best = i;
        if (apart == 0)
            break;
    }
    if (best < 0)
        return std::nullopt;
    const StaffEvent live = waiting.takeAt(best);
    if (waiting.isEmpty())
        m_waiting.erase(it);
    --m_waitingCount;
    // Different times mean this was another copy: the live event's own may still come, and
    // matchedEarlier has to know its time.
    if (live.t != stored.t) {
        m_matched[key].append(live.t);
        m_matchedOrder.emplace_back(key, live.t);
        while (m_matchedOrder.size() > size_t(m_maxHeld)) {
            // Copied, since pop_front destroys the entry.
            const auto [oldKey, oldT] = m_matchedOrder.front();
            m_matchedOrder.pop_front();
            auto old = m_matched.find(oldKey);
            if (old != m_matched.end() && old->removeOne(oldT) && old->isEmpty())
                m_matched.erase(old);
        }
    }
    return live;
}

void EventLogMerge::forget(const StaffEvent& e)
{
    auto it = m_waiting.find(memberKey(e));
    if (it == m_waiting.end())
        return;
    for (qsizetype i = 0; i < it->size(); ++i) {
        if (it->at(i).t == e.t) {
            it->removeAt(i);
            if (it->isEmpty())
                m_waiting.erase(it);
            --m_waitingCount;
            return;
        }
    }
}

bool EventLogMerge::isWaiting(const StaffEvent& e) const
{
    const auto it = m_waiting.constFind(memberKey(e));
    if (it == m_waiting.cend())
        return false;
    return std::any_of(it->cbegin(), it->cend(), [&e](const StaffEvent& w) { return w.t == e.t; });
}

// A hit does not use up the entry, so the same copy read again is recognised too.
bool EventLogMerge::matchedEarlier(const StaffEvent& stored) const
{
    const auto it = m_matched.constFind(memberKey(stored));
    return it != m_matched.cend() && it->contains(stored.t);
}

void EventLogMerge::forgetOldest()
{
    const StaffEvent oldest = m_order.front();
    m_order.pop_front();
    forget(oldest);
}
