// The reference map page's drawings of what each member is doing: a marker per state that
// reads without colour and names the state, clusters that show their worst state, counts and
// names, and the chosen member kept out of the clusters.
#include "tests/monitor/ReferencePage.h"

#include "common/TextNumbers.h"

#include <QSet>

namespace {

// The page with a crowd of members and what its clusters show.
struct CrowdPage : PageFixture {
    // Members a few metres apart, so they cluster at the page's usual zoom; named 직원01 …
    void crowd(const QStringList& states)
    {
        // The centre is set first, then the zoom is fixed at 15, because whether the members
        // cluster depends on it.
        call(QStringLiteral("setCenterPoint"), {"127.0", "37.5"});
        js(QStringLiteral("__map.setView([37.5, 127.0], 15, {animate: false}); true"));
        // Members fill rows of four, 0.00005 degrees apart: i = 5 stands in column 1 of row 1, at
        // 127.00005, 37.50005. Names count from one and are padded to two digits, so that they
        // also sort as text.
        for (int i = 0; i < states.size(); ++i) {
            call(QStringLiteral("addRider"), {phone(i), QStringLiteral("직원%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                                              CoordText(127.0 + (i % 4) * 0.00005), CoordText(37.5 + (i / 4) * 0.00005)});
            // The state comes after addRider because a state for a number without a marker is
            // dropped.
            call(QStringLiteral("setRiderState"), {phone(i), states.at(i)});
        }
        // Markers are placed some time after the calls return; tests that read clusters straight
        // away rely on this wait.
        BROWSER_TRY_VERIFY(read(QStringLiteral("__ridersPlaced()")).toBool(), 20000);
    }
    // The index counts from zero while the names count from one: phone(3) belongs to 직원04.
    static QString phone(int i) { return QStringLiteral("0101000%1").arg(i, 4, 10, QLatin1Char('0')); }

    // The clusters drawn on the map: class, count, badge and tooltip.
    QVariantList clusters()
    {
        // A cluster without a badge element yields an empty string, so tests can compare the badge
        // without checking for its presence first.
        return read(QStringLiteral(
                        "Array.from(document.querySelectorAll('#map .rw-cluster')).map(function (c) {"
                        "  var b = c.querySelector('.rw-cluster-badge');"
                        "  return { cls: c.className, count: c.querySelector('.rw-cluster-count').textContent,"
                        "           badge: b ? b.textContent : '', title: c.title, aria: c.getAttribute('aria-label') }; })"))
            .toList();
    }
    // Counts the members drawn one by one; those inside a cluster are not among them.
    int drawnRiders() { return read(QStringLiteral("document.querySelectorAll('#map .rw-rider').length")).toInt(); }
};

// statesDifferWithoutColour puts one member on the map for each entry and uses the entry as the
// member's name too, so the entries must be distinct.
const QStringList kStates = {"fresh", "stopped", "at_store", "overspeed", "stale", "lost"};

} // namespace

// Each test starts from a fresh page and fills it itself, mostly through crowd(); the shared
// browser is created once and outlives the pages.
class TestMapPageStates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SharedBrowser::instance = new SharedBrowser; }
    void cleanupTestCase()
    {
        delete SharedBrowser::instance;
        // Cleared after the delete so that the shared pointer does not dangle.
        SharedBrowser::instance = nullptr;
    }

