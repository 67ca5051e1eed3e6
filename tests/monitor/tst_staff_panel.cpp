// The operator's aids on the staff panel of a real monitor window with a real page: a
// searched list acts like the full one, Esc shows the whole list again, the follow toggle
// centres the map on each report of the chosen member, and the map page hears of stale and
// lost members only when it asks for it, and the list's own tick ages its members.
#include "tests/monitor/MonitorFixture.h"

#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"

#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>

namespace {

// Two members with positions: 김배달 at (316500, 547200), 이배달 at (320000, 550000).
void twoMembers(MonitorView& v)
{
    SetStaffRow(v.staffList, 0, {"", "김배달", "01012345678", "316500", "547200", "2024-05-01 12:00:00", "1"});
    SetStaffRow(v.staffList, 1, {"", "이배달", "01099998888", "320000", "550000", "2024-05-01 12:30:00", "1"});
}

// Clicks (or double-clicks) the shown row of the list.
void clickShownRow(MonitorView& v, int row, bool twice = false)
{
    const QRect cell = v.직원목록->visualRect(v.직원목록->model()->index(row, StaffColumn::Name));
    QVERIFY(cell.isValid());
    if (twice)
        QTest::mouseDClick(v.직원목록->viewport(), Qt::LeftButton, {}, cell.center());
    else
        QTest::mouseClick(v.직원목록->viewport(), Qt::LeftButton, {}, cell.center());
}

} // namespace

class TestStaffPanel : public QObject {
    Q_OBJECT

    SharedMonitor m_shared;

private Q_SLOTS:
    void cleanupTestCase() { m_shared.reset(); }

    void searchedRowsActLikeTheFullList()
    {
        MonitorFixture* shared = m_shared.get();
        QVERIFY(shared);
        MonitorFixture& f = *shared;
        MonitorView& v = *f.view;
        twoMembers(v);
        v.listTools()->직원검색->insert(QStringLiteral("이배"));   // typed
        QCOMPARE(v.직원목록->model()->rowCount(), 1);
        clickShownRow(v, 0);
        QCOMPARE(v.직원이름입력->text(), QStringLiteral("이배달"));
        QCOMPARE(v.직원전화입력->text(), QStringLiteral("01099998888"));
        QCOMPARE(v.접속시간입력->text(), QStringLiteral("2024-05-01 12:30:00"));
        clickShownRow(v, 0, true);
        QCOMPARE(f.centreCalls(), QVariantList{f.centreCall(320000, 550000)});

        // Esc in the search box or in the list brings the whole list back.
        for (QWidget* where : {static_cast<QWidget*>(v.listTools()->직원검색), static_cast<QWidget*>(v.직원목록)}) {
            v.listTools()->직원검색->setText(QStringLiteral("김"));
            QCOMPARE(v.직원목록->model()->rowCount(), 1);
            v.activateWindow();
            where->setFocus();
            QVERIFY(QTest::qWaitForWindowActive(v.window()));
            QTest::keyClick(where, Qt::Key_Escape);
            QVERIFY2(v.listTools()->직원검색->text().isEmpty(), qPrintable(where->objectName()));
            QCOMPARE(v.직원목록->model()->rowCount(), 2);
        }
        v.listTools()->직원검색->clear();
    }

