/*
 * Fills the options from the configuration, leaving the writer's pace at its defaults, and gives
 * the time from a replaceable clock.
 */
#include "history/HistoryOptions.h"

#include "common/AppConfig.h"

#include <QDateTime>

HistoryOptions HistoryOptions::fromConfig(const AppConfig& config)
{
    HistoryOptions o;
    o.enabled = config.history;
    o.days = config.history_days;
    o.minMoveM = config.history_min_move_m;
    o.minIntervalS = config.history_min_interval_s;
    return o;
}

qint64 HistoryOptions::currentTime() const
{
    return now ? now() : QDateTime::currentMSecsSinceEpoch();
}
