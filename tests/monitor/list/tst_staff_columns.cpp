// The columns of the staff list the operator shows and hides from the header's menu, kept in
// the settings file across a restart.

#include "monitor/list/StaffColumnChooser.h"
#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"
#include "store/IniFile.h"

#include <QApplication>
#include <QMenu>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A list as the window shows it, over a settings file in a folder of the test's own.
struct Shown {
    // Declared in this order because chooser is built on &table. Going the other way, chooser is
    // destroyed first, then the table, and the list it shows last.
    StaffListModel list{0};
    QTableView table;
    StaffColumnChooser chooser{&table};
    explicit Shown(const QString& iniPath)
    {
        table.setModel(&list);
        // Restored after setModel: a table view has no columns to hide until it has a model.
        chooser.restore(iniPath);
    }
};

// Texts come in menu order, so comparing the result checks the order as well as the ticks.
QStringList Ticked(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        if (a->isChecked())
            out << a->text();
    return out;
}

} // namespace

class TestStaffColumns : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void keptChoiceIsShown_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QList<int>>("shown");
        const QList<int> first = StaffColumnChooser::shownAtFirst();
        QTest::newRow("no file") << QByteArray() << first;
        QTest::newRow("no section") << QByteArray("[EVENTLOG]\nAREA=8\n") << first;
        QTest::newRow("name and phone") << QByteArray("[STAFFCOLUMNS]\nSHOWN=name,phone\n")
                                        << QList<int>{StaffColumn::Name, StaffColumn::Phone};
        // Two rules in one row: " colour " is passed over, blanks and all, and ride written twice
        // counts once, leaving Name and Ride.
        QTest::newRow("words unknown to this version left out")
            << QByteArray("[STAFFCOLUMNS]\nSHOWN=name, colour ,ride,ride\n") << QList<int>{StaffColumn::Name, StaffColumn::Ride};
        // With no word left to go by, the list falls back to the first columns instead of hiding
        // them all.
        QTest::newRow("nothing this version knows") << QByteArray("[STAFFCOLUMNS]\nSHOWN=x,y\n") << first;
    }
    void keptChoiceIsShown()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QList<int>, shown);
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".ini"));
        // A null array stands for "no file", so nothing is written for that row. The file object
        // ends with this block, which closes it and puts its bytes on disk before Shown reads the
        // path.
        if (!ini.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        Shown s(path);
        QCOMPARE(s.chooser.shown(), shown);
        // The columns no one chooses (the margin and the raw cells) stay as the window set them.
        QVERIFY(!s.table.isColumnHidden(0));
    }

    void theMenuShowsAndHidesAndTheChoiceIsKept()
    {
        const QString path = m_dir.filePath(QStringLiteral("menu.ini"));
        {
            Shown s(path);
            QMenu* menu = s.chooser.buildMenu(&s.table);
            QCOMPARE(menu->actions().size(), StaffColumnChooser::choosable().size());
            QCOMPARE(Ticked(menu), (QStringList{"직원이름", "상태", "경과", "속도", "배달"}));
            // setChecked emits toggled but not triggered, so this loop passes only if the menu's
            // actions work through their checked state.
            for (QAction* a : menu->actions()) {
                if (a->text() == QStringLiteral("주행"))
                    a->setChecked(true);
                if (a->text() == QStringLiteral("경과"))
                    a->setChecked(false);
            }
            QVERIFY(!s.table.isColumnHidden(StaffColumn::Ride));
            QVERIFY(s.table.isColumnHidden(StaffColumn::Age));
            delete menu;
        }
        // Kept in column order, not in the order of ticking: from name,state,age,speed,rounds, age
        // goes and ride lands between speed and rounds.
        QCOMPARE(IniFile::load(path).value(QStringLiteral("STAFFCOLUMNS"), QStringLiteral("SHOWN")),
                 QStringLiteral("name,state,speed,ride,rounds"));
        // The first list is gone by now, so this one can know the choice only from the file.
        Shown again(path);
        QCOMPARE(again.chooser.shown(), (QList<int>{StaffColumn::Name, StaffColumn::Status, StaffColumn::Speed,
                                                    StaffColumn::Ride, StaffColumn::Rounds}));
    }

    void theLastColumnStays()
    {
        Shown s(m_dir.filePath(QStringLiteral("last.ini")));
        // Hides the first columns one by one. Rounds comes last among them, so by its turn it is
        // the sole column left and the call is refused.
        for (int column : StaffColumnChooser::shownAtFirst())
            s.chooser.setShown(column, false);
        QCOMPARE(s.chooser.shown(), QList<int>{StaffColumn::Rounds});
        QMenu* menu = s.chooser.buildMenu(&s.table);
        for (QAction* a : menu->actions())
            QCOMPARE(a->isEnabled(), a->text() != QStringLiteral("배달"));
        delete menu;
        // Not a column the operator chooses: nothing changes.
        const bool xHidden = s.table.isColumnHidden(StaffColumn::X);
        // Asks for the opposite of the present state, so a call that took effect would show,
        // whichever way X began.
        s.chooser.setShown(StaffColumn::X, !xHidden);
        QCOMPARE(s.table.isColumnHidden(StaffColumn::X), xHidden);
        QCOMPARE(s.chooser.shown(), QList<int>{StaffColumn::Rounds});
    }
};

QTEST_MAIN(TestStaffColumns)
#include "tst_staff_columns.moc"
