// Which live row a stored event stands for: the same event, else the nearest in time of its
// kind and member within the window, each live row at most once; a live event's own copy
// stored after another monitor's stood for it is not a new event.

#include "monitor/events/EventLogMerge.h"

#include <QtTest>

namespace {

const QString kKim = QStringLiteral("01011111111");
const QString kLee = QStringLiteral("01022222222");

StaffEvent Ev(qint64 t, const QString& kind = StaffEvent::joined(), const QString& phone = kKim)
{
    return {t, kind, phone};
}

}  // namespace

class TestEventLogMerge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedMatchesTheNearestLive_data()
    {
        QTest::addColumn<QList<qint64>>("live");     // joined, 김, at these times
        QTest::addColumn<QList<qint64>>("stored");   // joined, 김, stored at these, in order
        QTest::addColumn<QList<qint64>>("matched");  // the live time each stands for, -1: none
        QTest::newRow("the same event") << QList<qint64>{1000} << QList<qint64>{1000} << QList<qint64>{1000};
        QTest::newRow("another clock") << QList<qint64>{1000} << QList<qint64>{1900} << QList<qint64>{1000};
        QTest::newRow("at the window's edge") << QList<qint64>{1000} << QList<qint64>{21000} << QList<qint64>{1000};
        QTest::newRow("past the window") << QList<qint64>{1000} << QList<qint64>{21001} << QList<qint64>{-1};
        QTest::newRow("each live row once") << QList<qint64>{1000} << QList<qint64>{1000, 1100}
                                            << QList<qint64>{1000, -1};
        // Joining again and again: each stored one finds its own, not the first in the list.
        QTest::newRow("a member joining over and over")
            << QList<qint64>{1000, 6000, 11000} << QList<qint64>{10800, 800, 6300} << QList<qint64>{11000, 1000, 6000};
    }

    void storedMatchesTheNearestLive()
    {
        QFETCH(QList<qint64>, live);
        QFETCH(QList<qint64>, stored);
        QFETCH(QList<qint64>, matched);
        EventLogMerge merge(100, 20000);
        for (qint64 t : live)
            merge.shownLive(Ev(t));
        // Another kind and another member at the same moments are never taken for it.
        merge.shownLive(Ev(live.first(), StaffEvent::left()));
        merge.shownLive(Ev(live.first(), StaffEvent::joined(), kLee));
        for (int i = 0; i < stored.size(); ++i) {
            const std::optional<StaffEvent> found = merge.takeLive(Ev(stored[i]));
            QCOMPARE(found ? found->t : -1, matched[i]);
        }
        QVERIFY(merge.takeLive(Ev(live.first(), StaffEvent::left())));
        QVERIFY(merge.takeLive(Ev(live.first(), StaffEvent::joined(), kLee)));
    }

    void onOneFileOnlyTheSameTime()
    {
        EventLogMerge merge(100, 0);
        merge.shownLive(Ev(1000));
        QVERIFY(!merge.takeLive(Ev(1001)));
        QCOMPARE(merge.takeLive(Ev(1000))->t, 1000);
    }

    void itsOwnCopyLaterIsNoNewEvent()
    {
        EventLogMerge merge(100, 20000);
        merge.shownLive(Ev(1000));
        QCOMPARE(merge.takeLive(Ev(1500))->t, 1000);
        QVERIFY(merge.matchedEarlier(Ev(1000)));
        QVERIFY(!merge.matchedEarlier(Ev(1500)));
    }

    void boundedToTheOldestWaiting()
    {
        EventLogMerge merge(3, 0);
        for (qint64 t = 1; t <= 5; ++t)
            merge.shownLive(Ev(t));
        QVERIFY(!merge.takeLive(Ev(2)));
        QVERIFY(merge.takeLive(Ev(3)));
        // Taken ones leave the bound too: a long run of matched events forgets nothing waiting.
        merge.shownLive(Ev(100));
        for (qint64 t = 200; t < 220; ++t) {
            merge.shownLive(Ev(t));
            QVERIFY(merge.takeLive(Ev(t)));
        }
        QVERIFY(merge.takeLive(Ev(100)));
    }
};

QTEST_GUILESS_MAIN(TestEventLogMerge)
#include "tst_event_log_merge.moc"
