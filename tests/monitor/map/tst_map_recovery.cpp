// The map page after its renderer process is killed: the monitor loads it again and hands the
// fresh page, from the window's own state, what the dead one showed: the display options, the
// store, every listed member with their state, the customer markers the server placed (from
// the bridge, oldest first, once each) and the last centre asked for. Calls made while the
// renderer was dead are not piled up for the new page.

#include "tests/monitor/MonitorFixture.h"

#include "common/Session.h"
#include "staff/StaffColumns.h"
#include "monitor/map/CustomerMarkers.h"
#include "monitor/map/RendererWatch.h"

#include <QFile>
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

// A customer marker as ZM0085 makes it: [title]<br/>detail, then longitude and latitude.
QStringList customer(const QString& title, int n)
{
    return {QStringLiteral("[%1]<br/>%2 '101호' \\ \"문 앞\"").arg(title).arg(n), QStringLiteral("127.0%1").arg(n),
            QStringLiteral("37.5%1").arg(n)};
}

// The arguments of a customer marker whose script text counts about bytes.
QStringList customerOfBytes(int n, qsizetype bytes)
{
    return {QString(bytes / 2, QChar(u'가' + n)), QStringLiteral("127.0"), QStringLiteral("37.5")};
}

} // namespace

class TestMapRecovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aKilledRendererGetsThePageBack_data();
    void aKilledRendererGetsThePageBack();
    void customerMarkersKeepTheNewestWithinTheirBytes();
};

void TestMapRecovery::aKilledRendererGetsThePageBack_data()
{
    QTest::addColumn<bool>("pageTakesStates");  // the page defines setRiderState and setSelectedRider
    QTest::addColumn<bool>("withStore");        // the settings row holds the store's position
    QTest::addColumn<bool>("withStaff");        // members are listed and one is centred on
    QTest::addColumn<int>("customersShown");    // customer markers the server placed before the death
    QTest::addColumn<bool>("reloadFailsOnce");  // the first load after the death fails
    QTest::newRow("store, members, a stale one, a centre asked") << true << true << true << 0 << false;
    QTest::newRow("a page that takes no states") << false << true << true << 0 << false;
    QTest::newRow("nothing shown but the saved centre") << true << false << false << 0 << false;
    QTest::newRow("customer markers shown before the death") << true << true << true << 3 << false;
    QTest::newRow("a reload that fails loses no customer marker nor the centre") << true << true << true << 2 << true;
}

void TestMapRecovery::aKilledRendererGetsThePageBack()
{
    QFETCH(bool, pageTakesStates);
    QFETCH(bool, withStore);
    QFETCH(bool, withStaff);
    QFETCH(int, customersShown);
    QFETCH(bool, reloadFailsOnce);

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
    // The server places customer markers (ZM0085 goes to the page through the live gate).
    QVariantList customers;
    for (int i = 1; i <= customersShown; ++i) {
        view.mapCalls().CallMapFunction(QStringLiteral("addInfo"), customer(QStringLiteral("고객"), i));
        customers.append(call(QStringLiteral("addInfo"), customer(QStringLiteral("고객"), i)));
    }
    const int before = (withStaff ? (pageTakesStates ? 2 : 1) : 0) + customersShown;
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
        // The bridge keeps them with those shown before: the new page gets them all.
        for (int i = 0; i < 50; ++i)
            customers.append(call(QStringLiteral("addInfo"), {QStringLiteral("[고객]<br/>%1").arg(i), QStringLiteral("127.1"), QStringLiteral("37.5")}));
        // The page's file is gone when the first reload comes, and back for the next one;
        // the server places one more marker in between.
        if (reloadFailsOnce)
            QVERIFY(QFile::remove(f.dir.filePath(QStringLiteral("page.html"))));
    });
    if (reloadFailsOnce) {
        connect(bridge, &MapBridge::loadEnd, this, [&](bool ok) {
            if (ok || QFile::exists(f.dir.filePath(QStringLiteral("page.html"))))
                return;
            view.mapCalls().CallMapFunction(QStringLiteral("addInfo"), customer(QStringLiteral("실패 중"), 1));
            customers.append(call(QStringLiteral("addInfo"), customer(QStringLiteral("실패 중"), 1)));
            WritePage(f.dir.path(), QStringLiteral("page.html"), RecorderPageHtml(pageTakesStates ? kStateFunction : QString()));
        });
    }
    QSignalSpy loaded(bridge, &MapBridge::loadEnd);
    const qint64 renderer = view.mapWB()->page()->renderProcessPid();
    QVERIFY(renderer > 0);
    QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended.at(0).at(0).value<QWebEnginePage::RenderProcessTerminationStatus>(),
             QWebEnginePage::KilledTerminationStatus);
    QVERIFY(view.findChild<RendererWatch*>()->reloadWaiting());
    QVERIFY(loaded.wait(30000));
    if (reloadFailsOnce) {
        QCOMPARE(loaded.at(0).at(0).toBool(), false);
        QVERIFY(view.findChild<RendererWatch*>()->reloadWaiting());
        QVERIFY(loaded.wait(30000));
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(loaded.at(1).at(0).toBool(), true);
    } else {
        QCOMPARE(loaded.at(0).at(0).toBool(), true);
    }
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
    }
    // The customer markers after what the window puts back, oldest first, and the centre last.
    expected.append(customers);
    expected.append(QVariant(withStaff ? f.centreCall(314000, 548000) : f.centreCall(315000, 549000)));
    // The fresh document records only what was handed to it after it loaded.
    QVERIFY2(WaitUntil([&] { return f.calls().size() >= expected.size(); }, 10000),
             qPrintable(f.js(QStringLiteral("JSON.stringify(window.calls)")).toString()));
    RunEventsFor(100);
    QCOMPARE(f.calls(), expected);
    QCOMPARE(bridge->pendingScripts(), 0);
    // Kept once each: the markers put back are not kept again.
    QCOMPARE(bridge->customerMarkers().size(), customers.size());
    QCOMPARE(bridge->customerMarkers().maxBytes(), MapBridge::kMaxCustomerBytes);
    // The restored page works on as before, both ways.
    bridge->CallMapFunction(QStringLiteral("removeRider"), {QStringLiteral("01011112222")});
    QVERIFY(WaitUntil([&] { return f.calls().size() == expected.size() + 1; }, 10000));
    QSignalSpy heard(bridge, &MapBridge::processMessage);
    bridge->RunMapScript(QStringLiteral("app.loadpolygon('after');"));
    QVERIFY(heard.wait(10000));
    QCOMPARE(heard.at(0).at(1).toString(), QStringLiteral("after"));
}

