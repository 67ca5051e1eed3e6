#pragma once
// The limits one member is judged by, the same for the live list and for a report over a
// stored day: how old a report may be, what counts as a move, the store's radius, the speed
// limit and how long it must be passed, what jump is a GPS glitch, how long and how close a stay
// outside the store is a customer's stop, how long a round waits for a member who dropped off,
// and when the business day begins.

#include "staff/StaffAge.h"
#include "staff/StaffState.h"

#include <QtGlobal>

struct TrackRules {
    FreshnessLimits freshness;
    MotionLimits motion;
    double speedLimitKmh = 60;         // faster is overspeed once it lasts overspeedAfterMs
    qint64 overspeedAfterMs = 10'000;  // and it ends once under the limit this long again
    double maxPlausibleKmh = 150;      // a jump implying more is a glitch: neither speed nor distance
    qint64 customerStopMs = 30'000;    // staying this long outside the store is a stop on a round
    double stopRadiusM = 40;           // within this of where a stay began is the same stay
    qint64 roundResumeMs = 900'000;    // a round waits this long for a member gone off-line or silent
    int dayStartsAtMinutes = 6 * 60;   // local time the business day begins (minutes after midnight)
    qint64 longStopMs = 600'000;       // a stop outside the store longer is on a report's safety list
};

struct AppConfig;

// The rules of the settings file (ridewatch.conf): the live list and a report over a stored
// day are judged by the same ones.
TrackRules TrackRulesOf(const AppConfig& config);
