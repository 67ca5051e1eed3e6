/*
 * Turns an age in milliseconds into a short text and a freshness state, keeping no state of its
 * own.
 */
#include "staff/StaffAge.h"

QString AgeText(qint64 ageMs)
{
    if (ageMs < 0)
        return {};
    // Each unit drops its remainder: 3,599,999 ms is 3599 seconds and gives 59 minutes, not an
    // hour.
    const qint64 seconds = ageMs / 1000;
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral("초");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral("분");
    if (seconds < 86400)
        return QString::number(seconds / 3600) + QStringLiteral("시간");
    return QString::number(seconds / 86400) + QStringLiteral("일");
}

Freshness FreshnessOf(qint64 ageMs, const FreshnessLimits& limits)
{
    // Tested before stale, since an age past both limits must be lost. A limit is inclusive:
    // 60,000 ms is already stale by default.
    if (limits.lostMs > 0 && ageMs >= limits.lostMs)
        return Freshness::Lost;
    if (limits.staleMs > 0 && ageMs >= limits.staleMs)
        return Freshness::Stale;
    return Freshness::Fresh;
}

QString FreshnessName(Freshness state)
{
    switch (state) {
    case Freshness::Stale:
        return QStringLiteral("stale");
    case Freshness::Lost:
        return QStringLiteral("lost");
    case Freshness::Fresh:
        break;
    }
    return QStringLiteral("fresh");
}
