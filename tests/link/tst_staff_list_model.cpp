// The staff list model: its phone index always agrees with a scan of the list, whatever
// sequence of appends, removals and key rewrites made it; the removal rule and the count;
// cell changes reach views once per frame.

#include "link/StaffColumns.h"
#include "link/StaffListModel.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The row a scan finds first for phone, the way the list was searched before it had an index.
int scanFor(const StaffListModel& list, const QString& phone)
{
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
            if (!list.text(0, StaffColumn::Phone).isEmpty())
                list.appendRow();
            const int last = list.rowCount() - 1;
            list.setText(last, StaffColumn::Name, QStringLiteral("n") + arg);
            list.setText(last, StaffColumn::Phone, arg);
        } else if (step.startsWith(u'-')) {
            list.ClearGridRow(list.find(arg));
        } else if (step.startsWith(u'=')) {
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

} // namespace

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
        QTest::newRow("duplicate phone: removing the first finds the second")
            << QStringList{"+a", "+b", "=1:a", "+c", "-a"} << QStringList{"a", "c"};
        QTest::newRow("key rewritten elsewhere") << QStringList{"+a", "+b", "=1:x"} << QStringList{"a", "x"};
        QTest::newRow("key rewritten to an earlier row's key")
            << QStringList{"+a", "+b", "+c", "=0:c"} << QStringList{"c", "b", "c"};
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
        list.flushChanges();
        changed.clear();
        for (int i = 0; i < 100; ++i) {
            list.setText(0, StaffColumn::X, QString::number(i));
            list.setText(2, StaffColumn::X, QString::number(i));
        }
        QCOMPARE(changed.size(), 0);
        QVERIFY(changed.wait(1000));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 2);
        QCOMPARE(list.data(list.index(2, StaffColumn::X)).toString(), QStringLiteral("99"));
    }
};

QTEST_GUILESS_MAIN(TestStaffListModel)
#include "tst_staff_list_model.moc"
