// The message dialog's kinds, the alert text and clearing a staff-list row.

#include "common/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <stdexcept>

namespace {

// Runs `inspect` on the message box once it is up, then presses `press` on it.
void WhenBoxShows(std::function<void(QMessageBox*)> inspect, QMessageBox::StandardButton press)
{
    // ShowMessageDialog returns only after the box is closed, so the test cannot act on the box
    // afterwards. This must be called first: the timer then fires from the event loop that runs
    // while the box is up. It lives on the heap because this function returns before the box
    // exists.
    auto* poll = new QTimer;
    poll->setInterval(10);
    // The captures are copies because they outlive this call. The callers' own lambdas may still
    // refer to test locals, as the test is waiting inside ShowMessageDialog when they run.
    QObject::connect(poll, &QTimer::timeout, [poll, inspect, press] {
        // Until a message box is the active modal widget the cast gives null, and the next tick
        // tries again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before the inspection and the click, so no further tick can handle the same box.
        // The timer is inside its own signal here, hence deleteLater rather than delete.
        poll->stop();
        poll->deleteLater();
        inspect(box);
        // A box without the expected button is rejected instead, so the test fails on its
        // comparisons rather than hanging in the modal loop.
        if (QAbstractButton* button = box->button(press))
            button->click();
        else
            box->reject();
    });
    poll->start();
}

class RecordingSink : public AlertSink {
public:
    void clearMessages() override { calls << QStringLiteral("clear"); }
    void addMessage(const QString& richText) override { calls << QStringLiteral("add:") + richText; }
    void showAlert() override
    {
        // Recorded before the throw, so a failing sink still shows that the call was reached.
        calls << QStringLiteral("show");
        if (failOnShow)
            throw std::runtime_error("no screen");
    }
    QStringList calls;
    bool failOnShow = false;
};

// Each cell's text names its starting place, such as r2c1, so a test can tell which rows survived
// a removal. The parent owns the grid.
QTableWidget* GridWithRows(int rows, QWidget* parent)
{
    auto* grid = new QTableWidget(rows, 3, parent);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 3; ++c)
            grid->setItem(r, c, new QTableWidgetItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    return grid;
}

QStringList RowTexts(QTableWidget* grid, int row)
{
    // A cell without an item reads as an empty string, so a blanked row compares equal whether its
    // items were emptied or taken away.
    QStringList texts;
    for (int c = 0; c < grid->columnCount(); ++c)
        texts << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
    return texts;
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void messageDialogKinds_data();
    void messageDialogKinds();
    void messageDialogCentredOverOwner();
    void messageDialogShowsMarkupAsText();
    void showAlertText();
    void showAlertIgnoresFailures();
    void clearGridRow_data();
    void clearGridRow();
};

void TestDialogs::messageDialogKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("press");
    using B = QMessageBox;
    QTest::newRow("1 information") << 1 << int(B::Information) << int(B::Ok) << int(B::Ok);
    QTest::newRow("2 warning") << 2 << int(B::Warning) << int(B::Ok) << int(B::Ok);
    QTest::newRow("3 error") << 3 << int(B::Critical) << int(B::Ok) << int(B::Ok);
    // Pressing Cancel here, and No for kind 6, shows that the result is the button pressed and not
    // a fixed Ok.
    QTest::newRow("4 information, cancel") << 4 << int(B::Information) << int(B::Ok | B::Cancel) << int(B::Cancel);
    QTest::newRow("5 question") << 5 << int(B::Question) << int(B::Ok | B::Cancel) << int(B::Ok);
    QTest::newRow("6 no icon, OK and No") << 6 << int(B::NoIcon) << int(B::Ok | B::No) << int(B::No);
    // 0 and 7 lie just outside the kinds 1 to 6; both give a box with no icon and a single OK.
    QTest::newRow("0 falls back") << 0 << int(B::NoIcon) << int(B::Ok) << int(B::Ok);
    QTest::newRow("7 falls back") << 7 << int(B::NoIcon) << int(B::Ok) << int(B::Ok);
}

void TestDialogs::messageDialogKinds()
{
    QFETCH(int, kind);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, press);
    bool inspected = false;
    WhenBoxShows(
        [&](QMessageBox* box) {
            inspected = true;
            // A failed comparison returns from this lambda only, so WhenBoxShows still presses the
            // button and the dialog ends.
            QCOMPARE(int(box->icon()), icon);
            QCOMPARE(int(box->standardButtons()), buttons);
            QCOMPARE(box->windowTitle(), QStringLiteral("로그인"));
            QCOMPARE(box->text(), QStringLiteral("아이디를 입력하세요."));
            QVERIFY(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        },
        QMessageBox::StandardButton(press));
    const int result = ShowMessageDialog(QStringLiteral("로그인"), kind, QStringLiteral("아이디를 입력하세요."));
    // Without this, a dialog that returned without running the callback would skip the checks
    // above unnoticed.
    QVERIFY(inspected);
    QCOMPARE(result, press);
}

