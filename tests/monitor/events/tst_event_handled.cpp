// Events marked handled in the event log "이벤트": "확인" and Space ask for the chosen event
// only (never for one already handled, nor with nobody to keep the mark), the mark shows who
// and when and the first one stays, and "미확인만" hides the handled rows together with the
// kind filter, rows marked while shown included.

#include "monitor/events/EventLogFeed.h"
#include "tests/monitor/events/EventLogRows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

namespace {

const QString kKim = QStringLiteral("01011111111");
const QString kLee = QStringLiteral("01022222222");
const qint64 kT0 = 1'700'000'000'000;

StaffEvent Handled(StaffEvent e, const QString& by, qint64 at)
{
    e.handledBy = by;
    e.handledHost = QStringLiteral("PC-1");
    e.handledAt = at;
    return e;
}

// Newest first: lost (김), stopped (이), lost (이, handled), link_dropped, joined (김, handled).
QList<StaffEvent> Log()
{
    return {Handled(Event(kT0, "joined", kKim), "lee02", kT0 + 500), Event(kT0 + 1000, "link_dropped"),
            Handled(Event(kT0 + 2000, "lost", kLee), "lee02", kT0 + 2500), Event(kT0 + 3000, "stopped", kLee),
            Event(kT0 + 4000, "lost", kKim)};
}

// The row of the view as the operator chooses it: a click on it.
void choose(QTableView* table, int row)
{
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(row, EventLogModel::MemberColumn)).center());
}

} // namespace

class TestEventHandled : public QObject {
    Q_OBJECT
private slots:
    void markedOnceByWhoFirst_data();
    void markedOnceByWhoFirst();
    void keptThroughAddAndReset();
    void askedForTheChosenRow_data();
    void askedForTheChosenRow();
    void unhandledOnlyWithKind_data();
    void unhandledOnlyWithKind();
    void feedHandsOnAndShowsMarks();
};

void TestEventHandled::markedOnceByWhoFirst_data()
{
    QTest::addColumn<qint64>("t");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<int>("row");  // the row marked, -1 for none
    QTest::addColumn<QString>("shown");
    const qint64 today = QDateTime(QDate::currentDate(), QTime(9, 5, 7)).toMSecsSinceEpoch();
    const QDate yesterday = QDate::currentDate().addDays(-1);
    const qint64 before = QDateTime(yesterday, QTime(23, 59, 1)).toMSecsSinceEpoch();
    // Rows: 0 lost 김 at kT0+1000, 1 lost 이 at kT0, 2 stopped 김 at kT0, 3 link_dropped at kT0.
    const QString byKimToday = QStringLiteral("kim01 (PC-1) 09:05:07");
    const QString lost = QStringLiteral("lost");
    QTest::newRow("today") << kT0 << lost << kLee << today << 1 << byKimToday;
    QTest::newRow("another day") << kT0 << lost << kLee << before << 1
                                 << QStringLiteral("kim01 (PC-1) %1 23:59:01").arg(yesterday.toString(Qt::ISODate));
    QTest::newRow("same time, other kind") << kT0 << QStringLiteral("stopped") << kKim << today << 2 << byKimToday;
    QTest::newRow("the link's") << kT0 << QStringLiteral("link_dropped") << QString() << today << 3 << byKimToday;
    QTest::newRow("other time") << kT0 + 1 << lost << kLee << today << -1 << QString();
    QTest::newRow("other member") << kT0 << lost << QStringLiteral("01033333333") << today << -1 << QString();
    QTest::newRow("other kind") << kT0 + 1000 << QStringLiteral("stopped") << kKim << today << -1 << QString();
}

void TestEventHandled::markedOnceByWhoFirst()
{
    QFETCH(qint64, t);
    QFETCH(QString, kind);
    QFETCH(QString, phone);
    QFETCH(qint64, at);
    QFETCH(int, row);
    QFETCH(QString, shown);
    EventLogModel model;
    model.reset({Event(kT0, "lost", kLee), Event(kT0, "stopped", kKim), Event(kT0, "link_dropped"),
                 Event(kT0 + 1000, "lost", kKim)});
    QCOMPARE(model.headerData(EventLogModel::HandledColumn, Qt::Horizontal).toString(), QStringLiteral("확인"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    QCOMPARE(model.setHandled(t, kind, phone, "kim01", "PC-1", at), row >= 0);
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex cell = model.index(r, EventLogModel::HandledColumn);
        QCOMPARE(cell.data().toString(), r == row ? shown : QString());
        QCOMPARE(cell.data(EventLogModel::HandledRole).toBool(), r == row);
    }
    if (row < 0) {
        QVERIFY(changed.isEmpty());
        return;
    }
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), model.index(row, 0));
    QCOMPARE(changed.first().at(1).toModelIndex(), model.index(row, EventLogModel::ColumnCount - 1));

    // A colleague's later mark of the same event: the first one stays.
    QVERIFY(!model.setHandled(t, kind, phone, "lee02", "PC-2", at + 1000));
    QCOMPARE(model.index(row, EventLogModel::HandledColumn).data().toString(), shown);
    QCOMPARE(model.event(row).handledBy, QStringLiteral("kim01"));
    QCOMPARE(changed.size(), 1);
}

