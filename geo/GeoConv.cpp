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

constexpr double kDegToRad = kPi / 180.0;
constexpr double kRadToDeg = 180.0 / kPi;

// E1·sin 2φ − E2·sin 4φ + E3·sin 6φ, with the terms folded into k0 + k1·cos 2φ + k2·cos²2φ
// times sin 2φ, so one sine and cosine of φ serve all three multiple angles.
inline double SeriesOfSines(double dSin, double dCos, double k0, double k1, double k2)
{
    const double s2 = 2 * dSin * dCos;
    const double c2 = (dCos - dSin) * (dCos + dSin);
    // Summed as (k0 + k1·c2) + k2·c2² rather than nested, which shortens the chain of
    // dependent operations inside the footpoint iteration.
    return s2 * ((k0 + k1 * c2) + k2 * (c2 * c2));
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
    m_inverse.invK0A = 1.0 / (m_arScaleFactor[eSystem] * m_arMajor[eEllips]);
    m_inverse.ml0OverA = v.ml0 / m_arMajor[eEllips];
    m_inverse.invE0 = 1.0 / v.e0;
    m_inverse.f0 = (v.e1 - v.e3) / v.e0;
    m_inverse.f1 = -2.0 * v.e2 / v.e0;
    m_inverse.f2 = 4.0 * v.e3 / v.e0;
    m_inverse.invAK0 = 1.0 / (m_arMajor[eEllips] * m_arScaleFactor[eSystem]);
    m_inverse.invOneMinusEs = 1.0 / (1.0 - v.es);
    m_inverse.sinLon0 = std::sin(m_arLonCenter[eSystem]);
    m_inverse.cosLon0 = std::cos(m_arLonCenter[eSystem]);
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
    m_forward.arc0 = v.e1 - v.e3;
    m_forward.arc1 = -2.0 * v.e2;
    m_forward.arc2 = 4.0 * v.e3;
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

    const double a = m_arMajor[m_eSrcEllips];
    m_shift.invA = 1.0 / a;
    m_shift.invAOneMinusEs = 1.0 / (a * (1.0 - m_dEsTemp));
    m_shift.deltaAEs = m_dDeltaA * m_dEsTemp;
    m_shift.deltaFA = m_dDeltaF * a;
    m_shift.oneMinusEsOverTemp = (1.0 - m_dEsTemp) / m_dTemp;
    m_shift.temp = m_dTemp;
}

void TGeoConv::SetAngles(Radians& p, double dLon, double dLat)
{
    p.lon = dLon;
    p.lat = dLat;
    p.sinLon = std::sin(dLon);
    p.cosLon = std::cos(dLon);
    p.sinLat = std::sin(dLat);
    p.cosLat = std::cos(dLat);
}

void TGeoConv::Conv(double dInX, double dInY, double& dOutX, double& dOutY) const
{
    const bool shift = m_eSrcEllips != m_eDstEllips;
    Radians p;
    if (m_eSrcSystem == GEO_GEOGRAPHIC) {
        p.lon = dInX * kDegToRad;
        p.lat = dInY * kDegToRad;
        if (shift)
            SetAngles(p, p.lon, p.lat);
    } else {
        TmInverse(dInX, dInY, p);
    }

    if (shift)
        DatumShift(p);

    if (m_eDstSystem == GEO_GEOGRAPHIC) {
        dOutX = p.lon * kRadToDeg;
        dOutY = p.lat * kRadToDeg;
    } else {
        TmForward(p.lon, p.lat, dOutX, dOutY);
    }
}

// The sines and cosines of φ + δ from those of φ and of δ (angle addition). Every angle the
// inverse projection produces is a known angle plus a small step, and the sine and cosine
// of a small step cost far less than those of a latitude or longitude.
static inline void AddAngle(double& dSin, double& dCos, double dDelta)
{
    // Below 2^-27 the doubles nearest sin δ and cos δ are δ and 1 (δ − sin δ < δ³/6 and
    // 1 − cos δ < δ²/2 both stay under half a unit in the last place), so the library
    // call would return exactly these; the last footpoint step is always this small.
    if (std::fabs(dDelta) < 0x1p-27) {
        const double s = dSin + dCos * dDelta;
        dCos = dCos - dSin * dDelta;
        dSin = s;
        return;
    }
    const double sd = std::sin(dDelta);
    const double cd = std::cos(dDelta);
    const double s = dSin * cd + dCos * sd;
    dCos = dCos * cd - dSin * sd;
    dSin = s;
}

