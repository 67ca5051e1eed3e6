// Trails and replay on a real page that records its calls, over a real history file: the
// selected member's trail (only where the page draws trails), every listed member's with
// "경로"; the replay's markers at the replayed moment while live reports reach the list but not
// the map, and "실시간" putting the live markers back.
#include "tests/monitor/MonitorFixture.h"

#include "common/Session.h"
#include "history/core/HistoryStore.h"
#include "link/ServerLink.h"
#include "staff/StaffColumns.h"
#include "monitor/list/StaffFilterModel.h"
#include "monitor/past/HistoryQueries.h"
#include "monitor/past/ReplayBar.h"
#include "monitor/past/ReplayPlayer.h"
#include "monitor/past/TrailPainter.h"

#include <QComboBox>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

#include <algorithm>
#include <deque>

namespace {

const QString kA = QStringLiteral("01011110001");
const QString kB = QStringLiteral("01011110002");
const QString kC = QStringLiteral("01011110003");

// The page functions a map page may define beyond the six, recorded like the others; a
// script error in the page is recorded too.
const QString kOptionalFunctions = QStringLiteral(
    "<script>function setRiderTrail() { record('setRiderTrail', arguments); }\n"
    "function setRiderState() { record('setRiderState', arguments); }</script>");
const QString kErrorWatch = QStringLiteral(
    "<script>window.addEventListener('error', function (e) { window.calls.push(['error', String(e.message)]); });"
    "</script>");

PositionReport Point(const QString& phone, const QString& name, qint64 t, double lon, double lat, bool connected = true)
{
    PositionReport r;
    r.t = t;
    r.phone = phone;
    r.name = name;
    r.lon = lon;
    r.lat = lat;
    // The grid point only decides what the thinning keeps; every test point is kept.
    r.x = qint32(300000 + (lon - 127.0) * 90000);
    r.y = qint32(500000 + (lat - 37.5) * 110000);
    r.connected = connected;
    return r;
}

// Writes the reports into the history file as the writer does, oldest first.
bool WriteHistory(const QString& path, std::deque<PositionReport> reports)
{
    std::stable_sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
    HistoryStore store(path, ThinningRule{0, 0});
    QString why;
    if (store.open(&why) != HistoryStore::Opened::Ready || !store.write(reports, {}, &why)) {
        qWarning("history: %s", qPrintable(why));
        return false;
    }
    store.close();
    return true;
}

// A monitor over a history file, the recorder page and a server link writing its list.
struct TrailsRig : MonitorFixture {
    Session session;
    std::unique_ptr<ServerLink> link;
    QString historyPath;

