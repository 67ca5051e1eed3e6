#pragma once
// How the report window's tables write their figures: lengths of time, times of day,
// kilometres and speeds, in the staff list's words.

#include <QString>
#include <QtGlobal>

namespace CellTexts {

// "40초", "24분", "3시간 5분".
QString span(qint64 ms);
// The local time of a moment (ms since the epoch, UTC): "14:20", or "12-16 14:20" withDate;
// empty for 0 (no moment).
QString clock(qint64 t, bool withDate);
// Kilometres with one decimal, no unit ("3.2"): the column's header carries it.
QString km(double metres);
// "78 km/h"; empty for 0 (not known).
QString speed(double kmh);

}  // namespace CellTexts
