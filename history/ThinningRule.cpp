#include "history/ThinningRule.h"

ThinningRule::Verdict ThinningRule::judge(const StoredPoint* last, const PositionReport& report) const
{
    if (!last)
        return Verdict::Keep;
    if (last->connected != report.connected)
        return Verdict::KeepAfterStand;
    if (last->name != report.name)
        return Verdict::Keep;
    const qint64 elapsed = report.t - last->t;
    // A clock set back is no reason to lose a report.
    if (elapsed < 0)
        return Verdict::Keep;
    const qint64 dx = qint64(report.x) - last->x;
    const qint64 dy = qint64(report.y) - last->y;
    if (dx * dx + dy * dy >= qint64(minMoveM) * minMoveM)
        return Verdict::KeepAfterStand;
    // Just stopped: every report, until the speed window has seen the stand.
    if (report.t - last->movedT < kSettleMs && minMoveM > 0)
        return Verdict::Keep;
    // Still standing: once an interval is enough.
    return elapsed >= minIntervalMs ? Verdict::Keep : Verdict::Drop;
}
