#pragma once
// The program's icon in the desktop's system tray, while the desktop has one: it shows the
// link notifier's notices as tray messages and its tooltip, and a click on it brings the
// window to the front. Without a tray (offscreen, some desktops) no icon is made and nothing
// is said about it; the notifier works the same.

#include <QIcon>
#include <QObject>

class LinkNotifier;
class QSystemTrayIcon;
class QWidget;

class TrayStatus : public QObject {
    Q_OBJECT
public:
    TrayStatus(const LinkNotifier& notifier, QWidget* window, QObject* parent = nullptr);

    // The tray icon; nullptr without a tray.
    QSystemTrayIcon* icon() const { return m_icon; }
    // The program's icon as built in (the menu entry's), else the installed theme's.
    static QIcon programIcon();

private:
    QSystemTrayIcon* m_icon = nullptr;
};
