// Received lines through dispatch into the staff table, the staff list, the count, the
// connection panel and the map page.

#include "LinkRig.h"
#include "staff/StaffColumns.h"
#include "tests/common/StderrCapture.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The payload of a ZM0001 line: phone, name, X, Y and state, parted by bars. The rig renders list
// rows and table rows in the same form, so one constant serves as both input and expected result.
// Other tests have numbers worked out from these positions; moving Kim off 314885, for example,
// breaks the 400 m expected in storeGivesTheListItsDistances.
const QString A = QStringLiteral("01000000001|Kim|314885|548917|1");
const QString B = QStringLiteral("01000000002|Lee|315000|549000|1");
const QString C = QStringLiteral("01000000003|Park|316000|550000|1");
// Five empty fields. A list that has lost its last member is expected to keep one empty row, not
// to shrink to no rows, while the count reads 0.
const QString Blank = QStringLiteral("||||");

// Recorded staff-marker calls as "addRider:phone:name:lng:lat" / "removeRider:phone".
QStringList riderCalls(const MapRecorder& map)
{
    QStringList out;
    // The order of the calls is kept, and other calls such as addStore or setCenterPoint are
    // passed over, so a test compares marker traffic alone.
    for (const MapCall& c : map.calls)
        if (c.name == QLatin1String("addRider") || c.name == QLatin1String("removeRider"))
            out.append(QStringList{c.name, c.args.join(u':')}.join(u':'));
    return out;
}

// "addRider:phone:name:X:Y" with X and Y in KATEC metres, as the page should receive it.
QStringList expectedRiderCalls(const QStringList& calls)
{
    QStringList out;
    for (const QString& c : calls) {
        QStringList p = c.split(u':');
        // An addRider text splits into five parts: the first three are kept and parts 3 and 4
        // become the page's own coordinates. For "addRider:01000000001:Kim:314885:548917" the call
        // name, phone and name stay and mapPoint(314885, 548917) follows. A removeRider text has
        // no position and passes through unchanged.
        if (p[0] == QLatin1String("addRider"))
            p = QStringList{p[0], p[1], p[2]} + LinkRig::mapPoint(p[3].toDouble(), p[4].toDouble());
        out.append(p.join(u':'));
    }
    return out;
}

} // namespace

// Each test builds its own LinkRig, feeds it text as the server would send it, and then reads what
// the handlers left in the database, the list model, the panel and the recorded page calls. A line
// is a header of code and fields, a double bar, then the payload record. Qt Test runs a test once
// per row of the _data slot of the same name, and runs cleanup() after every such run, which
// matters because the in-memory tables are shared between them.
class TestLinkHandlers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dispatch_data();
    void dispatch();
    void staffPositions_data();
    void staffPositions();
    void staffTimesAreTheLocalTimeOfReceipt();
    void pageFailureKeepsTableAndList();
    void reportsKeepTheMemberFresh();
    void listResetElsewhereIsFollowed();
    void connAnswer_data();
    void connAnswer();
    void storePosition_data();
    void storePosition();
    void storeThenLaterAcceptance();
    void storeGivesTheListItsDistances();
    void storeNotCentredWhenAddStoreFails();
    void centreOnStaff_data();
    void centreOnStaff();
    void customerMarker_data();
    void customerMarker();
    void longStaffNamesAreCut_data();
    void longStaffNamesAreCut();
    void longMarkerTextsAreCut_data();
    void longMarkerTextsAreCut();
    void staffListHoldsAtMostMaxStaff();
    void failedStatementsNameTheirStep_data();
    void failedStatementsNameTheirStep();
    void cleanup();
};

void TestLinkHandlers::dispatch_data()
{
    // Dispatch is seen through ZM0002, which stores the store position in 값5 and 값6.
    QTest::addColumn<QString>("text");
    // False sends the text without its closing line end; such a text must not be handled at all.
    QTest::addColumn<bool>("lineEnd");
    QTest::addColumn<QString>("stored");

    // Both position columns still empty, as setStore() leaves them in dispatch(): the line was not
    // acted on.
    const QString none = QStringLiteral("|");
    QTest::newRow("header fields may be anything") << "ZM0002|x|1||314885|548917" << true << "314885|548917";
    QTest::newRow("code trimmed") << " ZM0002 |x||314885|548917" << true << "314885|548917";
    // The hex escape ends at the bar, since a bar is no hex digit; a digit or a letter from a to f
    // straight after it would be drawn into the escape.
    QTest::newRow("control characters trimmed") << "\tZM0002\x01|x||314885|548917" << true << "314885|548917";
    QTest::newRow("lower-case code") << "zm0002|x||1|2" << true << none;
    QTest::newRow("unknown code") << "ZM0003|x||1|2" << true << none;
    QTest::newRow("no payload record") << "ZM0002|x|1" << true << none;
    // The separator is there but the payload after it is empty, so there are no two fields to
    // store.
    QTest::newRow("empty text after last separator") << "ZM0002|x|1||" << true << none;
    QTest::newRow("records after the payload ignored") << "ZM0002|x|1||314885|548917||9|9" << true << "314885|548917";
    // The extra bar must not shift the payload. Splitting at the leftmost pair of bars would leave
    // "|314885|548917", whose first field is empty.
    QTest::newRow("three bars") << "ZM0002|x|||314885|548917" << true << "314885|548917";
    QTest::newRow("CR before the LF") << "ZM0002|x||314885|548917\r" << true << "314885|548917";
    QTest::newRow("text without line end dropped") << "ZM0002|x||314885|548917" << false << none;
    // A bare CR parts two lines inside one event. They are handled in order, so the second
    // position overwrites the first.
    QTest::newRow("two lines in one event") << "ZM0002|x||1|2\rZM0002|x||314886|548918" << true << "314886|548918";
    // The first line starts with the separator, so its header is empty. That abandons the whole
    // event: the well-formed line after it is not stored either.
    QTest::newRow("header without fields drops the rest")
        << "||ZM0002\rZM0002|x||314886|548918" << true << none;
    // Handling goes line by line, not all or nothing: 1|2 is stored before the bad second line is
    // met, and the third line is never reached.
    QTest::newRow("lines before the bad one stay handled")
        << "ZM0002|x||1|2\r||x\rZM0002|x||314886|548918" << true << "1|2";
    // One field where two are needed also ends the event, so 7|8 is not stored. A failing page
    // call does not have this effect; see storeNotCentredWhenAddStoreFails.
    QTest::newRow("short payload drops the rest") << "ZM0002|x||5\rZM0002|x||7|8" << true << none;
    // The quote stays part of the code, which then equals no known one.
    QTest::newRow("quoted header does not match") << "ZM0002'|x||1|2" << true << none;
}