    void eachStateHasItsMarker_data()
    {
        QTest::addColumn<QStringList>("states");   // set one after the other
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("markClass");
        QTest::addColumn<QString>("glyph");
        QTest::addColumn<QString>("word");
        // Moving is the state of a member for whom none was set. It has neither class nor glyph,
        // but the word is still given, so it can be read out.
        QTest::newRow("moving") << QStringList{} << "fresh" << "" << "" << "이동";
        QTest::newRow("stopped") << QStringList{"stopped"} << "stopped" << "stopped" << "Ⅱ" << "정지";
        QTest::newRow("at the store") << QStringList{"at_store"} << "at_store" << "at_store" << "⌂" << "매장";
        QTest::newRow("overspeed") << QStringList{"overspeed"} << "overspeed" << "overspeed" << "!" << "과속";
        // The last state set wins, even over one as urgent as overspeed: a late report says
        // nothing about the present speed.
        QTest::newRow("overspeed then stale") << QStringList{"overspeed", "stale"} << "stale" << "stale" << "…" << "지연";
        QTest::newRow("stale") << QStringList{"stale"} << "stale" << "stale" << "…" << "지연";
        QTest::newRow("lost") << QStringList{"stale", "lost"} << "lost" << "lost" << "×" << "끊김";
        QTest::newRow("moving again") << QStringList{"stopped", "fresh"} << "fresh" << "" << "" << "이동";
        QTest::newRow("store then stale") << QStringList{"at_store", "stale"} << "stale" << "stale" << "…" << "지연";
        // An unknown state changes nothing: mark, glyph and word all stay those of the state
        // before.
        QTest::newRow("unknown state ignored") << QStringList{"stopped", "moving<b>"} << "stopped" << "stopped" << "Ⅱ" << "정지";
    }
    // Checks a state in the three ways it is told: by class and glyph, by the tooltip, and by the
    // label for screen readers, first in the page's records and then in the drawn element.
    void eachStateHasItsMarker()
    {
        QFETCH(QStringList, states);
        QFETCH(QString, state);
        QFETCH(QString, markClass);
        QFETCH(QString, glyph);
        QFETCH(QString, word);
        CrowdPage p;
        p.call(QStringLiteral("setCenterPoint"), {"127.0", "37.5"});
        p.call(QStringLiteral("addRider"), {"01011112222", "김배달", "127.0", "37.5"});
        for (const QString& s : std::as_const(states))
            p.call(QStringLiteral("setRiderState"), {"01011112222", s});
        // Display options rebuild the icons; the state stays.
        p.call(QStringLiteral("loadCenter"), {"127.0", "37.5", "44", "navy", "12", "bold", "0", "0", "0", "0"});
        const QVariantMap rider = RiderByPhone(p.read(QStringLiteral("__riders()")).toList(), "01011112222");
        QCOMPARE(rider.value("state").toString(), state);
        QCOMPARE(rider.value("stateClass").toString(), markClass);
        QCOMPARE(rider.value("glyph").toString(), glyph);
        // The tooltip puts the word in brackets, "김배달 (정지)", while the spoken label uses a comma,
        // "김배달, 정지".
        QCOMPARE(rider.value("title").toString(), QStringLiteral("김배달 (%1)").arg(word));
        QCOMPARE(rider.value("ariaLabel").toString(), QStringLiteral("김배달, %1").arg(word));
        // What is drawn carries the glyph and the label.
        BROWSER_TRY_COMPARE(p.read(QStringLiteral("(function () { var m = document.querySelector('#map .rw-rider');"
                                                  " return m ? m.querySelector('.rw-badge').textContent + '|' +"
                                                  " m.getAttribute('aria-label') : ''; })()"))
                                .toString(),
                            QStringLiteral("%1|김배달, %2").arg(glyph, word), 10000);
    }