    explicit TrailsRig(const std::function<void(AppConfig&)>& settings = {}) : MonitorFixture(0, settings)
    {
        historyPath = dir.filePath(QStringLiteral("history.db"));
        link = std::make_unique<ServerLink>(session, *dmf, katecToWgs, wgsToKatec, view->staffBoard(), view->mapCalls(),
                                            config);
    }
    void report(const QString& phone, const QString& name, int x, int y, const QString& state = QStringLiteral("1"))
    {
        link->Process_ZM0001(QStringLiteral("%1|%2|%3|%4|%5").arg(phone, name).arg(x).arg(y).arg(state));
    }
    void select(const QString& phone)
    {
        const int row = view->staffList->find(phone);
        view->직원목록->setCurrentIndex(view->listTools()->staffFilter->mapFromSource(view->staffList->index(row, 1)));
    }
    // The recorded calls of one function, each as its arguments.
    QList<QStringList> callsOf(const QString& name)
    {
        QList<QStringList> out;
        for (const QVariant& call : calls()) {
            const QVariantList parts = call.toList();
            if (parts.value(0).toString() != name)
                continue;
            QStringList args;
            for (int i = 1; i < parts.size(); ++i)
                args << parts.at(i).toString();
            out << args;
        }
        return out;
    }
    // The last trail drawn for phone, as its points; none when it was never drawn.
    std::optional<QJsonArray> lastTrail(const QString& phone)
    {
        const QList<QStringList> trails = callsOf(QStringLiteral("setRiderTrail"));
        for (auto it = trails.crbegin(); it != trails.crend(); ++it)
            if (it->value(0) == phone)
                return QJsonDocument::fromJson(it->value(1).toUtf8()).array();
        return std::nullopt;
    }
    void forget() { js(QStringLiteral("window.calls = []; true")); }
    // The page call the link makes for a KATEC point.
    QStringList addRiderCall(const QString& phone, const QString& name, double x, double y) const
    {
        double lon = 0, lat = 0;
        katecToWgs.Conv(x, y, lon, lat);
        return {phone, name, CoordText(lon), CoordText(lat)};
    }
};

qint64 Now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

class TestTrailsReplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A delivery round's way: drawn whole as a trail where the page draws trails, else the
    // replay starts at the round's beginning.
    void aRoundsWayIsDrawnOrReplayed_data()
    {
        QTest::addColumn<bool>("pageDrawsTrails");
        QTest::newRow("a page with trails") << true;
        QTest::newRow("a page without") << false;
    }
    void aRoundsWayIsDrawnOrReplayed()
    {
        QFETCH(bool, pageDrawsTrails);
        TrailsRig rig;
        const qint64 t0 = (Now() - 60 * 60000) / 1000 * 1000;
        std::deque<PositionReport> past;
        for (int minute = 0; minute <= 30; ++minute)
            past.push_back(Point(kA, QStringLiteral("김"), t0 + minute * 60000, 127.0 + minute * 0.001, 37.5));
        QVERIFY(WriteHistory(rig.historyPath, past));
        rig.view->setHistoryFile(rig.historyPath);
        QVERIFY(rig.load(RecorderPageHtml(pageDrawsTrails ? kOptionalFunctions : QString())));
        rig.forget();
        // The round: from minute 10 to minute 20.
        rig.view->past()->showPath(kA, t0 + 10 * 60000, t0 + 20 * 60000);
        if (pageDrawsTrails) {
            BROWSER_TRY_VERIFY(rig.lastTrail(kA).has_value(), 20000);
            const QJsonArray points = *rig.lastTrail(kA);
            QCOMPARE(points.size(), 11);
            QCOMPARE(points.first().toArray().at(0).toDouble(), 127.01);
            QCOMPARE(points.last().toArray().at(0).toDouble(), 127.02);
            QVERIFY(!rig.view->past()->replay()->active());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(rig.view->past()->replay()->active(), 20000);
            QCOMPARE(rig.view->past()->replay()->time(), t0 + 10 * 60000);
        }
    }

    void selectedMembersTrailIsDrawn_data()
    {
        QTest::addColumn<bool>("pageDrawsTrails");
        QTest::newRow("page with setRiderTrail") << true;
        QTest::newRow("page without it") << false;
    }
    void selectedMembersTrailIsDrawn()
    {
        QFETCH(bool, pageDrawsTrails);
        TrailsRig rig;
        // A: a point a minute for the last 40 minutes, eastwards; B: two points.
        const qint64 now = Now();
        std::deque<PositionReport> points;
        for (int i = 40; i >= 0; --i)
            points.push_back(Point(kA, QStringLiteral("김"), now - i * 60000, 127.0 + (40 - i) * 0.0005, 37.5));
        points.push_back(Point(kB, QStringLiteral("이"), now - 120000, 127.1, 37.6));
        points.push_back(Point(kB, QStringLiteral("이"), now - 60000, 127.101, 37.6));
        QVERIFY(WriteHistory(rig.historyPath, points));
        rig.view->setHistoryFile(rig.historyPath);
        QVERIFY(rig.load(RecorderPageHtml(kErrorWatch + (pageDrawsTrails ? kOptionalFunctions : QString()))));
        rig.report(kA, QStringLiteral("김"), 314885, 548917);
        rig.report(kB, QStringLiteral("이"), 315885, 549917);
        auto* history = rig.view->findChild<HistoryQueries*>();
        QVERIFY(history);
        QSignalSpy read(history, &HistoryQueries::trailRead);

        rig.select(kA);
        BROWSER_TRY_VERIFY(!read.isEmpty(), 20000);
        if (!pageDrawsTrails) {
            // Asked and read, but a page without trails is never called for one (nor broken).
            rig.select(kB);
            BROWSER_TRY_VERIFY(read.size() >= 2, 20000);
            rig.js(QStringLiteral("true"));
            QVERIFY(rig.callsOf(QStringLiteral("setRiderTrail")).isEmpty());
            QVERIFY(rig.callsOf(QStringLiteral("error")).isEmpty());
            return;
        }
        BROWSER_TRY_VERIFY(rig.lastTrail(kA).has_value(), 20000);
        // The last 30 minutes, oldest first, as [lon, lat, seconds ago].
        const QJsonArray trail = *rig.lastTrail(kA);
        QVERIFY2(trail.size() >= 29 && trail.size() <= 31, qPrintable(QString::number(trail.size())));
        QVERIFY(trail.first().toArray().at(2).toDouble() <= 1800);
        QVERIFY(trail.last().toArray().at(2).toDouble() <= 60);
        for (int i = 1; i < trail.size(); ++i)
            QVERIFY(trail.at(i).toArray().at(2).toDouble() <= trail.at(i - 1).toArray().at(2).toDouble());
        QCOMPARE(trail.last().toArray().at(0).toDouble(), 127.02);
        QCOMPARE(trail.last().toArray().at(1).toDouble(), 37.5);
        QVERIFY(rig.callsOf(QStringLiteral("setRiderTrail")).size() == 1);

        // Choosing B clears A's trail and draws B's.
        rig.forget();
        rig.select(kB);
        BROWSER_TRY_VERIFY(rig.lastTrail(kB).has_value(), 20000);
        QVERIFY(rig.callsOf(QStringLiteral("setRiderTrail")).contains(QStringList({kA, QStringLiteral("[]")})));
        QCOMPARE(rig.lastTrail(kB)->size(), 2);

        // B reports a new point: the trail is read again (once, however many reports come).
        std::deque<PositionReport> more{Point(kB, QStringLiteral("이"), Now(), 127.105, 37.6)};
        QVERIFY(WriteHistory(rig.historyPath, more));
        rig.forget();
        for (int i = 0; i < 5; ++i)
            rig.report(kB, QStringLiteral("이"), 315900 + i * 20, 549917);
        BROWSER_TRY_VERIFY(rig.lastTrail(kB) && rig.lastTrail(kB)->size() == 3, 20000);
        QCOMPARE(rig.lastTrail(kB)->last().toArray().at(0).toDouble(), 127.105);
        QCOMPARE(rig.callsOf(QStringLiteral("setRiderTrail")).size(), 1);
        QVERIFY(rig.callsOf(QStringLiteral("error")).isEmpty());
    }

