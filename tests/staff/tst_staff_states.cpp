// The roster's rules on an injected clock: motion and stopping, the store with its hysteresis,
// the one-word state and its precedence, counts and filters, and the events each transition
// tells once.

#include "monitor/list/StaffFilterModel.h"
#include "monitor/list/StaffStateCounts.h"
#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Positions are plain metres, so a report at (0, 149) in a script is the point (300000, 500149),
// 149 m from here.
constexpr qint64 kStoreX = 300'000;
constexpr qint64 kStoreY = 500'000;

// A list on a hand-driven clock, with the store known and the default limits.
struct Roster {
    // In milliseconds, while scripts count in seconds. Both clocks below read it through this, so
    // a Roster must stay where it was built.
    qint64 now = 1'000'000;
    StaffListModel list{0};
    QList<StaffEvent> events;
    Roster()
    {
        list.setClock([this] { return now; });
        list.setWallClock([this] { return 1'700'000'000'000 + now; });
        // Silent for 60 s is stale and for 300 s is lost; both limits count from the exact moment,
        // as the "+60" and "+300" scripts show.
        list.setFreshnessLimits({60'000, 300'000});
        // More than 30 m is a move, and 300 s without one is a stop.
        list.setMotionLimits({30, 300'000, 150});
        list.setStorePosition(kStoreX, kStoreY);
        // The connection is direct, so an event is already in events when the report or tick that
        // caused it returns.
        QObject::connect(&list, &StaffListModel::staffEvent, &list, [this](const StaffEvent& e) { events.append(e); });
    }
    // A report of phone at (dx, dy) metres from the store, as the link writes it.
    int report(const QString& phone, qint64 dx, qint64 dy)
    {
        int row = list.find(phone);
        if (row < 0) {
            // The first member fills the blank row 0. A row is appended once that one is taken,
            // and the new member then goes in the last row.
            if (!list.text(0, StaffColumn::Phone).isEmpty())
                list.appendRow();
            row = list.rowCount() - 1;
            list.setText(row, StaffColumn::Name, QStringLiteral("이") + phone);
        }
        // Both coordinates and the phone are in the row before markReported, so the report is
        // taken as a whole.
        list.setText(row, StaffColumn::X, QString::number(kStoreX + dx));
        list.setText(row, StaffColumn::Y, QString::number(kStoreY + dy));
        list.setText(row, StaffColumn::Phone, phone);
        list.markReported(row);
        return row;
    }
    void pass(qint64 seconds)
    {
        // The clock jumps first and one tick follows, however long the jump: "+200" gives the list
        // a single look, and "+0" is a tick with no time passed.
        now += seconds * 1000;
        list.refreshAges();
    }
    // A script for member "1": "r:dx,dy" reports there, "+N" lets N seconds pass (one tick),
    // long enough for every move in it to be one a rider can make (a move from a stand faster
    // than a burst is reported twice, the second report taking it as ridden),
    // "x" is a report with state 0 (the member leaves).
    void play(const QString& script)
    {
        for (const QString& step : script.split(u' ', Qt::SkipEmptyParts)) {
            if (step.startsWith(u'+')) {
                pass(step.mid(1).toLongLong());
            } else if (step == u'x') {
                list.ClearGridRow(list.find(QStringLiteral("1")));
            } else {
                // mid(2) drops the "r:"; what is left must be two whole numbers, since a malformed
                // step is not caught here.
                const QStringList xy = step.mid(2).split(u',');
                report(QStringLiteral("1"), xy.at(0).toLongLong(), xy.at(1).toLongLong());
            }
        }
    }
    QString cell(const QString& phone, int column) const { return list.text(list.find(phone), column); }
    QStringList kinds() const
    {
        QStringList k;
        for (const StaffEvent& e : events)
            k.append(e.kind);
        return k;
    }
};

// Frozen repeats every 50 s for the given seconds (the device keeps sending the same point).
QString frozen(int seconds, const QString& at = QStringLiteral("r:0,1000"))
{
    QString s = at;
    // Steps of 50 s stay under the 60 s stale limit, so standing still is tested without silence
    // getting in. frozen(300) makes 7 reports, the last at exactly 300 s; a length that is no
    // multiple of 50 is cut down to one.
    for (int t = 50; t <= seconds; t += 50)
        s += QStringLiteral(" +50 ") + at;
    return s;
}

} // namespace

// Most tests play a script or a few reports into a fresh Roster, then read the cells, events or
// signals that come out. Time moves only by hand there, so limits can be tested to the second. The
// last tests put the filter model and the counts widget on top of the list, or the widget alone in
// a real window.
class TestStaffStates : public QObject {
    Q_OBJECT
private slots:
    void stateRules_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("movedAge");
        // The last move is at 100 s and the script ends at 110 s, hence 10 seconds.
        QTest::newRow("moving") << "r:0,1000 +50 r:0,1100 +50 r:0,1200 +10" << "이동" << "10초";
        QTest::newRow("frozen repeats are stopped") << frozen(300) << "정지" << "5분";
        // 250 + 49 = 299 s, one short of the stop limit; the age is cut to whole minutes, so it
        // reads 4 and not 5.
        QTest::newRow("frozen repeats just short of the limit") << frozen(250) + " +49" << "이동" << "4분";
        // The replacement takes every second report, as matches cannot overlap, and puts it at
        // (20, 1010). That is about 22 m from the stand, so the clock runs on to 300 s.
        QTest::newRow("jitter within 30 m is no move") << frozen(300, "r:0,1000").replace("+50 r:0,1000 +50", "+50 r:20,1010 +50")
                                                       << "정지" << "5분";
        // The age tells the two cases apart: 100 s since the first report reads 1 minute, where a
        // move at the second report would read 50 seconds.
        QTest::newRow("30 m is no move") << "r:0,1000 +50 r:30,1000 +50 r:30,1000" << "이동" << "1분";
        QTest::newRow("a move starts the clock again") << frozen(300) + " +10 r:0,1031 +5" << "이동" << "5초";
        QTest::newRow("stale over stopped") << frozen(300) + " +60" << "지연" << "6분";
        // A report from the same place ends the staleness but does not restart the motion clock,
        // so the member is stopped again at once with the 360 s kept.
        QTest::newRow("reporting again after stale") << frozen(300) + " +60 r:0,1000" << "정지" << "6분";
        QTest::newRow("at the store, not stopped") << frozen(400, "r:0,100") << "매장" << "6분";
        QTest::newRow("lost over at the store") << "r:0,100 +300" << "끊김" << "5분";
        // The point is reported twice because 851 m from a stand needs a second report to count as
        // ridden. The edge belongs to the store: 150 m in the next row is still in.
        QTest::newRow("in at 149 m") << "r:0,1000 +30 r:0,149 +0 r:0,149" << "매장" << "0초";
        QTest::newRow("in at 150 m") << "r:0,1000 +30 r:150,0 +0 r:150,0" << "매장" << "0초";
        // Going from 149 m to 160 m is an 11 m step, no move, so the age runs on to 10 seconds.
        // Once in, a member stays in through 195 m and is out at 196 m.
        QTest::newRow("still in at 160 m") << "r:0,1000 +30 r:0,149 +0 r:0,149 +10 r:0,160" << "매장" << "10초";
        QTest::newRow("still in at 195 m") << "r:0,1000 +30 r:0,149 +0 r:0,149 +10 r:195,0 +0 r:195,0" << "매장" << "0초";
        QTest::newRow("out at 196 m") << "r:0,1000 +30 r:0,149 +0 r:0,149 +10 r:0,196 +0 r:0,196" << "이동" << "0초";
        // The same 160 m that keeps a member in does not let one in: the state depends on where
        // the member was before.
        QTest::newRow("160 m from outside is outside") << "r:0,1000 +30 r:0,160 +0 r:0,160" << "이동" << "0초";
        QTest::newRow("a newcomer at the store") << "r:0,20" << "매장" << "0초";
    }
    void stateRules()
    {
        QFETCH(QString, script);
        Roster r;
        r.play(script);
        QTEST(r.cell("1", StaffColumn::Status), "state");
        QTEST(r.cell("1", StaffColumn::MovedAge), "movedAge");
    }

