#pragma once
// What the operator is told of the dispatch link outside the window: a notice when an
// accepted link drops and when it is back, each with a short sound when asked for, and the
// tray icon's tooltip with the staff on-line. The tray shows the notices and the tooltip; the
// sound needs no tray.

#include "staff/StaffEvent.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class LinkNotifier : public QObject {
    Q_OBJECT
public:
    using SoundFunction = std::function<void()>;

    explicit LinkNotifier(bool sound, QObject* parent = nullptr);
    // Replaces the desktop's bell (tests count the sounds instead).
    void setSoundFunction(SoundFunction play);

    void linkDropped(const QDateTime& since);
    void linkRestored(const QDateTime& downSince, int attempts);
    // The count the window shows beside the staff list ("12 명").
    void showStaffCount(const QString& countText);

    QString toolTip() const { return m_toolTip; }

signals:
    // warning: the link is lost (otherwise the news is good).
    void notice(const QString& title, const QString& text, bool warning);
    // The drop or the return of the link as an event for the log (kinds link_dropped and
    // link_restored), told with every notice of it.
    void linkEvent(const StaffEvent& event);
    void toolTipChanged(const QString& text);

private:
    void tell(const QString& title, const QString& text, bool warning);

    bool m_sound;
    SoundFunction m_play;
    QString m_toolTip;
};