    void statesDifferWithoutColour()
    {
        // One member in each state, far enough apart not to cluster; what tells them apart
        // besides colour (the ring's style, opacity, the badge's mark and shape) differs for
        // every pair.
        CrowdPage p;
        // At zoom 18 members 0.001 degrees apart do not merge. The six stand between 127.0 and
        // 127.005, and the centre at 127.002 keeps all of them in view, which the count below
        // needs.
        p.js(QStringLiteral("__map.setView([37.5, 127.002], 18, {animate: false}); true"));
        for (int i = 0; i < kStates.size(); ++i) {
            p.call(QStringLiteral("addRider"), {CrowdPage::phone(i), kStates.at(i), CoordText(127.0 + i * 0.001), "37.5"});
            p.call(QStringLiteral("setRiderState"), {CrowdPage::phone(i), kStates.at(i)});
        }
        BROWSER_TRY_COMPARE(p.drawnRiders(), int(kStates.size()), 10000);
        // Builds one string of computed styles per marker, keyed by its label, which is the
        // state's name here. No colour goes into the string, so two states that differ in colour
        // alone come out equal.
        const QVariantMap looks = p.read(QStringLiteral(
            "(function () { var out = {};"
            "  document.querySelectorAll('#map .rw-rider').forEach(function (m) {"
            "    var dot = getComputedStyle(m.querySelector('.rw-dot'));"
            "    var badge = m.querySelector('.rw-badge');"
            "    var b = getComputedStyle(badge);"
            "    out[m.querySelector('.rw-label').textContent] = [dot.borderTopStyle, dot.borderRadius,"
            "      getComputedStyle(m).opacity, badge.textContent, b.display, b.borderTopLeftRadius,"
            "      b.borderBottomLeftRadius].join(' '); });"
            "  return out; })()")).toMap();
        QCOMPARE(looks.size(), kStates.size());
        // Equal looks collapse into one entry of the set, so six entries mean that every pair of
        // states differs.
        QSet<QString> distinct;
        for (const QVariant& look : looks)
            distinct.insert(look.toString());
        QVERIFY2(distinct.size() == kStates.size(), qPrintable(QStringList(looks.keys()).join(u',')));
    }

    void clusterShowsWorstStateCountsAndNames_data()
    {
        QTest::addColumn<QStringList>("states");   // of 직원01, 직원02, …
        QTest::addColumn<QString>("worst");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QStringList>("title");    // its lines
        // Where everyone is moving there is nothing to point out, so the badge stays empty though
        // the tooltip still counts.
        QTest::newRow("all moving") << QStringList{"fresh", "fresh", "fresh"} << "fresh" << ""
                                    << QStringList{"이동 3", "직원01 (이동)", "직원02 (이동)", "직원03 (이동)"};
        // Shows the order rules: the first line counts the states from the worst down and leaves
        // out those nobody is in; the names follow in the same order, and by name within a state,
        // so 직원03 comes first and 직원01 before 직원04.
        QTest::newRow("store over stopped") << QStringList{"stopped", "fresh", "at_store", "stopped"} << "at_store" << "⌂1"
                                            << QStringList{"매장 1 · 정지 2 · 이동 1", "직원03 (매장)", "직원01 (정지)",
                                                           "직원04 (정지)", "직원02 (이동)"};
        QTest::newRow("overspeed over the store") << QStringList{"at_store", "overspeed", "fresh"} << "overspeed" << "!1"
                                                  << QStringList{"과속 1 · 매장 1 · 이동 1", "직원02 (과속)", "직원01 (매장)",
                                                                 "직원03 (이동)"};
        // Thirteen members, with indexes one below the names: many[12] is 직원13, many[3] is 직원04.
        // One lost, two stale and one at the store leave nine moving. Ten names are listed, and
        // the last line counts the other three, 직원10 to 직원12.
        QStringList many(13, QStringLiteral("fresh"));
        many[12] = QStringLiteral("lost");
        many[3] = QStringLiteral("stale");
        many[5] = QStringLiteral("stale");
        many[7] = QStringLiteral("at_store");
        QTest::newRow("lost over all, names cut at ten")
            << many << "lost" << "×1"
            << QStringList{"끊김 1 · 지연 2 · 매장 1 · 이동 9", "직원13 (끊김)", "직원04 (지연)", "직원06 (지연)",
                           "직원08 (매장)", "직원01 (이동)", "직원02 (이동)", "직원03 (이동)", "직원05 (이동)",
                           "직원07 (이동)", "직원09 (이동)", "외 3명"};
    }
    void clusterShowsWorstStateCountsAndNames()
    {
        QFETCH(QStringList, states);
        QFETCH(QString, worst);
        QFETCH(QString, badge);
        QFETCH(QStringList, title);
        CrowdPage p;
        p.crowd(states);
        // Waits for exactly one cluster; the at(0) below depends on it.
        BROWSER_TRY_COMPARE(p.clusters().size(), 1, 10000);
        const QVariantMap cluster = p.clusters().at(0).toMap();
        // The class attribute is split into words so that the state's class has to match as a
        // whole, not as part of a longer name.
        QVERIFY2(cluster.value("cls").toString().split(u' ').contains("rw-cluster-" + worst), qPrintable(cluster.value("cls").toString()));
        QCOMPARE(cluster.value("count").toString(), QString::number(states.size()));
        QCOMPARE(cluster.value("badge").toString(), badge);
        QCOMPARE(cluster.value("title").toString().split(u'\n'), title);
        // The spoken label has the total and the line of counts but not the names, for example "직원
        // 3명: 이동 3".
        QCOMPARE(cluster.value("aria").toString(), QStringLiteral("직원 %1명: %2").arg(states.size()).arg(title.first()));
        // Nobody may be drawn beside the cluster as well.
        QCOMPARE(p.drawnRiders(), 0);
    }

