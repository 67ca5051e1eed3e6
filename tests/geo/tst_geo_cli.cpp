// ridewatch-geo as a user runs it: points on standard input, converted points out,
// a line number and exit status 1 for a bad line, usage and exit status 2 for bad arguments.

#include "geo/GeoConv.h"
#include "tests/geo/NonConvergingPoint.h"

#include <QtTest>

#include <random>

namespace {

// Starts ridewatch-geo as a child process for every case and checks what a caller of the tool can
// see: exit status, standard output and standard error. The data functions supply rows of
// arguments and input, the test functions pass them to RunGeo, and RunResult carries the outcome
// back. Output is compared byte for byte, so number formatting and kept blank lines are under test
// as well as the conversion. The last test builds its expected text with the converter itself.
struct RunResult {
    // Stays -1 when the tool does not start, crashes or runs past the time limit, so a check for
    // 0, 1 or 2 then fails.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

RunResult RunGeo(const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch-geo"), arguments);
    RunResult result;
    if (!process.waitForStarted())
        return result;
    process.write(input);
    // Ends the tool's standard input once the data is written. Without it the tool would keep
    // waiting for more lines until the limit below ran out.
    process.closeWriteChannel();
    // Waiting also feeds the rest of the input and collects output, so a large input cannot block
    // both processes on full pipes.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

const QStringList kKatecToWgs{QStringLiteral("bessel:katec"), QStringLiteral("wgs84:geographic")};
const QStringList kWgsToKatec{QStringLiteral("wgs84:geographic"), QStringLiteral("bessel:katec")};

} // namespace

class TestGeoCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void converts_data();
    void converts();
    void badLineStops_data();
    void badLineStops();
    void badArguments_data();
    void badArguments();
    void manyLinesMatchTheLibrary();
};

void TestGeoCli::initTestCase()
{
    // A failure here keeps the other tests from running, so a wrong directory gives one clear
    // message.
    QVERIFY2(QFileInfo(qEnvironmentVariable("RIDEWATCH_BIN_DIR") + QStringLiteral("/ridewatch-geo")).isExecutable(),
             "ridewatch-geo not found in RIDEWATCH_BIN_DIR");
}

void TestGeoCli::converts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("katec to degrees") << kKatecToWgs << QByteArray("314885 548917\n")
                                      << QByteArray("127.0346565370 37.5385281732\n");
    QTest::newRow("degrees to katec metres") << kWgsToKatec << QByteArray("127.0 37.5\n")
                                             << QByteArray("311776.7348 544673.1473\n");
    // Tabs, CR LF, a blank line kept in place, and a last line without a newline.
    QTest::newRow("white space and blank line")
        << kWgsToKatec << QByteArray("  127\t37.5 \r\n\r\n+128 3.8e1")
        << QByteArray("311776.7348 544673.1473\n\n400195.2322 599694.2254\n");
    QTest::newRow("names ignore case") << QStringList{QStringLiteral("Bessel:KATEC"), QStringLiteral("WGS84:Geographic")}
                                       << QByteArray("314885 548917\n")
                                       << QByteArray("127.0346565370 37.5385281732\n");
    QTest::newRow("empty input") << kKatecToWgs << QByteArray() << QByteArray();
}

void TestGeoCli::converts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);

    const RunResult r = RunGeo(arguments, input);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, output);
}

void TestGeoCli::badLineStops_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("output"); // the lines before the bad one, converted

    const QByteArray good("314885 548917\n");
    const QByteArray goodOut("127.0346565370 37.5385281732\n");
    QTest::newRow("trailing garbage") << good + "314885 548917x\n" + good << QByteArray("line 2: ") << goodOut;
    // Blank lines count: the good line is 1, the empty one 2 and this one 3. The empty line has
    // already been echoed, hence the extra newline in the output.
    QTest::newRow("third number") << good + "\n1 2 3\n" << QByteArray("line 3: ") << goodOut + "\n";
    QTest::newRow("one number") << QByteArray("314885\n") << QByteArray("line 1: ") << QByteArray();
    QTest::newRow("comma") << QByteArray("314885,548917\n") << QByteArray("line 1: ") << QByteArray();
    QTest::newRow("not a number") << QByteArray("nan 548917\n") << QByteArray("line 1: ") << QByteArray();
    // 1e999 is well formed but beyond the largest double, about 1.8e308.
    QTest::newRow("out of range") << QByteArray("1e999 548917\n") << QByteArray("line 1: ") << QByteArray();
    const std::optional<double> northing = FindNonConvergingNorthing();
    QVERIFY(northing);
    // The easting must stay the 400000 used by the search. The northing was rounded to a whole
    // number there, so printing it without decimals loses nothing.
    QTest::newRow("no convergence") << good + "400000 " + QByteArray::number(*northing, 'f', 0) + "\n" + good
                                    << QByteArray("line 2: Latitude failed to converge") << goodOut;
}

void TestGeoCli::badLineStops()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, output);

    const RunResult r = RunGeo(kKatecToWgs, input);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(message), r.err.constData());
    QCOMPARE(r.out, output);
}

void TestGeoCli::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("none") << QStringList{};
    QTest::newRow("one") << QStringList{QStringLiteral("bessel:katec")};
    QTest::newRow("three") << (kKatecToWgs + QStringList{QStringLiteral("wgs84:katec")});
    QTest::newRow("unknown system") << QStringList{QStringLiteral("bessel:tm"), QStringLiteral("wgs84:geographic")};
    QTest::newRow("unknown ellipsoid") << QStringList{QStringLiteral("bessel:katec"), QStringLiteral("grs80:geographic")};
    QTest::newRow("no colon") << QStringList{QStringLiteral("katec"), QStringLiteral("wgs84:geographic")};
}

void TestGeoCli::badArguments()
{
    QFETCH(QStringList, arguments);

    // The input is a valid point, so the empty output shows that arguments are rejected before
    // anything is converted.
    const RunResult r = RunGeo(arguments, QByteArray("314885 548917\n"));
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("usage: ridewatch-geo FROM TO"), r.err.constData());
    QCOMPARE(r.out, QByteArray());
}

// Enough lines to cross the program's read and write buffers many times; every line must
// come out exactly as the library converts it.
void TestGeoCli::manyLinesMatchTheLibrary()
{
    std::mt19937 random(20240601);
    // Whole metres have the same value in text and as a double, so the tool and the direct call
    // start from equal input.
    std::uniform_int_distribution<int> easting(150000, 650000);
    std::uniform_int_distribution<int> northing(300000, 900000);
    const TGeoConv conv(GEO_BESSEL1984, GEO_KATEC, GEO_WGS84, GEO_GEOGRAPHIC);

    QByteArray input, expected;
    for (int i = 0; i < 50000; ++i) {
        const int x = easting(random), y = northing(random);
        input += QByteArray::number(x) + ' ' + QByteArray::number(y) + '\n';
        double lon, lat;
        conv.Conv(x, y, lon, lat);
        // Must match the tool's format: ten decimals for degrees, one space, one newline.
        expected += QByteArray::number(lon, 'f', 10) + ' ' + QByteArray::number(lat, 'f', 10) + '\n';
    }

    const RunResult r = RunGeo(kKatecToWgs, input);
    QCOMPARE(r.exitCode, 0);
    // Sizes first, so lost or extra lines show up as two numbers.
    QCOMPARE(r.out.size(), expected.size());
    QVERIFY(r.out == expected);
}

QTEST_GUILESS_MAIN(TestGeoCli)
#include "tst_geo_cli.moc"
