#pragma once
// The points a member's speed is measured over, kept inside the member's rules rather than in
// an allocation of their own (one cache line fewer to fetch a report). A fixed ring: when full
// the oldest point goes, so a phone reporting many times a second measures over a shorter span.

#include <QtGlobal>

#include <array>
#include <cstddef>

struct SpeedSample {
    qint64 now;
    qint64 x;
    qint64 y;
};

class SpeedSamples {
public:
    static constexpr std::size_t kCapacity = 32;

    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    void clear() { m_size = 0; }
    const SpeedSample& front() const { return m_ring[m_first]; }
    const SpeedSample& back() const { return (*this)[m_size - 1]; }
    const SpeedSample& operator[](std::size_t i) const { return m_ring[(m_first + i) % kCapacity]; }
    void push_back(const SpeedSample& s)
    {
        if (m_size == kCapacity)
            pop_front();
        m_ring[(m_first + m_size) % kCapacity] = s;
        ++m_size;
    }
    void pop_front()
    {
        m_first = (m_first + 1) % kCapacity;
        --m_size;
    }

private:
    std::array<SpeedSample, kCapacity> m_ring{};
    std::size_t m_first = 0;
    std::size_t m_size = 0;
};
