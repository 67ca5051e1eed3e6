// The map page after its renderer process is killed: the monitor loads it again and hands the
// fresh page, from the window's own state, what the dead one showed: the display options, the
// store, every listed member with their state, and the last centre asked for. Calls made while
// the renderer was dead are not piled up for the new page.

#include "tests/monitor/MonitorFixture.h"

#include "common/Session.h"
#include "staff/StaffColumns.h"
#include "monitor/map/RendererWatch.h"

#include <QSqlQuery>
#include <QTableView>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

const QString kStateFunction = QStringLiteral(
    "<script>function setRiderState() { record('setRiderState', arguments); }"
    " function setSelectedRider() { record('setSelectedRider', arguments); }</script>");

// One recorded call, as the page keeps it: [name, arg, ...].
QVariant call(const QString& name, const QStringList& args)
{
    QVariantList out{name};
    for (const QString& a : args)
        out.append(a);
    return out;
}

} // namespace

class TestMapRecovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aKilledRendererGetsThePageBack_data();
    void aKilledRendererGetsThePageBack();
};

void TestMapRecovery::aKilledRendererGetsThePageBack_data()
{
    QTest::addColumn<bool>("pageTakesStates");  // the page defines setRiderState and setSelectedRider
    QTest::addColumn<bool>("withStore");        // the settings row holds the store's position
    QTest::addColumn<bool>("withStaff");        // members are listed and one is centred on
    QTest::newRow("store, members, a stale one, a centre asked") << true << true << true;
    QTest::newRow("a page that takes no states") << false << true << true;
    QTest::newRow("nothing shown but the saved centre") << true << false << false;
}

