#include "staff/HeldSpeed.h"

#include <algorithm>

void HeldSpeed::add(qint64 now, double kmh, qint64 holdMs)
{
    m_held = -1;
    if (kmh < 0) {
        m_size = 0;
        return;
    }
    if (m_size == kCapacity) {
        m_first = (m_first + 1) % kCapacity;
        --m_size;
    }
    m_ring[(m_first + m_size) % kCapacity] = {now, kmh};
    ++m_size;
    // One sample at or before the stretch's start stays, so the stretch spans it whole.
    while (m_size > 2 && m_ring[(m_first + 1) % kCapacity].now <= now - holdMs) {
        m_first = (m_first + 1) % kCapacity;
        --m_size;
    }
    // A ring filled by many reports a second holds over what it has.
    if (now - m_ring[m_first].now < holdMs && m_size < kCapacity)
        return;
    double lowest = kmh;
    for (int i = 0; i < m_size; ++i)
        lowest = std::min(lowest, m_ring[(m_first + i) % kCapacity].kmh);
    m_held = lowest;
}