    void trailsButtonShowsEveryListedMember()
    {
        TrailsRig rig;
        const qint64 now = Now();
        std::deque<PositionReport> points;
        for (const QString& phone : {kA, kB, kC}) {
            points.push_back(Point(phone, phone, now - 600000, 127.0, 37.5));
            points.push_back(Point(phone, phone, now - 300000, 127.001, 37.5));
        }
        QVERIFY(WriteHistory(rig.historyPath, points));
        rig.view->setHistoryFile(rig.historyPath);
        QVERIFY(rig.load(RecorderPageHtml(kOptionalFunctions)));
        rig.report(kA, kA, 314885, 548917);
        rig.report(kB, kB, 314885, 548917);
        QVERIFY(rig.view->past()->경로->isEnabled());

        rig.view->past()->경로->click();
        BROWSER_TRY_VERIFY(rig.lastTrail(kA) && rig.lastTrail(kB), 20000);
        QVERIFY(!rig.lastTrail(kC));  // not listed
        // A member who joins the list gets a trail too.
        rig.report(kC, kC, 314885, 548917);
        BROWSER_TRY_VERIFY(rig.lastTrail(kC).has_value(), 20000);

        rig.forget();
        rig.view->past()->경로->click();
        BROWSER_TRY_VERIFY(rig.callsOf(QStringLiteral("setRiderTrail")).size() == 3, 10000);
        for (const QString& phone : {kA, kB, kC})
            QVERIFY(rig.callsOf(QStringLiteral("setRiderTrail")).contains(QStringList({phone, QStringLiteral("[]")})));
        QVERIFY(rig.view->past()->trails()->shownPhones().isEmpty());
    }

