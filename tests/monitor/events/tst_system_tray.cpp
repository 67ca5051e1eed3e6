// The program's icon in a real system tray: on a private X server with trayer running, the
// icon is embedded in the tray and shown there, hovering it shows the staff count, a notice
// pops up beside it, and a click on it brings the window to the front. What the tests see
// of the X server they ask it directly, through a connection of their own.

#include "tests/monitor/PrivateDesktop.h"

#include "monitor/events/LinkNotifier.h"
#include "monitor/events/TrayStatus.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QToolTip>
#include <QWidget>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<PrivateDesktop> g_desktop;

// A connection of the test's own to the private X server.
class XServer {
public:
    XServer() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(m_connection))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~XServer() { xcb_disconnect(m_connection); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return m_root != 0; }
    xcb_window_t root() const { return m_root; }

    xcb_window_t parent(xcb_window_t window) const
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr), &std::free);
        return tree ? tree->parent : 0;
    }
    // The windows directly under the root, lowest first.
    QList<xcb_window_t> topLevels() const
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr), &std::free);
        QList<xcb_window_t> out;
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            out = QList<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
        }
        return out;
    }
    // The window under the root that holds window (the window itself when it is one).
    xcb_window_t topLevelOf(xcb_window_t window) const
    {
        for (xcb_window_t up = parent(window); up != 0 && up != m_root; up = parent(window))
            window = up;
        return window;
    }
    // Mapped, with every window above it mapped: on the screen.
    bool viewable(xcb_window_t window) const
    {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr),
            &std::free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    // The class part of WM_CLASS ("trayer" for trayer's panel).
    QByteArray windowClass(xcb_window_t window) const
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
                                   nullptr),
            &std::free);
        if (!property)
            return {};
        const QByteArray value(static_cast<const char*>(xcb_get_property_value(property.get())),
                               xcb_get_property_value_length(property.get()));
        return value.split('\0').value(1);
    }
    // Held by trayer's panel and on the screen.
    bool inTray(xcb_window_t window) const
    {
        const xcb_window_t top = window ? topLevelOf(window) : 0;
        return top && top != window && windowClass(top) == "trayer" && viewable(window);
    }
    // The centre of window on the screen.
    QPoint centre(xcb_window_t window) const
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr), &std::free);
        if (!geometry)
            return {};
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> onRoot(
            xcb_translate_coordinates_reply(m_connection,
                                            xcb_translate_coordinates(m_connection, window, m_root,
                                                                      int16_t(geometry->width / 2),
                                                                      int16_t(geometry->height / 2)),
                                            nullptr),
            &std::free);
        return onRoot ? QPoint(onRoot->dst_x, onRoot->dst_y) : QPoint();
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

// Moves the X server's pointer (and clicks), as a user's mouse does. The server takes the
// move and the click in order, so the click lands where the pointer was moved to.
bool pointer(const QPoint& at, bool click)
{
    QStringList arguments = {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
    if (click)
        arguments << QStringLiteral("click") << QStringLiteral("1");
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(30000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// The X window of the tray icon: that of the one top-level widget Qt makes for it (made
// again when the tray asks for another visual, so never kept); 0 while there is none.
xcb_window_t iconWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0 && w->windowHandle())
            return xcb_window_t(w->windowHandle()->winId());
    return 0;
}

// The notice bubble shown beside the icon; nullptr while none is shown.
QWidget* shownNotice()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "QBalloonTip") == 0 && w->isVisible())
            return w;
    return nullptr;
}

QStringList labelTexts(const QWidget* w)
{
    QStringList out;
    for (const QLabel* label : w->findChildren<QLabel*>())
        out.append(label->text());
    return out;
}

} // namespace

class TestSystemTray : public QObject {
    Q_OBJECT

    XServer* m_x = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // install-deps.sh installs Xvfb and trayer: without them nothing here is tested, which
        // is a failure, not a pass.
        QVERIFY2(g_desktop->error.isEmpty(), g_desktop->error.constData());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_x = new XServer;
        QVERIFY2(m_x->ok(), "no connection to the private X server");
        QTRY_VERIFY_WITH_TIMEOUT(!g_desktop->trayRunning() || QSystemTrayIcon::isSystemTrayAvailable(), 30000);
        QVERIFY2(g_desktop->trayRunning(), "trayer did not start (scripts/install-deps.sh installs trayer)");
        QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable(), "trayer runs but offers no tray");
    }
    void cleanupTestCase() { delete m_x; }

    void iconShowsInTheTray();
    void noticeShowsBesideTheIcon();
    void clickBringsTheWindowToTheFront_data();
    void clickBringsTheWindowToTheFront();
};