// The bound on the customer markers the bridge keeps for a page loaded again: the bytes of
// their script text, as the page-call queue counts them; the oldest go first. No browser.
void TestMapRecovery::customerMarkersKeepTheNewestWithinTheirBytes()
{
    // A busy store's day: every marker kept, oldest first.
    CustomerMarkers day(MapBridge::kMaxCustomerBytes);
    QList<QStringList> placed;
    for (int i = 0; i < 200; ++i) {
        placed.append(customer(QStringLiteral("고객"), i));
        QVERIFY(day.add(placed.last()));
    }
    QCOMPARE(day.markers(), placed);
    QVERIFY(day.bytes() < MapBridge::kMaxCustomerBytes / 100);
    qsizetype dayBytes = 0;
    for (const QStringList& args : placed)
        dayBytes += MapFunctionCallScript(QStringLiteral("addInfo"), args).size() * 2;
    QCOMPARE(day.bytes(), dayBytes);

    // Giant markers of a megabyte each: three fit in the four, a fourth drops the oldest.
    const qsizetype mib = 1024 * 1024;
    CustomerMarkers giant(MapBridge::kMaxCustomerBytes);
    QList<QStringList> big;
    for (int i = 0; i < 6; ++i) {
        big.append(customerOfBytes(i, mib));
        QVERIFY(giant.add(big.last()));
        QVERIFY(giant.bytes() <= MapBridge::kMaxCustomerBytes);
    }
    QVERIFY(CustomerMarkers::bytesOf(big.first()) > mib);
    QCOMPARE(giant.size(), 3);
    QCOMPARE(giant.markers(), big.mid(3));
    QCOMPARE(giant.added(), quint64(6));
    // A small one drops nothing it has room for; one larger than the bound alone is not kept
    // and drops nothing.
    QVERIFY(giant.add(placed.first()));
    QCOMPARE(giant.markers(), big.mid(3) + QList<QStringList>{placed.first()});
    QVERIFY(!giant.add(customerOfBytes(9, MapBridge::kMaxCustomerBytes)));
    QCOMPARE(giant.markers(), big.mid(3) + QList<QStringList>{placed.first()});
    // A marker as large as a whole bound leaves room for nothing else.
    const QStringList whole = customerOfBytes(7, mib);
    CustomerMarkers exact(CustomerMarkers::bytesOf(whole));
    QVERIFY(exact.add(placed.first()));
    QVERIFY(exact.add(whole));
    QCOMPARE(exact.markers(), QList<QStringList>{whole});
    QCOMPARE(exact.bytes(), exact.maxBytes());

    // The markers kept before a count of adds: those a reload at that count is to put back.
    QCOMPARE(giant.markersBefore(5), big.mid(3, 2));
    QCOMPARE(giant.markersBefore(0), QList<QStringList>());
    QCOMPARE(giant.markersBefore(giant.added()), giant.markers());
}

RIDEWATCH_BROWSER_TEST_MAIN(TestMapRecovery)
#include "tst_map_recovery.moc"
