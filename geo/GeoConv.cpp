#include "geo/GeoConv.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2;

// The datum shift from WGS84 to Bessel, in metres; the other direction is its negation.
constexpr std::int32_t kBaseDeltaX = 128;
constexpr std::int32_t kBaseDeltaY = -481;
constexpr std::int32_t kBaseDeltaZ = -664;

// The iteration that finds the footpoint latitude stops at this step size (radians) and
// gives up after this many passes.
constexpr double kConvergenceLimit = 1e-10;
constexpr int kMaxPasses = 7;

// sin 2φ, sin 4φ and sin 6φ built from one sine and cosine of φ by the double- and
// triple-angle identities; the meridian arc and its inverse need all three.
struct MultipleSines {
    double s2, s4, s6;
};

inline MultipleSines MultipleSinesOf(double dSin, double dCos)
{
    const double s2 = 2 * dSin * dCos;
    const double c2 = (dCos - dSin) * (dCos + dSin);
    const double s4 = 2 * s2 * c2;
    const double c4 = (c2 - s2) * (c2 + s2);
    return {s2, s4, s4 * c2 + c4 * s2};
}

} // namespace

TGeoConv::TGeoConv(GeoEllips eSrcEllips, GeoSystem eSrcSystem, GeoEllips eDstEllips, GeoSystem eDstSystem)
    : m_arFalseEasting{0, 200000, 200000, 200000, 400000, 500000, 500000}
    , m_arFalseNorthing{0, 500000, 500000, 500000, 600000, 0, 0}
    , m_arLatCenter{0, 0.663225115757845, 0.663225115757845, 0.663225115757845, 0.663225115757845, 0, 0}
    , m_arLonCenter{0, 2.18171200985643, 2.21661859489632, 2.2515251799362, 2.23402144255274,
                    2.25147473507269, 2.14675497995303}
    , m_arMajor{6377397.155, 6378137.0}
    , m_arMinor{6356078.96325, 6356752.3142}
    , m_arScaleFactor{1.0, 1.0, 1.0, 1.0, 0.9999, 0.9996, 0.9996}
    , m_eDstEllips(eDstEllips)
    , m_eDstSystem(eDstSystem)
    , m_eSrcEllips(eSrcEllips)
    , m_eSrcSystem(eSrcSystem)
{
    SetSrcType(eSrcEllips, eSrcSystem);
    SetDstType(eDstEllips, eDstSystem);
}

TGeoConv::SideValues TGeoConv::ComputeSide(GeoEllips eEllips, GeoSystem eSystem) const
{
    SideValues v{};
    const double a = m_arMajor[eEllips];
    const double r = m_arMinor[eEllips] / a;
    v.es = 1.0 - r * r;
    v.e = std::sqrt(v.es);
    v.e0 = 1.0 - 0.25 * v.es * (1.0 + v.es / 16.0 * (3.0 + 1.25 * v.es));
    v.e1 = 0.375 * v.es * (1.0 + 0.25 * v.es * (1.0 + 0.46875 * v.es));
    v.e2 = 0.05859375 * v.es * v.es * (1.0 + 0.75 * v.es);
    v.e3 = 0.011393229166666666667 * v.es * v.es * v.es;
    const double lat0 = m_arLatCenter[eSystem];
    v.ml0 = a * (v.e0 * lat0 - v.e1 * std::sin(2 * lat0) + v.e2 * std::sin(4 * lat0) - v.e3 * std::sin(6 * lat0));
    v.esp = v.es / (1.0 - v.es);
    v.ind = v.es < 0.00001 ? 1.0 : 0.0;
    return v;
}

void TGeoConv::SetSrcType(GeoEllips eEllips, GeoSystem eSystem)
{
    m_eSrcEllips = eEllips;
    m_eSrcSystem = eSystem;
    const SideValues v = ComputeSide(eEllips, eSystem);
    m_dSrcE0 = v.e0;
    m_dSrcE1 = v.e1;
    m_dSrcE2 = v.e2;
    m_dSrcE3 = v.e3;
    m_dSrcE = v.e;
    m_dSrcEs = v.es;
    m_dSrcEsp = v.esp;
    m_dSrcInd = v.ind;
    m_dSrcMl0 = v.ml0;
    InitDatumShift();
}

