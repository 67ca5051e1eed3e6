#pragma once
// How long the map page waits before it is loaded again after its renderer died: 1 s, doubled
// for each death in a row, at most a minute; a page that stayed up a minute starts over.

#include <QtGlobal>

// The pauses alone, on times the caller gives (milliseconds on a clock that only runs forward).
class RendererBackoff {
public:
    static constexpr qint64 kFirstPauseMs = 1000;
    static constexpr qint64 kLongestPauseMs = 60000;
    // A reloaded page up this long has recovered: the next death waits the first pause again.
    static constexpr qint64 kSteadyMs = 60000;

    // The page died at now: the pause before it is loaded again.
    qint64 died(qint64 now);
    // The page was loaded again at now.
    void reloaded(qint64 now);

private:
    int m_deathsInARow = 0;
    qint64 m_reloadedAt = -1;  // -1: never reloaded
};