void TestLinkHandlers::dispatch()
{
    QFETCH(QString, text);
    QFETCH(bool, lineEnd);
    QFETCH(QString, stored);

    LinkRig rig;
    // The settings row has to exist before the line arrives: the handler updates a row and adds
    // none, as the "no settings row" case of storePosition shows.
    rig.setStore(QString(), QString());
    rig.receive(text, lineEnd);
    // The third field must still read "keep", which shows that storing a position leaves the
    // neighbouring column alone.
    QCOMPARE(rig.storeRow(), stored + QStringLiteral("|keep"));
}

void TestLinkHandlers::staffPositions_data()
{
    // The payloads are sent in order to one rig; the other four columns are what must hold after
    // the last one. The list and the table differ on purpose: a member who goes off-line leaves
    // the list, but his table row stays with the state he last reported.
    QTest::addColumn<QStringList>("payloads");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("first staff member fills row 1")
        << QStringList{A} << QStringList{A} << QStringList{A} << "1 명"
        << QStringList{"addRider:01000000001:Kim:314885:548917"};
    QTest::newRow("update in place")
        << QStringList{A, "01000000001|Kimm|314900|548950|1"}
        << QStringList{"01000000001|Kimm|314900|548950|1"} << QStringList{"01000000001|Kimm|314900|548950|1"} << "1 명"
        << QStringList{"addRider:01000000001:Kim:314885:548917", "addRider:01000000001:Kimm:314900:548950"};
    QTest::newRow("three rows, row 1 updated")
        << QStringList{A, B, C, "01000000001|Kim|314999|548999|1"}
        << QStringList{"01000000001|Kim|314999|548999|1", B, C}
        << QStringList{"01000000001|Kim|314999|548999|1", B, C} << "3 명"
        << QStringList{"addRider:01000000001:Kim:314885:548917", "addRider:01000000002:Lee:315000:549000",
                       "addRider:01000000003:Park:316000:550000", "addRider:01000000001:Kim:314999:548999"};
    QTest::newRow("state 0 blanks the only row")
        << QStringList{A, "01000000001|Kim|314885|548917|0"} << QStringList{Blank}
        << QStringList{"01000000001|Kim|314885|548917|0"} << "0 명"
        << QStringList{"addRider:01000000001:Kim:314885:548917", "removeRider:01000000001"};
    // The gap closes: Park moves up from the third row to the second, while the table keeps Lee
    // with state 0.
    QTest::newRow("state 0 removes a middle row")
        << QStringList{A, B, C, "01000000002|Lee|315000|549000|0"} << QStringList{A, C}
        << QStringList{A, "01000000002|Lee|315000|549000|0", C} << "2 명"
        << QStringList{"addRider:01000000001:Kim:314885:548917", "addRider:01000000002:Lee:315000:549000",
                       "addRider:01000000003:Park:316000:550000", "removeRider:01000000002"};
    // For the list and the map, 9 has the same effect as 0, yet the table records the 9 as
    // received.
    QTest::newRow("any other state disconnects")
        << QStringList{A, "01000000001|Kim|314885|548917|9"} << QStringList{Blank}
        << QStringList{"01000000001|Kim|314885|548917|9"} << "0 명"
        << QStringList{"addRider:01000000001:Kim:314885:548917", "removeRider:01000000001"};
    // The page is told to remove a marker it was never given, and the table gains a row, although
    // the list has nobody to drop.
    QTest::newRow("state 0 for a staff member never seen")
        << QStringList{"01000000009|Choi|1|2|0"} << QStringList{Blank} << QStringList{"01000000009|Choi|1|2|0"}
        << "0 명" << QStringList{"removeRider:01000000009"};
    // One zero coordinate is enough to hold the marker back, and text that is no number counts as
    // zero: "abc" is recorded as 0. Both members are still listed and counted.
    QTest::newRow("zero position recorded, not shown")
        << QStringList{"01000000001|Kim|0|548917|1", "01000000002|Lee|315000|abc|1"}
        << QStringList{"01000000001|Kim|0|548917|1", "01000000002|Lee|315000|0|1"}
        << QStringList{"01000000001|Kim|0|548917|1", "01000000002|Lee|315000|0|1"} << "2 명" << QStringList{};
    // With no usable position neither addRider nor removeRider is sent, so the marker stays where
    // it last was while the list and the table show 0 and 0.
    QTest::newRow("marker stays when the position is lost")
        << QStringList{A, "01000000001|Kim|0|0|1"} << QStringList{"01000000001|Kim|0|0|1"}
        << QStringList{"01000000001|Kim|0|0|1"} << "1 명" << QStringList{"addRider:01000000001:Kim:314885:548917"};
    QTest::newRow("four fields change nothing")
        << QStringList{"01000000001|Kim|314885|548917"} << QStringList{Blank} << QStringList{} << "0 명"
        << QStringList{};
    // An opening quote swallows the bars after it, so the payload has two fields, the phone and
    // everything from K on. That is too few, and nothing is recorded.
    QTest::newRow("quote in the name takes the rest")
        << QStringList{"01000000001|K'im|314885|548917|1"} << QStringList{Blank} << QStringList{} << "0 명"
        << QStringList{};
    // A lone space trims to an empty state. Unlike 9, this is not taken as a disconnection: no
    // table row is written and no marker is removed.
    QTest::newRow("empty state ignored")
        << QStringList{"01000000001|Kim|314885|548917| "} << QStringList{Blank} << QStringList{} << "0 명"
        << QStringList{};
    // Cut, not rounded: 314885.7 gives 314885, where rounding would give 314886.
    QTest::newRow("decimals dropped")
        << QStringList{"01000000001|Kim|314885.7|548917.2|1"} << QStringList{A} << QStringList{A} << "1 명"
        << QStringList{"addRider:01000000001:Kim:314885:548917"};
    QTest::newRow("fields trimmed")
        << QStringList{" 01000000001 | Kim | 314885 |548917| 1 "} << QStringList{A} << QStringList{A} << "1 명"
        << QStringList{"addRider:01000000001:Kim:314885:548917"};
    // Guards against a row number remembered from before a removal. Kim leaves, so Park moves from
    // row 3 to row 2 and must be updated there; Jung is appended below. Lee, Park and Jung then
    // leave in turn, which blanks the last row, and Park's return fills that blank row instead of
    // adding a second. The table ends with four rows, and the ten payloads give ten page calls.
    QTest::newRow("list follows removals, appends and blanking")
        << QStringList{A, B, C, "01000000001|Kim|314885|548917|0", "01000000003|Park|316111|550111|1",
                       "01000000004|Jung|317000|551000|1", "01000000002|Lee|1|1|0", "01000000003|Park|1|1|0",
                       "01000000004|Jung|1|1|0", "01000000003|Park|316222|550222|1"}
        << QStringList{"01000000003|Park|316222|550222|1"}
        << QStringList{"01000000001|Kim|314885|548917|0", "01000000002|Lee|1|1|0",
                       "01000000003|Park|316222|550222|1", "01000000004|Jung|1|1|0"}
        << "1 명"
        << QStringList{"addRider:01000000001:Kim:314885:548917", "addRider:01000000002:Lee:315000:549000",
                       "addRider:01000000003:Park:316000:550000", "removeRider:01000000001",
                       "addRider:01000000003:Park:316111:550111", "addRider:01000000004:Jung:317000:551000",
                       "removeRider:01000000002", "removeRider:01000000003", "removeRider:01000000004",
                       "addRider:01000000003:Park:316222:550222"};
}

