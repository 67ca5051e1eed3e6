#pragma once
// The rules a report judges by, from the settings the monitor's live list reads them from
// (ridewatch.conf), so that a report over a stored day says what the list said that day.

#include "common/AppConfig.h"
#include "staff/TrackRules.h"

TrackRules TrackRulesOf(const AppConfig& config);
