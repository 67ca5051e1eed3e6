// The converter's known points, its pole and failure rules, and D2Dms.

#include "geo/GeoConv.h"
#include "tests/geo/NonConvergingPoint.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Checks TGeoConv by calling it directly: known points, setters against fresh instances, poles,
// failure and NaN input, and the split into degrees, minutes and seconds. Qt Test runs a test
// function once for every row its _data partner adds, and each run builds its own converters, so
// no state passes between rows. Expected coordinates are written out as numbers and compared
// within a tolerance; the one here, a ten-millionth of a degree, is about a centimetre of
// latitude.
constexpr double kDegreeTolerance = 1e-7;
// Covers the rounding of expected values written to three decimals, at most 0.0005 m.
constexpr double kMetreTolerance = 0.001;

// The monitor's two instances.
TGeoConv KatecToWgs() { return TGeoConv(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC); }
TGeoConv WgsToKatec() { return TGeoConv(GEO_WGS84, GEO_GEOGRAPHIC, GEO_BESSEL1984, GEO_KATEC); }

} // namespace

class TestGeoConv : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void knownPoints_data();
    void knownPoints();
    void roundTripIsOffByTheShiftMismatch();
    void sameSystemGeographicIsIdentity_data();
    void sameSystemGeographicIsIdentity();
    void changingSidesMatchesFreshInstance_data();
    void changingSidesMatchesFreshInstance();
    void poleGivesCentralMeridian_data();
    void poleGivesCentralMeridian();
    void nonConvergenceThrowsAndLeavesOutputs();
    void notANumberPassesThrough();
    void d2dms_data();
    void d2dms();
};

void TestGeoConv::knownPoints_data()
{
    QTest::addColumn<bool>("toWgs");
    QTest::addColumn<double>("inX");
    QTest::addColumn<double>("inY");
    QTest::addColumn<double>("outX");
    QTest::addColumn<double>("outY");

    // Metres go in and degrees come out when toWgs is true; the other way round when it is false.
    QTest::newRow("katec to wgs") << true << 314885.0 << 548917.0 << 127.0346565 << 37.5385282;
    // The grid origin is 38N 128E on Bessel; on WGS84 it moves by the datum shift.
    QTest::newRow("katec origin to wgs") << true << 400000.0 << 600000.0 << 127.9977765 << 38.0027556;
    QTest::newRow("wgs to katec") << false << 127.0 << 37.5 << 311776.735 << 544673.147;
    QTest::newRow("wgs origin to katec") << false << 128.0 << 38.0 << 400195.232 << 599694.225;
}

void TestGeoConv::knownPoints()
{
    QFETCH(bool, toWgs);
    QFETCH(double, inX);
    QFETCH(double, inY);
    QFETCH(double, outX);
    QFETCH(double, outY);

    const TGeoConv conv = toWgs ? KatecToWgs() : WgsToKatec();
    double x = 0, y = 0;
    conv.Conv(inX, inY, x, y);
    const double tolerance = toWgs ? kDegreeTolerance : kMetreTolerance;
    QVERIFY2(std::fabs(x - outX) <= tolerance, qPrintable(QString::number(x, 'f', 10)));
    QVERIFY2(std::fabs(y - outY) <= tolerance, qPrintable(QString::number(y, 'f', 10)));
}

void TestGeoConv::roundTripIsOffByTheShiftMismatch()
{
    const TGeoConv toWgs = KatecToWgs();
    const TGeoConv toKatec = WgsToKatec();
    double lon, lat, x, y;
    toWgs.Conv(314885, 548917, lon, lat);
    toKatec.Conv(lon, lat, x, y);
    // The way back uses the negated shift on the other ellipsoid, which is not an exact inverse.
    // The point therefore returns 0.032 m west and 0.060 m north of where it began, and the test
    // pins that offset: a change that made the trip exact would fail here.
    QVERIFY2(std::fabs(x - 314884.968) <= kMetreTolerance, qPrintable(QString::number(x, 'f', 4)));
    QVERIFY2(std::fabs(y - 548917.060) <= kMetreTolerance, qPrintable(QString::number(y, 'f', 4)));
}