void TestLinkHandlers::staffPositions()
{
    QFETCH(QStringList, payloads);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, table);
    QFETCH(QString, count);
    QFETCH(QStringList, calls);

    LinkRig rig;
    // Each payload is an event of its own, so one that is refused cannot take the later ones with
    // it.
    for (const QString& p : payloads)
        rig.receive(QStringLiteral("ZM0001|abc|0||") + p);
    QCOMPARE(rig.listRows(), rows);
    QCOMPARE(rig.staffTable(), table);
    QCOMPARE(rig.count->text(), count);
    QCOMPARE(riderCalls(rig.map), expectedRiderCalls(calls));
}

void TestLinkHandlers::staffTimesAreTheLocalTimeOfReceipt()
{
    LinkRig rig;
    // The second of slack on either side keeps the test from failing on a clock tick between these
    // readings and the handler's own.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    rig.receive(QStringLiteral("ZM0001|abc|0||") + A);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The stored time and the time shown in the list are checked alike, as both must hold the
    // moment of receipt.
    for (const QString& text : {LinkRig::staffTime(QStringLiteral("01000000001")), rig.cell(0, 5)}) {
        const QDateTime when = QDateTime::fromString(text, format);
        QVERIFY2(when.isValid(), qPrintable(text));
        // The text has whole seconds only, so it may lie up to 999 ms before the true moment. The
        // lower bound is cut to its second to match: 12:00:00.700 becomes 12:00:00.000. The parsed
        // text is taken as local time, so a time stored in UTC would fail wherever the two differ.
        QVERIFY(when >= before.addMSecs(-before.time().msec()) && when <= after);
    }
}

void TestLinkHandlers::pageFailureKeepsTableAndList()
{
    LinkRig rig;
    // Makes the page refuse addRider. The list, the table and the count must come out just as they
    // do when the marker is shown.
    rig.map.failing = QStringList{QStringLiteral("addRider")};
    rig.receive(QStringLiteral("ZM0001|abc|0||") + A);
    QCOMPARE(rig.listRows(), QStringList{A});
    QCOMPARE(rig.staffTable(), QStringList{A});
    QCOMPARE(rig.count->text(), QStringLiteral("1 명"));
}

