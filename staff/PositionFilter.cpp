#include "staff/PositionFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// In doubles: the filter takes any point it is given, not only the grid's.
double Metres(const PathPoint& a, const PathPoint& b)
{
    const double dx = double(b.x) - double(a.x);
    const double dy = double(b.y) - double(a.y);
    return std::sqrt(dx * dx + dy * dy);
}

// to - from, held at the ends of the range rather than overflowing (a clock read anywhere).
qint64 Between(qint64 from, qint64 to)
{
    qint64 difference;
    if (!__builtin_sub_overflow(to, from, &difference))
        return difference;
    return to > from ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

} // namespace

bool PositionFilter::reachable(const PathPoint& from, const PathPoint& to, qint64 since) const
{
    const double metres = Metres(from, to);
    if (metres <= kSlackM)
        return true;
    const qint64 elapsed = Between(std::min(from.now, since), to.now);
    return elapsed > 0 && metres / double(elapsed) * 3600.0 <= *m_maxKmh;
}

bool PositionFilter::inPace(const PathPoint& to, qint64 since) const
{
    const double metres = Metres(m_base, to);
    if (metres <= kSlackM)
        return true;
    // The pace: from the oldest taken point of the last kPaceMs to the last one.
    const PathPoint* from = &m_base;
    for (int i = 0; i < m_takenCount; ++i) {
        const PathPoint& t = m_taken[size_t(i)];
        if (Between(t.now, m_base.now) <= kPaceMs && t.now < from->now)
            from = &t;
    }
    const qint64 paceMs = Between(from->now, m_base.now);
    const double paceKmh = paceMs > 0 ? Metres(*from, m_base) / double(paceMs) * 3600.0 : 0;
    const qint64 elapsed = Between(std::min(m_base.now, since), to.now);
    return elapsed > 0 && metres / double(elapsed) * 3600.0 <= kBurstTimes * paceKmh + kBurstKmh;
}

int PositionFilter::push(const PathPoint& p, Out& out)
{
    // The earliest moment this report may really be from: its receipt, or for a report in a
    // bunch the report before the delay that bunched it.
    qint64 since = p.now;
    if (m_received) {
        const qint64 gap = Between(m_lastReceipt, p.now);
        if (gap >= kDelayMs) {
            m_beforeDelay = m_lastReceipt;
            m_delayEnd = p.now;
        } else if (gap < kBunchMs && Between(m_delayEnd, p.now) <= kBunchSpanMs) {
            since = m_beforeDelay;
        }
    }
    m_received = true;
    m_lastReceipt = p.now;

    int n = 0;
    if (!m_hasBase) {
        m_hasBase = true;
        m_restSince = p.now;
        m_base = p;
        out[n++] = {p, Join::Afresh};
        return n;
    }
    expire(p.now);
    if (m_heldCount > 0) {
        const PathPoint& jump = m_held[0];
        if (Metres(m_base, p) < Metres(jump, p) && reachable(m_base, p, since)) {
            // Back towards where the member was: the jump was a glitch.
            dropHeld(m_heldCount);
        } else if (reachable(m_held[m_heldCount - 1], p, since)) {
            // On from the jump: once enough points agree, the member is there.
            m_held[m_heldCount++] = p;
            if (m_heldCount >= (m_heldBurst ? 2 : kConfirmingPoints) || m_heldCount == kHeld)
                n = confirmHeld(out, n);
            return n;
        } else {
            // Neither back nor on: the held jump is nobody's path; this point is judged afresh.
            dropHeld(m_heldCount);
        }
    }
    const bool reach = reachable(m_base, p, since);
    if (reach && inPace(p, since)) {
        take(p);
        out[n++] = {p, Join::Along};
    } else {
        // A jump, or a burst beyond the member's pace: the next points decide.
        m_heldBurst = reach;
        m_held[m_heldCount++] = p;
    }
    return n;
}

void PositionFilter::expire(qint64 now)
{
    if (m_heldCount > 0 && Between(m_held[m_heldCount - 1].now, now) > kHoldMs)
        dropHeld(m_heldCount);
}

int PositionFilter::confirmHeld(Out& out, int written)
{
    const Join first = m_heldBurst                                  ? Join::Along
        : reachable(m_base, m_held[0], m_restSince)                 ? Join::Across
                                                                    : Join::Afresh;
    for (int i = 0; i < m_heldCount; ++i) {
        take(m_held[i]);
        out[written++] = {m_held[i], i == 0 ? first : Join::Along};
    }
    m_heldCount = 0;
    return written;
}

void PositionFilter::take(const PathPoint& p)
{
    m_taken[size_t(m_takenNext)] = m_base;
    m_takenNext = (m_takenNext + 1) % kPacePoints;
    m_takenCount = std::min(m_takenCount + 1, kPacePoints);
    // A phone that lost its fix repeats the last one to the metre; any other point is the
    // member seen where they are.
    if (p.x != m_base.x || p.y != m_base.y)
        m_restSince = p.now;
    m_base = p;
}

void PositionFilter::dropHeld(int count)
{
    m_setAside += count;
    m_heldCount = 0;
}
