// Searching the staff list and following a member, on the staff list model itself: which
// rows a search shows, and when following centres the map and when it ends.

#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"
#include "monitor/list/StaffFilterModel.h"
#include "monitor/list/StaffFollow.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// A list of members as (name, phone), the first taking the blank row.
void fill(StaffListModel& list, const QList<QPair<QString, QString>>& members)
{
    for (const auto& [name, phone] : members) {
        // Row 0's phone tells whether the list is still blank: while it is empty, the member goes
        // into the existing row; after that a row is appended for each. Members therefore need a
        // phone, or the next one would overwrite the first. It also lets a second call add to a
        // filled list.
        if (!list.text(0, StaffColumn::Phone).isEmpty())
            list.appendRow();
        const int row = list.rowCount() - 1;
        list.setText(row, StaffColumn::Name, name);
        list.setText(row, StaffColumn::Phone, phone);
    }
}

QStringList shownPhones(const StaffFilterModel& filter)
{
    QStringList out;
    for (int row = 0; row < filter.rowCount(); ++row)
        out.append(filter.index(row, StaffColumn::Phone).data().toString());
    return out;
}

// Tests name these members by row, 0 to 3. Two names share 배달 and three phones contain 1234, so a
// search can match several rows.
const QList<QPair<QString, QString>> kOffice = {
    {"김배달", "01012345678"}, {"이배달", "01099998888"}, {"박민수", "01055551234"}, {"Kim Lee", "0212345678"}};

// Follows on a list; centred holds the rows the map was centred on, in order.
struct FollowRig {
    // list and centred come before follow, which takes a pointer to the one and appends to the
    // other. The callback holds this, so a rig must stay where it was made.
    StaffListModel list{0};
    QList<int> centred;
    StaffFollow follow{&list, [this](int row) { centred.append(row); }};
    FollowRig() { fill(list, kOffice); }
};

} // namespace

