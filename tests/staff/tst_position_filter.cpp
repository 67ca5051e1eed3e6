// The position filter on scripted reports: what it takes, what it sets aside, and how a taken
// point joins the path, for the GPS faults phones really make.

#include "staff/PositionFilter.h"

#include <QTest>

namespace {

// A script of reports: "x" metres east of the start "ms" after the previous report, one step
// a token ("200@1000" is 200 m east, a second later). The result lists each taken point
// as its x with a mark for how it joined: "x" along, "x!" afresh, "x~" across.
QString Run(const QString& script, double maxKmh = 150)
{
    PositionFilter filter(&maxKmh);
    qint64 now = 1'000'000;
    QStringList taken;
    PositionFilter::Out out;
    for (const QString& step : script.split(u' ', Qt::SkipEmptyParts)) {
        if (step.startsWith(u'w')) {  // time passing with no report
            now += step.mid(1).toLongLong();
            filter.expire(now);
            continue;
        }
        const QStringList parts = step.split(u'@');
        now += parts.value(1, QStringLiteral("1000")).toLongLong();
        const qint64 x = 500'000 + parts.at(0).toLongLong();
        const int n = filter.push({now, now, x, 400'000}, out);
        for (int i = 0; i < n; ++i) {
            const PositionFilter::Taken& t = out[size_t(i)];
            const QString mark = t.join == PositionFilter::Join::Afresh ? QStringLiteral("!")
                : t.join == PositionFilter::Join::Across                ? QStringLiteral("~")
                                                                         : QString();
            taken.append(QString::number(t.point.x - 500'000) + mark);
        }
    }
    return taken.join(u' ');
}

} // namespace

class TestPositionFilter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void paths_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("taken");
        QTest::newRow("a ride at 36 km/h, every report taken") << "0 10 20 30 40" << "0! 10 20 30 40";
        QTest::newRow("standing jitter is no jump") << "0 20 -5 15 0" << "0! 20 -5 15 0";
        // One report 500 m off while standing at the store, then back: set aside.
        QTest::newRow("a glitch away and back") << "0 0 500 0 0" << "0! 0 0 0";
        // Several off in a row, then back: all set aside.
        QTest::newRow("a glitch of three reports") << "0 0 500 510 0 0" << "0! 0 0 0";
        // A jump the next reports do not confirm (the phone falls silent): set aside.
        QTest::newRow("a jump nothing confirms") << "0 10 400 w40000 20@1000" << "0! 10 20";
        // 300 m in 5 s, then the next points there: judged against the jump, not against the
        // point before it with more time to spare, so it is no ride at 112 km/h.
        QTest::newRow("a jump the next points confirm") << "0 10@5000 310@5000 320@5000 330@5000"
                                                          << "0! 10 310! 320 330";
        // Bunched after a delay: 27 m in 0.66 s is no jump when the report before the delay
        // was 10 s earlier.
        QTest::newRow("reports bunched after a delay") << "0 100@10000 127@660 150@300" << "0! 100 127 150";
        // Without the delay the same spacing is a jump: 27 m in 0.66 s is 147 km/h and more.
        QTest::newRow("close reports without a delay") << "0 10 20 47@300 20@700" << "0! 10 20 20";
        // A phone that repeats its last fix for 35 s (a tunnel), then catches up 470 m: a move
        // the member could make in that time, so the straight line is ridden (no speed).
        QTest::newRow("a phone frozen in a tunnel catches up")
            << "0 0 0 0 0@30000 470@1000 480 490 500" << "0! 0 0 0 0 470~ 480 490 500";
        // A bicycle at 18 km/h whose fix lands 53 m off its line for one report: a burst far
        // beyond its pace that the next point takes back is set aside, though no car's limit
        // is passed; one that the next point goes on from is ridden.
        QTest::newRow("a burst a bicycle's next point takes back")
            << "0 5 10 15 20 25 30 35 40 45 50 55 60 65 70 75 123@2000 85@3000 90"
            << "0! 5 10 15 20 25 30 35 40 45 50 55 60 65 70 75 85 90";
        QTest::newRow("a burst the next point goes on from")
            << "0 5 10 15 20 25 30 35 40 45 50 55 60 65 70 75 125@2000 130"
            << "0! 5 10 15 20 25 30 35 40 45 50 55 60 65 70 75 125 130";
        // 10 km in a second after a short stand is no ride, however the points agree.
        QTest::newRow("somewhere else at last") << "0 0 10000 10010 10020" << "0! 0 10000! 10010 10020";
    }
    void paths()
    {
        QFETCH(QString, script);
        QTEST(Run(script), "taken");
    }

    void glitchesAreCounted()
    {
        const double maxKmh = 150;
        PositionFilter filter(&maxKmh);
        PositionFilter::Out out;
        qint64 now = 0;
        for (const qint64 x : {0, 0, 900, 0, 900, 905, 0}) {
            now += 1000;
            filter.push({now, now, 500'000 + x, 400'000}, out);
        }
        QCOMPARE(filter.setAside(), 3);
        QVERIFY(!filter.holding());
        QCOMPARE(filter.last().x, 500'000);
    }
};

QTEST_GUILESS_MAIN(TestPositionFilter)
#include "tst_position_filter.moc"
