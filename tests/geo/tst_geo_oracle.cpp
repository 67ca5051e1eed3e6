// Compares the converter with PROJ running the same transformations: transverse Mercator
// series (tmerc +approx) on our ellipsoid axes and the Molodensky shift at zero height,
// on seeded random points around each grid's central meridian.

#include "geo/GeoConv.h"

#include <proj.h>

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds a PROJ pipeline for each pair of ellipsoids and each grid, in both directions, and checks
// that TGeoConv gives the same coordinates. Table indexes travel through the data rows: Pipeline
// turns them into a definition string, ProjTransform runs it, and the test makes a converter for
// the same pair. Points start as longitude and latitude in degrees; for grid inputs PROJ first
// turns them into metres, so the converter under test never produces its own input. A row stops at
// the first point beyond tolerance.
constexpr int kPointCount = 2000;
constexpr double kGridTolerance = 0.001;   // metres
// About a millimetre of latitude, so both limits are equally strict on the ground.
constexpr double kDegreeTolerance = 1e-8;  // degrees

// Semi-axes in metres. The table below is indexed by the GeoEllips value, so its rows must keep
// the order of that enum.
struct Ellipsoid {
    const char* name;
    double a, b;
};
// Written out here rather than taken from the converter, so that PROJ gets its own copy.
constexpr Ellipsoid kEllipsoids[] = {
    {"bessel", 6377397.155, 6356078.96325},
    {"wgs84", 6378137.0, 6356752.3142},
};

// False easting and northing in metres, origin in radians and scale on the central meridian. The
// converter is given only the system value, while the numbers build PROJ's definition.
struct Grid {
    const char* name;
    GeoSystem system;
    double x0, y0, lat0Rad, lon0Rad, k0;
};
constexpr Grid kGrids[] = {
    {"tmwest", GEO_TMWEST, 200000, 500000, 0.663225115757845, 2.18171200985643, 1.0},
    {"tmmid", GEO_TMMID, 200000, 500000, 0.663225115757845, 2.21661859489632, 1.0},
    {"tmeast", GEO_TMEAST, 200000, 500000, 0.663225115757845, 2.2515251799362, 1.0},
    {"katec", GEO_KATEC, 400000, 600000, 0.663225115757845, 2.23402144255274, 0.9999},
    {"utm52", GEO_UTM52, 500000, 0, 0, 2.25147473507269, 0.9996},
    {"utm51", GEO_UTM51, 500000, 0, 0, 2.14675497995303, 0.9996},
};

double Degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// Seventeen significant digits bring back the same double when PROJ reads the text.
std::string Num(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// PROJ takes the origin in degrees, hence the conversion. Without +approx it would use its
// extended algorithm instead of the series.
std::string TmercStep(const Grid& g, const Ellipsoid& e)
{
    return "+proj=tmerc +lat_0=" + Num(Degrees(g.lat0Rad)) + " +lon_0=" + Num(Degrees(g.lon0Rad))
        + " +k=" + Num(g.k0) + " +x_0=" + Num(g.x0) + " +y_0=" + Num(g.y0) + " +a=" + Num(e.a)
        + " +b=" + Num(e.b) + " +approx";
}

// Bessel to WGS84 on the Bessel ellipsoid; the other way all five values are negated and the
// shift runs on the WGS84 ellipsoid.
std::string MolodenskyStep(int srcEllips)
{
    const Ellipsoid& e = kEllipsoids[srcEllips];
    // The signs belong to Bessel as source: da is 6378137 - 6377397.155 = 739.845, and becomes
    // -739.845 for WGS84.
    const double sign = srcEllips == GEO_BESSEL1984 ? 1.0 : -1.0;
    return "+proj=molodensky +a=" + Num(e.a) + " +b=" + Num(e.b) + " +da=" + Num(sign * 739.845)
        + " +df=" + Num(sign * 1.00375573659495e-05) + " +dx=" + Num(sign * -128) + " +dy=" + Num(sign * 481)
        + " +dz=" + Num(sign * 664);
}

// A grid index of -1 stands for geographic degrees.
std::string Pipeline(int srcEllips, int srcGrid, int dstEllips, int dstGrid)
{
    // Angles are in radians between the steps, so degrees are converted at the outer ends only.
    // For Bessel KATEC to WGS84 degrees the steps are inverse tmerc, Molodensky shift, radians to
    // degrees.
    std::string p = "+proj=pipeline";
    if (srcGrid < 0)
        p += " +step +proj=unitconvert +xy_in=deg +xy_out=rad";
    else
        p += " +step +inv " + TmercStep(kGrids[srcGrid], kEllipsoids[srcEllips]);
    if (srcEllips != dstEllips)
        p += " +step " + MolodenskyStep(srcEllips);
    if (dstGrid < 0)
        p += " +step +proj=unitconvert +xy_in=rad +xy_out=deg";
    else
        p += " +step " + TmercStep(kGrids[dstGrid], kEllipsoids[dstEllips]);
    return p;
}

// Owns the PJ handle: made in the constructor, destroyed in the destructor. Copying is deleted
// because two owners would destroy it twice. Check isValid before transform, as a bad definition
// leaves the handle null.
class ProjTransform {
public:
    explicit ProjTransform(const std::string& definition)
        : m_pj(proj_create(PJ_DEFAULT_CTX, definition.c_str())) {}
    ~ProjTransform() { proj_destroy(m_pj); }
    ProjTransform(const ProjTransform&) = delete;
    ProjTransform& operator=(const ProjTransform&) = delete;

    bool isValid() const { return m_pj != nullptr; }
    bool transform(std::vector<PJ_COORD>& points) const
    {
        // Overwrites the points in place; zero means that no point failed.
        return proj_trans_array(m_pj, PJ_FWD, points.size(), points.data()) == 0;
    }

private:
    PJ* m_pj;
};

} // namespace

