// Bringing the map page back after its renderer died: the pauses before each reload for a
// page that dies again and again, and when a reload is due at all. The watch is driven here
// through the bridge's own signal, on a bridge without a browser (its reload does nothing).

#include "monitor/map/MapBridge.h"
#include "monitor/map/RendererWatch.h"

#include <QTest>
#include <QWidget>

class TestRendererWatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pausesGrowWhileThePageKeepsDying_data();
    void pausesGrowWhileThePageKeepsDying();
    void aDeathReloadsOnceAfterItsPause_data();
    void aDeathReloadsOnceAfterItsPause();
    void aFailedReloadIsTriedAgainLater();
};

void TestRendererWatch::pausesGrowWhileThePageKeepsDying_data()
{
    // upFor: how long the page was up before each death (the first counted from the start,
    // the others from the reload after the pause before); pauses: the pause after each death.
    QTest::addColumn<QList<qint64>>("upFor");
    QTest::addColumn<QList<qint64>>("pauses");
    QTest::newRow("a first death after a long day") << QList<qint64>{8 * 3600 * 1000} << QList<qint64>{1000};
    QTest::newRow("a first death at once") << QList<qint64>{0} << QList<qint64>{1000};
    QTest::newRow("dying at once, again and again")
        << QList<qint64>{5000, 0, 0, 0, 0, 0, 0, 0, 0}
        << QList<qint64>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    QTest::newRow("dying within the minute still grows")
        << QList<qint64>{0, 30000, 59999} << QList<qint64>{1000, 2000, 4000};
    QTest::newRow("a minute up starts the pauses over")
        << QList<qint64>{0, 0, 0, 60000, 0} << QList<qint64>{1000, 2000, 4000, 1000, 2000};
    QList<qint64> longStreak(80, 0);
    QList<qint64> longPauses{1000, 2000, 4000, 8000, 16000, 32000};
    while (longPauses.size() < longStreak.size())
        longPauses.append(60000);
    QTest::newRow("a long streak never waits more than a minute") << longStreak << longPauses;
}

void TestRendererWatch::pausesGrowWhileThePageKeepsDying()
{
    QFETCH(QList<qint64>, upFor);
    QFETCH(QList<qint64>, pauses);
    RendererBackoff backoff;
    qint64 now = 1000;
    QList<qint64> waited;
    for (const qint64 up : upFor) {
        now += up;
        const qint64 pause = backoff.died(now);
        waited.append(pause);
        now += pause;
        backoff.reloaded(now);
    }
    QCOMPARE(waited, pauses);
}

void TestRendererWatch::aDeathReloadsOnceAfterItsPause_data()
{
    QTest::addColumn<QWebEnginePage::RenderProcessTerminationStatus>("status");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("crashed") << QWebEnginePage::CrashedTerminationStatus << true;
    QTest::newRow("killed") << QWebEnginePage::KilledTerminationStatus << true;
    QTest::newRow("abnormal exit") << QWebEnginePage::AbnormalTerminationStatus << true;
    QTest::newRow("normal exit") << QWebEnginePage::NormalTerminationStatus << false;
}

void TestRendererWatch::aDeathReloadsOnceAfterItsPause()
{
    QFETCH(QWebEnginePage::RenderProcessTerminationStatus, status);
    QFETCH(bool, reloads);
    QWidget host;
    MapBridge bridge(&host);
    RendererWatch watch(&bridge);

    // A load end before any death is the page's own: nothing to put back.
    QVERIFY(!watch.pageLoaded(true));
    Q_EMIT bridge.rendererEnded(status, 9);
    QCOMPARE(watch.reloadWaiting(), reloads);
    if (!reloads)
        return;
    // A second report of the same death does not reload twice.
    Q_EMIT bridge.rendererEnded(status, 9);
    QTRY_VERIFY_WITH_TIMEOUT(!watch.reloadWaiting(), 10000);
    QVERIFY(watch.pageLoaded(true));
    // Only the reload's own load end restores.
    QVERIFY(!watch.pageLoaded(true));
    QVERIFY(!watch.reloadWaiting());
}

void TestRendererWatch::aFailedReloadIsTriedAgainLater()
{
    QWidget host;
    MapBridge bridge(&host);
    RendererWatch watch(&bridge);
    Q_EMIT bridge.rendererEnded(QWebEnginePage::CrashedTerminationStatus, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!watch.reloadWaiting(), 10000);
    // The map address did not load (server down): the page is not restored but tried again.
    QVERIFY(!watch.pageLoaded(false));
    QVERIFY(watch.reloadWaiting());
    QTRY_VERIFY_WITH_TIMEOUT(!watch.reloadWaiting(), 10000);
    QVERIFY(watch.pageLoaded(true));
}

QTEST_MAIN(TestRendererWatch)
#include "tst_renderer_watch.moc"
