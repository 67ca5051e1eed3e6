#pragma once
// A report as JSON for other programs: the range's days (from, to), the store's name, each
// member's figures, the totals, the rounds and each member's days. Times are ISO 8601 local
// time with its offset ("2024-05-01T14:20:00.000+09:00"), null where there is none; durations
// in seconds, distances in metres, speeds in km/h; every number finite and not negative.

#include "report/ReportTypes.h"

#include <QByteArray>

class QIODevice;

// members: phone, name, rounds, round_s, distance_m, moving_s, standing_s, at_store_s,
// quiet_s, top_kmh, overspeeds, first, last; totals: the same without phone and name.
// rounds: phone, name, day, left, back, finished, duration_s, distance_m, top_kmh, stops (how
// many), farthest_m, stop_list (each: t, duration_s, x, y in KATEC metres).
// days: phone and days (each: day, rounds, distance_m).
QByteArray ReportJson(const Report& report);
bool WriteReportJson(QIODevice& device, const Report& report);