void TestGeoConv::sameSystemGeographicIsIdentity_data()
{
    // Enums travel as int, a type Qt Test columns take without registration, and are cast back in
    // the test.
    QTest::addColumn<int>("ellips");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");

    QTest::newRow("bessel seoul") << int(GEO_BESSEL1984) << 126.9779692 << 37.566535;
    QTest::newRow("wgs84 busan") << int(GEO_WGS84) << 129.0756416 << 35.1795543;
    QTest::newRow("wgs84 southwest") << int(GEO_WGS84) << -73.985 << -40.75;
}

void TestGeoConv::sameSystemGeographicIsIdentity()
{
    QFETCH(int, ellips);
    QFETCH(double, lon);
    QFETCH(double, lat);

    const auto e = GeoEllips(ellips);
    const TGeoConv conv(e, GEO_GEOGRAPHIC, e, GEO_GEOGRAPHIC);
    double x, y;
    conv.Conv(lon, lat, x, y);
    // Leaves room for rounding in the last bits; doubles near 129 lie about 2.8e-14 apart.
    QVERIFY(std::fabs(x - lon) <= 1e-12);
    QVERIFY(std::fabs(y - lat) <= 1e-12);
}

void TestGeoConv::changingSidesMatchesFreshInstance_data()
{
    QTest::addColumn<int>("srcEllips");
    QTest::addColumn<int>("srcSystem");
    QTest::addColumn<int>("dstEllips");
    QTest::addColumn<int>("dstSystem");
    QTest::addColumn<double>("inX");
    QTest::addColumn<double>("inY");

    QTest::newRow("tmmid bessel to wgs geographic")
        << int(GEO_BESSEL1984) << int(GEO_TMMID) << int(GEO_WGS84) << int(GEO_GEOGRAPHIC) << 198000.0 << 551000.0;
    QTest::newRow("wgs geographic to utm51 bessel")
        << int(GEO_WGS84) << int(GEO_GEOGRAPHIC) << int(GEO_BESSEL1984) << int(GEO_UTM51) << 124.5 << 36.25;
    // Both sides end on WGS84, so the changed instance starts with Bessel on both, passes through
    // a mixed pair after the first setter and ends with equal ellipsoids again.
    QTest::newRow("katec wgs to tmeast wgs")
        << int(GEO_WGS84) << int(GEO_KATEC) << int(GEO_WGS84) << int(GEO_TMEAST) << 420000.0 << 480000.0;
}

// Setting the sides after creation must recompute every derived value, the datum shift
// included, so the result equals that of an instance made for the pair.
void TestGeoConv::changingSidesMatchesFreshInstance()
{
    QFETCH(int, srcEllips);
    QFETCH(int, srcSystem);
    QFETCH(int, dstEllips);
    QFETCH(int, dstSystem);
    QFETCH(double, inX);
    QFETCH(double, inY);

    const TGeoConv fresh{GeoEllips(srcEllips), GeoSystem(srcSystem), GeoEllips(dstEllips), GeoSystem(dstSystem)};
    // Start from the opposite ellipsoids and other systems on both sides.
    TGeoConv changed(GeoEllips(1 - dstEllips), GEO_UTM52, GeoEllips(1 - srcEllips), GEO_TMWEST);
    changed.SetSrcType(GeoEllips(srcEllips), GeoSystem(srcSystem));
    changed.SetDstType(GeoEllips(dstEllips), GeoSystem(dstSystem));

    double x1, y1, x2, y2;
    fresh.Conv(inX, inY, x1, y1);
    changed.Conv(inX, inY, x2, y2);
    // QCOMPARE on doubles is fuzzy, to about one part in 1e12, not a test of equal bits.
    QCOMPARE(x2, x1);
    QCOMPARE(y2, y1);
}

void TestGeoConv::poleGivesCentralMeridian_data()
{
    QTest::addColumn<int>("system");
    QTest::addColumn<double>("northing");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");

    // The northings lie well past the pole. Here (1.0e7 - 600000) / 0.9999 is about 9.4 million
    // metres north of 38N, while the pole is only about 5.8 million away.
    QTest::newRow("katec north") << int(GEO_KATEC) << 1.0e7 << 128.0 << 90.0;
    QTest::newRow("katec south") << int(GEO_KATEC) << -2.0e7 << 128.0 << -90.0;
    QTest::newRow("utm52 north") << int(GEO_UTM52) << 1.5e7 << 129.0 << 90.0;
    // This grid's central meridian lies 10.405 arc seconds east of 125 degrees, about 125.0028903.
    QTest::newRow("tmwest south") << int(GEO_TMWEST) << -1.5e7 << 125.0 + 10.405 / 3600 << -90.0;
}

