#pragma once
// A report as CSV for a spreadsheet, by the history export's conventions (UTF-8 with a byte
// order mark, a header row, names that look like formulas kept as text): the members' table
// with a totals row, and the rounds' table. Figures are plain numbers (seconds, metres,
// km/h), times local "yyyy-MM-dd HH:mm:ss".

#include "report/ReportTypes.h"

class QIODevice;

// Members: phone, name, rounds, round_s, distance_m, moving_s, standing_s, at_store_s,
// quiet_s, top_kmh, overspeeds, first, last; the totals row has no phone and the name 합계.
bool WriteMembersCsv(QIODevice& device, const Report& report);
// Rounds: phone, name, day, left, back, finished (1/0), duration_s, distance_m, top_kmh,
// stops, farthest_m.
bool WriteRoundsCsv(QIODevice& device, const Report& report);
// Both in one file: the members' table, a blank line, the rounds' table, each with its header.
bool WriteReportCsv(QIODevice& device, const Report& report);
