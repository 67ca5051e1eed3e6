#include "monitor/map/RendererBackoff.h"

#include <algorithm>

qint64 RendererBackoff::died(qint64 now)
{
    if (m_reloadedAt < 0 || now - m_reloadedAt >= kSteadyMs)
        m_deathsInARow = 0;
    // 1 s doubled for each death in a row; the shift stops growing long before it overflows.
    const qint64 pause = std::min(kFirstPauseMs << std::min(m_deathsInARow, 16), kLongestPauseMs);
    ++m_deathsInARow;
    return pause;
}

void RendererBackoff::reloaded(qint64 now)
{
    m_reloadedAt = now;
}