void TestDialogs::messageDialogCentredOverOwner()
{
    QWidget owner;
    owner.setGeometry(100, 120, 900, 700);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QPoint boxCentre;
    WhenBoxShows([&](QMessageBox* box) { boxCentre = box->frameGeometry().center(); }, QMessageBox::Ok);
    ShowMessageDialog(QStringLiteral("t"), 1, QStringLiteral("centred"), &owner);
    const QPoint ownerCentre = owner.frameGeometry().center();
    // The distance is the horizontal plus the vertical offset: 25 across and 15 down makes 40 and
    // passes, 26 and 15 fails.
    QVERIFY2((boxCentre - ownerCentre).manhattanLength() <= 40,
             qPrintable(QStringLiteral("box centre %1,%2 owner centre %3,%4")
                            .arg(boxCentre.x()).arg(boxCentre.y()).arg(ownerCentre.x()).arg(ownerCentre.y())));
}

void TestDialogs::messageDialogShowsMarkupAsText()
{
    // A refusal text from outside must not be rendered as markup (links, images).
    Qt::TextFormat format = Qt::RichText;
    WhenBoxShows(
        [&](QMessageBox* box) {
            // QMessageBox gives its text label this object name. If the lookup finds nothing,
            // format keeps RichText and the final comparison fails.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                format = label->textFormat();
        },
        QMessageBox::Ok);
    ShowMessageDialog(QStringLiteral("t"), 1, QStringLiteral("<img src=\"http://x/\"><b>거부</b>"));
    QCOMPARE(format, Qt::PlainText);
}

void TestDialogs::showAlertText()
{
    RecordingSink sink;
    ShowAlert(&sink, QStringLiteral("위치설정"), QStringLiteral("저장되었습니다."));
    const QStringList expected{
        QStringLiteral("clear"),
        QStringLiteral("add:<P align=\"center\"></P>[위치설정]<br/><br/>저장되었습니다.<br/>"),
        QStringLiteral("show"),
    };
    // Comparing the whole list checks the order as well as the text.
    QCOMPARE(sink.calls, expected);
}

void TestDialogs::showAlertIgnoresFailures()
{
    ShowAlert(nullptr, QStringLiteral("t"), QStringLiteral("x"));
    RecordingSink failing;
    failing.failOnShow = true;
    ShowAlert(&failing, QStringLiteral("t"), QStringLiteral("x"));
    // The three entries are clear, add and show; the exception from show must not leave ShowAlert.
    QCOMPARE(failing.calls.size(), 3);
}

void TestDialogs::clearGridRow_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rowsAfter");
    QTest::addColumn<QStringList>("firstRowAfter");
    QTest::addColumn<QStringList>("lastRowAfter");
    QTest::newRow("single data row stays, blank") << 1 << 0 << 1 << QStringList{"", "", ""} << QStringList{"", "", ""};
    // Removing row 1 of three moves r2 up, so two rows remain and the last one reads r2c0 to r2c2.
    QTest::newRow("middle of three removed") << 3 << 1 << 2 << QStringList{"r0c0", "r0c1", "r0c2"}
                                              << QStringList{"r2c0", "r2c1", "r2c2"};
    QTest::newRow("first of two removed") << 2 << 0 << 1 << QStringList{"r1c0", "r1c1", "r1c2"}
                                           << QStringList{"r1c0", "r1c1", "r1c2"};
    QTest::newRow("row past the end ignored") << 2 << 5 << 2 << QStringList{"r0c0", "r0c1", "r0c2"}
                                               << QStringList{"r1c0", "r1c1", "r1c2"};
    QTest::newRow("negative row ignored") << 1 << -1 << 1 << QStringList{"r0c0", "r0c1", "r0c2"}
                                           << QStringList{"r0c0", "r0c1", "r0c2"};
}

void TestDialogs::clearGridRow()
{
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(int, rowsAfter);
    QFETCH(QStringList, firstRowAfter);
    QFETCH(QStringList, lastRowAfter);
    QWidget parent;
    QTableWidget* grid = GridWithRows(rows, &parent);
    ClearGridRow(grid, row);
    QCOMPARE(grid->rowCount(), rowsAfter);
    QCOMPARE(RowTexts(grid, 0), firstRowAfter);
    // Every data row leaves at least one row, so this index is valid.
    QCOMPARE(RowTexts(grid, grid->rowCount() - 1), lastRowAfter);
    ClearGridRow(nullptr, 0);
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
