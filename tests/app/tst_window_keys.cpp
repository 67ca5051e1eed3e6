// Every key of the monitor window and of the report window, pressed as the operator presses
// them: real X key events (xdotool) on a private Xvfb, where Qt's text boxes apply the X11 key
// bindings (Ctrl+E is "end of line" there, Ctrl+K, Ctrl+U and others edit too) before any
// shortcut is asked, with the focus in each kind of control of the window. Each key reaches
// its own shortcut and no other; the README's way to "확인" from the search box the window
// starts in (Ctrl+E, Home, Space) marks the newest event; and the shortcuts of the two
// windows are exactly the ones pressed here, so a new one cannot miss the check.

#include "app/Tmainf.h"
#include "monitor/MonitorView.h"
#include "monitor/events/EventLogDock.h"
#include "monitor/events/EventLogFeed.h"
#include "monitor/events/EventLogModel.h"
#include "monitor/list/StaffListTools.h"
#include "monitor/report/ReportTools.h"
#include "monitor/report/ReportWindow.h"
#include "platform/BrowserSetup.h"
#include "staff/StaffListModel.h"
#include "store/Dmf.h"
#include "tests/monitor/PrivateDesktop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

std::unique_ptr<PrivateDesktop> g_desktop;

// A shortcut as this test knows it: its keys as Qt writes them, how xdotool names them, and
// where it is meant to work (its window, or only in the control that owns it).
struct Key {
    QString keys;
    QString xdotool;
    QString owner;  // "monitor", "report", or the objectName of the one control it belongs to
};

const QList<Key> kKeys = {
    {QStringLiteral("Ctrl+F"), QStringLiteral("ctrl+f"), QStringLiteral("monitor")},
    {QStringLiteral("Ctrl+Shift+F"), QStringLiteral("ctrl+shift+f"), QStringLiteral("monitor")},
    {QStringLiteral("Esc"), QStringLiteral("Escape"), QStringLiteral("monitor")},
    {QStringLiteral("Alt+1"), QStringLiteral("alt+1"), QStringLiteral("monitor")},
    {QStringLiteral("Alt+2"), QStringLiteral("alt+2"), QStringLiteral("monitor")},
    {QStringLiteral("Alt+3"), QStringLiteral("alt+3"), QStringLiteral("monitor")},
    {QStringLiteral("Alt+4"), QStringLiteral("alt+4"), QStringLiteral("monitor")},
    {QStringLiteral("Alt+5"), QStringLiteral("alt+5"), QStringLiteral("monitor")},
    {QStringLiteral("Ctrl+R"), QStringLiteral("ctrl+r"), QStringLiteral("monitor")},
    {QStringLiteral("Ctrl+E"), QStringLiteral("ctrl+e"), QStringLiteral("monitor")},
    {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("직원검색")},
    {QStringLiteral("Return"), QStringLiteral("Return"), QStringLiteral("직원목록")},
    {QStringLiteral("Enter"), QStringLiteral("KP_Enter"), QStringLiteral("직원목록")},
    {QStringLiteral("Space"), QStringLiteral("space"), QStringLiteral("이벤트목록")},
    {QStringLiteral("Left"), QStringLiteral("Left"), QStringLiteral("report")},
    {QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("report")},
    {QStringLiteral("F5"), QStringLiteral("F5"), QStringLiteral("report")},
};

// Presses keys on whatever window has the X input focus, as a keyboard does (XTEST).
bool PressOnX(const QString& keys)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// The shortcuts of a window, its floating panels' included; a report window is its own.
QList<QShortcut*> ShortcutsOf(QWidget* window)
{
    QList<QShortcut*> found;
    for (QShortcut* s : window->findChildren<QShortcut*>()) {
        const QWidget* owner = qobject_cast<QWidget*>(s->parent());
        if (owner && qobject_cast<const ReportWindow*>(owner->window()) && owner->window() != window)
            continue;
        found << s;
    }
    return found;
}

QString KeysOf(const QShortcut* s)
{
    return s->key().toString(QKeySequence::PortableText);
}

}  // namespace

