/*
 * Ties a LinkNotifier to a system tray icon: tooltip changes and notices flow from the notifier to
 * the icon, and a click on the icon raises the window. All wiring is done once in the constructor,
 * which leaves m_icon null when there is no tray or no picture to show.
 */
#include "monitor/events/TrayStatus.h"

#include "monitor/events/LinkNotifier.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

const int kNoticeMs = 10000;

void BringToFront(QWidget* window)
{
    // Only the minimized flag is cleared, so a maximized window comes back maximized.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

TrayStatus::TrayStatus(const LinkNotifier& notifier, QWidget* window, QObject* parent) : QObject(parent)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    const QIcon program = programIcon();
    if (program.isNull())
        return;
    m_icon = new QSystemTrayIcon(program, this);
    m_icon->setObjectName(QStringLiteral("trayIcon"));
    // The signal tells only of later changes, so the present tooltip is copied first.
    m_icon->setToolTip(notifier.toolTip());
    connect(&notifier, &LinkNotifier::toolTipChanged, m_icon, &QSystemTrayIcon::setToolTip);
    connect(&notifier, &LinkNotifier::notice, m_icon, [this](const QString& title, const QString& text, bool warning) {
        m_icon->showMessage(title, text, warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                            kNoticeMs);
    });
    // The window may be destroyed before the icon; the guarded pointer then turns null and a click
    // does nothing.
    QPointer<QWidget> target(window);
    connect(m_icon, &QSystemTrayIcon::activated, this, [target](QSystemTrayIcon::ActivationReason reason) {
        if (target && (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick))
            BringToFront(target);
    });
    m_icon->show();
}

QIcon TrayStatus::programIcon()
{
    QIcon icon;
    const QDir sizes(QStringLiteral(":/ridewatch/icons"));
    // The sizes all go into one icon, from which Qt picks the best fit.
    for (const QString& name : sizes.entryList({QStringLiteral("*.png")}, QDir::Files))
        icon.addFile(sizes.filePath(name));
    if (icon.isNull())
        icon = QIcon::fromTheme(QGuiApplication::desktopFileName());
    return icon;
}