void TGeoConv::TmInverse(double dX, double dY, Radians& p) const
{
    const double lon0 = m_arLonCenter[m_eSrcSystem];
    const double x = dX - m_arFalseEasting[m_eSrcSystem];
    const double y = dY - m_arFalseNorthing[m_eSrcSystem];
    const InverseTerms& k = m_inverse;

    // The footpoint latitude: the φ whose meridian arc is μ = (y/k0 + Ml0)/a, found by
    // fixed-point steps Δ = (μ + E1·sin 2φ − E2·sin 4φ + E3·sin 6φ) / E0 − φ.
    const double mu = y * k.invK0A + k.ml0OverA;
    const double muOverE0 = mu * k.invE0;
    double phi = mu;
    double s = std::sin(phi);
    double c = std::cos(phi);
    for (int pass = 1;; ++pass) {
        const double delta = (muOverE0 - phi) + SeriesOfSines(s, c, k.f0, k.f1, k.f2);
        phi += delta;
        AddAngle(s, c, delta);
        // Written so that a delta that is not a number ends the iteration as converged.
        if (!(std::fabs(delta) > kConvergenceLimit))
            break;
        if (pass == kMaxPasses)
            throw GeoConvergenceError();
    }

    if (std::fabs(phi) >= kHalfPi) {
        SetAngles(p, lon0, y < 0 ? -kHalfPi : kHalfPi);
        return;
    }

    const double es = m_dSrcEs;
    const double esp = m_dSrcEsp;
    const double invC = 1.0 / c;
    const double t = s * invC;
    const double C = esp * c * c;
    const double C2 = C * C;
    const double T = t * t;
    const double T2 = T * T;
    // With W = 1 − e²·sin²φ, N = a/√W and R = (1 − e²)·N/W: N/R = W/(1 − e²) and
    // 1/(N·k0) = √W/(a·k0), which leaves one square root and no division by N or R.
    const double W = 1.0 - es * s * s;
    const double sqrtW = std::sqrt(W);
    const double D = x * sqrtW * k.invAK0;
    const double D2 = D * D;

    const double latStep = -t * D2 * W * k.invOneMinusEs
        * (0.5 - D2 * (1.0 / 24.0)
                     * (5.0 + 3.0 * T + 10.0 * C - 4.0 * C2 - 9.0 * esp
                        - D2 * (1.0 / 30.0) * (61.0 + 90.0 * T + 298.0 * C + 45.0 * T2 - 252.0 * esp - 3.0 * C2)));
    const double lonStep = D
        * (1.0 - D2 * (1.0 / 6.0) * (1.0 + 2.0 * T + C - D2 * (1.0 / 20.0) * (5.0 - 2.0 * C + 28.0 * T - 3.0 * C2 + 8.0 * esp + 24.0 * T2)))
        * invC;

    p.lat = phi + latStep;
    p.lon = lon0 + lonStep;
    p.sinLat = s;
    p.cosLat = c;
    AddAngle(p.sinLat, p.cosLat, latStep);
    p.sinLon = k.sinLon0;
    p.cosLon = k.cosLon0;
    AddAngle(p.sinLon, p.cosLon, lonStep);
}

void TGeoConv::TmForward(double dLon, double dLat, double& dX, double& dY) const
{
    const double a = m_arMajor[m_eDstEllips];
    const double k0 = m_arScaleFactor[m_eDstSystem];
    const double es = m_dDstEs;
    const double esp = m_dDstEsp;
    const ForwardTerms& k = m_forward;

    const double s = std::sin(dLat);
    const double c = std::cos(dLat);

    const double dlon = dLon - m_arLonCenter[m_eDstSystem];
    const double A = c * dlon;
    const double A2 = A * A;
    const double C = esp * c * c;
    const double t = s / c;
    const double T = t * t;
    const double N = a / std::sqrt(1.0 - es * s * s);
    const double L = a * (m_dDstE0 * dLat - SeriesOfSines(s, c, k.arc0, k.arc1, k.arc2));

    dX = k0 * N * A * (1.0 + A2 * (1.0 / 6.0) * (1.0 - T + C + A2 * (1.0 / 20.0) * (5.0 - 18.0 * T + T * T + 72.0 * C - 58.0 * esp)))
        + m_arFalseEasting[m_eDstSystem];
    dY = k0
            * (L - m_dDstMl0
               + N * t * A2
                   * (0.5 + A2 * (1.0 / 24.0) * (5.0 - T + 9.0 * C + 4.0 * C * C + A2 * (1.0 / 30.0) * (61.0 - 58.0 * T + T * T + 600.0 * C - 330.0 * esp))))
        + m_arFalseNorthing[m_eDstSystem];
}

void TGeoConv::DatumShift(Radians& p) const
{
    const ShiftTerms& k = m_shift;
    const double sinLat = p.sinLat, cosLat = p.cosLat;
    const double sinLon = p.sinLon, cosLon = p.cosLon;
    const double dx = m_iDeltaX, dy = m_iDeltaY, dz = m_iDeltaZ;

    // With w = 1 − e²·sin²φ: N = a/√w and M = a·(1 − e²)/(w·√w), so dividing by M is
    // multiplying by w·√w/(a·(1 − e²)), and the two ellipsoid terms divided by M become
    //   ΔA·N·e²·sinφ·cosφ / (a·M)          = ΔA·e²·w·sinφ·cosφ / (a·(1 − e²))
    //   ΔF·(M/Temp + N·Temp)·sinφ·cosφ / M = ΔF·a·((1 − e²)/Temp + Temp·w)·sinφ·cosφ / (a·(1 − e²))
    // which leaves a single square root and no division.
    const double w = 1.0 - m_dEsTemp * sinLat * sinLat;
    const double sqrtW = std::sqrt(w);
    const double translation = -dx * sinLat * cosLon - dy * sinLat * sinLon + dz * cosLat;
    const double ellipsoid = sinLat * cosLat * (k.deltaAEs * w + k.deltaFA * (k.oneMinusEsOverTemp + k.temp * w));
    const double dPhi = (translation * w * sqrtW + ellipsoid) * k.invAOneMinusEs;
    const double dLambda = (-dx * sinLon + dy * cosLon) * sqrtW * k.invA / cosLat;
    p.lon += dLambda;
    p.lat += dPhi;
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