    void clusterRedrawsWhenAStateChanges()
    {
        CrowdPage p;
        // One lost member outranks the two stale ones, so the badge starts as "×1", and the change
        // below has to alter both its glyph and its number.
        p.crowd({"fresh", "stale", "lost", "fresh", "stale"});
        BROWSER_TRY_COMPARE(p.clusters().size(), 1, 10000);
        QCOMPARE(p.clusters().at(0).toMap().value("badge").toString(), QStringLiteral("×1"));
        // The lost member reports again; the worst inside is now stale, twice.
        p.call(QStringLiteral("setRiderState"), {CrowdPage::phone(2), "fresh"});
        // While the cluster is being redrawn the list can be empty for a moment. value(0) then
        // gives an empty map and the comparison tries again, where at(0) would be out of range.
        BROWSER_TRY_COMPARE(p.clusters().value(0).toMap().value("badge").toString(), QStringLiteral("…2"), 10000);
        QVERIFY(p.clusters().at(0).toMap().value("cls").toString().contains("rw-cluster-stale"));
        // The three moving are the two from the start and the member who has just reported.
        QCOMPARE(p.clusters().at(0).toMap().value("title").toString().section(u'\n', 0, 0), QStringLiteral("지연 2 · 이동 3"));
        // A name changes with the next report.
        p.call(QStringLiteral("addRider"), {CrowdPage::phone(1), "새이름", "127.00005", "37.5"});
        BROWSER_TRY_VERIFY(p.clusters().value(0).toMap().value("title").toString().contains("새이름 (지연)"), 10000);
    }

    // Follows one selection through its life: chosen, moved, replaced by another and cleared.
    // After each step both sides are checked, the member drawn alone and what the cluster still
    // counts.
    void chosenMemberStaysOutOfClusters()
    {
        CrowdPage p;
        p.crowd({"fresh", "stopped", "fresh", "lost", "fresh"});
        BROWSER_TRY_COMPARE(p.clusters().size(), 1, 10000);
        QCOMPARE(p.drawnRiders(), 0);

        // phone(3) is 직원04, the lost member and so the one who sets the cluster's badge; taking
        // them out must change the badge as well as the count.
        p.call(QStringLiteral("setSelectedRider"), {CrowdPage::phone(3)});
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("__ridersPlaced()")).toBool(), 10000);
        // The chosen member is drawn on their own, ringed; the cluster holds the others.
        BROWSER_TRY_COMPARE(p.drawnRiders(), 1, 10000);
        QCOMPARE(p.read(QStringLiteral("document.querySelector('#map .rw-rider.rw-selected .rw-label').textContent")).toString(),
                 QStringLiteral("직원04"));
        BROWSER_TRY_COMPARE(p.clusters().value(0).toMap().value("count").toString(), QStringLiteral("4"), 10000);
        // Without the lost member the worst state left is the one stopped member.
        QCOMPARE(p.clusters().at(0).toMap().value("badge").toString(), QStringLiteral("Ⅱ1"));