void TestLinkHandlers::reportsKeepTheMemberFresh()
{
    // Every report of a listed member, new or known, starts the member's age over; going
    // off-line and joining again starts a fresh member.
    LinkRig rig;
    qint64 now = 0;
    // The list reads its time from this variable, so the test moves the clock by assignment and
    // never has to wait.
    rig.list->setClock([&now] { return now; });
    // Both limits are in milliseconds. At 70'000 a member last heard of at 0 is past the first
    // limit and short of the second, which is Stale.
    rig.list->setFreshnessLimits({60'000, 300'000});
    QSignalSpy told(rig.list, &StaffListModel::freshnessChanged);
    rig.receive(QStringLiteral("ZM0001|abc|0||") + A);
    rig.receive(QStringLiteral("ZM0001|abc|0||") + B);
    // Lee reports again at 70 s and Kim does not, so their ages part: 70 s shows as one full
    // minute, and Lee's age starts over at 0.
    now = 70'000;
    rig.receive(QStringLiteral("ZM0001|abc|0||") + B);
    // Time passing changes nothing by itself here; this call works the ages out again and
    // announces Kim as stale.
    rig.list->refreshAges();
    QCOMPARE(rig.cell(0, 7), QStringLiteral("1분"));
    QCOMPARE(rig.cell(1, 7), QStringLiteral("0초"));
    QCOMPARE(rig.list->freshness(0), Freshness::Stale);
    // The report alone makes Kim fresh again and resets the age shown, with no further
    // refreshAges().
    rig.receive(QStringLiteral("ZM0001|abc|0||") + A);
    QCOMPARE(rig.list->freshness(0), Freshness::Fresh);
    QCOMPARE(rig.cell(0, 7), QStringLiteral("0초"));
    // A member reported off-line is gone, age and all.
    rig.receive(QStringLiteral("ZM0001|abc|0||01000000002|Lee|315000|549000|0"));
    QCOMPARE(rig.list->rowCount(), 1);
    // Both signals concern Kim, first turning stale and then fresh again. Two joining members,
    // Lee's repeated report and Lee's leaving must add none.
    QCOMPARE(told.size(), 2);
    QCOMPARE(told.at(0).at(1).value<Freshness>(), Freshness::Stale);
    QCOMPARE(told.at(1).at(1).value<Freshness>(), Freshness::Fresh);
}

void TestLinkHandlers::storeGivesTheListItsDistances()
{
    // The store's point from the server measures every listed member; a member reporting at
    // the store arrives there.
    LinkRig rig;
    // The member rides to the store in a minute: no jump a rider cannot make.
    qint64 now = 1'000'000;
    rig.list->setClock([&now] { return now; });
    rig.setStore(QString(), QString());
    QList<StaffEvent> events;
    // Connected before the first line is received, so the count checked at the end covers
    // everything the list announced.
    QObject::connect(rig.list, &StaffListModel::staffEvent, rig.list, [&events](const StaffEvent& e) { events.append(e); });
    rig.receive(QStringLiteral("ZM0001|abc|0||") + A);
    rig.receive(QStringLiteral("ZM0001|abc|0||") + B);
    // No store position is known yet, so there is nothing to measure from and the cell stays
    // empty.
    QCOMPARE(rig.list->text(0, StaffColumn::Distance), QString());
    rig.receive(QStringLiteral("ZM0002|x|1||315285|548917"));
    // Kim is level with the store in Y, so the distance is 315285 - 314885 = 400. Lee is 285 off
    // in X and 83 in Y, and the root of 81225 + 6889 is about 296.8, shown as 297.
    QCOMPARE(rig.list->text(0, StaffColumn::Distance), QStringLiteral("400 m"));
    QCOMPARE(rig.list->text(1, StaffColumn::Distance), QStringLiteral("297 m"));
    // Lee's next position is 285 m away. Over 60 s that is 4.75 m/s, quicker than walking but
    // quite possible for a rider.
    now += 60'000;
    // Off from a stand faster than a walk: the next report, going on from it, takes it.
    rig.receive(QStringLiteral("ZM0001|abc|0||01000000002|Lee|315285|549000|1"));
    rig.receive(QStringLiteral("ZM0001|abc|0||01000000002|Lee|315285|549000|1"));
    // X now equals the store's, which leaves the 83 metres between 549000 and 548917. That is near
    // enough for the status to change to the store.
    QCOMPARE(rig.list->text(1, StaffColumn::Distance), QStringLiteral("83 m"));
    QCOMPARE(rig.list->text(1, StaffColumn::Status), QStringLiteral("매장"));
    // The arrival is the third and last event. Held back or confirmed, the two equal reports must
    // yield one arrival, not two.
    QCOMPARE(events.size(), 3);
    QCOMPARE(events.at(2).kind, StaffEvent::arrived());
    QCOMPARE(events.at(2).name, QStringLiteral("Lee"));
}

void TestLinkHandlers::listResetElsewhereIsFollowed()
{
    // The window empties the list when it is shown again; a staff member listed before is
    // then added afresh, not written into a row that no longer holds him.
    LinkRig rig;
    rig.receive(QStringLiteral("ZM0001|abc|0||") + A);
    rig.receive(QStringLiteral("ZM0001|abc|0||") + B);
    // These two calls stand in for the window's reset: the contents go and a single blank row is
    // left.
    rig.list->clearContents();
    rig.list->setRowCount(1);
    // Lee was in the second row before the reset. He must now fill the blank first row, so his
    // place has to be looked up anew.
    rig.receive(QStringLiteral("ZM0001|abc|0||") + B);
    QCOMPARE(rig.listRows(), QStringList{B});
    rig.receive(QStringLiteral("ZM0001|abc|0||") + A);
    QCOMPARE(rig.listRows(), (QStringList{B, A}));
    // Column 2 holds the phone. Once Kim's row carries another number, an off-line report for that
    // number must remove this very row: a member is found by what the list holds now, not by what
    // was written there earlier.
    rig.list->setText(1, 2, QStringLiteral("01000000007"));
    rig.receive(QStringLiteral("ZM0001|abc|0||01000000007|Kim|1|1|0"));
    QCOMPARE(rig.listRows(), QStringList{B});
}