void TestEventHandled::keptThroughAddAndReset()
{
    // The marks the history gives with its events stay, whichever way the rows come in.
    EventLogModel model(nullptr, 10);
    model.reset(Log());
    model.add(Handled(Event(kT0 + 5000, "left", kKim), "kim01", kT0 + 5500));
    model.add({Handled(Event(kT0 + 6000, "stale", kLee), "kim01", kT0 + 6500), Event(kT0 + 7000, "joined", kLee),
               Handled(Event(kT0 + 8000, "lost", kLee), "kim01", kT0 + 8500)});
    QList<bool> handled;
    for (int row = 0; row < model.rowCount(); ++row)
        handled << model.index(row, 0).data(EventLogModel::HandledRole).toBool();
    QCOMPARE(handled, (QList<bool>{true, false, true, true, false, false, true, false, true}));
    QCOMPARE(model.event(0).handledAt, kT0 + 8500);
    QCOMPARE(model.event(0).handledHost, QStringLiteral("PC-1"));
}

void TestEventHandled::askedForTheChosenRow_data()
{
    QTest::addColumn<QString>("how");  // "button", "space", or Space with the focus on the check box
    QTest::addColumn<bool>("handling");
    QTest::addColumn<int>("chosen");    // the row of the view clicked, -1 for none
    QTest::addColumn<bool>("enabled");  // the button, once it is chosen
    QTest::addColumn<qint64>("asked");  // the event asked for, 0 for none
    // View rows: 0 lost 김 (kT0+4000), 1 stopped 이, 2 lost 이 (handled), 3 link_dropped, 4 joined (handled).
    QTest::newRow("button") << QStringLiteral("button") << true << 1 << true << kT0 + 3000;
    QTest::newRow("space") << QStringLiteral("space") << true << 3 << true << kT0 + 1000;
    QTest::newRow("button, handled row") << QStringLiteral("button") << true << 2 << false << qint64(0);
    QTest::newRow("space, handled row") << QStringLiteral("space") << true << 4 << false << qint64(0);
    QTest::newRow("button, none chosen") << QStringLiteral("button") << true << -1 << false << qint64(0);
    QTest::newRow("space, none chosen") << QStringLiteral("space") << true << -1 << false << qint64(0);
    QTest::newRow("space on the check box") << QStringLiteral("check box") << true << 0 << true << qint64(0);
    QTest::newRow("button, no marks kept") << QStringLiteral("button") << false << 0 << false << qint64(0);
    QTest::newRow("space, no marks kept") << QStringLiteral("space") << false << 0 << false << qint64(0);
}

void TestEventHandled::askedForTheChosenRow()
{
    QFETCH(QString, how);
    QFETCH(bool, handling);
    QFETCH(int, chosen);
    QFETCH(bool, enabled);
    QFETCH(qint64, asked);
    EventLogDock dock;
    dock.model()->reset(Log());
    dock.setHandling(handling);
    dock.resize(900, 300);
    dock.show();
    QVERIFY(QTest::qWaitForWindowActive(&dock));
    QCOMPARE(dock.handledButton->isVisible(), handling);
    QVERIFY(!dock.handledButton->isEnabled());
    if (chosen >= 0)
        choose(dock.table, chosen);
    QCOMPARE(dock.handledButton->isEnabled(), enabled);

    QSignalSpy requested(&dock, &EventLogDock::handleRequested);
    if (how == "button") {
        QTest::mouseClick(dock.handledButton, Qt::LeftButton);
    } else {
        QWidget* focus = how == "space" ? static_cast<QWidget*>(dock.table) : dock.unhandledOnly;
        focus->setFocus();
        QTRY_VERIFY(focus->hasFocus());
        QTest::keyClick(focus, Qt::Key_Space);
    }
    QCOMPARE(requested.size(), asked ? 1 : 0);
    if (how == "check box")
        QVERIFY(dock.unhandledOnly->isChecked());  // Space stayed the check box's
    if (!asked)
        return;
    const StaffEvent event = requested.first().at(0).value<StaffEvent>();
    const StaffEvent& expected = dock.model()->event(dock.shown()->mapToSource(dock.shown()->index(chosen, 0)).row());
    QCOMPARE(event.t, asked);
    QVERIFY(event.sameEvent(expected));
    QCOMPARE(event.text, expected.text);
    // The dock does not mark it itself: it stays unhandled until the mark comes back.
    QVERIFY(!dock.model()->event(0).handled() && !expected.handled());
    QVERIFY(dock.handledButton->isEnabled());
    QVERIFY(dock.model()->setHandled(event.t, event.kind, event.phone, "kim01", "PC-1", kT0 + 9000));
    QVERIFY(!dock.handledButton->isEnabled());
}