    void distanceText_data()
    {
        QTest::addColumn<double>("metres");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << -1.0 << "";
        QTest::newRow("at the door") << 0.0 << "0 m";
        QTest::newRow("metres") << 850.0 << "850 m";
        QTest::newRow("just under a kilometre") << 999.4 << "999 m";
        // The unit is chosen after rounding, otherwise this would read "1000 m".
        QTest::newRow("rounds up to a kilometre") << 999.6 << "1.0 km";
        QTest::newRow("a kilometre") << 1000.0 << "1.0 km";
        QTest::newRow("one decimal") << 1234.0 << "1.2 km";
        QTest::newRow("far") << 12'351.0 << "12.4 km";
    }
    void distanceText()
    {
        QFETCH(double, metres);
        QTEST(DistanceText(metres), "text");
    }

    void distanceFollowsTheStoreAndSortsAsANumber()
    {
        Roster r;
        StaffListModel& list = r.list;
        r.report("near", 300, 400);    // 500 m
        r.report("far", 1200, 0);      // 1.2 km
        r.report("mid", 0, 900);
        QCOMPARE(r.cell("near", StaffColumn::Distance), QStringLiteral("500 m"));
        QCOMPARE(r.cell("far", StaffColumn::Distance), QStringLiteral("1.2 km"));
        StaffFilterModel shown;
        shown.setSourceModel(&list);
        shown.sort(StaffColumn::Distance);
        QStringList order;
        for (int row = 0; row < shown.rowCount(); ++row)
            order.append(shown.index(row, StaffColumn::Phone).data().toString());
        QCOMPARE(order, QStringList({"near", "mid", "far"}));  // not "1.2 km" < "500 m"
        // The store moves: every distance follows, and no one arrives by it.
        r.events.clear();
        // The store lands exactly on "far". The joined events were cleared just before, so an
        // arrival would be the only thing left to see.
        list.setStorePosition(kStoreX + 1200, kStoreY);
        QCOMPARE(r.cell("far", StaffColumn::Distance), QStringLiteral("0 m"));
        QCOMPARE(r.cell("far", StaffColumn::Status), QStringLiteral("매장"));
        QVERIFY(r.events.isEmpty());
    }

