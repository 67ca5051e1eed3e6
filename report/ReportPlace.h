#pragma once
// Where something in a report happened, as a map and a reader take it: the KATEC point the
// rules keep, converted to WGS84 degrees.

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

// Longitude and latitude of a KATEC point (metres); none for a point off the grid.
std::optional<std::pair<double, double>> DegreesOf(qint64 x, qint64 y);
// "37.50123, 127.03456" (latitude first, as maps are searched); empty off the grid.
QString PlaceText(qint64 x, qint64 y);