// The payload's second field is the verdict. 1 accepts, 0 means an old version, and the other
// codes tried get the "not authorised" text. acceptedBefore is set opposite to the expected flag
// where the answer must change it; storeX is the saved X, and the saved Y is the same in every
// row.
void TestLinkHandlers::connAnswer_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("acceptedBefore");
    QTest::addColumn<QString>("storeX");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("blue");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("storeShown");

    const QString oldVersion = QStringLiteral("구버전입니다. 종료 후 다시 실행하세요.");
    const QString notAuthorised = QStringLiteral("인증되지 않았습니다. 관리부서로 문의 바랍니다.");
    QTest::newRow("accepted, store shown") << "abc|1" << false << "314885" << true << true << "" << true;
    QTest::newRow("accepted, no saved store") << "abc|1" << false << "" << true << true << "" << false;
    // A negative coordinate keeps the store off the map but does not touch the acceptance itself.
    QTest::newRow("accepted, unusable store") << "abc|1" << false << "-5" << true << true << "" << false;
    QTest::newRow("result code trimmed") << "abc| 1 " << false << "314885" << true << true << "" << true;
    QTest::newRow("old version") << "abc|0" << true << "314885" << false << false << oldVersion << false;
    QTest::newRow("not authorised") << "abc|9" << true << "314885" << false << false << notAuthorised << false;
    QTest::newRow("lower-case verdict is no verdict") << "abc|x" << false << "314885" << false << false
                                                      << notAuthorised << false;
    // With one field there is no verdict. The flag keeps its earlier value and no message opens,
    // but the panel turns red and the saved store is still shown. The next row does the same with
    // the flag off, so showing the store does not depend on it.
    QTest::newRow("no result code keeps the flag") << "1" << true << "314885" << true << false << "" << true;
    QTest::newRow("no result code, not accepted") << "1" << false << "314885" << false << false << "" << true;
}

void TestLinkHandlers::connAnswer()
{
    QFETCH(QString, payload);
    QFETCH(bool, acceptedBefore);
    QFETCH(QString, storeX);
    QFETCH(bool, accepted);
    QFETCH(bool, blue);
    QFETCH(QString, message);
    QFETCH(bool, storeShown);

    LinkRig rig;
    rig.setStore(storeX, QStringLiteral("548917"));
    rig.session.ServerAccepted = acceptedBefore;
    rig.receive(QStringLiteral("CONN|abc|0||") + payload);

    QCOMPARE(rig.session.ServerAccepted, accepted);
    // Blue goes with an accepting answer, not with the flag: a payload without a verdict leaves
    // the flag true and the panel red.
    QCOMPARE(rig.panel->stateColor(), blue ? QColor(Qt::blue) : QColor(Qt::red));
    if (message.isEmpty()) {
        QVERIFY(rig.messages.isEmpty());
    } else {
        QCOMPARE(rig.messages.size(), 1);
        QCOMPARE(rig.messages[0].title, QStringLiteral("인증실패"));
        QCOMPARE(rig.messages[0].kind, 1);
        QCOMPARE(rig.messages[0].instruction, message);
        // The flag is cleared before the message opens.
        QCOMPARE(rig.messages[0].acceptedWhileShown, false);
    }
    if (storeShown) {
        // The rows that show the store all save X as 314885, so one fixed point serves them.
        const QStringList point = LinkRig::mapPoint(314885, 548917);
        // Exactly two calls, in this order: the marker is placed first and the map is then centred
        // on the same point.
        QCOMPARE(rig.map.calls.size(), 2);
        QCOMPARE(rig.map.calls[0].name, QStringLiteral("addStore"));
        // "abc" is also expected for the payload "1", which does not contain it, so this argument
        // cannot come from the payload.
        QCOMPARE(rig.map.calls[0].args, (QStringList{QStringLiteral("abc"), QStringLiteral("본점")} + point));
        QCOMPARE(rig.map.calls[1].name, QStringLiteral("setCenterPoint"));
        QCOMPARE(rig.map.calls[1].args, point + QStringList{QString()});
    } else {
        QVERIFY(rig.map.calls.isEmpty());
    }
}

void TestLinkHandlers::storePosition_data()
{
    QTest::addColumn<bool>("rowExists");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shownAt");

    QTest::newRow("stored and shown") << true << "314885|548917" << "314885|548917|keep" << "314885|548917";
    // Reading stops at the decimal point and at the first letter, and the page gets the filtered
    // whole numbers as well, not the raw text.
    QTest::newRow("decimals and junk filtered") << true << "314885.9|548917abc" << "314885|548917|keep"
                                                << "314885|548917";
    // A zero coordinate refuses the message as a whole: the good Y is not stored by itself and the
    // page is not called.
    QTest::newRow("zero X") << true << "0|548917" << "||keep" << "";
    QTest::newRow("one field") << true << "314885" << "||keep" << "";
    // Storing and showing have different conditions. A negative value passes the test for zero and
    // is stored, but the map takes positive coordinates only.
    QTest::newRow("negative stored, not shown") << true << "-5|548917" << "-5|548917|keep" << "";
    // The update finds no row and none is added, so storeRow() is empty; the page is served from
    // the received values all the same.
    QTest::newRow("no settings row: shown only") << false << "314885|548917" << "" << "314885|548917";
}

void TestLinkHandlers::storePosition()
{
    QFETCH(bool, rowExists);
    QFETCH(QString, payload);
    QFETCH(QString, stored);
    QFETCH(QString, shownAt);

    LinkRig rig;
    if (rowExists)
        rig.setStore(QString(), QString());
    rig.receive(QStringLiteral("ZM0002|abc|0||") + payload);
    QCOMPARE(rig.storeRow(), stored);
    if (shownAt.isEmpty()) {
        QVERIFY(rig.map.calls.isEmpty());
    } else {
        const QStringList xy = shownAt.split(u'|');
        const QStringList point = LinkRig::mapPoint(xy[0].toDouble(), xy[1].toDouble());
        QCOMPARE(rig.map.calls.size(), 2);
        QCOMPARE(rig.map.calls[0].args, (QStringList{QStringLiteral("abc"), QStringLiteral("본점")} + point));
        QCOMPARE(rig.map.calls[1].name, QStringLiteral("setCenterPoint"));
    }
}

