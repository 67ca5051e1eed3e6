// What assistive tools read from the windows: every input and control of the main window
// and the login dialog has a name through Qt's accessibility interface, and the connection
// panel says the state of the link in words and tells of each change.
#include "tests/monitor/MonitorFixture.h"

#include "common/Session.h"
#include "login/Tloginf.h"
#include "monitor/ConnectionPanel.h"
#include "platform/CheckLamp.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QWebEngineView>

namespace {

// Decides which widgets the walk over both windows demands a name for. The casts match subclasses
// too, so a push button or check box counts as a QAbstractButton and a table as a
// QAbstractItemView. A new kind of input outside these classes is skipped silently until it is
// added here.
bool isControl(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
        || qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QComboBox*>(w)
        || qobject_cast<const QSlider*>(w) || qobject_cast<const QWebEngineView*>(w);
}

// Asks the accessibility interface instead of the widget's own property, so a name Qt derives,
// such as a button's text, counts too. A widget without an interface gives an empty name, which
// fails the checks below.
QString accessibleName(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The names assistive tools heard of the panel, in order.
QStringList g_heardNames;
// Qt takes the update handler as a plain function pointer, which can't capture anything, so the
// watched panel and the names heard are kept in globals.
QObject* g_listenedTo = nullptr;

// Reads the name while the event is being delivered, so the list keeps each state passed through
// and not just the last. The cast holds because the only object ever put in g_listenedTo is a
// widget.
void hearNameChanges(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::NameChanged && event->object() == g_listenedTo)
        g_heardNames.append(static_cast<QWidget*>(event->object())->accessibleName());
}

} // namespace

class TestAccessibleNames : public QObject {
    Q_OBJECT

    std::unique_ptr<MonitorFixture> m_monitor;
    QTemporaryDir m_loginDir;
    // Declared before m_login, like the directory and the config, so that they outlive the dialog
    // built from them.
    Session m_session;
    AppConfig m_loginConfig;
    std::unique_ptr<Tloginf> m_login;

private Q_SLOTS:
    // Runs before the _data functions, which read the windows to build their rows. A failed check
    // here stops the whole test case, so no row is built from a half-made window.
    void initTestCase()
    {
        // With the history on, the replay bar and its controls exist too.
        m_monitor = std::make_unique<MonitorFixture>(0, [](AppConfig& c) { c.history = true; });
        m_monitor->view->setHistoryFile(QString(m_monitor->dir.path() + QStringLiteral("/history.db")));
        QVERIFY(m_monitor->loadRecorder());
        QVERIFY(m_monitor->view->mapWB());
        m_login = std::make_unique<Tloginf>(m_session, m_loginConfig, m_loginDir.path(), nullptr);
        m_login->show();
    }
    // Closes both windows while the test run is still going, before the members they were built
    // from are destroyed.
    void cleanupTestCase()
    {
        m_login.reset();
        m_monitor.reset();
    }

