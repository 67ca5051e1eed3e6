// Positions the page reports that lie off the grid: a longitude and latitude that convert to
// KATEC metres beyond the 32-bit range the saved positions hold are refused by every answer
// of the page (the centre report, a saved position, the centre on closing), instead of
// being stored wrapped around; the same answers on the grid are taken.

#include "tests/monitor/MonitorFixture.h"

#include <QLineEdit>
#include <QtTest>

namespace {

// Converts to about 1.4e12 metres north: far beyond 2^31, yet a finite number.
constexpr double OffGridLon = 1128;
constexpr double OffGridLat = 37;
const QString OffGrid = QStringLiteral("1128|37");
const QString OnGrid = QStringLiteral("127.1|37.5");

} // namespace

class TestPagePositions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void offGridPointConvertsBeyond32Bits()
    {
        MonitorFixture f;
        double x = 0, y = 0;
        f.wgsToKatec.Conv(OffGridLon, OffGridLat, x, y);
        QVERIFY2(std::abs(x) > 2147483647.0 || std::abs(y) > 2147483647.0, qPrintable(QString::number(x)));
        QVERIFY(std::isfinite(x) && std::isfinite(y));
    }

    void pageAnswers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("taken");
        QTest::newRow("centre report, on the grid") << "centerChanged" << OnGrid << true;
        QTest::newRow("centre report, off the grid") << "centerChanged" << OffGrid << false;
        QTest::newRow("saved position, on the grid") << "setPointNumber" << "2|" + OnGrid << true;
        QTest::newRow("saved position, off the grid") << "setPointNumber" << "2|" + OffGrid << false;
        QTest::newRow("centre on closing, on the grid") << "closeForm" << OnGrid << true;
        QTest::newRow("centre on closing, off the grid") << "closeForm" << OffGrid << false;
    }
    void pageAnswers()
    {
        QFETCH(QString, name);
        QFETCH(QString, data);
        QFETCH(bool, taken);

        MonitorFixture f;
        f.view->edtLng->setText(QStringLiteral("126.5"));
        f.view->edtLat->setText(QStringLiteral("37.0"));
        const auto savedBefore = f.dmf->SaveMapArray;
        const qint32 centreX = f.dmf->Minx;
        QVERIFY(f.view->mapWBProcessMessageReceived(name, data));

        const bool boxesChanged = f.view->edtLng->text() != QLatin1String("126.5");
        const bool slotChanged = f.dmf->SaveMapArray[2].MAXX != savedBefore[2].MAXX;
        const bool centreChanged = f.dmf->Minx != centreX;
        QCOMPARE(boxesChanged, taken && name == QLatin1String("centerChanged"));
        QCOMPARE(slotChanged, taken && name == QLatin1String("setPointNumber"));
        QCOMPARE(centreChanged, taken && name == QLatin1String("closeForm"));
        QCOMPARE(QFile::exists(f.dmf->iniPath()), taken && name != QLatin1String("centerChanged"));
        if (taken && name != QLatin1String("centerChanged")) {
            // Whatever was stored is a point near the one reported, not a wrapped number.
            const qint32 stored = name == QLatin1String("closeForm") ? f.dmf->Minx : f.dmf->SaveMapArray[2].MAXX;
            QVERIFY(stored > 200000 && stored < 400000);
        }
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestPagePositions)
#include "tst_page_positions.moc"
