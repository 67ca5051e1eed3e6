/*
 * Copies the settings into the rules' units: seconds and minutes become milliseconds, while
 * distances, speeds and the day's start keep theirs.
 */
#include "staff/TrackRules.h"

#include "common/AppConfig.h"

TrackRules TrackRulesOf(const AppConfig& config)
{
    TrackRules rules;
    // Widened to 64 bits before multiplying, as 3,000,000 s in milliseconds exceeds 32 bits.
    rules.freshness = {qint64(config.stale_after_s) * 1000, qint64(config.lost_after_s) * 1000};
    // Filled by position, so the order must follow the fields of MotionLimits.
    rules.motion = {double(config.moved_m), qint64(config.stopped_after_s) * 1000, double(config.store_radius_m)};
    rules.speedLimitKmh = config.speed_limit_kmh;
    rules.overspeedAfterMs = qint64(config.overspeed_after_s) * 1000;
    rules.maxPlausibleKmh = config.max_plausible_kmh;
    rules.customerStopMs = qint64(config.customer_stop_s) * 1000;
    rules.stopRadiusM = config.stop_radius_m;
    rules.roundResumeMs = qint64(config.round_resume_s) * 1000;
    rules.dayStartsAtMinutes = config.day_starts_at_min;
    rules.longStopMs = qint64(config.long_stop_min) * 60'000;
    return rules;
}