void TestLinkHandlers::storeThenLaterAcceptance()
{
    LinkRig rig;
    rig.setStore(QStringLiteral("300000"), QStringLiteral("500000"));
    rig.receive(QStringLiteral("ZM0002|abc|0||314885|548917"));
    // Drops the calls made for ZM0002, so that what is counted below comes from the acceptance
    // alone.
    rig.map.calls.clear();
    rig.receive(QStringLiteral("CONN|abc|0||abc|1"));
    QCOMPARE(rig.map.named(QStringLiteral("addStore")).size(), 1);
    // The first two arguments are skipped to reach the coordinates. They must be the received ones
    // and not the 300000 and 500000 saved at the start, so acceptance has to read the position as
    // last stored.
    QCOMPARE(rig.map.named(QStringLiteral("addStore"))[0].args.mid(2), LinkRig::mapPoint(314885, 548917));
}

void TestLinkHandlers::storeNotCentredWhenAddStoreFails()
{
    LinkRig rig;
    rig.setStore(QString(), QString());
    rig.map.failing = QStringList{QStringLiteral("addStore")};
    // Two lines in one event, so that the second shows whether the failure in the first was
    // contained.
    rig.receive(QStringLiteral("ZM0002|abc|0||314885|548917\rZM0085|abc|0||314885|548917"));
    // The position is stored whether or not the page can show it.
    QCOMPARE(rig.storeRow(), QStringLiteral("314885|548917|keep"));
    QVERIFY(rig.map.named(QStringLiteral("setCenterPoint")).isEmpty());
    // The failure stays inside the handler: the next line of the event is still handled.
    QCOMPARE(rig.map.named(QStringLiteral("addInfo")).size(), 1);
}

void TestLinkHandlers::centreOnStaff_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("centredAt");

    QTest::newRow("position from the list") << "01000000001|0|0" << "314885|548917";
    // A half-given position is not completed from the list: the 314000 is dropped and both
    // coordinates come from Kim's row.
    QTest::newRow("one zero takes both from the list") << "01000000001|314000|0" << "314885|548917";
    QTest::newRow("unreadable X reads as zero") << "01000000001|abc|548000" << "314885|548917";
    // Both coordinates are usable, so they win over the 314885 and 548917 the list has for this
    // phone.
    QTest::newRow("given position, list not searched") << "01000000001|314000|548000" << "314000|548000";
    // The test pads Lee's phone in the list with spaces, so this row and the next prove trimming
    // on both sides of the comparison.
    QTest::newRow("phone compared trimmed") << "01000000002|0|0" << "315000|549000";
    QTest::newRow("phone trimmed on the wire") << " 01000000002\t|0|0" << "315000|549000";
    QTest::newRow("phone not listed") << "01099999999|0|0" << "";
    // -5 is not zero, so the list is not asked for a replacement, and a negative coordinate is not
    // centred on either.
    QTest::newRow("negative position") << "01000000001|-5|548000" << "";
    QTest::newRow("short payload") << "01000000001|0" << "";
}

void TestLinkHandlers::centreOnStaff()
{
    QFETCH(QString, payload);
    QFETCH(QString, centredAt);

    LinkRig rig;
    rig.receive(QStringLiteral("ZM0001|abc|0||") + A);
    rig.receive(QStringLiteral("ZM0001|abc|0||") + B);
    rig.list->setText(1, 2, QStringLiteral(" 01000000002 "));  // padded by hand
    // The two reports above have already placed markers; without this the check for a single call
    // would fail.
    rig.map.calls.clear();
    rig.receive(QStringLiteral("ZM0084|abc|0||") + payload);
    if (centredAt.isEmpty()) {
        QVERIFY(rig.map.calls.isEmpty());
    } else {
        const QStringList xy = centredAt.split(u'|');
        QCOMPARE(rig.map.calls.size(), 1);
        QCOMPARE(rig.map.calls[0].name, QStringLiteral("setCenterPoint"));
        QCOMPARE(rig.map.calls[0].args,
                 LinkRig::mapPoint(xy[0].toDouble(), xy[1].toDouble()) + QStringList{QString()});
    }
}

void TestLinkHandlers::customerMarker_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    QTest::newRow("default title") << "314885|548917" << "[고객]<br/>" << 314885.0 << 548917.0;
    QTest::newRow("title and detail") << "314885|548917| Lee | 2F " << "[Lee]<br/>2F" << 314885.0 << 548917.0;
    QTest::newRow("markup escaped") << "314885|548917|A<b>|x&y\"z" << "[A&lt;b&gt;]<br/>x&amp;y&quot;z"
                                    << 314885.0 << 548917.0;
    // Unlike staff positions, customer positions keep their fraction, cut after six decimals:
    // .1234567 becomes .123456, where rounding would give .123457.
    QTest::newRow("decimals kept up to six") << "314885.5|548917.1234567" << "[고객]<br/>" << 314885.5
                                             << 548917.123456;
    // Two fields and four fields are both accepted, but a title without a detail is not.
    QTest::newRow("three fields") << "314885|548917|Lee" << "" << 0.0 << 0.0;
    QTest::newRow("zero position") << "0|548917|Lee|2F" << "" << 0.0 << 0.0;
    QTest::newRow("one field") << "314885" << "" << 0.0 << 0.0;
}

void TestLinkHandlers::customerMarker()
{
    QFETCH(QString, payload);
    QFETCH(QString, marker);
    QFETCH(double, x);
    QFETCH(double, y);

    LinkRig rig;
    // Set up before the line arrives, since a spy records only what is emitted after it is made.
    QSignalSpy placed(rig.list, &StaffListModel::customerPlaced);
    rig.receive(QStringLiteral("ZM0085|abc|0||") + payload);
    if (marker.isEmpty()) {
        QVERIFY(rig.map.calls.isEmpty());
        QCOMPARE(placed.size(), 0);
    } else {
        QCOMPARE(rig.map.calls.size(), 1);
        QCOMPARE(rig.map.calls[0].name, QStringLiteral("addInfo"));
        // The page receives the point with its decimals, while the signal checked below carries
        // whole numbers: 314885.5 is announced as 314885.
        QCOMPARE(rig.map.calls[0].args, QStringList{marker} + LinkRig::mapPoint(x, y));
        // The marker shown is kept for the rounds under way and the history, in whole metres.
        QCOMPARE(placed.size(), 1);
        QCOMPARE(placed.at(0).at(1).toLongLong(), qint64(x));
        QCOMPARE(placed.at(0).at(2).toLongLong(), qint64(y));
    }
}