    void replayShowsThePastAndHoldsLiveReportsBack()
    {
        TrailsRig rig;
        // 90 minutes ago A stood at P1, ten minutes later at P2 and then crept on; B showed up
        // for a moment between. The live map has A and C.
        const qint64 t0 = (Now() - 90 * 60000) / 1000 * 1000;
        std::deque<PositionReport> past{Point(kA, QStringLiteral("김"), t0, 127.01, 37.51),
                                        Point(kA, QStringLiteral("김"), t0 + 3 * 60000, 127.01, 37.51),
                                        Point(kA, QStringLiteral("김"), t0 + 6 * 60000, 127.01, 37.51),
                                        Point(kB, QStringLiteral("이"), t0 + 5 * 60000, 127.02, 37.52),
                                        Point(kA, QStringLiteral("김"), t0 + 10 * 60000, 127.03, 37.53)};
        for (int minute = 11; minute <= 60; ++minute)
            past.push_back(Point(kA, QStringLiteral("김"), t0 + minute * 60000, 127.03 + minute * 0.0001, 37.53));
        QVERIFY(WriteHistory(rig.historyPath, past));
        rig.view->setHistoryFile(rig.historyPath);
        QVERIFY(rig.load(RecorderPageHtml(kOptionalFunctions)));
        // The list's ages run on a clock the test moves.
        qint64 listClock = 1'000'000;
        rig.view->staffList->setClock([&listClock] { return listClock; });
        rig.report(kA, QStringLiteral("김"), 314885, 548917);
        rig.report(kC, QStringLiteral("박"), 316885, 550917);
        ReplayPlayer* replay = rig.view->past()->replay();
        QVERIFY(replay);
        QSignalSpy shown(replay, &ReplayPlayer::shown);

        rig.forget();
        rig.view->past()->되감기->click();
        QVERIFY(rig.view->past()->되감기판넬->isVisible());
        BROWSER_TRY_VERIFY(!shown.isEmpty(), 20000);
        // The live markers went first, then the replay's moment: the start of the stored range
        // (less than two hours back), where A stood at P1.
        QCOMPARE(replay->time(), t0);
        rig.js(QStringLiteral("true"));
        QList<QStringList> expected{{kA}, {kC}};
        QCOMPARE(rig.callsOf(QStringLiteral("removeRider")), expected);
        expected = {{kA, QStringLiteral("김"), QStringLiteral("127.01"), QStringLiteral("37.51")}};
        QCOMPARE(rig.callsOf(QStringLiteral("addRider")), expected);
        QCOMPARE(rig.view->past()->되감기판넬->재생시각->text(), ReplayBar::MomentText(t0));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(rig.view->past()->되감기판넬->재생시각->text()).hasMatch());

        // Six minutes on B is there too (A stood still: no call for A).
        rig.forget();
        replay->seek(t0 + 6 * 60000);
        BROWSER_TRY_VERIFY(shown.size() >= 2 && shown.last().at(0).toLongLong() == t0 + 6 * 60000, 20000);
        rig.js(QStringLiteral("true"));
        expected = {{kB, QStringLiteral("이"), QStringLiteral("127.02"), QStringLiteral("37.52")}};
        QCOMPARE(rig.callsOf(QStringLiteral("addRider")), expected);
        QVERIFY(rig.callsOf(QStringLiteral("removeRider")).isEmpty());

        // Live reports meanwhile reach the list, not the map: C moves, A goes off-line.
        rig.forget();
        rig.report(kC, QStringLiteral("박"), 317885, 551917);
        rig.report(kA, QStringLiteral("김"), 314885, 548917, QStringLiteral("0"));
        QCOMPARE(rig.view->staffList->text(rig.view->staffList->find(kC), StaffColumn::X), QStringLiteral("317885"));
        QCOMPARE(rig.view->staffList->find(kA), -1);
        QCOMPARE(rig.view->직원수->text(), QStringLiteral("1 명"));
        // C falls silent: the list greys it, the map is not told.
        listClock += 120'000;
        rig.view->staffList->refreshAges();
        QCOMPARE(rig.view->staffList->freshness(rig.view->staffList->find(kC)), Freshness::Stale);
        // The map's other calls still go through.
        rig.view->직원목록DblClickCell(rig.view->staffList->find(kC), 0);
        rig.js(QStringLiteral("true"));
        QCOMPARE(rig.callsOf(QStringLiteral("setCenterPoint")).size(), 1);
        // A page loaded anew meanwhile gets the replayed markers back, not the live ones.
        rig.js(QStringLiteral("true"));
        const qsizetype before = rig.calls().size();
        rig.view->recovery()->restore();
        rig.js(QStringLiteral("true"));
        const QVariantList redrawn = rig.calls().mid(before);
        QVERIFY(redrawn.contains(QVariant(QVariantList{QStringLiteral("addRider"), kA, QStringLiteral("김"),
                                                       QStringLiteral("127.01"), QStringLiteral("37.51")})));
        QVERIFY(redrawn.contains(QVariant(QVariantList{QStringLiteral("addRider"), kB, QStringLiteral("이"),
                                                       QStringLiteral("127.02"), QStringLiteral("37.52")})));
        for (const QVariant& call : redrawn)
            QVERIFY(call.toList().value(1).toString() != kC || call.toList().value(0).toString() == QLatin1String("setCenterPoint"));
        rig.forget();