    // Makes a row for each control found in the windows as they stand now, so a control added to
    // either one is checked without a change here.
    void everyControlHasAName_data()
    {
        // A QPointer turns null if its widget is deleted before the row runs; the test then fails
        // on QVERIFY(control) and doesn't read freed memory.
        QTest::addColumn<QPointer<QWidget>>("control");
        const std::pair<const char*, QWidget*> windows[] = {{"monitor", m_monitor->view.get()},
                                                            {"login", m_login.get()}};
        for (const auto& [windowName, window] : windows) {
            // Numbers the controls without an object name, one count per window across all
            // classes: an unnamed QPushButton and then an unnamed QLineEdit become QPushButton#1
            // and QLineEdit#2.
            int unnamed = 0;
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (!isControl(w))
                    continue;
                const QString id = w->objectName().isEmpty()
                    ? QStringLiteral("%1#%2").arg(QString::fromLatin1(w->metaObject()->className())).arg(++unnamed)
                    : w->objectName();
                QTest::addRow("%s/%s", windowName, qPrintable(id)) << QPointer<QWidget>(w);
            }
        }
    }
    void everyControlHasAName()
    {
        QFETCH(QPointer<QWidget>, control);
        QVERIFY(control);
        const QString name = accessibleName(control);
        // Trimmed, so a name made of spaces fails as well. The message gives class and parent,
        // since a control without an object name is hard to find otherwise.
        QVERIFY2(!name.trimmed().isEmpty(),
                 qPrintable(QStringLiteral("%1 (%2, parent %3)")
                                .arg(control->objectName(), QString::fromLatin1(control->metaObject()->className()),
                                     control->parentWidget() ? control->parentWidget()->objectName() : QString())));
    }

    // The inputs whose meaning a screen reader cannot guess from their text.
    void inputsAreNamedForWhatTheyHold_data()
    {
        QTest::addColumn<QPointer<QWidget>>("control");
        QTest::addColumn<QString>("name");
        MonitorView& v = *m_monitor->view;
        QTest::newRow("ID") << QPointer<QWidget>(m_login->아이디) << QStringLiteral("아이디");
        QTest::newRow("password") << QPointer<QWidget>(m_login->비밀번호) << QStringLiteral("비밀번호");
        QTest::newRow("remember password") << QPointer<QWidget>(m_login->비밀번호저장) << QStringLiteral("비밀번호 저장");
        QTest::newRow("secure login") << QPointer<QWidget>(m_login->보안로그인) << QStringLiteral("보안 로그인");
        QTest::newRow("centre longitude") << QPointer<QWidget>(v.edtLng) << QStringLiteral("중심 경도");
        QTest::newRow("centre latitude") << QPointer<QWidget>(v.edtLat) << QStringLiteral("중심 위도");
        QTest::newRow("search") << QPointer<QWidget>(v.listTools()->직원검색) << QStringLiteral("직원 검색 (이름 또는 전화)");
        QTest::newRow("staff list") << QPointer<QWidget>(v.직원목록) << QStringLiteral("직원 목록");
        QTest::newRow("map") << QPointer<QWidget>(v.mapWB()) << QStringLiteral("지도");
        QTest::newRow("position 3") << QPointer<QWidget>(v.위치3) << QStringLiteral("위치 3");
    }
    // Compares the whole name, so a change of wording in the windows must be made in the table
    // above too.
    void inputsAreNamedForWhatTheyHold()
    {
        QFETCH(QPointer<QWidget>, control);
        QFETCH(QString, name);
        QVERIFY(control);
        QCOMPARE(accessibleName(control), name);
    }

    void connectionPanelSaysTheLinkState()
    {
        ConnectionPanel panel;
        panel.show();
        // A new panel says the link is down before any colour is set.
        QCOMPARE(accessibleName(&panel), QStringLiteral("서버 연결 끊김"));
        panel.setStateColor(Qt::blue);
        QCOMPARE(accessibleName(&panel), QStringLiteral("서버 연결됨"));

        LinkOutage down;
        down.downSince = QDateTime::currentDateTime();
        down.attempts = 2;
        down.nextAttempt = QDeadlineTimer(std::chrono::seconds(60));
        panel.setStateColor(Qt::red);
        panel.showOutage(down);
        // Only the start and the end are compared, because the seconds between them count down
        // from 60 while the test runs.
        QVERIFY2(accessibleName(&panel).startsWith(QStringLiteral("서버 연결 끊김, 재연결 ")),
                 qPrintable(accessibleName(&panel)));
        QVERIFY(accessibleName(&panel).endsWith(QStringLiteral("초")));
        // The details of the outage (since when, attempts) are its description.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&panel);
        QVERIFY(iface->text(QAccessible::Description).contains(QStringLiteral("재연결 시도: 2회")));

        // The next attempt's deadline is still set, yet the name must now say that an attempt is
        // under way and drop the countdown.
        down.attempting = true;
        panel.showOutage(down);
        QCOMPARE(accessibleName(&panel), QStringLiteral("서버 연결 끊김, 연결중"));

        // A default LinkOutage stands for no outage; after it and the blue state, no detail of the
        // old outage may remain in the description.
        panel.showOutage(LinkOutage{});
        panel.setStateColor(Qt::blue);
        QCOMPARE(accessibleName(&panel), QStringLiteral("서버 연결됨"));
        QVERIFY(iface->text(QAccessible::Description).isEmpty());
    }

    void connectionPanelAnnouncesEachChange()
    {
        QAccessible::setActive(true);
        if (!QAccessible::isActive())
            QSKIP("no accessibility bridge on this platform (offscreen): Qt sends no change events");
        ConnectionPanel panel;
        panel.show();
        g_heardNames.clear();
        g_listenedTo = &panel;
        QAccessible::installUpdateHandler(&hearNameChanges);
        // Declared after the panel, so it runs first on leaving, even when the comparison fails:
        // the handler is gone before the panel is destroyed, and no pointer to it stays behind.
        auto restore = qScopeGuard([] {
            QAccessible::installUpdateHandler(nullptr);
            g_listenedTo = nullptr;
        });
        panel.setStateColor(Qt::blue);
        LinkOutage down;
        down.downSince = QDateTime::currentDateTime();
        down.attempting = true;
        panel.setStateColor(Qt::red);
        panel.showOutage(down);
        // Three calls, three names: blue, red, then the outage with an attempt under way. The
        // exact list also fails on a change that is missed, announced twice or out of order.
        QCOMPARE(g_heardNames,
                 QStringList({QStringLiteral("서버 연결됨"), QStringLiteral("서버 연결 끊김"),
                              QStringLiteral("서버 연결 끊김, 연결중")}));
    }
};

RIDEWATCH_BROWSER_TEST_MAIN(TestAccessibleNames)
#include "tst_accessible_names.moc"
