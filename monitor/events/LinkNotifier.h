#pragma once
// What the operator is told of the dispatch link outside the window: a notice when an
// accepted link drops and when it is back, each with a short sound when asked for, and the
// tray icon's tooltip with the staff on-line. The tray shows the notices and the tooltip; the
// sound needs no tray. Which kinds of event are announced is the operator's choice
// (notify_kinds); every drop and return is also handed on as an event for the log.

#include "staff/StaffEvent.h"

#include "staff/StaffEvent.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class LinkNotifier : public QObject {
    Q_OBJECT
public:
    using SoundFunction = std::function<void()>;

    explicit LinkNotifier(bool sound, QObject* parent = nullptr);
    // Replaces the desktop's bell (tests count the sounds instead).
    void setSoundFunction(SoundFunction play);

    // The kinds announced (StaffEvent's kinds): link_dropped, lost unless set. A return is
    // announced when its drop is (link_dropped) or when link_restored is listed itself.
    void setNotifyKinds(const QStringList& kinds) { m_kinds = kinds; }
    QStringList notifyKinds() const { return m_kinds; }
    bool notifies(const QString& kind) const;

    void linkDropped(const QDateTime& since);
    void linkRestored(const QDateTime& downSince, int attempts);
    // A member's event: a notice (and the sound) when its kind is announced. The link's own
    // events are announced by linkDropped/linkRestored and pass here without a second notice.
    void notifyEvent(const StaffEvent& event);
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
    QStringList m_kinds{StaffEvent::linkDropped(), StaffEvent::lost()};
};
