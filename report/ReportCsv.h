#pragma once
// A report as CSV for a spreadsheet, by the history export's conventions (UTF-8 with a byte
// order mark, a header row, names that look like formulas kept as text): the members' table
// with a totals row, and the rounds' table. Figures are plain numbers (seconds, metres,
// km/h), times local "yyyy-MM-dd HH:mm:ss".

#include "report/ReportTypes.h"

class QIODevice;

// Members: phone, name, rounds, round_s, distance_m, moving_s, standing_s, at_store_s,
// quiet_s, top_kmh, overspeeds, first, last, round_m, split_rounds, out_s, door_s, back_s (the
// parts together over split_rounds), slowest_out_s, slowest_door_s, slowest_back_s, and the
// period before's prev_rounds, prev_round_s, prev_round_m, prev_distance_m, prev_moving_s,
// prev_overspeeds, prev_out_s, prev_door_s, prev_back_s (empty without a comparison); the
// totals row has no phone and the name 합계.
bool WriteMembersCsv(QIODevice& device, const Report& report);
// Rounds: phone, name, day, left, back, finished (1/0), duration_s, distance_m, top_kmh,
// stops, farthest_m, duration_until, last_report, under_way, offline_s, out_s, door_s,
// back_s, by_customer (1: the delivery point is the stop nearest a customer's marker).
bool WriteRoundsCsv(QIODevice& device, const Report& report);
// The safety list: kind (overspeed, long_stop), phone, name, day, begin, duration_s, top_kmh,
// x, y (KATEC metres), lat, lon.
bool WriteSafetyCsv(QIODevice& device, const Report& report);
// All in one file, a blank line between, each with its header: the members' table, the rounds',
// the safety list, and the finished rounds by the hour (hour, rounds).
bool WriteReportCsv(QIODevice& device, const Report& report);