void TestEventHandled::unhandledOnlyWithKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("unhandledOnly");
    QTest::addColumn<QList<qint64>>("shown");  // newest first
    QTest::newRow("all") << QString() << false << QList<qint64>{kT0 + 4000, kT0 + 3000, kT0 + 2000, kT0 + 1000, kT0};
    QTest::newRow("unhandled") << QString() << true << QList<qint64>{kT0 + 4000, kT0 + 3000, kT0 + 1000};
    QTest::newRow("lost") << QStringLiteral("lost") << false << QList<qint64>{kT0 + 4000, kT0 + 2000};
    QTest::newRow("lost, unhandled") << QStringLiteral("lost") << true << QList<qint64>{kT0 + 4000};
    QTest::newRow("joined, unhandled: none") << QStringLiteral("joined") << true << QList<qint64>{};
    QTest::newRow("departed: none") << QStringLiteral("departed") << false << QList<qint64>{};
}

void TestEventHandled::unhandledOnlyWithKind()
{
    QFETCH(QString, kind);
    QFETCH(bool, unhandledOnly);
    QFETCH(QList<qint64>, shown);
    EventLogDock dock;
    dock.model()->reset(Log());
    // The operator's controls are the way in; either order gives the same rows.
    dock.unhandledOnly->setChecked(unhandledOnly);
    dock.kindFilter->setCurrentIndex(dock.kindFilter->findData(kind));
    QCOMPARE(ShownTimes(dock), shown);
    dock.unhandledOnly->setChecked(!unhandledOnly);
    dock.unhandledOnly->setChecked(unhandledOnly);
    QCOMPARE(ShownTimes(dock), shown);

    // Marked while shown: gone from the view when only the unhandled are, kept otherwise.
    if (!shown.isEmpty()) {
        const StaffEvent top = dock.model()->event(dock.shown()->mapToSource(dock.shown()->index(0, 0)).row());
        dock.model()->setHandled(top.t, top.kind, top.phone, "kim01", "PC-1", kT0 + 9000);
        QCOMPARE(ShownTimes(dock), unhandledOnly ? shown.mid(1) : shown);
    }
    // Events that come in: a handled one (from the history) stays out when only the
    // unhandled are shown; an unhandled one of the kind shown comes in on top.
    const QString newKind = kind.isEmpty() ? QStringLiteral("stale") : kind;
    dock.model()->add(Handled(Event(kT0 + 10000, newKind, kKim), "lee02", kT0 + 10000));
    QCOMPARE(ShownTimes(dock).contains(kT0 + 10000), !unhandledOnly);
    dock.model()->add(Event(kT0 + 11000, newKind, kKim));
    QCOMPARE(ShownTimes(dock).value(0), kT0 + 11000);
}

void TestEventHandled::feedHandsOnAndShowsMarks()
{
    QWidget window;
    EventLogFeed feed(QString(), [](const QString&) {}, [](qint64) { return false; }, &window);
    EventLogDock* dock = feed.dock();
    dock->model()->reset(Log());
    dock->table->selectRow(0);
    // Nobody keeps the marks: no button.
    QVERIFY(!dock->handledButton->isVisibleTo(dock));
    QVERIFY(!dock->handledButton->isEnabled());

    QList<StaffEvent> marked;
    feed.setMarkHandled([&marked](const StaffEvent& e) { marked << e; });
    QVERIFY(dock->handledButton->isVisibleTo(dock));
    QVERIFY(dock->handledButton->isEnabled());
    dock->handledButton->click();
    QCOMPARE(marked.size(), 1);
    QCOMPARE(marked.first().t, kT0 + 4000);

    // The mark comes back once kept.
    feed.showHandled(kT0 + 4000, "lost", kKim, "kim01", "PC-1", kT0 + 9000);
    QVERIFY(dock->model()->event(0).handled());
    QVERIFY(!dock->handledButton->isEnabled());
    dock->handledButton->click();
    QCOMPARE(marked.size(), 1);

    // A mark for an event of this very turn, not in the log yet: it comes in marked.
    feed.showStaffEvent(Event(kT0 + 20000, "lost", kLee));
    feed.showHandled(kT0 + 20000, "lost", kLee, "lee02", "PC-2", kT0 + 20500);
    QTRY_COMPARE(dock->model()->rowCount(), 6);
    QCOMPARE(dock->model()->event(0).handledBy, QStringLiteral("lee02"));

    feed.setMarkHandled({});
    QVERIFY(!dock->handledButton->isVisibleTo(dock));
}

QTEST_MAIN(TestEventHandled)
#include "tst_event_handled.moc"