void TGeoConv::SetDstType(GeoEllips eEllips, GeoSystem eSystem)
{
    m_eDstEllips = eEllips;
    m_eDstSystem = eSystem;
    const SideValues v = ComputeSide(eEllips, eSystem);
    m_dDstE0 = v.e0;
    m_dDstE1 = v.e1;
    m_dDstE2 = v.e2;
    m_dDstE3 = v.e3;
    m_dDstE = v.e;
    m_dDstEs = v.es;
    m_dDstEsp = v.esp;
    m_dDstInd = v.ind;
    m_dDstMl0 = v.ml0;
    InitDatumShift();
}

void TGeoConv::InitDatumShift()
{
    const int d = int(m_eSrcEllips) - int(m_eDstEllips);
    m_iDeltaX = kBaseDeltaX * d;
    m_iDeltaY = kBaseDeltaY * d;
    m_iDeltaZ = kBaseDeltaZ * d;
    m_dTemp = m_arMinor[m_eSrcEllips] / m_arMajor[m_eSrcEllips];
    m_dEsTemp = 1.0 - m_dTemp * m_dTemp;
    m_dDeltaA = m_arMajor[m_eDstEllips] - m_arMajor[m_eSrcEllips];
    m_dDeltaF = m_dTemp - m_arMinor[m_eDstEllips] / m_arMajor[m_eDstEllips];
}

void TGeoConv::Conv(double dInX, double dInY, double& dOutX, double& dOutY) const
{
    double lon, lat;
    if (m_eSrcSystem == GEO_GEOGRAPHIC) {
        lon = dInX * kPi / 180.0;
        lat = dInY * kPi / 180.0;
    } else {
        TmInverse(dInX, dInY, lon, lat);
    }

    if (m_eSrcEllips != m_eDstEllips)
        DatumShift(lon, lat);

    if (m_eDstSystem == GEO_GEOGRAPHIC) {
        dOutX = lon * 180.0 / kPi;
        dOutY = lat * 180.0 / kPi;
    } else {
        TmForward(lon, lat, dOutX, dOutY);
    }
}

void TGeoConv::TmInverse(double dX, double dY, double& dLon, double& dLat) const
{
    const double a = m_arMajor[m_eSrcEllips];
    const double k0 = m_arScaleFactor[m_eSrcSystem];
    const double lon0 = m_arLonCenter[m_eSrcSystem];
    const double x = dX - m_arFalseEasting[m_eSrcSystem];
    const double y = dY - m_arFalseNorthing[m_eSrcSystem];

    const double mu = (y / k0 + m_dSrcMl0) / a;
    double phi = mu;
    for (int pass = 1;; ++pass) {
        const MultipleSines m = MultipleSinesOf(std::sin(phi), std::cos(phi));
        const double delta = (mu + m_dSrcE1 * m.s2 - m_dSrcE2 * m.s4 + m_dSrcE3 * m.s6) / m_dSrcE0 - phi;
        phi += delta;
        // Written so that a delta that is not a number ends the iteration as converged.
        if (!(std::fabs(delta) > kConvergenceLimit))
            break;
        if (pass == kMaxPasses)
            throw GeoConvergenceError();
    }

    if (std::fabs(phi) >= kHalfPi) {
        dLon = lon0;
        dLat = y < 0 ? -kHalfPi : kHalfPi;
        return;
    }

    const double s = std::sin(phi);
    const double c = std::cos(phi);
    const double t = s / c;
    const double es = m_dSrcEs;
    const double esp = m_dSrcEsp;
    const double C = esp * c * c;
    const double C2 = C * C;
    const double T = t * t;
    const double T2 = T * T;
    const double W = 1.0 - es * s * s;
    const double N = a / std::sqrt(W);
    const double R = (1.0 - es) * N / W;
    const double D = x / (N * k0);
    const double D2 = D * D;

    dLat = phi - (N * t * D2 / R)
                     * (0.5 - D2 / 24.0
                                  * (5.0 + 3.0 * T + 10.0 * C - 4.0 * C2 - 9.0 * esp
                                     - D2 / 30.0 * (61.0 + 90.0 * T + 298.0 * C + 45.0 * T2 - 252.0 * esp - 3.0 * C2)));
    dLon = lon0
        + D * (1.0 - D2 / 6.0 * (1.0 + 2.0 * T + C - D2 / 20.0 * (5.0 - 2.0 * C + 28.0 * T - 3.0 * C2 + 8.0 * esp + 24.0 * T2)))
            / c;
}