// Same ellipsoid on both sides, so the pole is seen before any datum shift.
void TestGeoConv::poleGivesCentralMeridian()
{
    QFETCH(int, system);
    QFETCH(double, northing);
    QFETCH(double, lon);
    QFETCH(double, lat);

    const TGeoConv conv(GEO_BESSEL1984, GeoSystem(system), GEO_BESSEL1984, GEO_GEOGRAPHIC);
    double x, y;
    // An easting off the central meridian: the pole ignores it.
    conv.Conv(123456, northing, x, y);
    QVERIFY2(std::fabs(x - lon) <= kDegreeTolerance, qPrintable(QString::number(x, 'f', 10)));
    QCOMPARE(y, lat);
}

void TestGeoConv::nonConvergenceThrowsAndLeavesOutputs()
{
    // The search converts from Bessel KATEC to WGS84 degrees at easting 400000. The same setup and
    // easting are needed below, as another one might converge.
    const std::optional<double> northing = FindNonConvergingNorthing();
    QVERIFY2(northing, "no northing found that fails to converge");

    const TGeoConv conv = KatecToWgs();
    // Marker values that the failed call must leave untouched.
    double x = -1.5, y = -2.5;
    try {
        conv.Conv(400000, *northing, x, y);
        QFAIL("no error for a point that does not converge");
    } catch (const GeoConvergenceError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Latitude failed to converge"));
    }
    QCOMPARE(x, -1.5);
    QCOMPARE(y, -2.5);

    // The same instance still converts normally afterwards.
    conv.Conv(314885, 548917, x, y);
    QVERIFY(std::fabs(x - 127.0346565) <= kDegreeTolerance);
    QVERIFY(std::fabs(y - 37.5385282) <= kDegreeTolerance);
}

// A value that is not a number ends the iteration as converged and comes out as such.
void TestGeoConv::notANumberPassesThrough()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TGeoConv conv = KatecToWgs();
    double x = 0, y = 0;
    conv.Conv(400000, nan, x, y);
    QVERIFY(std::isnan(y));
    // Infinity must neither throw nor be taken for a pole: the latitude has to come out as NaN.
    conv.Conv(400000, std::numeric_limits<double>::infinity(), x, y);
    QVERIFY(std::isnan(y));
}

void TestGeoConv::d2dms_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("degree");
    QTest::addColumn<int>("minute");
    QTest::addColumn<double>("second");

    QTest::newRow("half degree") << 37.5 << 37 << 30 << 0.0;
    // 0.999999999 of a degree is 3599.9999964 seconds, or 59 minutes 59.9999964. That is close
    // enough to 60 to carry through the minute into the degree.
    QTest::newRow("carry into degree") << 37.999999999 << 38 << 0 << 0.0;
    // This leaves 59.999964 seconds, 0.000036 short of 60, which must not carry.
    QTest::newRow("just below carry") << 126.99999999 << 126 << 59 << 59.999964;
    // 37°12'59.999999": the second carries into the minute only.
    QTest::newRow("carry into minute") << 37.0 + (12.0 * 60 + 59.999999) / 3600 << 37 << 13 << 0.0;
    QTest::newRow("negative") << -37.5 << -37 << -30 << 0.0;
    // The sign goes on every non-zero part, not on the degree alone.
    QTest::newRow("negative seconds") << -(126.0 + 1.0 / 60 + 1.5 / 3600) << -126 << -1 << -1.5;
    QTest::newRow("zero") << 0.0 << 0 << 0 << 0.0;
}

void TestGeoConv::d2dms()
{
    QFETCH(double, value);
    QFETCH(int, degree);
    QFETCH(int, minute);
    QFETCH(double, second);

    // No row expects -99, so an output left unset cannot pass.
    int d = -99, m = -99;
    double s = -99;
    TGeoConv::D2Dms(value, d, m, s);
    QCOMPARE(d, degree);
    QCOMPARE(m, minute);
    QVERIFY2(std::fabs(s - second) <= 1e-5, qPrintable(QString::number(s, 'f', 8)));
}

// No application object is made, since these tests only compute.
QTEST_APPLESS_MAIN(TestGeoConv)
#include "tst_geo_conv.moc"
