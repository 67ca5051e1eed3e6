#include "history/core/ThinningRule.h"

bool ThinningRule::keeps(const StoredPoint* last, const PositionReport& report) const
{
    if (!last || last->connected != report.connected || last->name != report.name)
        return true;
    const qint64 elapsed = report.t - last->t;
    // A clock set back is no reason to lose a report.
    if (elapsed < 0 || elapsed >= minIntervalMs)
        return true;
    const qint64 dx = qint64(report.x) - last->x;
    const qint64 dy = qint64(report.y) - last->y;
    return dx * dx + dy * dy >= qint64(minMoveM) * minMoveM;
}
