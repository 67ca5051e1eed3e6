// The monitor window's controls: layout, staff list, details, display options, position
// buttons and the centre check, with the page calls observed in a real page.
#include "tests/monitor/MonitorFixture.h"

#include "staff/StaffColumns.h"
#include "staff/StaffListModel.h"
#include "monitor/ConnectionPanel.h"
#include "store/SetupTable.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>

namespace {

// Reads one field of the monitor's options row through a table object of its own, so it sees what
// was posted and not what the window holds. The marker text tells a missing row from an empty
// field.
QString setupValue(const QString& column)
{
    SetupTable t;
    if (!t.FindKey(QStringLiteral("모니터설정")))
        return QStringLiteral("<no row>");
    return t.FieldByName(column);
}

} // namespace

// The position button and double-click tests share the window in m_shared, since their many rows
// differ just in coordinates. The others build a fixture each, because they change options, need a
// fresh layout or close the window.
class TestMonitorView : public QObject {
    Q_OBJECT

    SharedMonitor m_shared;

private Q_SLOTS:
    void cleanupTestCase() { m_shared.reset(); }

    void controlsCarryTheirNames_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* n : {"AdvPanel4", "중심좌표확인", "edtLng", "edtLat", "설정", "AdvPanel5", "위치1", "위치2", "위치3",
                              "위치4", "위치5", "위치선택", "연결상태", "AdvPanel2", "종료", "직원판넬", "직원목록", "AdvPanel1",
                              "직원이름", "직원이름입력", "Label2", "직원전화입력", "Label3", "접속시간입력", "직원수",
                              "SplitterMan", "지도판넬", "설정판넬", "cbx_imansize", "cbx_fmancolor", "cbx_fmansize",
                              "cbx_fmanweight", "설정입력", "설정닫기", "ProgressBar1", "StatusBar1", "AdvAlert"})
            QTest::newRow(n) << QString::fromUtf8(n);
    }
    // The names are Qt object names, searched through all levels below the view. Other tests find
    // controls the same way, so a renamed control fails here under its own row.
    void controlsCarryTheirNames()
    {
        QFETCH(QString, name);
        MonitorFixture f;
        QVERIFY(f.view->findChild<QWidget*>(name));
    }

    void layoutAsTheOperatorKnowsIt()
    {
        MonitorFixture f;
        MonitorView& v = *f.view;
        QTableView* grid = v.직원목록;
        // The list shows the staff list model through the search filter.
        const auto* shown = qobject_cast<const QSortFilterProxyModel*>(grid->model());
        // The cast gives null for another kind of model, and the lines below dereference it.
        QVERIFY(shown);
        const QAbstractItemModel* model = shown->sourceModel();
        QCOMPARE(model, v.staffList);
        QCOMPARE(model->columnCount(), 14);
        // A new window starts with one blank row, and the empty search lets it through the filter.
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(shown->rowCount(), 1);
        const QStringList header = {"", "직원이름", "전화번호", "X", "Y", "최종접속시간", "접속", "경과",
                                    "이동경과", "상태", "거리", "속도", "주행", "배달"};
        for (int c = 0; c < 14; ++c) {
            QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), header.at(c));
            QVERIFY2(model->index(0, c).isValid(), "the blank row has an item in every cell");
            // At first: the name, the state, the report's age, speed and rounds.
            const QList<int> shownAtFirst = {StaffColumn::Name, StaffColumn::Status, StaffColumn::Age,
                                             StaffColumn::Speed, StaffColumn::Rounds};
            // Column 0, the margin, is exempt: it is shown though it is not in the list. The phone
            // column, for example, must be hidden.
            QCOMPARE(grid->isColumnHidden(c), c != 0 && !shownAtFirst.contains(c));
        }
        // Those in that order after the margin, then the columns the operator may add.
        const QList<int> order = {StaffColumn::Name,  StaffColumn::Status,   StaffColumn::Age,
                                  StaffColumn::Speed, StaffColumn::Rounds,   StaffColumn::Ride,
                                  StaffColumn::MovedAge, StaffColumn::Distance, StaffColumn::Phone};
        // Visual position 0 is the margin, so the first entry, the name, is expected at 1 and the
        // last, the phone, at 9. Hidden columns keep a visual position too, which is what lets
        // them appear in this order once shown.
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(grid->horizontalHeader()->visualIndex(order.at(i)), i + 1);
        QCOMPARE(grid->columnWidth(0), 10);
        QCOMPARE(grid->columnWidth(1), 70);
        // The columns shown at first fit the list's first width: none is cut off.
        QVERIFY2(grid->horizontalHeader()->length() <= grid->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(grid->horizontalHeader()->length()).arg(grid->viewport()->width())));
        // A hidden column reports width 0, so the phone column is shown before its width is read.
        v.listTools()->columnChooser->setShown(StaffColumn::Phone, true);
        QCOMPARE(grid->columnWidth(2), 115);
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(grid->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);

        QCOMPARE(v.위치3->text(), QStringLiteral("3"));
        QVERIFY(v.위치3->font().bold());
        QCOMPARE(v.설정->text(), QStringLiteral("설 정"));
        QCOMPARE(v.종료->text(), QStringLiteral("종 료"));
        QCOMPARE(v.연결상태->text(), QStringLiteral("서버연결"));
        QVERIFY(v.직원전화입력->isReadOnly());
        QVERIFY(v.접속시간입력->isReadOnly());
        QVERIFY(v.직원수->isReadOnly());
        QCOMPARE(v.SplitterMan->handleWidth(), 6);
        // isHidden() tells whether the widget itself was hidden. A plain isVisible() would also be
        // false when just a parent is not shown.
        QVERIFY(v.ProgressBar1->isHidden());
        QVERIFY(v.설정판넬->isHidden());

        const QList<QLabel*> panels = v.StatusBar1->findChildren<QLabel*>();
        QStringList texts;
        // The texts are gathered and searched, so the check does not depend on the order of the
        // labels or on other labels in the bar.
        for (QLabel* l : panels)
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("1588-0000")));
        QVERIFY(texts.contains(QStringLiteral(
            "지도를 왼쪽마우스 더블클릭하면 지도가 확대, 오른쪽마우스 클릭하면 중심으로 이동, "
            "휠을 위로돌리면 확대, 휠을 아래로 돌리면 축소됩니다.")));

        // The part before the colon is the value stored and sent to the page, the part after it is
        // what the operator reads. Changing the first part would stop stored rows from matching.
        const QStringList colours = {"black:검정", "blue:파랑", "navy:감청색", "green:초록",
                                     "teal:청록", "violet:보라색", "indigo:남색"};
        QStringList items;
        for (int i = 0; i < v.cbx_fmancolor->count(); ++i)
            items << v.cbx_fmancolor->itemText(i);
        QCOMPARE(items, colours);
        QVERIFY(!v.cbx_fmancolor->isEditable());
    }

    void fitsAndShrinks()
    {
        // Everything of the top bar is visible at the design size; a small window keeps the
        // map and the list usable.
        QMainWindow w;
        MonitorFixture f;
        // setCentralWidget takes ownership, so the fixture has to let go of the view or it would
        // be deleted twice. As w is declared before f, the view is destroyed with w, after the
        // fixture.
        MonitorView* v = f.view.release();
        w.setCentralWidget(v);
        w.resize(1008, 729);
        w.show();
        // Sizes are final only once the window is on screen and its layouts have run.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect bar = v->AdvPanel4->rect();
        // The casts give the braces one element type; the controls are of different classes.
        for (QWidget* c : {static_cast<QWidget*>(v->중심좌표확인), static_cast<QWidget*>(v->위치선택),
                           static_cast<QWidget*>(v->연결상태), static_cast<QWidget*>(v->종료)}) {
            // A control's own rectangle starts at (0, 0), and it may sit in a nested parent, so
            // its corner is mapped into the bar before the two are compared.
            const QRect r(c->mapTo(v->AdvPanel4, QPoint(0, 0)), c->size());
            QVERIFY2(bar.contains(r), qPrintable(c->objectName()));
        }
        // The list at least as wide as the design's 225, as wide as its columns need
        // (tst_staff_list_fit); the map has the rest.
        QVERIFY2(v->직원판넬->width() >= 225, qPrintable(QString::number(v->직원판넬->width())));
        QVERIFY(v->지도판넬->width() > 650);
        // A minimum above 1008 by 729 would keep the window from being made as small as the design
        // size.
        QVERIFY2(v->minimumSizeHint().width() <= 1008, qPrintable(QString::number(v->minimumSizeHint().width())));
        QVERIFY(v->minimumSizeHint().height() <= 729);
        // A splitter does not shrink a child below its minimum width, so getting 10 back shows
        // that nothing inside the list panel holds it wider.
        v->SplitterMan->setSizes({10, 990});
        QCOMPARE(v->직원판넬->width(), 10);
    }

    void resetCreatesTheOptionsRowWithDefaults()
    {
        MonitorFixture f;
        // Index 0 is black. This and the next lines move the window away from its starting state,
        // so that the values checked afterwards can only come from ResetForShow.
        f.view->cbx_fmancolor->setCurrentIndex(0);
        f.view->직원수->setText(QStringLiteral("3 명"));
        f.view->직원이름입력->setText(QStringLiteral("x"));
        f.view->설정Click();
        f.view->ResetForShow();
        QCOMPARE(f.view->직원수->text(), QStringLiteral("0 명"));
        QVERIFY(f.view->직원이름입력->text().isEmpty());
        QVERIFY(f.view->설정판넬->isHidden());
        QCOMPARE(f.view->설정판넬->pos(), QPoint(104, 35));
        QCOMPARE(f.view->cbx_fmancolor->currentText(), QStringLiteral("blue:파랑"));
        // The row holds two groups of four in 값1 to 값8. The first group is size, colour, font size
        // and weight, the same order as the four boxes.
        const QStringList expected = {"34", "blue", "12", "bold", "18", "black", "9", "normal"};
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(setupValue(QStringLiteral("값%1").arg(i + 1)), expected.at(i));
        // The fields keep the bare value, "34", without the label after the colon.
        QCOMPARE(f.view->iManSize, QStringLiteral("34"));
        QCOMPARE(f.view->fManWeight, QStringLiteral("bold"));
    }

    // stored is what the row holds in 값1 to 값4, shown is the full text each box must then display.
    // A stored 44 has to pick the entry 44:크게 by the part before the colon.
    void resetLoadsAStoredRow_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("all known") << QStringList{"44", "teal", "14", "normal"}
                                   << QStringList{"44:크게", "teal:청록", "14:아주크게", "normal:일반"};
        // An unknown colour leaves the list at its default.
        QTest::newRow("unknown colour") << QStringList{"22", "pink", "8", "bold"}
                                        << QStringList{"22:작게", "blue:파랑", "8:작게", "bold:굵게"};
    }
    void resetLoadsAStoredRow()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, shown);
        MonitorFixture f;
        // The row is posted before ResetForShow, which therefore loads it and does not create one
        // with defaults.
        SetupTable t;
        t.Append();
        t.SetFieldByName(QStringLiteral("구분"), QStringLiteral("모니터설정"));
        for (int i = 0; i < 4; ++i)
            t.SetFieldByName(QStringLiteral("값%1").arg(i + 1), stored.at(i));
        t.Post();
        f.view->ResetForShow();
        QCOMPARE(f.view->cbx_imansize->currentText(), shown.at(0));
        QCOMPARE(f.view->cbx_fmancolor->currentText(), shown.at(1));
        QCOMPARE(f.view->cbx_fmansize->currentText(), shown.at(2));
        QCOMPARE(f.view->cbx_fmanweight->currentText(), shown.at(3));
        // The field keeps the stored colour even when the box cannot show it: with pink, fManColor
        // is pink while the box reads blue. The two agree again once the options are stored.
        QCOMPARE(f.view->fManColor, stored.at(1));
    }

    // Follows the options through the whole path: a stored row, the boxes, the button, and then
    // both the row and the page.
    void optionsAreStoredAndSentToThePage()
    {
        MonitorFixture f;
        QVERIFY(f.loadRecorder());
        // Creates the options row, which FindKey below needs.
        f.view->ResetForShow();
        {
            SetupTable t;
            QVERIFY(t.FindKey(QStringLiteral("모니터설정")));
            t.Edit();
            // A colour outside the list; it must end up replaced by the one the box shows.
            t.SetFieldByName(QStringLiteral("값2"), QStringLiteral("pink"));
            // 값6 has no box in the panel, so storing the options must leave it as it is.
            t.SetFieldByName(QStringLiteral("값6"), QStringLiteral("kept"));
            t.Post();
        }
        f.view->ResetForShow();  // the unknown colour shows as blue and is stored as blue
        f.view->cbx_imansize->setCurrentText(QStringLiteral("44:크게"));
        f.view->cbx_fmanweight->setCurrentText(QStringLiteral("normal:일반"));
        f.view->설정Click();
        QVERIFY(f.view->설정판넬->isVisible());
        // One click does three things checked below: it hides the panel, writes the row and sends
        // the options to the page.
        f.view->설정입력->click();
        QVERIFY(f.view->설정판넬->isHidden());

        QCOMPARE(setupValue(QStringLiteral("값1")), QStringLiteral("44"));
        QCOMPARE(setupValue(QStringLiteral("값2")), QStringLiteral("blue"));
        // Neither the font size nor its box was touched, so the default 12 is written back.
        QCOMPARE(setupValue(QStringLiteral("값3")), QStringLiteral("12"));
        QCOMPARE(setupValue(QStringLiteral("값4")), QStringLiteral("normal"));
        QCOMPARE(setupValue(QStringLiteral("값6")), QStringLiteral("kept"));

        double lon = 0, lat = 0;
        // The page takes longitude and latitude, so the map position in dmf is converted with the
        // view's kind of converter, and CoordText gives the numbers as the text the call carries.
        f.katecToWgs.Conv(f.dmf->Maxx, f.dmf->Maxy, lon, lat);
        const QVariantList expected = {"loadCenter", CoordText(lon), CoordText(lat), "44", "blue", "12", "normal",
                                       "0", "0", "0", "0"};
        // The call reaches the page asynchronously, hence the wait. A count of exactly one also
        // shows that the two resets sent nothing.
        BROWSER_TRY_COMPARE(f.calls().size(), 1, 10000);
        QCOMPARE(f.calls().at(0).toList(), expected);
    }

    void closingTheOptionsSendsNothing()
    {
        MonitorFixture f;
        QVERIFY(f.loadRecorder());
        f.view->설정Click();
        f.view->설정닫기->click();
        QVERIFY(f.view->설정판넬->isHidden());
        // A round trip to the page, so that a call sent by the click has had time to arrive before
        // the count is taken.
        f.js(QStringLiteral("true"));
        QCOMPARE(f.calls().size(), 0);
        // Opening and closing the panel does not create the row either; here ResetForShow was not
        // called.
        QCOMPARE(setupValue(QStringLiteral("값1")), QStringLiteral("<no row>"));
    }

    // A slot needs both coordinates: 320000 with 0 does not centre, nor does -1 with 550000. The
    // double-click test below has a looser rule.
    void positionButtons_data()
    {
        QTest::addColumn<int>("maxx");
        QTest::addColumn<int>("maxy");
        QTest::addColumn<bool>("centres");
        QTest::newRow("full slot") << 320000 << 550000 << true;
        QTest::newRow("empty slot") << 0 << 0 << false;
        QTest::newRow("X only") << 320000 << 0 << false;
        QTest::newRow("negative") << -1 << 550000 << false;
    }
    void positionButtons()
    {
        QFETCH(int, maxx);
        QFETCH(int, maxy);
        QFETCH(bool, centres);
        // The window is reused from row to row. The count of one call holds only if get() hands it
        // over with the calls of earlier rows gone.
        MonitorFixture* shared = m_shared.get();
        QVERIFY(shared);
        MonitorFixture& f = *shared;
        // The first two fields are 1 in every row, including those that must not centre, so the
        // decision has to rest on the last two.
        f.dmf->SaveMapArray[4] = SavedPosition{1, 1, maxx, maxy};
        f.view->위치4->click();
        f.js(QStringLiteral("true"));
        const QVariantList calls = f.calls();
        if (centres) {
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls.at(0).toList(), f.centreCall(maxx, maxy));
        } else {
            QCOMPARE(calls.size(), 0);
        }
    }

    // One usable coordinate is enough here, unlike for the position buttons: "X only" and "Y only"
    // both centre. 0, a negative number and an empty text do not count, so "0" with "-3" gives no
    // call.
    void doubleClickCentresOnTheStaffMember_data()
    {
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<bool>("centres");
        QTest::newRow("both") << "309876" << "551234" << true;
        QTest::newRow("X only") << "309876" << "0" << true;
        QTest::newRow("Y only") << "" << "551234" << true;
        QTest::newRow("none") << "0" << "-3" << false;
        QTest::newRow("blank row") << "" << "" << false;
    }
    void doubleClickCentresOnTheStaffMember()
    {
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(bool, centres);
        MonitorFixture* shared = m_shared.get();
        QVERIFY(shared);
        MonitorFixture& f = *shared;
        // Row 1 is overwritten by each data row, and no other row is read.
        SetStaffRow(f.view->staffList, 1, {"", "김배달", "01012345678", x, y, "2024-05-01 12:00:00", "1"});
        // Called directly with row and column, so no mouse position or cell geometry is involved.
        f.view->직원목록DblClickCell(1, 1);
        f.js(QStringLiteral("true"));
        const QVariantList calls = f.calls();
        if (centres) {
            QCOMPARE(calls.size(), 1);
            // An empty text converts to 0, so "Y only" expects a call for (0, 551234): the missing
            // coordinate is passed on as 0, not left out.
            QCOMPARE(calls.at(0).toList(), f.centreCall(x.toDouble(), y.toDouble()));
        } else {
            QCOMPARE(calls.size(), 0);
        }
    }

    void clickShowsTheDetails()
    {
        MonitorFixture f;
        SetStaffRow(f.view->staffList, 0, {"", "김배달", "01012345678", "1", "2", "2024-05-01 12:00:00", "1"});
        SetStaffRow(f.view->staffList, 1, {"", "이배달", "01099998888", "1", "2", "2024-05-01 12:30:00", "1"});
        // visualRect answers in the coordinates of the viewport, and the viewport is also the
        // widget that receives a table's mouse events, so the click is sent there and not to the
        // table.
        const QRect cell = f.view->직원목록->visualRect(f.view->직원목록->model()->index(1, 1));
        QTest::mouseClick(f.view->직원목록->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(f.view->직원이름입력->text(), QStringLiteral("이배달"));
        QCOMPARE(f.view->직원전화입력->text(), QStringLiteral("01099998888"));
        QCOMPARE(f.view->접속시간입력->text(), QStringLiteral("2024-05-01 12:30:00"));
        // A row without items (a cell never filled) reads as blank.
        f.view->staffList->setRowCount(3);
        // The name box still holds 이배달 from the click, so an empty box shows that the row without
        // items really replaced it.
        f.view->직원목록ClickCell(2, 0);
        QVERIFY(f.view->직원이름입력->text().isEmpty());
    }

    // Closing tears the list down, which moves its current row; whatever that tells the page
    // must not reach parts of the window already gone. Each row closes in another state.
    void closingWithAChosenMember_data()
    {
        QTest::addColumn<bool>("pageLoaded");
        QTest::newRow("no page") << false;
        QTest::newRow("page") << true;
    }
    // There is nothing to compare at the end; the test passes if tearing the window down does not
    // crash.
    void closingWithAChosenMember()
    {
        QFETCH(bool, pageLoaded);
        // Held by pointer so that the window can be destroyed at a chosen point inside the test.
        auto f = std::make_unique<MonitorFixture>();
        if (pageLoaded)
            QVERIFY(f->loadRecorder());
        // Three rows with the middle one current, so the current row has neighbours to move to
        // while the rows go away.
        for (int row = 0; row < 3; ++row)
            SetStaffRow(f->view->staffList, row, {QStringLiteral("기사%1").arg(row), QStringLiteral("010-0000-000%1").arg(row)});
        QTableView* list = f->view->직원목록;
        list->setFocus();
        list->setCurrentIndex(list->model()->index(1, 0));
        QVERIFY(list->currentIndex().isValid());
        f.reset();
    }

    void exitClosesTheWindow()
    {
        QMainWindow w;
        MonitorFixture f;
        // As in fitsAndShrinks, the main window becomes the owner, so the fixture releases the
        // view.
        MonitorView* v = f.view.release();
        w.setCentralWidget(v);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        v->종료->click();
        // The button has to close the top-level window the view sits in, not just hide the view. w
        // is a local object, so it can still be asked after closing.
        QVERIFY(!w.isVisible());
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestMonitorView)
#include "tst_monitor_view.moc"