class TestStaffSearchFollow : public QObject {
    Q_OBJECT
private slots:
    void searchShowsMatchingMembers_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("phones");
        QTest::newRow("empty shows all") << "" << QStringList{"01012345678", "01099998888", "01055551234", "0212345678"};
        QTest::newRow("blanks only show all") << "   " << QStringList{"01012345678", "01099998888", "01055551234", "0212345678"};
        QTest::newRow("part of a name") << "배달" << QStringList{"01012345678", "01099998888"};
        QTest::newRow("name, surrounding blanks") << " 박민 " << QStringList{"01055551234"};
        QTest::newRow("letters in either case") << "kim" << QStringList{"0212345678"};
        QTest::newRow("part of a phone") << "1234" << QStringList{"01012345678", "01055551234", "0212345678"};
        // The phones are stored as bare digits, so the typed text has to lose its dashes to match:
        // 010-5555-1234 becomes 01055551234.
        QTest::newRow("phone typed with dashes") << "010-5555-1234" << QStringList{"01055551234"};
        QTest::newRow("phone typed with spaces") << "9999 8888" << QStringList{"01099998888"};
        QTest::newRow("no match") << "최" << QStringList{};
        // Without its dashes this search is empty, and an empty text is found in every phone, so
        // it must not count as a phone match.
        QTest::newRow("dashes alone match no phone") << "--" << QStringList{};
    }
    void searchShowsMatchingMembers()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, phones);
        StaffListModel list(0);
        fill(list, kOffice);
        StaffFilterModel filter;
        filter.setSourceModel(&list);
        filter.setSearchText(search);
        QCOMPARE(shownPhones(filter), phones);
        // Emptying the search on the same filter must bring back the rows it had hidden.
        filter.setSearchText(QString());
        QCOMPARE(filter.rowCount(), list.rowCount());
    }

    void searchFollowsTheList()
    {
        StaffListModel list(0);
        fill(list, kOffice);
        StaffFilterModel filter;
        filter.setSourceModel(&list);
        filter.setSearchText(QStringLiteral("배달"));
        // The search is not set again from here on: the filter has to take in 최배달 and leave out 정민
        // by itself.
        fill(list, {{"최배달", "01077777777"}, {"정민", "01066666666"}});
        QCOMPARE(shownPhones(filter), (QStringList{"01012345678", "01099998888", "01077777777"}));
        list.ClearGridRow(list.find(QStringLiteral("01099998888")));
        // The row is looked up after the removal, which moved 정민 from row 5 to row 4. The new name
        // now contains 배달, so a row hidden until here appears.
        list.setText(list.find(QStringLiteral("01066666666")), StaffColumn::Name, QStringLiteral("정배달"));
        QCOMPARE(shownPhones(filter), (QStringList{"01012345678", "01077777777", "01066666666"}));
        // A shown row leads to its member in the list.
        const QModelIndex shown = filter.index(1, StaffColumn::Name);
        // Filter row 1 is list row 3 here, since 박민수 and Kim Lee lie hidden between, so a row
        // number from the view must be mapped before it is used on the list.
        QCOMPARE(list.text(filter.mapToSource(shown).row(), StaffColumn::Phone), QStringLiteral("01077777777"));
    }

    void followCentresOnEachReportOfTheMember()
    {
        FollowRig r;
        QVERIFY(r.follow.follow(1));
        QCOMPARE(r.centred, QList<int>{1});   // at once
        // A report from someone else adds nothing, while two from the followed member add two
        // entries, even though the row is the same.
        r.list.markReported(2);
        r.list.markReported(1);
        r.list.markReported(1);
        QCOMPARE(r.centred, (QList<int>{1, 1, 1}));
        // The member moves up when someone before them leaves; following goes with them.
        r.list.ClearGridRow(0);
        // The removal itself does not centre the map; the fourth entry comes from this report, at
        // the member's new row 0.
        r.list.markReported(0);
        QCOMPARE(r.centred, (QList<int>{1, 1, 1, 0}));
        QVERIFY(r.follow.isFollowing());
    }

    void followEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("ended");   // told as an end (the toggle must go off)
        // stop() is the caller's own doing, so ended is not emitted for it; the other rows end the
        // following from outside.
        QTest::newRow("turned off") << "stop" << false;
        QTest::newRow("another member chosen") << "choose other" << true;
        QTest::newRow("member goes off-line") << "remove" << true;
        QTest::newRow("last member goes off-line") << "remove all" << true;
        QTest::newRow("list cleared") << "clear" << true;
    }
    void followEnds()
    {
        QFETCH(QString, how);
        QFETCH(bool, ended);
        FollowRig r;
        QSignalSpy endedSpy(&r.follow, &StaffFollow::ended);
        QVERIFY(r.follow.follow(1));
        r.follow.chosen(1);   // choosing the followed member again changes nothing
        QVERIFY(r.follow.isFollowing());
        if (how == "stop") {
            r.follow.stop();
        } else if (how == "choose other") {
            r.follow.chosen(2);
        } else if (how == "remove") {
            r.list.ClearGridRow(1);
        } else if (how == "remove all") {
            // The followed member is in row 1, so the first pass moves them to row 0 and the
            // second removes them. Two more members go after that, and ended must still be emitted
            // just once.
            while (r.list.rowCount() > 1)
                r.list.ClearGridRow(0);
            r.list.ClearGridRow(0);
        } else if (how == "clear") {
            r.list.clearContents();
        }
        QVERIFY(!r.follow.isFollowing());
        QCOMPARE(endedSpy.size(), ended ? 1 : 0);
        // Nobody is centred on afterwards, whoever reports.
        for (int row = 0; row < r.list.rowCount(); ++row)
            r.list.markReported(row);
        // The single entry is from follow(1) itself; choosing the same member again did not centre
        // the map a second time.
        QCOMPARE(r.centred, QList<int>{1});
    }

    void followNeedsAMember()
    {
        FollowRig r;
        // Rows 4 and 5 are new and blank, so row 5 exists but has nobody to follow; -1 is the row
        // of an invalid model index.
        r.list.setRowCount(6);   // a row without a member
        QVERIFY(!r.follow.follow(5));
        QVERIFY(!r.follow.follow(-1));
        QVERIFY(!r.follow.isFollowing());
        QVERIFY(r.centred.isEmpty());
    }
};

// Models and signals need no widgets, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestStaffSearchFollow)
#include "tst_staff_search_follow.moc"
