// The staff list fits at the window's first size: on a real monitor window (offscreen, at
// the design size, with a list long enough to scroll), every column shown at first, or as the
// settings file keeps the choice, shows its whole header and the cells the list really
// writes, and the pane shows every shown column whole; the width the operator drags the
// pane's edge to comes back after a restart and stays when the window grows; until then the
// pane follows the columns shown.

#include "tests/monitor/MonitorFixture.h"

#include "staff/StaffAge.h"
#include "staff/StaffColumns.h"
#include "staff/StaffState.h"

#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableView>

namespace {

// Texts the list writes in each column, the widest of their kind a busy day shows.
QStringList CellsOf(int column)
{
    switch (column) {
    case StaffColumn::Name:
        return {QStringLiteral("김배달원"), QStringLiteral("Kim Bae")};
    case StaffColumn::Status:
        return {StaffStateWord(StaffState::Moving), StaffStateWord(StaffState::Stopped),
                StaffStateWord(StaffState::AtStore), StaffStateWord(StaffState::Overspeed), StaffStateWord(StaffState::Stale),
                StaffStateWord(StaffState::Lost)};
    case StaffColumn::Age:
    case StaffColumn::MovedAge:
        return {AgeText(59'000), AgeText(59 * 60'000), AgeText(5 * 3'600'000)};
    case StaffColumn::Distance:
        return {DistanceText(999), DistanceText(12'345)};
    case StaffColumn::Speed:
        return {QStringLiteral("88 km/h"), QStringLiteral("123 km/h")};
    case StaffColumn::Ride:
        return {QStringLiteral("98.7 km")};
    case StaffColumn::Rounds:
        return {QStringLiteral("12")};
    case StaffColumn::Phone:
        return {QStringLiteral("01012345678")};
    default:
        return {};
    }
}

// The monitor in a main window at the design size, its settings file holding ini first.
struct Window {
    MonitorFixture f;
    QMainWindow main;

    explicit Window(const QByteArray& ini = {})
        : f(0, [this, ini](AppConfig&) {
              if (ini.isEmpty())
                  return;
              QFile file(f.dir.filePath(QStringLiteral("ridewatch.ini")));
              if (file.open(QIODevice::WriteOnly))
                  file.write(ini);
          })
    {
        show();
    }
    MonitorView& view() { return *f.view; }
    void show()
    {
        main.setCentralWidget(f.view.release());
        main.resize(1008, 729);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Laid out: a view put into a window already shown is placed a turn of the loop later.
        QVERIFY(QTest::qWaitFor([this] { return shown().지도판넬->width() > 0; }, 5000));
    }
    // The window closed and opened again over the same files.
    void restart()
    {
        delete main.takeCentralWidget();
        f.view = std::make_unique<MonitorView>(*f.dmf, f.katecToWgs, f.wgsToKatec, f.config);
        show();
    }
    MonitorView& shown() { return *static_cast<MonitorView*>(main.centralWidget()); }
};

} // namespace

class TestStaffListFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyShownColumnFitsAtTheFirstSize_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("the columns shown at first") << QByteArray();
        QTest::newRow("name, state, ride and phone kept") << QByteArray("[STAFFCOLUMNS]\nSHOWN=name,state,ride,phone\n");
        QTest::newRow("every column kept")
            << QByteArray("[STAFFCOLUMNS]\nSHOWN=name,state,age,moved,store,speed,ride,rounds,phone\n");
    }
    void everyShownColumnFitsAtTheFirstSize()
    {
        QFETCH(QByteArray, ini);
        Window w(ini);
        MonitorView& v = w.shown();
        // A busy list: the vertical scroll bar shows.
        for (int row = 0; row < 80; ++row)
            SetStaffRow(v.staffList, row, {"", QStringLiteral("직원%1").arg(row), QStringLiteral("010%1").arg(10'000'000 + row)});
        QTableView* list = v.직원목록;
        QVERIFY(QTest::qWaitFor([&] { return list->verticalScrollBar()->isVisible(); }, 5000));

        QHeaderView* header = list->horizontalHeader();
        const QFontMetrics cellFont(list->font());
        const QFontMetrics headerFont(header->font());
        const int cellMargins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        const int headerMargins = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        int shown = 0;
        for (int column = 1; column < header->count(); ++column) {
            if (list->isColumnHidden(column))
                continue;
            ++shown;
            const QString title = v.staffList->headerData(column, Qt::Horizontal).toString();
            const int width = list->columnWidth(column);
            QVERIFY2(headerFont.horizontalAdvance(title) + headerMargins <= width,
                     qPrintable(QStringLiteral("header %1 in %2").arg(title).arg(width)));
            for (const QString& cell : CellsOf(column))
                QVERIFY2(cellFont.horizontalAdvance(cell) + cellMargins <= width,
                         qPrintable(QStringLiteral("%1: \"%2\" in %3").arg(title, cell).arg(width)));
        }
        QVERIFY(shown >= 4);
        // The pane shows every shown column whole, beside the scroll bar.
        QVERIFY2(header->length() <= list->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(header->length()).arg(list->viewport()->width())));
        // And the map keeps room enough.
        QVERIFY2(v.지도판넬->width() >= 400, qPrintable(QString::number(v.지도판넬->width())));
    }

    void thePaneFollowsTheColumnsUntilTheOperatorSetsIt()
    {
        Window w;
        MonitorView& v = w.shown();
        QTableView* list = v.직원목록;
        const int first = v.직원판넬->width();
        // The phone shown: the pane grows to show it whole.
        v.listTools()->columnChooser->setShown(StaffColumn::Phone, true);
        QTRY_VERIFY(v.직원판넬->width() > first);
        QVERIFY2(list->horizontalHeader()->length() <= list->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(list->horizontalHeader()->length()).arg(list->viewport()->width())));
        // And hidden again: back to the first width.
        v.listTools()->columnChooser->setShown(StaffColumn::Phone, false);
        QTRY_COMPARE(v.직원판넬->width(), first);

        // Once the operator has dragged it, the width is theirs whatever the columns.
        QSplitterHandle* edge = v.SplitterMan->handle(1);
        const QPoint grip(edge->width() / 2, edge->height() / 2);
        QTest::mousePress(edge, Qt::LeftButton, {}, grip);
        QTest::mouseMove(edge, grip + QPoint(30, 0));
        QTest::mouseRelease(edge, Qt::LeftButton, {}, grip);
        QTRY_COMPARE(v.직원판넬->width(), first + 30);
        v.listTools()->columnChooser->setShown(StaffColumn::Phone, true);
        QTest::qWait(50);
        QCOMPARE(v.직원판넬->width(), first + 30);
    }

    void theOperatorsWidthIsKeptAcrossARestart()
    {
        Window w;
        const int first = w.shown().직원판넬->width();
        // The operator drags the pane's edge 90 pixels to the right.
        QSplitterHandle* edge = w.shown().SplitterMan->handle(1);
        const QPoint grip(edge->width() / 2, edge->height() / 2);
        QTest::mousePress(edge, Qt::LeftButton, {}, grip);
        // (Each move is where the edge, moving with the mouse, is at that moment.)
        QTest::mouseMove(edge, grip + QPoint(90, 0));
        QTest::mouseRelease(edge, Qt::LeftButton, {}, grip);
        QTRY_COMPARE(w.shown().직원판넬->width(), first + 90);

        w.restart();
        QCOMPARE(w.shown().직원판넬->width(), first + 90);
        // The window grows: the map takes it, the list keeps its width.
        w.main.resize(1300, 800);
        QTRY_COMPARE(w.main.centralWidget()->width(), 1300);
        QCOMPARE(w.shown().직원판넬->width(), first + 90);
        // The operator narrows it again: that is kept too.
        edge = w.shown().SplitterMan->handle(1);
        QTest::mousePress(edge, Qt::LeftButton, {}, grip);
        QTest::mouseMove(edge, grip - QPoint(150, 0));
        QTest::mouseRelease(edge, Qt::LeftButton, {}, grip);
        QTRY_COMPARE(w.shown().직원판넬->width(), first - 60);
        w.restart();
        QCOMPARE(w.shown().직원판넬->width(), first - 60);
    }
};

QTEST_MAIN(TestStaffListFit)
#include "tst_staff_list_fit.moc"