    void listIsNeverScrolledSideways()
    {
        // The columns are wider than a narrowed panel; choosing a phone cell, with the mouse or
        // the keyboard, keeps the names in place.
        MonitorFixture* shared = m_shared.get();
        QVERIFY(shared);
        MonitorView& v = *shared->view;
        twoMembers(v);
        QTableView* grid = v.직원목록;
        // The phone and the day's ride shown too, and the panel narrowed to its design width:
        // the columns are wider than the panel.
        v.listTools()->columnChooser->setShown(StaffColumn::Ride, true);
        v.listTools()->columnChooser->setShown(StaffColumn::Phone, true);
        v.SplitterMan->setSizes({225, 777});
        QTRY_VERIFY(grid->horizontalHeader()->length() > grid->viewport()->width());
        QVERIFY(!grid->horizontalScrollBar()->isVisible());
        // The second member's row, at the list's right edge (the phone column is hidden at first).
        const QRect second = grid->visualRect(grid->model()->index(1, StaffColumn::Name));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(grid->viewport()->width() - 2, second.center().y()));
        QCOMPARE(grid->currentIndex().column(), grid->horizontalHeader()->logicalIndexAt(grid->viewport()->width() - 2));
        QTest::keyClick(grid, Qt::Key_End);
        QCOMPARE(grid->horizontalScrollBar()->value(), 0);
        QCOMPARE(grid->columnViewportPosition(StaffColumn::Name), 10);
        QCOMPARE(v.직원전화입력->text(), QStringLiteral("01099998888"));
    }

    void followCentresOnEachReport_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("turned off") << "toggle";
        QTest::newRow("another member chosen") << "choose";
        QTest::newRow("member goes off-line") << "leave";
    }
    void followCentresOnEachReport()
    {
        QFETCH(QString, end);
        MonitorFixture* shared = m_shared.get();
        QVERIFY(shared);
        MonitorFixture& f = *shared;
        MonitorView& v = *f.view;
        v.staffList->clearContents();
        v.staffList->setRowCount(1);
        twoMembers(v);
        clickShownRow(v, 1);
        v.listTools()->따라가기->click();
        QVERIFY(v.listTools()->따라가기->isChecked());
        QCOMPARE(f.centreCalls(), QVariantList{f.centreCall(320000, 550000)});

        // The followed member reports a new position; the other one's reports move nothing.
        f.js(QStringLiteral("window.calls = []; true"));
        v.staffList->setText(1, StaffColumn::X, QStringLiteral("321000"));
        v.staffList->markReported(1);
        v.staffList->markReported(0);
        QCOMPARE(f.centreCalls(), QVariantList{f.centreCall(321000, 550000)});

        f.js(QStringLiteral("window.calls = []; true"));
        if (end == QLatin1String("toggle"))
            v.listTools()->따라가기->click();
        else if (end == QLatin1String("choose"))
            clickShownRow(v, 0);
        else
            v.staffList->ClearGridRow(1);
        QVERIFY(!v.listTools()->따라가기->isChecked());
        for (int row = 0; row < v.staffList->rowCount(); ++row)
            v.staffList->markReported(row);
        QCOMPARE(f.centreCalls(), QVariantList{});
    }

    void followNeedsAChosenMember()
    {
        MonitorFixture f;
        QVERIFY(f.loadRecorder());
        MonitorView& v = *f.view;
        twoMembers(v);
        v.listTools()->따라가기->click();
        QVERIFY(!v.listTools()->따라가기->isChecked());
        QCOMPARE(f.centreCalls(), QVariantList{});
    }

    void freshnessReachesOnlyAPageThatAsks_data()
    {
        QTest::addColumn<bool>("pageAsks");
        QTest::newRow("page defines setRiderState") << true;
        QTest::newRow("page without it") << false;
    }
    void freshnessReachesOnlyAPageThatAsks()
    {
        QFETCH(bool, pageAsks);
        // Batched, as the window runs: each call of a batch is guarded, and an error in the
        // page shows on its console; the page records what reaches its console.
        MonitorFixture f(40);
        const QString head = QStringLiteral(
            "<script>window.errors = []; console.error = function (e) { window.errors.push(String(e)); };%1</script>")
            .arg(pageAsks ? QStringLiteral("function setRiderState() { record('setRiderState', arguments); }") : QString());
        QVERIFY(f.load(RecorderPageHtml(head)));
        MonitorView& v = *f.view;
        qint64 now = 0;
        v.staffList->setClock([&now] { return now; });
        twoMembers(v);
        v.staffList->markReported(0);
        v.staffList->markReported(1);
        now = 60'000;
        v.staffList->markReported(1);
        v.staffList->refreshAges();      // 김배달 stale
        now = 300'000;
        v.staffList->refreshAges();      // 김배달 lost, 이배달 stale
        v.staffList->markReported(0);    // 김배달 back, where he stood five minutes ago: stopped
        v.mapCalls().CallMapFunction(QStringLiteral("addRider"), {"01012345678", "김배달", "127", "37"});
        // What loading the page sends (the display options) is not looked at here.
        const auto seenCalls = [&f] {
            QStringList seen;
            for (const QVariant& c : f.calls()) {
                const QStringList call = c.toStringList();
                if (call.value(0) == QLatin1String("setRiderState") || call.value(0) == QLatin1String("addRider"))
                    seen.append(call.join(u':'));
            }
            return seen;
        };
        QVERIFY(WaitUntil([&] { return seenCalls().size() >= (pageAsks ? 5 : 1); }));
        const QStringList seen = seenCalls();
        QStringList expected;
        if (pageAsks)
            expected << "setRiderState:01012345678:stale" << "setRiderState:01012345678:lost"
                     << "setRiderState:01099998888:stale" << "setRiderState:01012345678:stopped";
        expected << "addRider:01012345678:김배달:127:37";
        QCOMPARE(seen, expected);
        QCOMPARE(f.js(QStringLiteral("window.errors.join('|')")).toString(), QString());
    }

    void choosingReachesOnlyAPageThatAsks_data()
    {
        QTest::addColumn<bool>("pageAsks");
        QTest::newRow("page defines setSelectedRider") << true;
        QTest::newRow("page without it") << false;
    }
    void choosingReachesOnlyAPageThatAsks()
    {
        QFETCH(bool, pageAsks);
        MonitorFixture f(40);
        const QString head = QStringLiteral(
            "<script>window.errors = []; console.error = function (e) { window.errors.push(String(e)); };%1</script>")
            .arg(pageAsks ? QStringLiteral("function setSelectedRider() { record('setSelectedRider', arguments); }")
                          : QString());
        QVERIFY(f.load(RecorderPageHtml(head)));
        MonitorView& v = *f.view;
        twoMembers(v);
        QAbstractItemModel* shown = v.직원목록->model();
        const auto phoneAt = [shown](int row) { return shown->index(row, StaffColumn::Phone).data().toString(); };
        clickShownRow(v, 0);
        clickShownRow(v, 1);
        v.직원목록->selectionModel()->clearCurrentIndex();   // no one chosen
        // A marker the page can rely on: this call reaches every page.
        v.mapCalls().CallMapFunction(QStringLiteral("addRider"), {"01012345678", "김배달", "127", "37"});
        const auto seenCalls = [&f] {
            QStringList seen;
            for (const QVariant& c : f.calls()) {
                const QStringList call = c.toStringList();
                if (call.value(0) == QLatin1String("setSelectedRider") || call.value(0) == QLatin1String("addRider"))
                    seen.append(call.join(u':'));
            }
            return seen;
        };
        QVERIFY(WaitUntil([&] { return seenCalls().contains(QStringLiteral("addRider:01012345678:김배달:127:37")); }));
        QStringList expected;
        if (pageAsks)
            expected << "setSelectedRider:" + phoneAt(0) << "setSelectedRider:" + phoneAt(1) << "setSelectedRider:";
        expected << "addRider:01012345678:김배달:127:37";
        QCOMPARE(seenCalls(), expected);
        QCOMPARE(f.js(QStringLiteral("window.errors.join('|')")).toString(), QString());
    }

    void theListAgesOnItsOwn()
    {
        // No test drives the ages here: the list's own one-second tick counts the 경과 column
        // up in the view and turns a silent member stale, then lost, by the window's settings,
        // and the page hears of each turn.
        MonitorFixture f(0, [](AppConfig& c) {
            c.stale_after_s = 2;
            c.lost_after_s = 6;
        });
        QVERIFY(f.load(RecorderPageHtml(
            QStringLiteral("<script>function setRiderState() { record('setRiderState', arguments); }</script>"))));
        MonitorView& v = *f.view;
        twoMembers(v);
        v.staffList->markReported(0);   // 김배달 reports; 이배달 never has
        QAbstractItemModel* shown = v.직원목록->model();
        const QModelIndex kimAge = shown->index(0, StaffColumn::Age);
        QCOMPARE(kimAge.data().toString(), QStringLiteral("0초"));

        // The ages the view is told of (the column's text is worked out when read, so only
        // what the view is told shows that the tick ran).
        QStringList told;
        connect(shown, &QAbstractItemModel::dataChanged, shown, [&](const QModelIndex& from, const QModelIndex& to) {
            if (from.row() <= 0 && to.row() >= 0 && from.column() <= StaffColumn::Age
                && to.column() >= StaffColumn::Age)
                told.append(kimAge.data().toString());
        });
        const auto state = [&](int row) { return shown->index(row, StaffColumn::Name).data(Qt::ForegroundRole); };
        const auto riderStates = [&f] {
            QStringList seen;
            for (const QVariant& c : f.calls())
                if (c.toList().value(0).toString() == QLatin1String("setRiderState"))
                    seen.append(c.toStringList().join(u':'));
            return seen;
        };

        BROWSER_TRY_VERIFY(state(0).isValid(), 20000);   // greyed
        const QColor grey = state(0).value<QColor>();
        const auto seconds = [](const QString& age) { return age.chopped(1).toInt(); };   // "12초"
        QVERIFY2(!told.isEmpty() && seconds(told.last()) >= 2, qPrintable(told.join(u',')));
        BROWSER_TRY_COMPARE(riderStates(), QStringList{"setRiderState:01012345678:stale"}, 10000);

        BROWSER_TRY_VERIFY(state(0).value<QColor>() != grey, 20000);   // red
        QCOMPARE(state(0).value<QColor>(), QColor(0xc6, 0x28, 0x28));
        BROWSER_TRY_COMPARE(riderStates(),
                            (QStringList{"setRiderState:01012345678:stale", "setRiderState:01012345678:lost"}), 10000);
        // Told every second or so, counting up: several different ages by now.
        told.removeDuplicates();
        QVERIFY2(told.size() >= 3 && seconds(told.last()) >= 6, qPrintable(told.join(u',')));
        for (qsizetype n = 1; n < told.size(); ++n)
            QVERIFY2(seconds(told.at(n - 1)) < seconds(told.at(n)), qPrintable(told.join(u',')));
        // The member who never reported has no age and no state.
        QCOMPARE(shown->index(1, StaffColumn::Age).data().toString(), QString());
        QVERIFY(!state(1).isValid());
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestStaffPanel)
#include "tst_staff_panel.moc"