void TGeoConv::TmForward(double dLon, double dLat, double& dX, double& dY) const
{
    const double a = m_arMajor[m_eDstEllips];
    const double k0 = m_arScaleFactor[m_eDstSystem];
    const double es = m_dDstEs;
    const double esp = m_dDstEsp;

    const double s = std::sin(dLat);
    const double c = std::cos(dLat);
    const MultipleSines m = MultipleSinesOf(s, c);

    const double dlon = dLon - m_arLonCenter[m_eDstSystem];
    const double A = c * dlon;
    const double A2 = A * A;
    const double C = esp * c * c;
    const double t = s / c;
    const double T = t * t;
    const double N = a / std::sqrt(1.0 - es * s * s);
    const double L = a * (m_dDstE0 * dLat - m_dDstE1 * m.s2 + m_dDstE2 * m.s4 - m_dDstE3 * m.s6);

    dX = k0 * N * A * (1.0 + A2 / 6.0 * (1.0 - T + C + A2 / 20.0 * (5.0 - 18.0 * T + T * T + 72.0 * C - 58.0 * esp)))
        + m_arFalseEasting[m_eDstSystem];
    dY = k0
            * (L - m_dDstMl0
               + N * t * A2
                   * (0.5 + A2 / 24.0 * (5.0 - T + 9.0 * C + 4.0 * C * C + A2 / 30.0 * (61.0 - 58.0 * T + T * T + 600.0 * C - 330.0 * esp))))
        + m_arFalseNorthing[m_eDstSystem];
}

void TGeoConv::DatumShift(double& dLon, double& dLat) const
{
    const double a = m_arMajor[m_eSrcEllips];
    const double es = m_dEsTemp;
    const double sinLat = std::sin(dLat);
    const double cosLat = std::cos(dLat);
    const double sinLon = std::sin(dLon);
    const double cosLon = std::cos(dLon);

    // (1 − e²·sin²φ)^1.5 as w·√w, sharing the square root with N.
    const double w = 1.0 - es * sinLat * sinLat;
    const double sqrtW = std::sqrt(w);
    const double M = a * (1.0 - es) / (w * sqrtW);
    const double N = a / sqrtW;
    const double dx = m_iDeltaX, dy = m_iDeltaY, dz = m_iDeltaZ;

    const double dPhi = (-dx * sinLat * cosLon - dy * sinLat * sinLon + dz * cosLat
                         + m_dDeltaA * N * es * sinLat * cosLat / a
                         + m_dDeltaF * (M / m_dTemp + N * m_dTemp) * sinLat * cosLat)
        / M;
    const double dLambda = (-dx * sinLon + dy * cosLon) / (N * cosLat);
    dLon += dLambda;
    dLat += dPhi;
}

void TGeoConv::D2Dms(double dInDecimalDegree, int& iOutDegree, int& iOutMinute, double& dOutSecond)
{
    int degree = int(dInDecimalDegree);
    const double m = (dInDecimalDegree - degree) * 60.0;
    int minute = int(m);
    double second = (m - minute) * 60.0;
    // A second that would print as 60 carries into the minute, and 60 minutes into the degree.
    if (second + 0.00001 >= 60.0) {
        second = 0.0;
        if (minute == 59) {
            minute = 0;
            ++degree;
        } else {
            ++minute;
        }
    }
    iOutDegree = degree;
    iOutMinute = minute;
    dOutSecond = second;
}
