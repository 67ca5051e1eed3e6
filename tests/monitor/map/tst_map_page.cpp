// The reference map page, loaded from beside the executables: each page function called the
// way the monitor calls it leaves the markers, labels and popups it promises, "xycenter"
// follows the map, and the mouse does what the status bar says.
#include "tests/monitor/ReferencePage.h"

#include "common/TextNumbers.h"

#include <QWheelEvent>

namespace {

// The page with the helpers of these tests.
struct MapPage : PageFixture {
    using PageFixture::PageFixture;
    // The element holds "lng|lat", longitude first, so "127.1|37.6" becomes {127.1, 37.6}. A part
    // that is absent or not a number reads as 0.0, so an empty element gives {0, 0} and fails the
    // comparison in the calling test instead of crashing it.
    QPair<double, double> centre()
    {
        const QStringList parts = read(QStringLiteral("document.getElementById('xycenter').value")).toString().split(u'|');
        return {parts.value(0).toDouble(), parts.value(1).toDouble()};
    }
    // Mouse and wheel events have to go to the view's focus proxy, the child widget that takes the
    // page's input, not to the view itself. The result can be null until that child exists, so
    // wait for it before use.
    QWidget* input() const { return bridge->view()->focusProxy(); }
};

} // namespace

// Every test builds a page of its own, so markers and options do not carry over from one test or
// data row to the next; the browser behind the pages is shared by the whole class.
class TestMapPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the first test function, so the browser is there before any
    // MapPage is built.
    void initTestCase() { SharedBrowser::instance = new SharedBrowser; }
    void cleanupTestCase()
    {
        // Runs once after the last test, when the pages, being locals of their tests, are gone.
        // The pointer is cleared so that nothing can reach the deleted browser through it.
        delete SharedBrowser::instance;
        SharedBrowser::instance = nullptr;
    }

    // The telephone number is the key of a rider: a second addRider with the same number changes
    // the existing marker, and removeRider takes the number alone. Position arguments go longitude
    // first.
    void ridersAreAddedMovedAndRemoved()
    {
        MapPage p;
        // The long longitude checks that coordinates survive the trip through text. QCOMPARE
        // allows doubles a relative difference of about 1e-12, so a value cut to six decimals,
        // 127.001235, would be off by some 4e-7 and fail below.
        p.call(QStringLiteral("addRider"), {"01011112222", "김배달", CoordText(127.0012345678901), CoordText(37.5)});
        p.call(QStringLiteral("addRider"), {"01033334444", "<b>이</b>'배달\"", "127.01", "37.51"});
        QVariantList riders = p.read(QStringLiteral("__riders()")).toList();
        QCOMPARE(riders.size(), 2);
        // Riders are looked up by number, so the test does not depend on the order of the page's
        // list.
        QVariantMap kim = RiderByPhone(riders, QStringLiteral("01011112222"));
        QCOMPARE(kim.value("label").toString(), QStringLiteral("김배달"));
        QCOMPARE(kim.value("lng").toDouble(), 127.0012345678901);
        QCOMPARE(kim.value("lat").toDouble(), 37.5);
        // A name is text, never markup.
        QVariantMap lee = RiderByPhone(riders, QStringLiteral("01033334444"));
        QCOMPARE(lee.value("label").toString(), QStringLiteral("<b>이</b>'배달\""));
        // This is the label as the page serialises it: angle brackets in text come back as
        // entities, while quotes stay as they are. Together with the plain label above it shows
        // that the name went in as text.
        QCOMPARE(lee.value("labelHtml").toString(), QStringLiteral("&lt;b&gt;이&lt;/b&gt;'배달\""));
        // Counts real elements: had the name been parsed as HTML, its b tag would be found here.
        QCOMPARE(p.read(QStringLiteral("document.querySelectorAll('.rw-label b').length")).toInt(), 0);

        // The same telephone number moves its marker and takes the new name.
        p.call(QStringLiteral("addRider"), {"01011112222", "김배달2", "127.02", "37.52"});
        riders = p.read(QStringLiteral("__riders()")).toList();
        // Still two: the call for a known number must not add a second marker.
        QCOMPARE(riders.size(), 2);
        kim = RiderByPhone(riders, QStringLiteral("01011112222"));
        QCOMPARE(kim.value("lng").toDouble(), 127.02);
        QCOMPARE(kim.value("lat").toDouble(), 37.52);
        QCOMPARE(kim.value("label").toString(), QStringLiteral("김배달2"));

        p.call(QStringLiteral("removeRider"), {"01033334444"});
        p.call(QStringLiteral("removeRider"), {"01000000000"});  // never shown: harmless
        riders = p.read(QStringLiteral("__riders()")).toList();
        QCOMPARE(riders.size(), 1);
        // A failed QCOMPARE returns from the test function, so at(0) is reached only when the list
        // holds exactly one rider.
        QCOMPARE(riders.at(0).toMap().value("phone").toString(), QStringLiteral("01011112222"));

        // A rider without a usable position is not placed.
        p.call(QStringLiteral("addRider"), {"01055556666", "박", "", "abc"});
        // The count stays at the one rider left above; neither the empty longitude nor "abc" as
        // latitude may be turned into some default position.
        QCOMPARE(p.read(QStringLiteral("__riders().length")).toInt(), 1);
    }

    void riderStatesMarkTheMarkers_data()
    {
        QTest::addColumn<QStringList>("states");   // set one after the other
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("markClass");
        QTest::addColumn<double>("opacity");        // of the marker as drawn
        // With no state set, a rider counts as fresh, and fresh has no class of its own, hence the
        // empty markClass.
        QTest::newRow("new member") << QStringList{} << "fresh" << "" << 1.0;
        QTest::newRow("stale fades") << QStringList{"stale"} << "stale" << "stale" << 0.45;
        // Lost is drawn at full strength, so the fading that came with stale has to be undone when
        // the state changes.
        QTest::newRow("lost") << QStringList{"stale", "lost"} << "lost" << "lost" << 1.0;
        QTest::newRow("back to fresh") << QStringList{"lost", "fresh"} << "fresh" << "" << 1.0;
        // A state the page does not know leaves the earlier one in force; it neither resets the
        // rider to fresh nor reaches the marker's class.
        QTest::newRow("unknown state ignored") << QStringList{"stale", "gone<b>"} << "stale" << "stale" << 0.45;
    }
    // Applies the row's states in order, forces the icons to be rebuilt, then checks both what the
    // page remembers and what the browser computes for the drawn marker. Checking after the
    // rebuild is what proves that the state is kept apart from the icon.
    void riderStatesMarkTheMarkers()
    {
        QFETCH(QStringList, states);
        QFETCH(QString, state);
        QFETCH(QString, markClass);
        QFETCH(double, opacity);
        MapPage p;
        // The map is centred on the rider's position so that the marker is in view and has an
        // element to measure.
        p.call(QStringLiteral("setCenterPoint"), {"127.0", "37.5", ""});
        p.call(QStringLiteral("addRider"), {"01011112222", "김배달", "127.0", "37.5"});
        for (const QString& s : std::as_const(states))
            p.call(QStringLiteral("setRiderState"), {"01011112222", s});
        p.call(QStringLiteral("setRiderState"), {"01099999999", "lost"});   // no such marker: harmless
        // Display options rebuild the icons; the state stays.
        p.call(QStringLiteral("loadCenter"), {"127.0", "37.5", "44", "navy", "12", "bold", "0", "0", "0", "0"});
        const QVariantMap rider = RiderByPhone(p.read(QStringLiteral("__riders()")).toList(), "01011112222");
        QCOMPARE(rider.value("state").toString(), state);
        QCOMPARE(rider.value("stateClass").toString(), markClass);
        // The script returns -1 while no marker element exists, a value no row expects, so the
        // comparison keeps trying until the marker is drawn and has its final opacity.
        BROWSER_TRY_COMPARE(p.read(QStringLiteral(
                                "(function () { var m = document.querySelector('#map .rw-rider');"
                                " return m ? Number(getComputedStyle(m).opacity) : -1; })()")).toDouble(),
                            opacity, 10000);
    }

    // A trail is passed as JSON text, a list of [longitude, latitude, age in seconds], and is
    // stored under the rider's number separately from the marker.
    void trailIsDrawnUnderTheMarkersAndFades()
    {
        MapPage p;
        p.call(QStringLiteral("setCenterPoint"), {"127.0", "37.5", ""});
        p.call(QStringLiteral("addRider"), {"01011112222", "김배달", "127.004", "37.5"});
        // Oldest first: 30 minutes ago to now, eastwards.
        QString points = QStringLiteral("[");
        // Point i lies at 127.0 + i * 0.0001 and is (30 - i) * 60 seconds old: i = 0 gives
        // [127.0000,37.5,1800] and i = 30 gives [127.0030,37.5,0]. The comma goes before every
        // point but the first, which keeps the text valid JSON.
        for (int i = 0; i <= 30; ++i)
            points += QStringLiteral("%1[%2,37.5,%3]").arg(i ? "," : "").arg(127.0 + i * 0.0001, 0, 'f', 4).arg((30 - i) * 60);
        points += u']';
        p.call(QStringLiteral("setRiderTrail"), {"01011112222", points});

        const QVariantMap trail = p.read(QStringLiteral("__trails()")).toMap().value("01011112222").toMap();
        QCOMPARE(trail.value("points").toInt(), 31);
        // A few lines of about the same age, the newest full strength, the oldest faint.
        const QVariantList opacities = trail.value("opacities").toList();
        // The 31 points must be grouped: one line could not fade, and one line per pair of
        // neighbours would make 30. The test fixes the range, not the exact number.
        QVERIFY(opacities.size() >= 2 && opacities.size() <= 8);
        QCOMPARE(opacities.first().toDouble(), 0.15);
        QCOMPARE(opacities.last().toDouble(), 1.0);
        // Ties the page's own account to the drawing: one SVG path for each reported opacity.
        QCOMPARE(p.read(QStringLiteral("document.querySelectorAll('#map path.rw-trail').length")).toInt(), opacities.size());
        // Drawn in the overlay pane, which lies under the markers, and never takes the mouse.
        QVERIFY(p.read(QStringLiteral("!!document.querySelector('.leaflet-overlay-pane path.rw-trail')")).toBool());
        // Leaflet gives this class to paths that listen for the mouse. Without it, clicks on a
        // trail reach the map below.
        QVERIFY(!p.read(QStringLiteral("document.querySelector('path.rw-trail').classList.contains('leaflet-interactive')")).toBool());

        // A second call replaces the trail; "[]" removes it; nonsense leaves things alone.
        p.call(QStringLiteral("setRiderTrail"), {"01011112222", "[[127.0,37.5,20],[127.001,37.5,0]]"});
        // Two points make a single line, so exactly one path means that the lines of the first
        // trail are gone.
        QCOMPARE(p.read(QStringLiteral("document.querySelectorAll('#map path.rw-trail').length")).toInt(), 1);
        p.call(QStringLiteral("setRiderTrail"), {"01099999999", "not json"});
        p.call(QStringLiteral("setRiderTrail"), {"01011112222", "[]"});
        QCOMPARE(p.read(QStringLiteral("document.querySelectorAll('#map path.rw-trail').length")).toInt(), 0);
        // Also covers the "not json" call: it must not have left an empty entry under the other
        // number.
        QCOMPARE(p.read(QStringLiteral("Object.keys(__trails()).length")).toInt(), 0);
        // The marker is the marker's business.
        QCOMPARE(p.read(QStringLiteral("__riders().length")).toInt(), 1);
    }

    void riderLabelsAreOnTheMap()
    {
        MapPage p;
        p.call(QStringLiteral("setCenterPoint"), {"127.0", "37.5", ""});
        p.call(QStringLiteral("addRider"), {"01011112222", "김배달", "127.0", "37.5"});
        // Reads the drawn elements, not the page's records. The comparison is with a whole list of
        // one, so a missing label and a duplicated one both fail.
        BROWSER_TRY_COMPARE(
            p.read(QStringLiteral("Array.from(document.querySelectorAll('#map .rw-rider .rw-label')).map(e => e.textContent)"))
                .toStringList(),
            QStringList{QStringLiteral("김배달")}, 10000);
    }

    void storeIsShownWithItsName()
    {
        MapPage p;
        // The ampersand and angle brackets must come back unchanged in the label, which shows that
        // a store's name is handled as text too.
        p.call(QStringLiteral("addStore"), {"demo", "데모상회 & <본점>", "127.03", "37.49"});
        QVariantMap store = p.read(QStringLiteral("__store()")).toMap();
        QCOMPARE(store.value("userId").toString(), QStringLiteral("demo"));
        QCOMPARE(store.value("label").toString(), QStringLiteral("데모상회 & <본점>"));
        QCOMPARE(store.value("lng").toDouble(), 127.03);
        QCOMPARE(store.value("lat").toDouble(), 37.49);
        // The same user ID again moves and renames the store; the count at the end shows that the
        // first marker was not left behind.
        p.call(QStringLiteral("addStore"), {"demo", "데모상회", "127.04", "37.48"});
        store = p.read(QStringLiteral("__store()")).toMap();
        QCOMPARE(store.value("lng").toDouble(), 127.04);
        QCOMPARE(store.value("label").toString(), QStringLiteral("데모상회"));
        QCOMPARE(p.read(QStringLiteral("document.querySelectorAll('#map .rw-store').length")).toInt(), 1);
    }

    void infoPopupShowsTheMarkup_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        // The rows hold raw text. The test escapes it before the call, so the popup has to show
        // these very characters, tags included.
        QTest::newRow("plain") << "고객" << "서울시 강남구 1-2";
        QTest::newRow("markup in the body") << "홍길동" << "<img src=x onerror=app.closeForm('1|2')> & \"q\"";
        QTest::newRow("script in the title") << "<script>app.closeForm('1|2')</script>" << "문 앞";
    }
    void infoPopupShowsTheMarkup()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        MapPage p;
        // The spy has to be listening before addInfo is called, or a message sent while the popup
        // is being built would be missed.
        QSignalSpy spy(p.bridge, &MapBridge::processMessage);
        // As the monitor builds it: both parts escaped, joined by a line break.
        const QString markup = QStringLiteral("[") + HtmlEscaped(title) + QStringLiteral("]<br/>") + HtmlEscaped(body);
        p.call(QStringLiteral("addInfo"), {markup, "127.05", "37.47"});
        const QVariantList infos = p.read(QStringLiteral("__infos()")).toList();
        QCOMPARE(infos.size(), 1);
        const QVariantMap info = infos.at(0).toMap();
        // The line break adds no characters to the text, so title and body meet directly: the
        // first row reads "[고객]서울시 강남구 1-2".
        QCOMPARE(info.value("text").toString(), QStringLiteral("[") + title + QStringLiteral("]") + body);
        // The expected HTML has to match the browser's serialisation, not the string that was
        // sent: toHtmlEscaped writes a quote as &quot;, while the browser leaves quotes in text
        // alone, and "<br/>" comes back as "<br>".
        QVERIFY(info.value("html").toString().startsWith(QStringLiteral("[") + title.toHtmlEscaped().replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                                                         + QStringLiteral("]<br>")));
        QCOMPARE(info.value("lng").toDouble(), 127.05);
        // The popup opens with the call itself; nothing has clicked on the marker.
        QVERIFY(info.value("open").toBool());
        // The next line reads textContent from this element, so it must exist first.
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("document.querySelector('.leaflet-popup-content') !== null")).toBool(), 10000);
        QCOMPARE(p.read(QStringLiteral("document.querySelector('.leaflet-popup-content').textContent")).toString(),
                 info.value("text").toString());
        // No element that could run script, so nothing can call app; a moment shows none did.
        QCOMPARE(p.read(QStringLiteral("document.querySelectorAll('.leaflet-popup-content img, .leaflet-popup-content script').length")).toInt(), 0);
        // A message from the page arrives through the event loop, so a count taken at once could
        // be zero merely because it was too early.
        RunEventsFor(50);
        QCOMPARE(spy.count(), 0);
    }

    // loadCenter both centres the map and sets the look of the riders. The options have to reach
    // markers that are already there as well as those added later.
    void displayOptionsRestyleTheLabels()
    {
        MapPage p;
        p.call(QStringLiteral("addRider"), {"01011112222", "김배달", "127.0", "37.5"});
        QVariantMap r = p.read(QStringLiteral("__riders()[0]")).toMap();
        // Blue and 34 are the page's look before any options are given; the new values below
        // differ from both, so an ignored call cannot pass.
        QCOMPARE(r.value("color").toString(), QStringLiteral("blue"));
        QCOMPARE(r.value("size").toInt(), 34);
        // The arguments checked below are longitude, latitude, marker size, then label colour,
        // size and weight.
        p.call(QStringLiteral("loadCenter"), {"127.1", "37.6", "44", "green", "14", "normal", "0", "0", "0", "0"});
        const QVariantMap o = p.read(QStringLiteral("__options()")).toMap();
        QCOMPARE(o.value("manSize").toInt(), 44);
        QCOMPARE(o.value("labelColor").toString(), QStringLiteral("green"));
        QCOMPARE(o.value("labelSize").toInt(), 14);
        QCOMPARE(o.value("labelWeight").toString(), QStringLiteral("normal"));
        r = p.read(QStringLiteral("__riders()[0]")).toMap();
        QCOMPARE(r.value("color").toString(), QStringLiteral("green"));
        // The label size is passed as a bare number and applied in points, so "14" becomes "14pt".
        QCOMPARE(r.value("fontSize").toString(), QStringLiteral("14pt"));
        QCOMPARE(r.value("fontWeight").toString(), QStringLiteral("normal"));
        QCOMPARE(r.value("size").toInt(), 44);
        // A rider added afterwards takes the same look.
        p.call(QStringLiteral("addRider"), {"01099990000", "새직원", "127.1", "37.6"});
        QCOMPARE(RiderByPhone(p.read(QStringLiteral("__riders()")).toList(), QStringLiteral("01099990000")).value("color").toString(),
                 QStringLiteral("green"));
        const auto c = p.centre();
        QCOMPARE(c.first, 127.1);
        QCOMPARE(c.second, 37.6);
    }

    void centreElementFollowsTheMap()
    {
        MapPage p;
        // The element is filled as soon as the page is up, before any call has moved the map.
        QVERIFY(!p.read(QStringLiteral("document.getElementById('xycenter').value")).toString().isEmpty());
        p.call(QStringLiteral("setCenterPoint"), {CoordText(127.123456789012), CoordText(37.4567), ""});
        auto c = p.centre();
        QCOMPARE(c.first, 127.123456789012);
        QCOMPARE(c.second, 37.4567);
        // Animation is off so that the map has arrived when the script returns and the centre can
        // be read without waiting. Panning by +200 pixels moves the view east, so the longitude
        // must grow.
        p.js(QStringLiteral("__map.panBy([200, 0], {animate: false}); true"));
        c = p.centre();
        QVERIFY(c.first > 127.123456789012);
        const QVariantMap view = p.read(QStringLiteral("__view()")).toMap();
        // The element has to agree with the map's own centre, not merely have changed.
        QCOMPARE(c.first, view.value("lng").toDouble());
        QCOMPARE(c.second, view.value("lat").toDouble());
        // Invalid arguments leave the map where it is.
        p.call(QStringLiteral("setCenterPoint"), {"", "x", ""});
        // Here c is the centre after the panning, so this also shows that bad input does not send
        // the map back to the last valid point.
        QCOMPARE(p.centre(), c);
    }

    // Drives the page with real Qt input events instead of script calls. The steps build on one
    // another: zoom is the level before the double click, and the wheel part starts from zoom + 1.
    void mouseDoesWhatTheStatusBarSays()
    {
        MapPage p;
        p.call(QStringLiteral("setCenterPoint"), {"127.0", "37.5", ""});
        BROWSER_TRY_VERIFY(p.input() != nullptr, 10000);
        QWidget* input = p.input();
        const int zoom = p.read(QStringLiteral("__view().zoom")).toInt();

        // Right click centres the map there.
        const QPoint right(input->width() / 2 + 150, input->height() / 2);
        QTest::mouseClick(input, Qt::RightButton, {}, right);
        BROWSER_TRY_VERIFY(p.centre().first > 127.0 + 1e-4, 10000);
        // The right click moves the map but must leave the zoom alone.
        QCOMPARE(p.read(QStringLiteral("__view().zoom")).toInt(), zoom);

        // Double left click zooms in.
        const QPoint middle(input->width() / 2, input->height() / 2);
        // Two clicks close together in time (QTest's own clicks are spaced to never pair up).
        const QPointF global = input->mapToGlobal(QPointF(middle));
        // The stamp grows by 20 before each event, so the events carry 1000020, 1000040, 1000060
        // and 1000080: the second press comes 40 ms after the first, whatever the real speed of
        // the machine.
        ulong stamp = 1000000;
        for (int i = 0; i < 2; ++i) {
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                // The two button arguments differ in meaning: the first is the button that caused
                // the event, the second the buttons held afterwards, which is none on release.
                QMouseEvent e(type, QPointF(middle), global, Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                e.setTimestamp(stamp += 20);
                QCoreApplication::sendEvent(input, &e);
            }
        }
        BROWSER_TRY_COMPARE(p.read(QStringLiteral("__view().zoom")).toInt(), zoom + 1, 10000);

        // Wheel down zooms out, wheel up zooms in.
        auto wheel = [&](int delta) {
            QWheelEvent e(QPointF(middle), input->mapToGlobal(QPointF(middle)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(input, &e);
        };
        wheel(-360);
        // Only the direction is checked, since how many levels three notches make is up to the
        // page.
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("__view().zoom")).toInt() < zoom + 1, 10000);
        const int out = p.read(QStringLiteral("__view().zoom")).toInt();
        RunEventsFor(300);  // the zoom animation ends before the next turn of the wheel
        wheel(360);
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("__view().zoom")).toInt() > out, 10000);
    }

    // The same thirty riders are looked at from far away and from close up; only the zoom may
    // decide whether they are merged.
    void crowdedRidersCluster()
    {
        MapPage p;
        // The riders spread over 0.0058 degrees of longitude in five rows of latitude. The index
        // is padded to four digits, so rider 7 has the number 01010000007 and all numbers are
        // distinct.
        for (int i = 0; i < 30; ++i)
            p.bridge->CallMapFunction(QStringLiteral("addRider"),
                                      {QStringLiteral("0101000%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("직원%1").arg(i),
                                       CoordText(127.0 + i * 0.0002), CoordText(37.5 + (i % 5) * 0.0002)});
        p.js(QStringLiteral("__map.setView([37.5, 127.0], 11, {animate: false}); true"));
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("__clusters()")).toInt() > 0, 10000);
        // Riders inside a cluster have no element of their own, so fewer than thirty are drawn.
        QVERIFY(p.read(QStringLiteral("document.querySelectorAll('#map .rw-rider').length")).toInt() < 30);
        // Zoom 18, centred near the middle of the crowd, pulls the riders far enough apart for
        // every cluster to dissolve.
        p.js(QStringLiteral("__map.setView([37.5003, 127.003], 18, {animate: false}); true"));
        BROWSER_TRY_COMPARE(p.read(QStringLiteral("__clusters()")).toInt(), 0, 10000);
        // The page's list holds all riders, however many of them are drawn at the moment.
        QCOMPARE(p.read(QStringLiteral("__riders().length")).toInt(), 30);
    }

    // The page may receive many calls for one staff member before its markers catch up; the
    // markers must end where the last call put them, with none left over.
    void markersFollowTheLastCallOfABatch_data()
    {
        QTest::addColumn<QString>("before");  // calls run, and caught up with, first
        QTest::addColumn<QString>("batch");   // then these, in one script run
        QTest::addColumn<QStringList>("phones");
        QTest::addColumn<double>("lng");      // of the first of phones
        // Declared once because most rows start from this rider. Its longitude 127.0001 differs
        // from every later position, so a lost move shows up in the lng column.
        const QString a = QStringLiteral("addRider('010A', 'A', '127.0001', '37.5');");
        QTest::newRow("added, then removed") << QString() << a + "removeRider('010A');" << QStringList() << 0.0;
        // The removal must not win over the later addition just because both were waiting
        // together.
        QTest::newRow("removed, then added again")
            << a << "removeRider('010A'); addRider('010A', 'A', '127.0003', '37.5');" << QStringList{"010A"} << 127.0003;
        QTest::newRow("moved twice")
            << a << "addRider('010A', 'A', '127.0002', '37.5'); addRider('010A', 'A', '127.0004', '37.5');"
            << QStringList{"010A"} << 127.0004;
        QTest::newRow("moved, then removed")
            << a + "addRider('010B', 'B', '127.0', '37.5001');"
            << "addRider('010A', 'A', '127.0002', '37.5'); removeRider('010A');" << QStringList{"010B"} << 127.0;
        // The rider has no marker yet when the move arrives, so the marker must first appear at
        // the second position.
        QTest::newRow("added and moved before shown")
            << QString() << a + "addRider('010A', 'A', '127.0005', '37.5');" << QStringList{"010A"} << 127.0005;
    }
    void markersFollowTheLastCallOfABatch()
    {
        QFETCH(QString, before);
        QFETCH(QString, batch);
        QFETCH(QStringList, phones);
        QFETCH(double, lng);
        MapPage p;
        // Close enough that no marker clusters.
        p.js(QStringLiteral("__map.setView([37.5, 127.0002], 18, {animate: false}); true"));
        // Ending the script with "true" gives it a plain result, and leaves a valid script when
        // before is empty.
        p.js(before + QStringLiteral("true"));
        // The markers have to settle here, or the calls of before would merge into the batch and
        // the row would test something else.
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("__ridersPlaced()")).toBool(), 10000);
        p.js(batch + QStringLiteral("true"));
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("__ridersPlaced()")).toBool(), 10000);
        const QVariantList riders = p.read(QStringLiteral("__riders()")).toList();
        QStringList seen;
        for (const QVariant& r : riders)
            seen.append(r.toMap().value(QStringLiteral("phone")).toString());
        QCOMPARE(seen, phones);
        // The list above shows what the page remembers; this counts the elements, which would
        // reveal a marker left over from an earlier call.
        BROWSER_TRY_COMPARE(p.read(QStringLiteral("document.querySelectorAll('#map .rw-rider').length")).toInt(),
                            int(phones.size()), 10000);
        // The guard is needed because first() must not be called on an empty list; rows that
        // expect nobody carry an unused 0.0.
        if (!phones.isEmpty())
            QCOMPARE(RiderByPhone(riders, phones.first()).value("lng").toDouble(), lng);
    }

    void thousandsOfStaffArriveMoveAndLeave()
    {
        MapPage p;
        // Lays 6000 riders out in 60 rows of 100, with %1 as a shift in longitude. The JavaScript
        // remainder is written "i % 100" with a space, so arg() sees %1 alone as a place marker.
        const QString add = QStringLiteral(
            "for (var i = 0; i < 6000; ++i) addRider('010' + (10000000 + i), '직원' + i, String(126.9 + (i % 100) * 0.002 + %1), "
            "String(37.45 + Math.floor(i / 100) * 0.001)); true");
        p.js(add.arg(0));
        // The count is right at once, while the markers may still be catching up; that is awaited
        // separately.
        QCOMPARE(p.read(QStringLiteral("__riderCount()")).toInt(), 6000);
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("__ridersPlaced()")).toBool(), 20000);
        // The same numbers again, 0.0005 further east: 6000 moves, not 6000 new riders. The
        // removals follow without a wait, so they can meet moves still in progress.
        p.js(add.arg(0.0005));
        p.js(QStringLiteral("for (var i = 0; i < 6000; i += 3) removeRider('010' + (10000000 + i)); true"));
        // The loop removes i = 0, 3, ..., 5997, which is 2000 riders.
        QCOMPARE(p.read(QStringLiteral("__riderCount()")).toInt(), 4000);
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("__ridersPlaced()")).toBool(), 20000);
        // Column 1 held i = 1, 101, ..., 5901, sixty riders; the twenty divisible by three, such
        // as 201, are gone, which leaves 40. The sum is written in the same order as in the adding
        // script, so the doubles match exactly under ===.
        QCOMPARE(p.read(QStringLiteral("__riders().filter(r => r.lng === 126.9 + (1 % 100) * 0.002 + 0.0005).length")).toInt(), 40);
    }

    void customerMarkersAreCapped_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("limit");
        QTest::newRow("page option") << "maxCustomers=3" << 3;
        QTest::newRow("default") << QString() << 200;
        // The value must be a number as a whole; reading just the leading 3 would give a cap of 3
        // instead of the default.
        QTest::newRow("not a number") << "maxCustomers=3x" << 200;
        QTest::newRow("zero") << "maxCustomers=0" << 200;
    }
    void customerMarkersAreCapped()
    {
        QFETCH(QString, query);
        QFETCH(int, limit);
        MapPage p(query);
        QCOMPARE(p.read(QStringLiteral("__maxCustomers()")).toInt(), limit);
        // Two more than fit, so exactly two have to go.
        const int added = limit + 2;
        p.js(QStringLiteral("for (var i = 1; i <= %1; ++i) addInfo('[고객]<br/>' + i, '127.0', String(37.5 + i * 0.0001)); true").arg(added));
        const QVariantList infos = p.read(QStringLiteral("__infos()")).toList();
        QCOMPARE(infos.size(), limit);
        // The oldest went first.
        QCOMPARE(infos.first().toMap().value("text").toString(), QStringLiteral("[고객]%1").arg(added - limit + 1));
        QCOMPARE(infos.last().toMap().value("text").toString(), QStringLiteral("[고객]%1").arg(added));
        // The markers of the dropped customers must leave the map too, not just the page's list.
        QCOMPARE(p.read(QStringLiteral("document.querySelectorAll('#map .rw-info').length")).toInt(), limit);
    }

    void baseMap_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("tiles");
        QTest::newRow("offline grid") << QString() << "canvas.leaflet-tile";
        // The row needs no tile server: an img element is there as soon as the page asks for a
        // tile, and the test counts elements, not loaded pictures.
        QTest::newRow("tile template") << "tiles=http://127.0.0.1:9/{z}/{x}/{y}.png" << "img.leaflet-tile";
        // A template with a script scheme is ignored and the page falls back to the grid it draws
        // itself.
        QTest::newRow("script URL refused") << "tiles=javascript:alert(1)//{z}" << "canvas.leaflet-tile";
    }
    void baseMap()
    {
        QFETCH(QString, query);
        QFETCH(QString, tiles);
        MapPage p(query);
        // The kind of tile element tells which base map is in use: canvas for the grid drawn in
        // the page, img for tiles fetched through a template.
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("document.querySelectorAll('%1').length").arg(tiles)).toInt() > 0, 10000);
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestMapPage)
#include "tst_map_page.moc"