        // Moving, the member stays out; choosing someone else puts them back.
        p.call(QStringLiteral("addRider"), {CrowdPage::phone(3), "직원04", "127.0001", "37.50005"});
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("__ridersPlaced()")).toBool(), 10000);
        // The page names the layer that holds a marker; a move must not put the chosen member back
        // among those that cluster.
        QCOMPARE(RiderByPhone(p.read(QStringLiteral("__riders()")).toList(), CrowdPage::phone(3)).value("layer").toString(),
                 QStringLiteral("selected"));
        p.call(QStringLiteral("setSelectedRider"), {CrowdPage::phone(0)});
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("__ridersPlaced()")).toBool(), 10000);
        BROWSER_TRY_COMPARE(p.read(QStringLiteral("document.querySelector('#map .rw-rider.rw-selected .rw-label').textContent")).toString(),
                            QStringLiteral("직원01"), 10000);
        // Still one: the member chosen before has gone back into the cluster while the new one
        // came out.
        QCOMPARE(p.drawnRiders(), 1);
        // The lost member is inside again, so the badge returns to "×1".
        BROWSER_TRY_COMPARE(p.clusters().value(0).toMap().value("badge").toString(), QStringLiteral("×1"), 10000);

        // '' chooses no one: everyone is back in the cluster.
        p.call(QStringLiteral("setSelectedRider"), {QString()});
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("__ridersPlaced()")).toBool(), 10000);
        BROWSER_TRY_COMPARE(p.drawnRiders(), 0, 10000);
        BROWSER_TRY_COMPARE(p.clusters().value(0).toMap().value("count").toString(), QStringLiteral("5"), 10000);
        // Clearing must also reset the mark on the member, not just move the marker back.
        QCOMPARE(p.read(QStringLiteral("__riders().filter(r => r.selected).length")).toInt(), 0);
    }

    // The selection is tied to the telephone number, not to a marker, so it can be made before the
    // member is on the map.
    void chosenBeforeArrivingOrAfterLeaving()
    {
        CrowdPage p;
        p.crowd({"fresh", "fresh", "fresh"});
        // Chosen before their first report: out of the cluster from the start.
        p.call(QStringLiteral("setSelectedRider"), {"01099990000"});
        // Added in the middle of the crowd, at the spot of 직원02, where an unchosen member would
        // join the cluster.
        p.call(QStringLiteral("addRider"), {"01099990000", "새직원", "127.00005", "37.5"});
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("__ridersPlaced()")).toBool(), 10000);
        BROWSER_TRY_COMPARE(p.drawnRiders(), 1, 10000);
        // The newcomer must not have been counted in the cluster, not even before being moved out.
        QCOMPARE(p.clusters().value(0).toMap().value("count").toString(), QStringLiteral("3"));
        // Leaving takes the marker off the map.
        p.call(QStringLiteral("removeRider"), {"01099990000"});
        // The removal, too, reaches the map with a delay, and here it concerns a marker outside
        // the clustered ones.
        BROWSER_TRY_VERIFY(p.read(QStringLiteral("__ridersPlaced()")).toBool(), 10000);
        BROWSER_TRY_COMPARE(p.drawnRiders(), 0, 10000);
        // Only the newcomer is gone; the crowd is untouched.
        QCOMPARE(p.read(QStringLiteral("__riderCount()")).toInt(), 3);
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestMapPageStates)
#include "tst_map_page_states.moc"