class TestWindowKeys : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Tdmf> m_dmf;
    std::unique_ptr<Tmainf> m_main;

    MonitorView& view() { return *m_main->view(); }
    ReportWindow* report()
    {
        if (!view().reports()->reportWindow())
            view().reports()->리포트->click();
        return view().reports()->reportWindow();
    }

    // The window raised and given the X input focus, and the focus in control. Asked again
    // when another window's activation, still on its way, overtakes it.
    bool focusIn(QWidget* control)
    {
        QWidget* window = control->window();
        for (int attempt = 0; attempt < 5; ++attempt) {
            window->raise();
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window, 2000))
                continue;
            control->setFocus(Qt::OtherFocusReason);
            if (QTest::qWaitFor([control] { return control->hasFocus(); }, 1000))
                return true;
        }
        return false;
    }

    QWidget* control(const QString& name)
    {
        if (name == QStringLiteral("날짜"))
            return report()->날짜;
        if (name == QStringLiteral("직원표"))
            return report()->직원표;
        if (name == QStringLiteral("기간"))
            return report()->기간;
        return m_main->findChild<QWidget*>(name);
    }

    // The shortcut of a window with these keys.
    QShortcut* shortcut(const Key& key)
    {
        QWidget* window = key.owner == QLatin1String("report") ? static_cast<QWidget*>(report()) : m_main.get();
        for (QShortcut* s : ShortcutsOf(window))
            if (KeysOf(s) == key.keys)
                return s;
        return nullptr;
    }

    // Presses key with the focus in where: its shortcut fires once, no other one does.
    void pressReaches(const Key& key, const QString& where)
    {
        QWidget* in = control(where);
        QVERIFY2(in, qPrintable(where));
        QShortcut* target = shortcut(key);
        QVERIFY2(target, qPrintable(key.keys));
        QVERIFY2(focusIn(in), qPrintable(where));
        QList<std::shared_ptr<QSignalSpy>> spies;
        QList<QShortcut*> all = ShortcutsOf(m_main.get()) + ShortcutsOf(report());
        for (QShortcut* s : all)
            spies << std::make_shared<QSignalSpy>(s, &QShortcut::activated);
        const QString before = qobject_cast<QLineEdit*>(in) ? qobject_cast<QLineEdit*>(in)->text() : QString();
        QVERIFY(PressOnX(key.xdotool));
        const auto fired = [&] { return spies.at(all.indexOf(target))->count(); };
        QTRY_COMPARE_WITH_TIMEOUT(fired(), 1, 5000);
        QTest::qWait(50);
        for (int i = 0; i < all.size(); ++i)
            QVERIFY2(all.at(i) == target || spies.at(i)->isEmpty(), qPrintable(KeysOf(all.at(i))));
        // A text box did not take it for one of its own keys (Esc clears the search, as it should).
        if (auto* box = qobject_cast<QLineEdit*>(in); box && key.keys != QLatin1String("Esc"))
            QCOMPARE(box->text(), before);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(g_desktop->error.isEmpty(), g_desktop->error.constData());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        AppConfig config;
        m_dmf = std::make_unique<Tdmf>(m_dir.path());
        m_dmf->DataModuleCreate();
        m_main = std::make_unique<Tmainf>(FileLocations::portable(m_dir.path()), config);
        m_main->AttachDataModule(m_dmf.get());
        m_main->session.UserId = QStringLiteral("kim01");  // as after the login
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        StaffListModel* list = view().staffList;
        list->setRowCount(1);
        const QStringList cells = {"", "김배달", "01012345678", "316500", "547200", "2024-05-01 12:00:00", "1"};
        for (int c = 0; c < cells.size(); ++c)
            list->setText(0, c, cells.at(c));
    }

    void cleanupTestCase()
    {
        m_main.reset();
        m_dmf.reset();
    }

    void theWindowsHaveTheseShortcuts()
    {
        QStringList expected;
        for (const Key& k : kKeys)
            expected << k.owner + QLatin1Char(' ') + k.keys;
        QStringList found;
        const auto owned = [](QShortcut* s, const QString& window) {
            if (s->context() != Qt::WidgetShortcut)
                return window;
            return qobject_cast<QWidget*>(s->parent())->objectName();
        };
        for (QShortcut* s : ShortcutsOf(m_main.get()))
            found << owned(s, QStringLiteral("monitor")) + QLatin1Char(' ') + KeysOf(s);
        for (QShortcut* s : ShortcutsOf(report()))
            found << owned(s, QStringLiteral("report")) + QLatin1Char(' ') + KeysOf(s);
        expected.sort();
        found.sort();
        QCOMPARE(found, expected);
    }

    void windowKeysFromAnyControl_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focus");
        for (int i = 0; i < kKeys.size(); ++i) {
            const Key& k = kKeys.at(i);
            QStringList places;
            if (k.owner == QLatin1String("monitor"))
                places = {"직원검색", "edtLng", "직원목록", "이벤트종류", "이벤트목록", "이벤트목록 floating"};
            else if (k.owner == QLatin1String("report"))
                places = {"날짜", "직원표", "기간"};
            else
                places = {k.owner};
            for (const QString& place : places)
                QTest::addRow("%s in %s", qPrintable(k.keys), qPrintable(place)) << i << place;
        }
    }

    void windowKeysFromAnyControl()
    {
        QFETCH(int, key);
        QFETCH(QString, focus);
        view().listTools()->직원검색->setText(QStringLiteral("김"));
        view().listTools()->직원검색->setCursorPosition(0);
        // The event log docked, or floating as a window of its own beside the monitor.
        const bool floating = focus.endsWith(QStringLiteral(" floating"));
        view().eventLog()->setFloating(floating);
        view().eventLog()->show();
        pressReaches(kKeys.at(key), floating ? focus.section(QLatin1Char(' '), 0, 0) : focus);
    }

    // From the search box, where the window starts: Ctrl+E, Home, Space mark the newest event,
    // whether nothing was chosen in the log yet or an older event was.
    void ctrlEHomeSpaceMarksTheNewestFromTheSearch_data()
    {
        QTest::addColumn<bool>("olderChosen");  // the oldest event chosen in the log first
        QTest::newRow("nothing chosen") << false;
        QTest::newRow("an older one chosen") << true;
    }

    void ctrlEHomeSpaceMarksTheNewestFromTheSearch()
    {
        QFETCH(bool, olderChosen);
        EventLogDock* log = view().eventLog();
        log->table->selectionModel()->clear();
        log->hide();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const int rows = log->model()->rowCount();
        view().events()->showStaffEvent({now - 2000, StaffEvent::lost(), QStringLiteral("01012345678"),
                                         QStringLiteral("김배달"), QStringLiteral("5분 동안 보고가 없습니다")});
        view().events()->showStaffEvent({now - 1000, StaffEvent::stopped(), QStringLiteral("01012345678"),
                                         QStringLiteral("김배달"), QStringLiteral("5분 동안 움직이지 않았습니다")});
        QTRY_COMPARE(log->model()->rowCount(), rows + 2);
        if (olderChosen) {
            log->show();
            QVERIFY(focusIn(log->table));
            const QModelIndex older = log->table->model()->index(log->table->model()->rowCount() - 1, 0);
            log->table->setCurrentIndex(older);
            log->table->selectionModel()->select(older, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            QVERIFY(log->chosenEvent() && log->chosenEvent()->t < now - 1000);
        }
        QVERIFY(focusIn(view().listTools()->직원검색));
        QVERIFY(PressOnX(QStringLiteral("ctrl+e")));
        QTRY_VERIFY(log->isVisible() && log->table->hasFocus());
        QVERIFY(PressOnX(QStringLiteral("Home")));
        QTRY_VERIFY(log->chosenEvent() != nullptr && log->chosenEvent()->t == now - 1000);
        QVERIFY(PressOnX(QStringLiteral("space")));
        // The mark is kept in the history and comes back to the log, on the newest only.
        QTRY_VERIFY_WITH_TIMEOUT(log->model()->event(0).handled(), 5000);
        QCOMPARE(log->model()->event(0).handledBy, QStringLiteral("kim01"));
        const int lost = log->model()->rowOf({now - 2000, StaffEvent::lost(), QStringLiteral("01012345678")});
        QVERIFY(lost > 0 && !log->model()->event(lost).handled());
        QVERIFY(!log->model()->event(log->model()->rowCount() - 1).handled());
    }
};

int main(int argc, char** argv)
{
    // A private X server, not the offscreen platform the suite sets: that one applies no X11
    // key bindings. Without it the application still starts (offscreen) and the first test
    // says why it failed.
    g_desktop = std::make_unique<PrivateDesktop>(PrivateDesktop::Tray::Without);
    qputenv("QT_QPA_PLATFORM", g_desktop->error.isEmpty() ? "xcb" : "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    PrepareBrowserEnvironment(0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int status = 1;
    {
        QApplication app(argc, argv);
        TestWindowKeys test;
        status = QTest::qExec(&test, argc, argv);
    }
    g_desktop.reset();
    return status;
}

#include "tst_window_keys.moc"
