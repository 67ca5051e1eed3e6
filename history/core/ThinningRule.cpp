#include "history/core/ThinningRule.h"

#include <algorithm>

namespace {

bool Apart(qint64 x0, qint64 y0, qint64 x1, qint64 y1, int metres)
{
    const qint64 dx = x1 - x0;
    const qint64 dy = y1 - y0;
    return dx * dx + dy * dy >= qint64(metres) * metres;
}

} // namespace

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
    if (Apart(last->x, last->y, report.x, report.y, minMoveM))
        return Verdict::KeepAfterStand;
    // Just stopped: a report every kSettleEveryMs, until the rules have judged the stand.
    if (last->hasMove && report.t - last->movedT < kSettleMs && elapsed >= kSettleEveryMs && minMoveM > 0)
        return Verdict::Keep;
    // Still standing: once an interval is enough.
    return elapsed >= minIntervalMs ? Verdict::Keep : Verdict::Drop;
}


bool ThinningRule::moved(const StoredPoint& last, const PositionReport& report) const
{
    const int far = std::max(minMoveM, kSettleMoveM);
    return Apart(last.x, last.y, report.x, report.y, far) || Apart(last.movedX, last.movedY, report.x, report.y, far);
}
