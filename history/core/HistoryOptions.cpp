#include "history/core/HistoryOptions.h"

#include "common/AppConfig.h"

#include <QDateTime>

HistoryOptions HistoryOptions::fromConfig(const AppConfig& config)
{
    HistoryOptions o;
    o.enabled = config.history;
    o.days = config.history_days;
    o.minMoveM = config.history_min_move_m;
    o.minIntervalS = config.history_min_interval_s;
    o.maxBytes = qint64(config.history_max_mb) * 1024 * 1024;
    o.dayStartsAtMin = config.day_starts_at_min;
    o.takeoverMs = config.office_takeover_s * 1000;
    return o;
}

qint64 HistoryOptions::currentTime() const
{
    return now ? now() : QDateTime::currentMSecsSinceEpoch();
}
