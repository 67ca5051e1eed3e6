// The staff list model: its phone index always agrees with a scan of the list, whatever
// sequence of appends, removals and key rewrites made it; the removal rule and the count;
// cell changes reach views once per frame; report ages and their fresh, stale and lost
// states on a clock the test moves.

#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"

#include <QColor>
#include <QSignalSpy>
#include <QTest>

namespace {

// The row a scan finds first for phone, the way the list was searched before it had an index.
int scanFor(const StaffListModel& list, const QString& phone)
{
    // Goes from the top, so of two rows with the same phone the upper one wins, and an empty phone
    // gives the first blank row. The index has to answer the same in both cases.
    for (int row = 0; row < list.rowCount(); ++row)
        if (list.text(row, StaffColumn::Phone) == phone)
            return row;
    return -1;
}

// Runs steps on list: "+P" appends a row with phone P (taking a blank first row), "-P" clears
// the first row of P, "=R:P" writes P into row R's phone cell, "~" clears the contents.
void run(StaffListModel& list, const QStringList& steps)
{
    for (const QString& step : steps) {
        const QString arg = step.mid(1);
        if (step.startsWith(u'+')) {
            // A list that holds nobody still has one blank row, and the first member goes there.
            // Only row 0 is looked at: after "+a", "+b", "~" it is blank, so "+c" adds no row and
            // writes into the last one, giving "", "c".
            if (!list.text(0, StaffColumn::Phone).isEmpty())
                list.appendRow();
            const int last = list.rowCount() - 1;
            list.setText(last, StaffColumn::Name, QStringLiteral("n") + arg);
            list.setText(last, StaffColumn::Phone, arg);
        } else if (step.startsWith(u'-')) {
            // find() gives the upper of two equal phones, so "-a" on a, a, c takes row 0 away. The
            // scripts below remove only phones that are in the list at that step.
            list.ClearGridRow(list.find(arg));
        } else if (step.startsWith(u'=')) {
            // "=1:x" splits into row 1 and phone "x". The name cell keeps what "+" wrote, so only
            // the key changes under the index.
            list.setText(arg.section(u':', 0, 0).toInt(), StaffColumn::Phone, arg.section(u':', 1));
        } else if (step == QLatin1String("~")) {
            list.clearContents();
        }
    }
}

QStringList phones(const StaffListModel& list)
{
    QStringList out;
    for (int row = 0; row < list.rowCount(); ++row)
        out.append(list.text(row, StaffColumn::Phone));
    return out;
}

// A list on a clock the test moves, with the default limits (stale at 60 s, lost at 300 s).
struct AgedList {
    qint64 now = 1'000'000;
    // With 0 here the tests can look for dataChanged right after pass(), without running an event
    // loop; the frame test below builds its list with 40 and waits.
    StaffListModel list{0};
    AgedList()
    {
        // The clock holds a pointer to this very object, so an AgedList has to stay where it was
        // built: a copy's list would go on reading the first one's now.
        list.setClock([this] { return now; });
        list.setFreshnessLimits({60'000, 300'000});
    }
    // Adds (or reports again) member phone.
    int report(const QString& phone)
    {
        int row = list.find(phone);
        if (row < 0) {
            // Looked up again after the append, because the new member sits either in the blank
            // first row or in a row of its own.
            run(list, {QStringLiteral("+") + phone});
            row = list.find(phone);
        }
        list.markReported(row);
        return row;
    }
    // Moves the clock first and refreshes after, so the states are judged at the new time. Adding
    // to now directly ages the rows without that refresh.
    void pass(qint64 ms)
    {
        now += ms;
        list.refreshAges();
    }
    QString age(const QString& phone) const { return list.text(list.find(phone), StaffColumn::Age); }
};

} // namespace