class TestGeoOracle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void agreesWithProj_data();
    void agreesWithProj();
};

void TestGeoOracle::agreesWithProj_data()
{
    QTest::addColumn<int>("srcEllips");
    QTest::addColumn<int>("srcGrid");
    QTest::addColumn<int>("dstEllips");
    QTest::addColumn<int>("dstGrid");

    for (int g = 0; g < int(std::size(kGrids)); ++g) {
        for (int se = 0; se < 2; ++se) {
            for (int de = 0; de < 2; ++de) {
                const std::string grid = kGrids[g].name;
                const std::string src = std::string(kEllipsoids[se].name) + ":";
                const std::string dst = std::string(kEllipsoids[de].name) + ":";
                QTest::newRow((src + grid + " -> " + dst + "geographic").c_str()) << se << g << de << -1;
                QTest::newRow((src + "geographic -> " + dst + grid).c_str()) << se << -1 << de << g;
            }
        }
    }
}

void TestGeoOracle::agreesWithProj()
{
    QFETCH(int, srcEllips);
    QFETCH(int, srcGrid);
    QFETCH(int, dstEllips);
    QFETCH(int, dstGrid);

    // Each row has a grid on exactly one side, and the other index is -1.
    const Grid& grid = kGrids[srcGrid >= 0 ? srcGrid : dstGrid];
    const double lon0 = Degrees(grid.lon0Rad);

    // Seeded by the case, so every case has its own points and every run the same ones.
    std::mt19937_64 random(0x9e0c0de + 97 * grid.system + 7 * srcEllips + dstEllips + (srcGrid < 0 ? 1000 : 0));
    std::uniform_real_distribution<double> lonDist(lon0 - 3.0, lon0 + 3.0);
    std::uniform_real_distribution<double> latDist(33.0, 43.0);
    std::vector<PJ_COORD> input(kPointCount);
    for (PJ_COORD& c : input)
        c = proj_coord(lonDist(random), latDist(random), 0, 0);

    if (srcGrid >= 0) {
        // Grid inputs: the random points placed on the grid by PROJ alone.
        const ProjTransform toGrid(Pipeline(srcEllips, -1, srcEllips, srcGrid));
        // Source and target ellipsoid are the same here, so this step has no datum shift.
        QVERIFY(toGrid.isValid());
        QVERIFY(toGrid.transform(input));
    }

    // A copy, since transform overwrites its argument and the converter still needs the input.
    std::vector<PJ_COORD> expected = input;
    const std::string definition = Pipeline(srcEllips, srcGrid, dstEllips, dstGrid);
    const ProjTransform oracle(definition);
    QVERIFY2(oracle.isValid(), definition.c_str());
    QVERIFY(oracle.transform(expected));

    const TGeoConv conv(GeoEllips(srcEllips), srcGrid >= 0 ? grid.system : GEO_GEOGRAPHIC, GeoEllips(dstEllips),
                        dstGrid >= 0 ? grid.system : GEO_GEOGRAPHIC);
    const double tolerance = dstGrid >= 0 ? kGridTolerance : kDegreeTolerance;
    double worst = 0;
    for (int i = 0; i < kPointCount; ++i) {
        double x, y;
        conv.Conv(input[i].xy.x, input[i].xy.y, x, y);
        const double error = std::max(std::fabs(x - expected[i].xy.x), std::fabs(y - expected[i].xy.y));
        worst = std::max(worst, error);
        // Written as a negation so that an error that is NaN fails too; error > tolerance would
        // let it through.
        if (!(error <= tolerance)) {
            QFAIL(qPrintable(QStringLiteral("point (%1, %2): ours (%3, %4), PROJ (%5, %6)")
                                 .arg(input[i].xy.x, 0, 'f', 10)
                                 .arg(input[i].xy.y, 0, 'f', 10)
                                 .arg(x, 0, 'f', 10)
                                 .arg(y, 0, 'f', 10)
                                 .arg(expected[i].xy.x, 0, 'f', 10)
                                 .arg(expected[i].xy.y, 0, 'f', 10)));
        }
    }
    qDebug("worst difference %.3g %s", worst, dstGrid >= 0 ? "m" : "degree");
}

QTEST_APPLESS_MAIN(TestGeoOracle)
#include "tst_geo_oracle.moc"