        // Played at 60× from just before A's second point: A moves, B (five minutes without a
        // point) goes.
        replay->seek(t0 + 9 * 60000 + 50000);
        rig.view->past()->되감기판넬->재생속도->setCurrentIndex(2);
        QCOMPARE(replay->speed(), 60);
        rig.view->past()->되감기판넬->재생->click();
        QVERIFY(replay->playing());
        BROWSER_TRY_VERIFY(replay->time() > t0 + 10 * 60000 + 5000, 30000);
        BROWSER_TRY_VERIFY(rig.callsOf(QStringLiteral("addRider")).contains(QStringList({kA, QStringLiteral("김"), QStringLiteral("127.03"), QStringLiteral("37.53")})), 20000);
        BROWSER_TRY_VERIFY(rig.callsOf(QStringLiteral("removeRider")).contains(QStringList{kB}), 20000);
        rig.view->past()->되감기판넬->재생->click();
        QVERIFY(!replay->playing());
        rig.js(QStringLiteral("true"));
        // Only replayed positions were drawn: nothing of the live C, not the live A's removal.
        QVERIFY(rig.callsOf(QStringLiteral("setRiderState")).isEmpty());
        for (const QStringList& call : rig.callsOf(QStringLiteral("addRider")))
            QCOMPARE(call.value(0), kA);
        QCOMPARE(rig.callsOf(QStringLiteral("removeRider")), QList<QStringList>{{kB}});

        // 실시간: the replayed markers go, then the live ones come back as they are now.
        rig.forget();
        rig.view->past()->되감기판넬->실시간->click();
        QVERIFY(!replay->active());
        QVERIFY(!rig.view->past()->되감기판넬->isVisible());
        QVERIFY(rig.view->past()->되감기->isEnabled());
        rig.js(QStringLiteral("true"));
        const QVariantList after = rig.calls();
        QCOMPARE(after.size(), 3);
        QCOMPARE(after.at(0).toList(), (QVariantList{QStringLiteral("removeRider"), kA}));
        const QStringList liveC = rig.addRiderCall(kC, QStringLiteral("박"), 317885, 551917);
        QCOMPARE(after.at(1).toList(), (QVariantList{QStringLiteral("addRider"), liveC.at(0), liveC.at(1), liveC.at(2), liveC.at(3)}));
        QCOMPARE(after.at(2).toList(), (QVariantList{QStringLiteral("setRiderState"), kC, QStringLiteral("stale")}));

        // Live reports reach the map again.
        rig.forget();
        rig.report(kC, QStringLiteral("박"), 318885, 552917);
        rig.js(QStringLiteral("true"));
        QCOMPARE(rig.callsOf(QStringLiteral("addRider")).size(), 1);
    }

    void replayEndsOnAnEmptyHistory()
    {
        // No stored point yet: the replay shows an empty map at now and 실시간 brings the live back.
        TrailsRig rig;
        rig.view->setHistoryFile(rig.historyPath);
        QVERIFY(rig.loadRecorder());
        rig.report(kA, QStringLiteral("김"), 314885, 548917);
        QSignalSpy shown(rig.view->past()->replay(), &ReplayPlayer::shown);
        rig.forget();
        rig.view->past()->되감기Click();
        BROWSER_TRY_VERIFY(!shown.isEmpty(), 20000);
        rig.js(QStringLiteral("true"));
        QCOMPARE(rig.callsOf(QStringLiteral("removeRider")), QList<QStringList>{{kA}});
        QVERIFY(rig.callsOf(QStringLiteral("addRider")).isEmpty());
        rig.view->past()->되감기판넬->실시간->click();
        rig.js(QStringLiteral("true"));
        QCOMPARE(rig.callsOf(QStringLiteral("addRider")).size(), 1);
    }

    void withoutHistoryTrailsAndReplayAreOff()
    {
        TrailsRig rig([](AppConfig& c) { c.history = false; });
        rig.view->setHistoryFile(rig.historyPath);
        for (QPushButton* b : {rig.view->past()->경로, rig.view->past()->되감기}) {
            QVERIFY(!b->isEnabled());
            QVERIFY(b->toolTip().contains(QStringLiteral("history=0")));
        }
        QVERIFY(!rig.view->past()->replay());
        QVERIFY(!rig.view->findChild<HistoryQueries*>());
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestTrailsReplay)
#include "tst_trails_replay.moc"