    void noStoreNoDistance()
    {
        // Built without Roster, whose constructor sets a store. The point is the one Roster would
        // use for it, so any assumed store there would show as 0 m and at the store.
        StaffListModel list(0);
        list.appendRow();
        list.setText(0, StaffColumn::Phone, QStringLiteral("1"));
        list.setText(0, StaffColumn::X, QStringLiteral("300000"));
        list.setText(0, StaffColumn::Y, QStringLiteral("500000"));
        list.markReported(0);
        QCOMPARE(list.text(0, StaffColumn::Distance), QString());
        QCOMPARE(list.text(0, StaffColumn::Status), QStringLiteral("이동"));
    }

    void eventsOncePerTransition_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("kinds");
        const QString j = StaffEvent::joined();
        // In at 149, still in through 190, out at 196. The closing 180 m is inside the leaving
        // distance but beyond the 150 m needed to come in, so no second arrival is told.
        QTest::newRow("arrival and departure through jitter at the edge")
            << "r:0,1000 +30 r:0,149 +0 r:0,149 +10 r:0,160 +10 r:0,140 +10 r:0,190 +10 r:0,196 +10 r:0,200 +10 r:0,180"
            << QStringList{j, StaffEvent::arrived(), StaffEvent::departed()};
        QTest::newRow("stopped once") << frozen(500) << QStringList{j, StaffEvent::stopped()};
        QTest::newRow("stopped at the store is no stop") << frozen(500, "r:0,10") << QStringList{j};
        // The ticks fall at 60, 120, 320 and 330 s of silence: stale at the first, lost at the
        // third, and nothing told again at the other two.
        QTest::newRow("stale, then lost") << "r:0,1000 +60 +60 +200 +10"
                                          << QStringList{j, StaffEvent::stale(), StaffEvent::lost()};
        // The report between the silences tells nothing itself, but it ends the first staleness,
        // so the next one is told anew.
        QTest::newRow("stale twice") << "r:0,1000 +60 r:0,1000 +60"
                                     << QStringList{j, StaffEvent::stale(), StaffEvent::stale()};
        // The lone r:0,2000 and the first report of the second run make the pair that confirms the
        // jump; 300 s of standing there then gives the second stop.
        QTest::newRow("stopped, moved, stopped again") << frozen(300) + " r:0,2000 " + frozen(300, "r:0,2000")
            << QStringList{j, StaffEvent::stopped(), StaffEvent::stopped()};
        QTest::newRow("joined and left") << "r:0,1000 +5 x" << QStringList{j, StaffEvent::left()};
    }
    void eventsOncePerTransition()
    {
        QFETCH(QString, script);
        Roster r;
        r.play(script);
        QTEST(r.kinds(), "kinds");
        for (const StaffEvent& e : std::as_const(r.events)) {
            // Checked for the leaving event too, which must still carry the phone and name though
            // the row has been cleared.
            QCOMPARE(e.phone, QStringLiteral("1"));
            QCOMPARE(e.name, QStringLiteral("이1"));
            QVERIFY(!e.text.isEmpty());
            QVERIFY(e.t > 1'700'000'000'000);
        }
    }

    void eventTexts()
    {
        Roster r;
        r.play(frozen(300) + " r:0,100 r:0,100");
        // Index 0 is the joining, so the stop is 1 and the arrival 2. No time passes after the
        // arrival, so its time must equal the wall clock now.
        QCOMPARE(r.events.at(1).text, QStringLiteral("정지 5분"));
        QCOMPARE(r.events.at(2).text, QStringLiteral("매장 도착"));
        QCOMPARE(r.events.at(2).t, 1'700'000'000'000 + r.now);
    }

    void pageHearsEachStateOnce()
    {
        Roster r;
        QSignalSpy told(&r.list, &StaffListModel::stateChanged);
        r.report("1", 0, 50);            // a newcomer at the store: told on the tick, after its marker
        QCOMPARE(told.size(), 0);
        r.pass(1);
        r.pass(1);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.at(0).at(1).value<StaffState>(), StaffState::AtStore);
        QCOMPARE(StaffStateName(StaffState::AtStore), QStringLiteral("at_store"));
        r.pass(30);
        r.report("1", 0, 1000);          // leaves the store (a burst from a stand: the next
        r.report("1", 0, 1000);          // report takes it as ridden)
        QCOMPARE(told.size(), 2);
        QCOMPARE(StaffStateName(told.at(1).at(1).value<StaffState>()), QStringLiteral("fresh"));
        // Standing reaches 300 s on the sixth round; the seventh shows that the state is not told
        // again.
        for (int i = 0; i < 7; ++i) {
            r.pass(50);
            r.report("1", 0, 1000);
        }
        QCOMPARE(told.size(), 3);
        QCOMPARE(StaffStateName(told.at(2).at(1).value<StaffState>()), QStringLiteral("stopped"));
    }

    void countsAndFilters()
    {
        Roster r;
        r.report("010-1", 0, 1000);       // 이동
        r.report("010-2", 0, 2000);       // will stop
        r.report("010-3", 0, 10);         // 매장
        r.report("010-4", 0, 3000);       // will go quiet
        r.report("020-5", 0, 4000);       // 이동
        // After 350 s, 010-1 and 020-5 have moved 100 m each round, 010-2 has stood past the
        // limit, 010-3 is at the store, and 010-4 has been silent long enough to be lost.
        for (int i = 0; i < 7; ++i) {
            r.pass(50);
            r.report("010-1", 0, 1000 + 100 * (i + 1));
            r.report("010-2", 0, 2000);
            r.report("010-3", 0, 10);
            r.report("020-5", 0, 4000 + 100 * (i + 1));
        }
        r.pass(1);
        QCOMPARE(r.list.stateCounts(), (StaffListModel::Counts{2, 1, 1, 0, 0, 1}));

        StaffFilterModel shown;
        shown.setSourceModel(&r.list);
        const auto phones = [&shown] {
            QStringList p;
            for (int row = 0; row < shown.rowCount(); ++row)
                p.append(shown.index(row, StaffColumn::Phone).data().toString());
            return p;
        };
        StaffStateCounts line;
        QObject::connect(&r.list, &StaffListModel::countsChanged, &line, &StaffStateCounts::showCounts);
        QObject::connect(&line, &StaffStateCounts::chosenChanged, &shown, &StaffFilterModel::setStateFilter);
        // The counts were settled before the connection was made, so the line is given them once
        // by hand.
        line.showCounts(r.list.stateCounts());
        QCOMPARE(line.button(StaffState::Lost)->text(), QStringLiteral("끊김 1"));
        QCOMPARE(line.button(StaffState::Moving)->objectName(), QStringLiteral("상태수이동"));

        line.button(StaffState::Moving)->click();
        QCOMPARE(phones(), QStringList({"010-1", "020-5"}));
        shown.setSearchText(QStringLiteral("010"));      // both apply
        QCOMPARE(phones(), QStringList({"010-1"}));
        line.button(StaffState::Moving)->click();        // the second click shows every state
        QCOMPARE(phones(), QStringList({"010-1", "010-2", "010-3", "010-4"}));
        line.button(StaffState::Stopped)->click();
        line.button(StaffState::Lost)->click();          // another count replaces the first
        QCOMPARE(phones(), QStringList({"010-4"}));
        QVERIFY(!line.button(StaffState::Stopped)->isChecked());

        // A member changing state leaves the filtered list by itself.
        line.button(StaffState::Stopped)->click();
        shown.setSearchText(QString());
        QCOMPARE(phones(), QStringList({"010-2"}));
        r.pass(10);
        // 200 m in 10 s is a burst from a stand, hence the second report. The filtered list is
        // checked before any tick, the button texts after one.
        r.report("010-2", 0, 2200);
        r.report("010-2", 0, 2200);
        QCOMPARE(phones(), QStringList());
        r.pass(1);
        QCOMPARE(line.button(StaffState::Stopped)->text(), QStringLiteral("정지 0"));
        QCOMPARE(line.button(StaffState::Moving)->text(), QStringLiteral("이동 3"));
    }

    // The figures of the rules as the list shows them, sorted as numbers.
    void speedRideAndRoundsColumns()
    {
        Roster r;
        r.report("slow", 0, 0);   // at the store: its rounds start from here
        r.report("fast", 2000, 0);
        QCOMPARE(r.cell("slow", StaffColumn::Speed), QString());   // not known yet
        QCOMPARE(r.cell("slow", StaffColumn::Ride), QStringLiteral("0.0 km"));
        QCOMPARE(r.cell("slow", StaffColumn::Rounds), QStringLiteral("0"));
        // 36 km/h and 72 km/h for a minute, a report every 2 s.
        for (int i = 1; i <= 30; ++i) {
            // The clock is moved directly so that both reports come before the tick. 20 m in 2 s
            // is 36 km/h and 40 m is 72; 30 steps add up to 600 m and 1200 m.
            r.now += 2000;
            r.report("slow", 20 * i, 0);
            r.report("fast", 2000 + 40 * i, 0);
            r.list.refreshAges();
        }
        QCOMPARE(r.cell("slow", StaffColumn::Speed), QStringLiteral("36 km/h"));
        QCOMPARE(r.cell("fast", StaffColumn::Speed), QStringLiteral("72 km/h"));
        QCOMPARE(r.cell("slow", StaffColumn::Ride), QStringLiteral("0.6 km"));
        QCOMPARE(r.cell("fast", StaffColumn::Ride), QStringLiteral("1.2 km"));
        QCOMPARE(r.cell("fast", StaffColumn::Status), QStringLiteral("과속"));
        QVERIFY(r.kinds().contains(StaffEvent::overspeed()));
        StaffFilterModel shown;
        shown.setSourceModel(&r.list);
        shown.sort(StaffColumn::Ride, Qt::DescendingOrder);
        QCOMPARE(shown.index(0, StaffColumn::Phone).data().toString(), QStringLiteral("fast"));
        // Back into the store: a round.
        for (int i = 29; i >= 0; --i) {
            r.now += 2000;
            r.report("slow", 20 * i, 0);
        }
        // The way out passes 195 m and the way back comes within 150 m, which makes one round.
        // "fast" began 2 km away and never was in the store, so it has none.
        QCOMPARE(r.cell("slow", StaffColumn::Rounds), QStringLiteral("1"));
        QCOMPARE(r.cell("fast", StaffColumn::Rounds), QStringLiteral("0"));
        shown.sort(StaffColumn::Rounds, Qt::DescendingOrder);
        QCOMPARE(shown.index(0, StaffColumn::Phone).data().toString(), QStringLiteral("slow"));
        // A row no one reported on shows none of them.
        r.list.appendRow();
        // Empty differs from zero: "slow" showed "0.0 km" and "0" from its first report.
        for (int column : {StaffColumn::Speed, StaffColumn::Ride, StaffColumn::Rounds, StaffColumn::Status})
            QCOMPARE(r.list.text(r.list.rowCount() - 1, column), QString());
    }

    void countsAreNeverCut_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<StaffListModel::Counts>("counts");
        QTest::addColumn<bool>("twoLines");
        // 225 is the list's first width.
        QTest::newRow("tens, list's width") << 225 << StaffListModel::Counts{24, 3, 6, 0, 0, 3} << false;
        QTest::newRow("thousands, list's width") << 225 << StaffListModel::Counts{9500, 300, 40, 0, 100, 60} << true;
        QTest::newRow("thousands, wide list") << 600 << StaffListModel::Counts{9500, 300, 40, 0, 100, 60} << false;
    }
    void countsAreNeverCut()
    {
        QFETCH(int, width);
        QFETCH(StaffListModel::Counts, counts);
        QFETCH(bool, twoLines);
        QWidget panel;
        // Whether the counts fit on one line depends on text widths, so the font is fixed along
        // with the panel's width.
        panel.setFont(QFont(QStringLiteral("NanumGothic"), 9));  // the window's
        panel.setFixedWidth(width);
        auto* column = new QVBoxLayout(&panel);
        column->setContentsMargins(0, 0, 0, 0);
        auto* line = new StaffStateCounts(&panel);
        column->addWidget(line);
        column->addStretch(1);
        // Shown with few members first, as at the start of a day.
        line->showCounts({1, 0, 0, 0, 0});
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        line->showCounts(counts);
        // The new layout may settle only in later events, so this waits for it before any geometry
        // is read.
        QTRY_COMPARE(line->twoLines(), twoLines);
        QApplication::processEvents();
        for (StaffState state : {StaffState::Moving, StaffState::Stopped, StaffState::AtStore, StaffState::Stale,
                                 StaffState::Lost}) {
            const QToolButton* b = line->button(state);
            QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()), qPrintable(b->text()));
            // right() is the last pixel inside the button, so it must be less than the line's
            // width.
            QVERIFY2(b->geometry().right() < line->width() && b->geometry().left() >= 0, qPrintable(b->text()));
        }
        // Compares both ways: the stale count sits lower than the moving one when two lines are
        // expected, and must not otherwise.
        QCOMPARE(line->button(StaffState::Stale)->y() > line->button(StaffState::Moving)->y(), twoLines);
    }
};

// The counts line is a widget, so a full QApplication is needed here.
QTEST_MAIN(TestStaffStates)
#include "tst_staff_states.moc"