namespace {

// One UTF-16 code unit, and it counts towards the limit: a cut name is 99 units of text and this
// sign, 100 in all.
const QString Ellipsis = QStringLiteral("\u2026");
const QString Scooter = QStringLiteral("\U0001F6F5");  // one character, two UTF-16 code units

} // namespace

void TestLinkHandlers::longStaffNamesAreCut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");

    const QString a(500, u'a');
    QTest::newRow("99") << a.left(99) << a.left(99);
    QTest::newRow("100") << a.left(100) << a.left(100);
    QTest::newRow("101") << a.left(101) << a.left(99) + Ellipsis;
    QTest::newRow("500") << a << a.left(99) + Ellipsis;
    QTest::newRow("Korean 101") << QString(101, u'가') << QString(99, u'가') + Ellipsis;
    // The name has 98 + 2 + 2 = 102 units. A cut after 99 would split the scooter's pair and leave
    // half a character, so the pair is dropped whole and the result is 99 units long.
    QTest::newRow("pair across the cut") << a.left(98) + Scooter + QStringLiteral("bb")
                                         << a.left(98) + Ellipsis;
    // Here the pair fills units 98 and 99, just before the cut, so it stays and the ellipsis makes
    // 100.
    QTest::newRow("pair before the cut") << a.left(97) + Scooter + QStringLiteral("bb")
                                         << a.left(97) + Scooter + Ellipsis;
    // 98 + 2 units are exactly 100, which is within the limit, so there is no cut and no ellipsis.
    QTest::newRow("pair at the very end of 100") << a.left(98) + Scooter << a.left(98) + Scooter;
    // With its spaces the field has 106 units. Trimming first brings it to 100, whereas cutting
    // first would lose text needlessly.
    QTest::newRow("cut after trimming") << QStringLiteral("   ") + a.left(100) + QStringLiteral("   ") << a.left(100);
}

void TestLinkHandlers::longStaffNamesAreCut()
{
    // The list, the table and the page all see the same cut name.
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // A check on the test data itself: no expected name may exceed the limit.
    QVERIFY(shown.size() <= 100);

    LinkRig rig;
    rig.receive(QStringLiteral("ZM0001|abc|0||01000000001|") + name + QStringLiteral("|314885|548917|1"));
    const QString row = QStringLiteral("01000000001|") + shown + QStringLiteral("|314885|548917|1");
    QCOMPARE(rig.listRows(), QStringList{row});
    QCOMPARE(rig.staffTable(), QStringList{row});
    const QList<MapCall> riders = rig.map.named(QStringLiteral("addRider"));
    QCOMPARE(riders.size(), 1);
    // Argument 1 is the name; value() gives an empty string if the argument is absent, so the
    // comparison fails instead of the index going out of range.
    QCOMPARE(riders.at(0).args.value(1), shown);

    // An update with the same long name changes nothing of it.
    rig.receive(QStringLiteral("ZM0001|abc|0||01000000001|") + name + QStringLiteral("|314885|548917|1"));
    QCOMPARE(rig.listRows(), QStringList{row});
}

void TestLinkHandlers::longMarkerTextsAreCut_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("marker");

    // One unit over the limit of 1000 that holds for title and detail separately; left(1000) gives
    // the longest text that passes uncut.
    const QString t(1001, u't');
    const QString d(1001, u'd');
    auto quotes = [](qsizetype n) { return QString(n, u'"'); };
    // Escaping turns one quotation mark into six characters, so a detail of 1000 marks may reach
    // the page as 6000. A limit applied after escaping would keep far less text and could cut
    // through an entity.
    auto escapedQuotes = [](qsizetype n) { return QStringLiteral("&quot;").repeated(n); };
    QTest::newRow("1000 and 1000") << t.left(1000) << d.left(1000)
                                   << "[" + t.left(1000) + "]<br/>" + d.left(1000);
    QTest::newRow("title 1001") << t << QStringLiteral("2F") << "[" + t.left(999) + Ellipsis + "]<br/>2F";
    QTest::newRow("detail 1001") << QStringLiteral("Lee") << d << "[Lee]<br/>" + d.left(999) + Ellipsis;
    // Cut before escaping: a thousand quotation marks stay a thousand characters of text.
    QTest::newRow("quotes, cut then escaped")
        << quotes(65000) << quotes(1000)
        << "[" + escapedQuotes(999) + Ellipsis + "]<br/>" + escapedQuotes(1000);
    // 998 + 2 + 1 = 1001 units, so the cut after 999 falls inside the pair, which is dropped whole
    // as it is for staff names.
    QTest::newRow("pair across the cut") << t.left(998) + Scooter + QStringLiteral("x") << QStringLiteral("x")
                                         << "[" + t.left(998) + Ellipsis + "]<br/>x";
}

void TestLinkHandlers::longMarkerTextsAreCut()
{
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(QString, marker);

    LinkRig rig;
    rig.receive(QStringLiteral("ZM0085|abc|0||314885|548917|") + title + u'|' + detail);
    const QList<MapCall> infos = rig.map.named(QStringLiteral("addInfo"));
    QCOMPARE(infos.size(), 1);
    QCOMPARE(infos.at(0).args.value(0), marker);
}