// Most tests here are tables of step scripts or ages, each run on a list built anew, so no row of
// a table depends on the one before it.
class TestStaffListModel : public QObject {
    Q_OBJECT
private slots:
    void indexAgreesWithAScan_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("empty list") << QStringList{} << QStringList{""};
        QTest::newRow("first member takes the blank row") << QStringList{"+a"} << QStringList{"a"};
        QTest::newRow("appended in order") << QStringList{"+a", "+b", "+c"} << QStringList{"a", "b", "c"};
        QTest::newRow("middle removed, later rows move up")
            << QStringList{"+a", "+b", "+c", "+d", "-b"} << QStringList{"a", "c", "d"};
        QTest::newRow("last one left is blanked, not removed") << QStringList{"+a", "-a"} << QStringList{""};
        QTest::newRow("blank row reused after emptying") << QStringList{"+a", "-a", "+b"} << QStringList{"b"};
        QTest::newRow("first row removed") << QStringList{"+a", "+b", "+c", "-a"} << QStringList{"b", "c"};
        // The phones go a, b, then a, a, then a, a, c, and the removal leaves a, c. The index must
        // neither forget "a" along with the removed row nor keep its old row number 1: the answer
        // is now 0.
        QTest::newRow("duplicate phone: removing the first finds the second")
            << QStringList{"+a", "+b", "=1:a", "+c", "-a"} << QStringList{"a", "c"};
        QTest::newRow("key rewritten elsewhere") << QStringList{"+a", "+b", "=1:x"} << QStringList{"a", "x"};
        // "c" was found at row 2 and must be found at row 0 once the earlier row takes the same
        // phone, while "a" is no longer found at all.
        QTest::newRow("key rewritten to an earlier row's key")
            << QStringList{"+a", "+b", "+c", "=0:c"} << QStringList{"c", "b", "c"};
        // Clearing empties the cells but keeps both rows, unlike "-", which takes a row out unless
        // it is the last one left.
        QTest::newRow("contents cleared") << QStringList{"+a", "+b", "~"} << QStringList{"", ""};
        QTest::newRow("after clearing, the last row is written")
            << QStringList{"+a", "+b", "~", "+c"} << QStringList{"", "c"};
    }
    void indexAgreesWithAScan()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, rows);
        StaffListModel list(0);
        run(list, steps);
        QCOMPARE(phones(list), rows);
        // Besides the phones present, this asks for removed and never added ones, where both sides
        // must say -1, and for the empty phone, which finds a blank row if there is one. Repeats
        // do no harm.
        QStringList probes = rows;
        probes << "a" << "b" << "c" << "d" << "x" << "";
        for (const QString& phone : std::as_const(probes))
            QCOMPARE(list.find(phone), scanFor(list, phone));
    }

    void countFollowsTheFirstName_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("count");
        QTest::newRow("empty") << QStringList{} << "0 명";
        QTest::newRow("one") << QStringList{"+a"} << "1 명";
        QTest::newRow("three, one gone") << QStringList{"+a", "+b", "+c", "-b"} << "2 명";
        QTest::newRow("all gone") << QStringList{"+a", "+b", "-a", "-b"} << "0 명";
    }
    void countFollowsTheFirstName()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, count);
        StaffListModel list(0);
        run(list, steps);
        QCOMPARE(list.countText(), count);
    }

    void cellChangesReachViewsOncePerFrame()
    {
        StaffListModel list(40);
        run(list, {"+a", "+b", "+c"});
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        // Sends what the set-up left pending and then forgets it; otherwise those writes could be
        // counted with, or widen, the one signal expected below.
        list.flushChanges();
        changed.clear();
        for (int i = 0; i < 100; ++i) {
            list.setText(0, StaffColumn::X, QString::number(i));
            list.setText(2, StaffColumn::X, QString::number(i));
        }
        // No event loop has run since the 200 writes, so a signal here could only have come
        // straight from setText().
        QCOMPARE(changed.size(), 0);
        QVERIFY(changed.wait(1000));
        QCOMPARE(changed.size(), 1);
        // One signal covers both rows written, so its range runs from 0 to 2 and takes in the
        // untouched row 1.
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 2);
        QCOMPARE(list.data(list.index(2, StaffColumn::X)).toString(), QStringLiteral("99"));
    }

    void ageTextAndState_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Freshness>("state");
        QTest::newRow("just reported") << qint64(0) << "0초" << Freshness::Fresh;
        QTest::newRow("seconds round down") << qint64(8'999) << "8초" << Freshness::Fresh;
        QTest::newRow("a second before stale") << qint64(59'999) << "59초" << Freshness::Fresh;
        QTest::newRow("stale at the limit") << qint64(60'000) << "1분" << Freshness::Stale;
        // 239 seconds: still short of the 300 at which a member is lost, and rounded down to 3
        // minutes.
        QTest::newRow("minutes") << qint64(3 * 60'000 + 59'000) << "3분" << Freshness::Stale;
        QTest::newRow("lost at the limit") << qint64(300'000) << "5분" << Freshness::Lost;
        QTest::newRow("hours") << qint64(3'600'000) << "1시간" << Freshness::Lost;
        QTest::newRow("days") << qint64(2 * 86'400'000) << "2일" << Freshness::Lost;
    }
    void ageTextAndState()
    {
        QFETCH(qint64, ageMs);
        QFETCH(QString, text);
        QFETCH(Freshness, state);
        AgedList a;
        a.report("a");
        a.pass(ageMs);
        QCOMPARE(a.age("a"), text);
        QCOMPARE(a.list.data(a.list.index(0, StaffColumn::Age)).toString(), text);
        QCOMPARE(a.list.freshness(0), state);
        const QVariant colour = a.list.data(a.list.index(0, StaffColumn::Name), Qt::ForegroundRole);
        // A fresh row gives no colour of its own, so the view's default stays in use; stale and
        // lost rows each give one.
        QCOMPARE(colour.isValid(), state != Freshness::Fresh);
        if (state == Freshness::Lost)
            QCOMPARE(colour.value<QColor>().red() > colour.value<QColor>().green() * 2, true);
    }

    void stateChangesAreToldOnceEach()
    {
        AgedList a;
        a.report("a");
        a.report("b");
        QSignalSpy told(&a.list, &StaffListModel::freshnessChanged);
        a.pass(30'000);
        a.report("b");              // b keeps reporting, a goes quiet
        // a is now 60 s old and turns stale, b only 30 s. The pass after it finds a still stale at
        // 61 s and must tell nothing new.
        a.pass(30'000);
        a.pass(1'000);
        a.report("b");
        // Both change in this one pass: a goes to lost, and b, which last reported at 61 s, to
        // stale. The expected order is that of their rows.
        a.pass(240'000);            // a: 301 s, b: 240 s
        a.pass(1'000);
        a.report("a");              // a back
        a.pass(1'000);
        QList<QPair<QString, Freshness>> seen;
        for (const QList<QVariant>& signal : std::as_const(told))
            seen.append({signal.at(0).toString(), signal.at(1).value<Freshness>()});
        const QList<QPair<QString, Freshness>> expected = {
            {"a", Freshness::Stale}, {"a", Freshness::Lost}, {"b", Freshness::Stale}, {"a", Freshness::Fresh}};
        QCOMPARE(seen, expected);
    }

    void limitsOfZeroTurnAStateOff()
    {
        AgedList a;
        // Without a stale limit a member goes from fresh straight to lost: fresh at 119 s, lost at
        // 120 s.
        a.list.setFreshnessLimits({0, 120'000});
        a.report("a");
        a.pass(119'000);
        QCOMPARE(a.list.freshness(0), Freshness::Fresh);
        a.pass(1'000);
        QCOMPARE(a.list.freshness(0), Freshness::Lost);
        // With both limits off even the member already lost is fresh again at the next pass,
        // although its report is more than a day old.
        a.list.setFreshnessLimits({0, 0});
        a.pass(86'400'000);
        QCOMPARE(a.list.freshness(0), Freshness::Fresh);
    }

    void agesFollowTheirRows_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("ages");
        // Members a, b, c reported 30, 20 and 10 seconds ago.
        QTest::newRow("middle member leaves") << QStringList{"-b"} << QStringList{"30초", "10초"};
        QTest::newRow("first member leaves") << QStringList{"-a"} << QStringList{"20초", "10초"};
        QTest::newRow("last one left leaves a blank row without age")
            << QStringList{"-a", "-b", "-c"} << QStringList{""};
        QTest::newRow("contents cleared") << QStringList{"~"} << QStringList{"", "", ""};
        QTest::newRow("a member never reported has no age") << QStringList{"+d"} << QStringList{"30초", "20초", "10초", ""};
    }
    void agesFollowTheirRows()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, ages);
        AgedList a;
        // The clock moves 10 s after each report, so a, b and c end up 30, 20 and 10 s old. No
        // refresh runs before the ages are read, so the text has to be worked out from the clock
        // at that moment.
        for (const char* phone : {"a", "b", "c"}) {
            a.report(phone);
            a.now += 10'000;
        }
        run(a.list, steps);
        QStringList seen;
        for (int row = 0; row < a.list.rowCount(); ++row)
            seen.append(a.list.text(row, StaffColumn::Age));
        QCOMPARE(seen, ages);
        // A row left blank by the last member going turns nobody stale later.
        QSignalSpy told(&a.list, &StaffListModel::freshnessChanged);
        a.pass(3'600'000);
        for (const QList<QVariant>& signal : std::as_const(told))
            QVERIFY(a.list.find(signal.at(0).toString()) >= 0);
    }

    void agesReachViewsEachSecondWithoutAWrite()
    {
        AgedList a;
        a.report("a");
        a.report("b");
        QSignalSpy changed(&a.list, &QAbstractItemModel::dataChanged);
        a.pass(1'000);
        // Two rows aged, yet one signal is expected, spanning both, with no cell written in
        // between.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), a.list.index(0, StaffColumn::Age));
        // The report's age, the motion's age, the state and the figures after it run together.
        QCOMPARE(changed.at(0).at(1).toModelIndex(), a.list.index(1, StaffColumn::Rounds));
        // Writes to the computed column are ignored.
        a.list.setText(0, StaffColumn::Age, QStringLiteral("x"));
        QCOMPARE(a.age("a"), QStringLiteral("1초"));
    }
};

// No window or screen is needed, but the core application's event loop is: the frame test waits in
// it for its signal.
QTEST_GUILESS_MAIN(TestStaffListModel)
#include "tst_staff_list_model.moc"
