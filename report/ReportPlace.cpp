#include "report/ReportPlace.h"

#include "geo/GeoConv.h"

#include <cmath>

std::optional<std::pair<double, double>> DegreesOf(qint64 x, qint64 y)
{
    if (x <= 0 || y <= 0)
        return std::nullopt;
    // Conv changes nothing in the converter, so one serves every thread.
    static const TGeoConv katecToWgs(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC);
    double lon = 0;
    double lat = 0;
    try {
        katecToWgs.Conv(double(x), double(y), lon, lat);
    } catch (const GeoConvergenceError&) {
        return std::nullopt;
    }
    if (!std::isfinite(lon) || !std::isfinite(lat))
        return std::nullopt;
    return std::pair{lon, lat};
}

QString PlaceText(qint64 x, qint64 y)
{
    const auto degrees = DegreesOf(x, y);
    if (!degrees)
        return {};
    return QString::number(degrees->second, 'f', 5) + QStringLiteral(", ") + QString::number(degrees->first, 'f', 5);
}
