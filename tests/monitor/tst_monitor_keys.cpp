// The main window's keys, pressed on the real window: each reaches the same handler as the
// mouse (the details of the row, the centring call to the page, the follow toggle, the
// position buttons) and none needs the focus in a particular control.
#include "tests/monitor/MonitorFixture.h"

#include "staff/StaffColumns.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

// Two members with positions: 김배달 at (316500, 547200), 이배달 at (320000, 550000).
void twoMembers(MonitorView& v)
{
    // The cells follow the list's columns: margin, name, phone, X, Y, last connection time,
    // connection. The two rows are told apart by the searches below: 김 finds just the first, 이배
    // and 0109 just the second.
    SetStaffRow(v.staffList, 0, {"", "김배달", "01012345678", "316500", "547200", "2024-05-01 12:00:00", "1"});
    SetStaffRow(v.staffList, 1, {"", "이배달", "01099998888", "320000", "550000", "2024-05-01 12:30:00", "1"});
}

} // namespace

// One window and one page serve every test here, so a test may leave nothing behind that init()
// does not undo. The two staff rows are written once and must not be changed by a test.
class TestMonitorKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<MonitorFixture> m_f;

    // Valid between initTestCase and cleanupTestCase, while m_f holds the fixture.
    MonitorView& view() { return *m_f->view; }

    // The window active and the focus in where, as after the operator clicked into it.
    bool focusIn(QWidget* where)
    {
        // A widget has the keyboard focus only in the active window, so activation is waited for
        // before the focus is set. The result is returned rather than checked here, because a
        // failing QVERIFY would leave just this helper and let the test run on.
        view().activateWindow();
        if (!QTest::qWaitForWindowActive(view().window()))
            return false;
        where->setFocus(Qt::OtherFocusReason);
        // Read back, since a hidden or disabled widget does not take the focus.
        return where->hasFocus();
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip the tests, which could not observe a centring call without
    // the recorder.
    void initTestCase()
    {
        m_f = std::make_unique<MonitorFixture>();
        QVERIFY(m_f->loadRecorder());
        twoMembers(view());
    }
    void cleanupTestCase() { m_f.reset(); }
    // Runs before each test and each data row.
    void init()
    {
        MonitorView& v = view();
        // An empty search brings both staff rows back, so that row numbers in the next test mean
        // the unfiltered list.
        v.listTools()->직원검색->clear();
        // The current cell and the selection are separate in Qt; clearing one leaves the other, so
        // both are cleared.
        v.직원목록->selectionModel()->clearCurrentIndex();
        v.직원목록->clearSelection();
        if (v.listTools()->따라가기->isChecked())
            v.listTools()->따라가기->click();
        // Emptied by hand, so that a name left by the test before cannot satisfy a comparison in
        // the next one.
        for (QLineEdit* e : {v.직원이름입력, v.직원전화입력, v.접속시간입력})
            e->clear();
        // Comes last, so that a call caused by the steps above is not counted as the test's own.
        m_f->js(QStringLiteral("window.calls = []; true"));
    }

    void ctrlFPutsTheFocusInTheSearchWithItsTextSelected()
    {
        MonitorView& v = view();
        // The text is put in while the focus is elsewhere; Ctrl+F then has something to select.
        v.listTools()->직원검색->setText(QStringLiteral("김배"));
        QVERIFY(focusIn(v.직원목록));
        QTest::keyClick(v.직원목록, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(v.listTools()->직원검색->hasFocus());
        QCOMPARE(v.listTools()->직원검색->selectedText(), QStringLiteral("김배"));
        // Typing replaces the old search.
        QTest::keyClicks(v.listTools()->직원검색, QStringLiteral("0109"));
        // Without the selection the box would now read 김배0109.
        QCOMPARE(v.listTools()->직원검색->text(), QStringLiteral("0109"));
        // 0109 occurs in 01099998888 and not in 01012345678, so one row is left.
        QCOMPARE(v.직원목록->model()->rowCount(), 1);
    }

    void arrowsInTheListShowTheDetailsAsAClick()
    {
        MonitorView& v = view();
        QTableView* list = v.직원목록;
        list->setCurrentIndex(list->model()->index(0, StaffColumn::Name));
        QCOMPARE(v.직원이름입력->text(), QStringLiteral("김배달"));
        QVERIFY(focusIn(list));

        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
        // True only when the whole row is selected, not just the cell the arrow moved to.
        QVERIFY(list->selectionModel()->isRowSelected(1, {}));
        QCOMPARE(v.직원이름입력->text(), QStringLiteral("이배달"));
        QCOMPARE(v.직원전화입력->text(), QStringLiteral("01099998888"));
        QCOMPARE(v.접속시간입력->text(), QStringLiteral("2024-05-01 12:30:00"));

        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentIndex().row(), 0);
        QCOMPARE(v.직원이름입력->text(), QStringLiteral("김배달"));
        QCOMPARE(v.직원전화입력->text(), QStringLiteral("01012345678"));
        // Choosing a row centres nothing; only Enter (or a double-click) does.
        QCOMPARE(m_f->centreCalls(), QVariantList{});
    }

    void downInTheSearchGoesIntoTheList()
    {
        MonitorView& v = view();
        QTableView* list = v.직원목록;
        QTest::keyClick(v.직원목록, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(v.listTools()->직원검색->hasFocus());
        QTest::keyClicks(v.listTools()->직원검색, QStringLiteral("0109"));
        QTest::keyClick(v.listTools()->직원검색, Qt::Key_Down);
        // The first row shown by the search, chosen as by a click; Enter then centres on it.
        QTRY_VERIFY(list->hasFocus());
        // Row 0 of the filtered list is row 1 of the staff model, hence 이배달 in the details. Code
        // that used the view's row on the model directly would show 김배달.
        QCOMPARE(list->currentIndex().row(), 0);
        QVERIFY(list->selectionModel()->isRowSelected(0, {}));
        QCOMPARE(v.직원이름입력->text(), QStringLiteral("이배달"));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(m_f->centreCalls(), QVariantList{m_f->centreCall(320000, 550000)});
        // A row already chosen stays chosen; Tab from the search box also lands in the list.
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(v.listTools()->직원검색->hasFocus());
        QTest::keyClick(v.listTools()->직원검색, Qt::Key_Tab);
        QTRY_VERIFY(list->hasFocus());
        // Coming back by Tab must not jump to another row or blank the details.
        QCOMPARE(v.직원이름입력->text(), QStringLiteral("이배달"));
    }

    void enterInTheListCentresOnTheMember_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void enterInTheListCentresOnTheMember()
    {
        QFETCH(int, key);
        MonitorView& v = view();
        QTableView* list = v.직원목록;
        QVERIFY(focusIn(list));
        // Without a current row Enter does nothing.
        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(m_f->centreCalls(), QVariantList{});

        list->setCurrentIndex(list->model()->index(1, StaffColumn::Name));
        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(m_f->centreCalls(), QVariantList{m_f->centreCall(320000, 550000)});

        // A search shows the rows of the filter; Enter centres on the member shown.
        v.listTools()->직원검색->setText(QStringLiteral("김"));
        // The index comes from the list's own model, so it counts the rows the filter shows.
        list->setCurrentIndex(list->model()->index(0, StaffColumn::Name));
        // Drops the call made for 이배달 above; the comparison at the end expects a single call.
        m_f->js(QStringLiteral("window.calls = []; true"));
        QVERIFY(focusIn(list));
        // A real keypad sends Enter with KeypadModifier. The presses above sent it without, so
        // both forms have to work.
        QTest::keyClick(list, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(m_f->centreCalls(), QVariantList{m_f->centreCall(316500, 547200)});
    }

    void enterInAnotherBoxDoesNotCentre()
    {
        MonitorView& v = view();
        // A member with a position is chosen first; otherwise Enter would have nothing to centre
        // on and the test would pass for the wrong reason.
        v.직원목록->setCurrentIndex(v.직원목록->model()->index(1, StaffColumn::Name));
        QVERIFY(focusIn(v.listTools()->직원검색));
        QTest::keyClick(v.listTools()->직원검색, Qt::Key_Return);
        QCOMPARE(m_f->centreCalls(), QVariantList{});
    }

    void ctrlShiftFTogglesFollowing()
    {
        MonitorView& v = view();
        // Following needs a chosen member: switching it on centres on that member at once, which
        // is the one call expected below.
        v.직원목록->setCurrentIndex(v.직원목록->model()->index(1, StaffColumn::Name));
        QVERIFY(focusIn(v.edtLng));   // anywhere in the window
        QTest::keyClick(v.edtLng, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(v.listTools()->따라가기->isChecked());
        QCOMPARE(m_f->centreCalls(), QVariantList{m_f->centreCall(320000, 550000)});
        QTest::keyClick(v.edtLng, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!v.listTools()->따라가기->isChecked());
        // Ctrl+Shift+F is not Ctrl+F: the focus stayed.
        QVERIFY(v.edtLng->hasFocus());
    }

    void altDigitPressesThePositionButton_data()
    {
        QTest::addColumn<int>("n");
        for (int n = 1; n <= 5; ++n)
            QTest::addRow("Alt+%d", n) << n;
    }
    void altDigitPressesThePositionButton()
    {
        QFETCH(int, n);
        MonitorView& v = view();
        // The array counts from 0 and the slots from 1: buttons[2] is 위치3 and belongs to
        // SaveMapArray[3].
        QPushButton* buttons[] = {v.위치1, v.위치2, v.위치3, v.위치4, v.위치5};
        // Held by pointer because a QSignalSpy is a QObject and cannot be copied into the list.
        QList<std::shared_ptr<QSignalSpy>> spies;
        for (QPushButton* b : buttons)
            spies.append(std::make_shared<QSignalSpy>(b, &QPushButton::clicked));
        // Each slot gets an X of its own, 316800 for n = 3, so a call made from the wrong slot
        // shows up in the comparison.
        m_f->dmf->SaveMapArray[size_t(n)] = SavedPosition{0, 0, 316500 + n * 100, 547200};

        QVERIFY(focusIn(v.직원목록));
        // The digit keys have consecutive codes, so Key_0 + 3 is Key_3.
        QTest::keyClick(v.직원목록, Qt::Key(Qt::Key_0 + n), Qt::AltModifier);
        // Exactly one click on the matching button and none on the other four.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(spies.at(i)->count(), i + 1 == n ? 1 : 0);
        QCOMPARE(m_f->centreCalls(), QVariantList{m_f->centreCall(316500 + n * 100, 547200)});
    }

    void escapeShowsTheWholeListFromAnywhere_data()
    {
        QTest::addColumn<QString>("focus");
        for (const char* name : {"직원검색", "직원목록", "edtLat", "따라가기"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void escapeShowsTheWholeListFromAnywhere()
    {
        QFETCH(QString, focus);
        MonitorView& v = view();
        // Looked up by object name; the check that follows stops the row if a control was renamed.
        QWidget* where = v.findChild<QWidget*>(focus);
        QVERIFY(where);
        // The filter has to be in force before Escape, or two rows afterwards would prove nothing.
        v.listTools()->직원검색->setText(QStringLiteral("이배"));
        QCOMPARE(v.직원목록->model()->rowCount(), 1);
        QVERIFY(focusIn(where));
        QTest::keyClick(where, Qt::Key_Escape);
        QVERIFY(v.listTools()->직원검색->text().isEmpty());
        QCOMPARE(v.직원목록->model()->rowCount(), 2);
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestMonitorKeys)
#include "tst_monitor_keys.moc"