void TestMapRecovery::aKilledRendererGetsThePageBack()
{
    QFETCH(bool, pageTakesStates);
    QFETCH(bool, withStore);
    QFETCH(bool, withStaff);

    MonitorFixture f;
    MonitorView& view = *f.view;
    MapBridge* bridge = view.bridge();
    Session session;
    session.UserId = QStringLiteral("demo");
    session.CompanyName = QStringLiteral("행복치킨 O'Brien");
    view.setSession(session);
    f.dmf->Minx = f.dmf->Maxx = 315000;
    f.dmf->Miny = f.dmf->Maxy = 549000;
    view.iManSize = QStringLiteral("40");
    view.fManColor = QStringLiteral("red");
    view.fManSize = QStringLiteral("14");
    view.fManWeight = QStringLiteral("normal");
    if (withStore) {
        QSqlQuery insert(QSqlDatabase::database(QStringLiteral("MEMORY")));
        QVERIFY(insert.exec(QStringLiteral("INSERT INTO SETUP (구분, 값5, 값6) VALUES ('기본설정', '315500', '549500')")));
    }
    StaffListModel* list = view.staffList;
    qint64 now = 0;
    list->setClock([&now] { return now; });
    list->setFreshnessLimits({60'000, 300'000});
    if (withStaff) {
        SetStaffRow(list, 0, {QString(), QStringLiteral("김민준"), QStringLiteral("01011112222"), QStringLiteral("316000"),
                              QStringLiteral("550000"), QString(), QStringLiteral("1")});
        SetStaffRow(list, 1, {QString(), QStringLiteral("이서연"), QStringLiteral("01033334444"), QStringLiteral("314000"),
                              QStringLiteral("548000"), QString(), QStringLiteral("1")});
        // Listed, but no position yet: nothing of theirs is on the map.
        SetStaffRow(list, 2, {QString(), QStringLiteral("박지호"), QStringLiteral("01055556666"), QStringLiteral("0"),
                              QStringLiteral("0"), QString(), QStringLiteral("1")});
        for (int row = 0; row < 3; ++row)
            list->markReported(row);
        now = 61'000;
        list->markReported(0);
        list->markReported(2);
        list->refreshAges();   // 이서연 has not reported for a minute: stale
        QCOMPARE(list->freshness(1), Freshness::Stale);
    }

    QVERIFY(f.load(RecorderPageHtml(pageTakesStates ? kStateFunction : QString())));
    if (withStaff) {
        // 이서연 is chosen in the list, and the last centre asked for.
        QAbstractItemModel* shown = view.직원목록->model();
        const QModelIndexList chosen = shown->match(shown->index(0, StaffColumn::Phone), Qt::DisplayRole,
                                                    QStringLiteral("01033334444"), 1, Qt::MatchExactly);
        QCOMPARE(chosen.size(), 1);
        view.직원목록->setCurrentIndex(chosen.first());
        view.직원목록DblClickCell(1, 1);
    }
    const int before = withStaff ? (pageTakesStates ? 2 : 1) : 0;
    QVERIFY(WaitUntil([&] { return f.calls().size() == before; }, 10000));

    // While the renderer is dead the window goes on: a member moves, the server places a
    // customer marker. The calls for the dead page are dropped when it is loaded again; the
    // move comes back from the list.
    QSignalSpy ended(bridge, &MapBridge::rendererEnded);
    connect(bridge, &MapBridge::rendererEnded, this, [&] {
        if (withStaff) {
            list->setText(0, StaffColumn::X, QStringLiteral("316500"));
            list->setText(0, StaffColumn::Y, QStringLiteral("550500"));
        }
        for (int i = 0; i < 50; ++i)
            bridge->CallMapFunction(QStringLiteral("addInfo"), {QStringLiteral("[고객]<br/>%1").arg(i), QStringLiteral("127.1"), QStringLiteral("37.5")});
        QCOMPARE(bridge->pendingScripts(), 50);
    });
    QSignalSpy loaded(bridge, &MapBridge::loadEnd);
    const qint64 renderer = view.mapWB()->page()->renderProcessPid();
    QVERIFY(renderer > 0);
    QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended.at(0).at(0).value<QWebEnginePage::RenderProcessTerminationStatus>(),
             QWebEnginePage::KilledTerminationStatus);
    QVERIFY(view.findChild<RendererWatch*>()->reloadWaiting());
    QVERIFY(loaded.wait(30000));
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
    QVERIFY(view.mapWB()->page()->renderProcessPid() != renderer);

    auto coords = [&](double x, double y) {
        double lon = 0, lat = 0;
        f.katecToWgs.Conv(x, y, lon, lat);
        return QStringList{CoordText(lon), CoordText(lat)};
    };
    QVariantList expected;
    const QString zero = QStringLiteral("0");
    expected.append(call(QStringLiteral("loadCenter"), coords(315000, 549000) + QStringList{QStringLiteral("40"),
                         QStringLiteral("red"), QStringLiteral("14"), QStringLiteral("normal"), zero, zero, zero, zero}));
    if (withStore)
        expected.append(call(QStringLiteral("addStore"), QStringList{session.UserId, session.CompanyName} + coords(315500, 549500)));
    if (withStaff) {
        expected.append(call(QStringLiteral("addRider"), QStringList{QStringLiteral("01011112222"), QStringLiteral("김민준")}
                                                             + coords(316500, 550500)));
        expected.append(call(QStringLiteral("addRider"), QStringList{QStringLiteral("01033334444"), QStringLiteral("이서연")}
                                                             + coords(314000, 548000)));
        if (pageTakesStates) {
            expected.append(call(QStringLiteral("setRiderState"), {QStringLiteral("01033334444"), QStringLiteral("stale")}));
            expected.append(call(QStringLiteral("setSelectedRider"), {QStringLiteral("01033334444")}));
        }
        expected.append(QVariant(f.centreCall(314000, 548000)));
    } else {
        expected.append(QVariant(f.centreCall(315000, 549000)));
    }
    // The fresh document records only what was handed to it after it loaded.
    QVERIFY2(WaitUntil([&] { return f.calls().size() >= expected.size(); }, 10000),
             qPrintable(f.js(QStringLiteral("JSON.stringify(window.calls)")).toString()));
    RunEventsFor(100);
    QCOMPARE(f.calls(), expected);
    QCOMPARE(bridge->pendingScripts(), 0);
    // The restored page works on as before, both ways.
    bridge->CallMapFunction(QStringLiteral("removeRider"), {QStringLiteral("01011112222")});
    QVERIFY(WaitUntil([&] { return f.calls().size() == expected.size() + 1; }, 10000));
    QSignalSpy heard(bridge, &MapBridge::processMessage);
    bridge->RunMapScript(QStringLiteral("app.loadpolygon('after');"));
    QVERIFY(heard.wait(10000));
    QCOMPARE(heard.at(0).at(1).toString(), QStringLiteral("after"));
}

RIDEWATCH_BROWSER_TEST_MAIN(TestMapRecovery)
#include "tst_map_recovery.moc"