void TestLinkHandlers::staffListHoldsAtMostMaxStaff()
{
    // A full list takes no newcomer, neither in the list nor on the map, and says so once;
    // its members keep updating, and a place freed is taken again.
    AppConfig config;
    // Has to be set before the rig is built, because the rig takes the configuration in its
    // constructor.
    config.max_staff = 3;
    LinkRig rig(config);
    const QString D = QStringLiteral("01000000004|Jung|317000|551000|1");
    const QString E = QStringLiteral("01000000005|Choi|318000|552000|1");
    StderrCapture capture;
    // With three places, Kim, Lee and Park fill the list. Jung, Choi and Jung again are then
    // turned away, three refusals that must give one message.
    for (const QString& p : {A, B, C, D, E, D})
        rig.receive(QStringLiteral("ZM0001|abc|0||") + p);
    rig.receive(QStringLiteral("ZM0001|abc|0||01000000001|Kim|314999|548999|1"));
    const QByteArray told = capture.take();

    QCOMPARE(rig.listRows(), (QStringList{"01000000001|Kim|314999|548999|1", B, C}));
    QCOMPARE(rig.count->text(), QStringLiteral("3 명"));
    // The table still records every phone reported.
    QCOMPARE(rig.staffTable().size(), 5);
    QCOMPARE(riderCalls(rig.map),
             expectedRiderCalls({"addRider:01000000001:Kim:314885:548917", "addRider:01000000002:Lee:315000:549000",
                                 "addRider:01000000003:Park:316000:550000", "addRider:01000000001:Kim:314999:548999"}));
    QCOMPARE(told.count('\n'), 1);
    QVERIFY2(told.contains("max_staff (3)"), told.constData());

    // One leaves; the next newcomer is listed and shown, and nothing more is said.
    StderrCapture again;
    // Lee's leaving frees a place, which Jung takes at the end of the list. Choi then meets a full
    // list again, and this second time must stay silent.
    rig.receive(QStringLiteral("ZM0001|abc|0||01000000002|Lee|315000|549000|0"));
    rig.receive(QStringLiteral("ZM0001|abc|0||") + D);
    rig.receive(QStringLiteral("ZM0001|abc|0||") + E);
    QCOMPARE(again.take(), QByteArray());
    QCOMPARE(rig.listRows(), (QStringList{"01000000001|Kim|314999|548999|1", C, D}));
    // Skips the four marker calls already checked above, leaving those made since Lee left.
    QCOMPARE(riderCalls(rig.map).mid(4),
             expectedRiderCalls({"removeRider:01000000002", "addRider:01000000004:Jung:317000:551000"}));
}

void TestLinkHandlers::failedStatementsNameTheirStep_data()
{
    QTest::addColumn<QStringList>("breaking");  // statements that make the handler's own fail
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("entries");   // how each logged text begins, in order

    // The body of a SQLite trigger that makes the statement firing it fail with the text
    // "refused", while the table itself stays readable.
    const QString abort = QStringLiteral("BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // With the table gone the lookup fails, and the handler still goes on to the INSERT, which
    // fails as well; hence two entries in this order.
    QTest::newRow("staff row looked up, then added")
        << QStringList{QStringLiteral("DROP TABLE OFFICEMAN")} << QStringLiteral("ZM0001|abc|0||") + A
        << QStringList{QStringLiteral("Process_ZM0001-1:SELECT"), QStringLiteral("Process_ZM0001-2:INSERT")};
    // The lookup works and finds nobody, so the handler chooses INSERT and that is the one
    // statement to fail.
    QTest::newRow("staff row added")
        << QStringList{QStringLiteral("CREATE TRIGGER broken BEFORE INSERT ON OFFICEMAN ") + abort}
        << QStringLiteral("ZM0001|abc|0||") + A << QStringList{QStringLiteral("Process_ZM0001-2:INSERT")};
    // The phone has to be in the table first: without it the lookup finds nothing and the handler
    // would insert, never reaching the UPDATE that the trigger stops.
    QTest::newRow("staff row updated")
        << QStringList{QStringLiteral("INSERT INTO OFFICEMAN (직원전화) VALUES ('01000000001')"),
                       QStringLiteral("CREATE TRIGGER broken BEFORE UPDATE ON OFFICEMAN ") + abort}
        << QStringLiteral("ZM0001|abc|0||") + A << QStringList{QStringLiteral("Process_ZM0001-2:UPDATE")};
    QTest::newRow("store looked up on acceptance")
        << QStringList{QStringLiteral("DROP TABLE SETUP")} << QStringLiteral("CONN|abc|0||abc|1")
        << QStringList{QStringLiteral("Process_CONN-1:SELECT")};
    QTest::newRow("store position stored")
        << QStringList{QStringLiteral("CREATE TRIGGER broken BEFORE UPDATE ON SETUP ") + abort}
        << QStringLiteral("ZM0002|abc|0||314885|548917") << QStringList{QStringLiteral("Process_ZM0002:UPDATE")};
}

void TestLinkHandlers::failedStatementsNameTheirStep()
{
    QFETCH(QStringList, breaking);
    QFETCH(QString, line);
    QFETCH(QStringList, entries);

    LinkRig rig;
    // The trigger on SETUP fires for a row being updated, so there must be a row; with an empty
    // table the UPDATE would succeed and nothing would be logged.
    rig.setStore(QStringLiteral("1"), QStringLiteral("1"));
    for (const QString& statement : breaking) {
        QSqlQuery q = MemoryQuery();
        QVERIFY2(q.exec(statement), qPrintable(statement));
    }
    rig.receive(line);

    QFile log(rig.folder.filePath(QStringLiteral("Info.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2 * entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        QVERIFY2(lines.at(2 * i + 1).startsWith(entries.at(i)), qPrintable(lines.at(2 * i + 1)));
}

void TestLinkHandlers::cleanup()
{
    // The in-memory tables outlive a test; the next data module creates a dropped table anew.
    MemoryQuery().exec(QStringLiteral("DROP TRIGGER IF EXISTS broken"));
}

// Supplies main() and runs the slots. The class is declared in this source file, so the moc output
// has to be included below it for the Q_OBJECT code to be built.
QTEST_MAIN(TestLinkHandlers)
#include "tst_link_handlers.moc"
