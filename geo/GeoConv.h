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

private:
    static constexpr int kSystemCount = 7;
    static constexpr int kEllipsCount = 2;

    // The derived values of one side (source or destination), as computed when it is set.
    struct SideValues {
        double e0, e1, e2, e3, e, es, esp, ind, ml0;
    };
    SideValues ComputeSide(GeoEllips eEllips, GeoSystem eSystem) const;
    void InitDatumShift();

    // A point in geographic radians with the sines and cosines of its two angles, which
    // the next step of a conversion needs and the previous one can give cheaply.
    struct Radians {
        double lon, lat;
        double sinLon, cosLon, sinLat, cosLat;
    };
    static void SetAngles(Radians& p, double dLon, double dLat);

    // Grid (metres) to geographic radians on the source side; throws GeoConvergenceError.
    void TmInverse(double dX, double dY, Radians& p) const;
    // Geographic radians to grid metres on the destination side.
    void TmForward(double dLon, double dLat, double& dX, double& dY) const;
    // Molodensky shift at zero height from the source to the destination ellipsoid; reads
    // the sines and cosines of p and changes only its lon and lat.
    void DatumShift(Radians& p) const;

    // Constant tables, indexed by GeoSystem or GeoEllips.
    double m_arFalseEasting[kSystemCount];
    double m_arFalseNorthing[kSystemCount];
    double m_arLatCenter[kSystemCount];
    double m_arLonCenter[kSystemCount];
    double m_arMajor[kEllipsCount];
    double m_arMinor[kEllipsCount];
    double m_arScaleFactor[kSystemCount];

    GeoEllips m_eDstEllips;
    GeoSystem m_eDstSystem;
    GeoEllips m_eSrcEllips;
    GeoSystem m_eSrcSystem;

    double m_dDeltaA = 0;
    double m_dDeltaF = 0;
    double m_dDstE0 = 0, m_dDstE1 = 0, m_dDstE2 = 0, m_dDstE3 = 0;
    double m_dDstE = 0;
    double m_dDstEs = 0;
    double m_dDstEsp = 0;
    double m_dDstInd = 0;
    double m_dDstMl0 = 0;
    double m_dEsTemp = 0;
    double m_dSrcE0 = 0, m_dSrcE1 = 0, m_dSrcE2 = 0, m_dSrcE3 = 0;
    double m_dSrcE = 0;
    double m_dSrcEs = 0;
    double m_dSrcEsp = 0;
    double m_dSrcInd = 0;
    double m_dSrcMl0 = 0;
    double m_dTemp = 0;
    std::int32_t m_iDeltaX = 0;
    std::int32_t m_iDeltaY = 0;
    std::int32_t m_iDeltaZ = 0;

    // Values the conversion reads on every point, worked out once from the fields above
    // when a side is set: reciprocals, and the sin 2φ/4φ/6φ series folded into one
    // polynomial in cos 2φ (sin 4φ = 2·sin 2φ·cos 2φ, sin 6φ = sin 2φ·(4·cos²2φ − 1)).
    struct InverseTerms {
        double invK0A;          // 1 / (k0·a)
        double ml0OverA;        // Ml0 / a
        double invE0;           // 1 / E0
        double f0, f1, f2;      // footpoint step: ((E1 − E3), −2·E2, 4·E3) / E0
        double invAK0;          // 1 / (a·k0)
        double invOneMinusEs;   // 1 / (1 − e²)
        double sinLon0, cosLon0;  // of the central meridian
    };
    struct ForwardTerms {
        double arc0, arc1, arc2;  // meridian arc: E1 − E3, −2·E2, 4·E3
    };
    struct ShiftTerms {
        double invA;            // 1 / a of the source
        double invAOneMinusEs;  // 1 / (a·(1 − e²)); M = a·(1 − e²) / w^1.5
        double deltaAEs;        // ΔA·e²
        double deltaFA;         // ΔF·a
        double oneMinusEsOverTemp;  // (1 − e²) / (b/a)
        double temp;            // b/a
    };
    InverseTerms m_inverse{};
    ForwardTerms m_forward{};
    ShiftTerms m_shift{};
};
