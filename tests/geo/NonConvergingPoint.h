#pragma once
// Finds a KATEC point whose footpoint latitude does not settle within seven passes.
//
// In exact arithmetic the footpoint iteration always settles: each step shrinks the error
// about two-hundredfold. At northings of billions of kilometres, though, neighbouring
// doubles of the latitude lie further apart than the stop limit of 1e-10, and rounding can
// make the iteration step back and forth between two of them. Which northings do that
// depends on the last bits of the sine routines, so the point is searched for, not fixed.

#include "geo/GeoConv.h"

#include <cmath>
#include <optional>
#include <random>

inline std::optional<double> FindNonConvergingNorthing()
{
    const TGeoConv conv(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC);
    std::mt19937_64 random(26200);
    std::uniform_real_distribution<double> exponent(13.0, 19.0);
    for (int i = 0; i < 1000000; ++i) {
        const double northing = std::round(std::pow(10.0, exponent(random)));
        try {
            double x, y;
            conv.Conv(400000, northing, x, y);
        } catch (const GeoConvergenceError&) {
            return northing;
        }
    }
    return std::nullopt;
}