void TestSystemTray::iconShowsInTheTray()
{
    QWidget window;
    LinkNotifier notifier(false);
    notifier.showStaffCount(QStringLiteral("3 명"));
    TrayStatus tray(notifier, &window);
    QVERIFY(tray.icon());
    QVERIFY(tray.icon()->isVisible());

    // Embedded: the icon's window sits inside trayer's panel and is on the screen.
    QTRY_VERIFY_WITH_TIMEOUT(m_x->inTray(iconWindow()), 20000);

    // Hovering it shows the staff count, and a later count replaces it. The pointer rests
    // on the icon a while, moved by a pixel now and then, as a hand on a mouse does.
    notifier.showStaffCount(QStringLiteral("12 명"));
    for (int rest = 0; rest < 15 && !QToolTip::isVisible(); ++rest) {
        QVERIFY(pointer(m_x->centre(iconWindow()) + QPoint(rest % 2, 0), false));
        (void)QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000);
    }
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("ridewatch — 12 명"));
    QVERIFY(pointer(QPoint(5, 5), false));
}

void TestSystemTray::noticeShowsBesideTheIcon()
{
    QWidget window;
    LinkNotifier notifier(false);
    TrayStatus tray(notifier, &window);
    QVERIFY(tray.icon());
    QTRY_VERIFY_WITH_TIMEOUT(m_x->inTray(iconWindow()), 20000);
    QVERIFY(!shownNotice());

    notifier.linkDropped(QDateTime(QDate(2026, 12, 16), QTime(8, 5, 13)));
    QTRY_VERIFY_WITH_TIMEOUT(shownNotice(), 20000);
    QWidget* notice = shownNotice();
    QTRY_VERIFY_WITH_TIMEOUT(m_x->viewable(xcb_window_t(notice->windowHandle()->winId())), 20000);
    const QString texts = labelTexts(notice).join(u'\n');
    QVERIFY2(texts.contains(QStringLiteral("서버연결 끊김")), qPrintable(texts));
    QVERIFY2(texts.contains(QStringLiteral("08:05:13")), qPrintable(texts));
    notice->close();
}

void TestSystemTray::clickBringsTheWindowToTheFront_data()
{
    QTest::addColumn<bool>("hidden");  // otherwise covered by another window
    QTest::newRow("covered by another window") << false;
    QTest::newRow("hidden") << true;
}

void TestSystemTray::clickBringsTheWindowToTheFront()
{
    QFETCH(bool, hidden);
    QWidget window;
    window.setWindowTitle(QStringLiteral("monitor"));
    window.setGeometry(100, 100, 400, 300);
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.setGeometry(150, 150, 400, 300);
    LinkNotifier notifier(false);
    TrayStatus tray(notifier, &window);
    QVERIFY(tray.icon());
    QTRY_VERIFY_WITH_TIMEOUT(m_x->inTray(iconWindow()), 20000);
    const xcb_window_t icon = iconWindow();

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 20000));
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other, 20000));
    other.raise();
    other.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), 20000);
    const xcb_window_t mine = xcb_window_t(window.winId());
    const xcb_window_t theirs = xcb_window_t(other.winId());
    const auto above = [this](xcb_window_t a, xcb_window_t b) {
        const QList<xcb_window_t> order = m_x->topLevels();
        return order.indexOf(a) > order.indexOf(b);
    };
    QTRY_VERIFY_WITH_TIMEOUT(above(theirs, mine), 20000);
    if (hidden) {
        window.hide();
        QTRY_VERIFY_WITH_TIMEOUT(!m_x->viewable(mine), 20000);
    }

    QVERIFY(pointer(m_x->centre(icon), true));
    QTRY_VERIFY_WITH_TIMEOUT(m_x->viewable(mine), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(above(mine, theirs), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 20000);
}

int main(int argc, char** argv)
{
    // The private desktop, not the offscreen platform the suite sets; without one the
    // application still starts (offscreen), and the first test says why it failed.
    g_desktop = std::make_unique<PrivateDesktop>();
    qputenv("QT_QPA_PLATFORM", g_desktop->error.isEmpty() ? "xcb" : "offscreen");
    // No session bus: the tray is the X server's, not a desktop service's.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    int status = 1;
    {
        QApplication app(argc, argv);
        TestSystemTray test;
        status = QTest::qExec(&test, argc, argv);
    }
    g_desktop.reset();
    return status;
}

#include "tst_system_tray.moc"
