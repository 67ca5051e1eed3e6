#pragma once
// Converts points between the Bessel and WGS84 ellipsoids and between geographic
// coordinates and the Korean transverse Mercator grids. Plain C++: no Qt.
// X is longitude (degrees) or easting (metres), Y latitude or northing, for input and output.

#include <cstdint>
#include <stdexcept>

enum GeoEllips : std::uint8_t { GEO_BESSEL1984 = 0, GEO_WGS84 = 1 };
enum GeoSystem : std::uint8_t {
    GEO_GEOGRAPHIC = 0, GEO_TMWEST = 1, GEO_TMMID = 2, GEO_TMEAST = 3,
    GEO_KATEC = 4, GEO_UTM52 = 5, GEO_UTM51 = 6
};

// Thrown by Conv with the message "Latitude failed to converge".
class GeoConvergenceError : public std::runtime_error {
public:
    GeoConvergenceError() : std::runtime_error("Latitude failed to converge") {}
};

class TGeoConv {
public:
    TGeoConv(GeoEllips eSrcEllips, GeoSystem eSrcSystem, GeoEllips eDstEllips, GeoSystem eDstSystem);

    void SetSrcType(GeoEllips eEllips, GeoSystem eSystem);
    void SetDstType(GeoEllips eEllips, GeoSystem eSystem);

    // Converts one point; allocates nothing and changes nothing in the instance.
    void Conv(double dInX, double dInY, double& dOutX, double& dOutY) const;

    static void D2Dms(double dInDecimalDegree, int& iOutDegree, int& iOutMinute, double& dOutSecond);

    // (The helper implementing this class adds its private fields and functions below.)
};
