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
// Each member's (and the totals') figures also: split_rounds, out_s, door_s, back_s (the
// parts together over split_rounds), slowest_out_s, slowest_door_s, slowest_back_s; a
// finished round's split: out_s, door_s, back_s, by_customer, place (null without one).
// days: phone and days (each: day, rounds, distance_m); total_days: every member's, a day each.
// period: day, week, month or days; hours: the finished rounds by local hour (24);
// busiest_hour (null: none); long_stop_s; safety: kind (overspeed, long_stop), phone, name,
// day, begin, duration_s, top_kmh (null for a stop), place (x, y in KATEC metres, lon, lat);
// previous: the period before (from, to, as_of, members, totals), null without a comparison.
QByteArray ReportJson(const Report& report);
bool WriteReportJson(QIODevice& device, const Report& report);
