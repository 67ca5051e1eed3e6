#pragma once
// Where the window's events go: what happened to a member or the link is kept in the history,
// announced by the notifier when its kind is one the operator chose, and shown in the event
// log "이벤트" once this turn of the event loop ends, together with the others of the turn (a
// burst of joins is one insertion for the log's views, not one each), whether the history can
// be reached or not. What the history holds joins them as it is read, each event once. A
// double-click on an event takes the map to the member, or replays the history at its moment.
// "확인" on an event goes to whoever keeps the marks, and the marks kept come back to the log.

#include "history/core/HistoryPlace.h"
#include "history/core/HistoryTypes.h"
#include "monitor/events/EventLogMerge.h"
#include "staff/StaffEvent.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class EventLogDock;
class EventWatch;
class HistoryRecorder;
class LinkNotifier;
class QWidget;

class EventLogFeed : public QObject {
    Q_OBJECT
public:
    // A double-click on an event older than this replays the history at its moment.
    static constexpr qint64 kEventReplayAfterMs = 60 * 1000;
    // How far back the log reaches into the history when the window starts.
    static constexpr qint64 kEventReloadMs = 24 * 3600 * 1000;
    // On the office database another monitor of the store may have stored what this one saw:
    // the same kind for the same member within this time of each other is one event, timed
    // by the other monitor's clock.
    static constexpr qint64 kSameEventWithinMs = 20 * 1000;

    // Centres the map on the member with this phone where they are now.
    using CentreOn = std::function<void(const QString& phone)>;
    // Replays the history from the moment t; false when there is no replay (no history).
    using ReplayAt = std::function<bool(qint64 t)>;
    // Keeps the mark that the operator handled this event; the mark is shown once it comes
    // back through showHandled.
    using MarkHandled = std::function<void(const StaffEvent& event)>;

    // notifyKinds: the notify_kinds setting (comma-separated kinds). window: the log's parent
    // (it stays hidden until a main window docks it).
    EventLogFeed(const QString& notifyKinds, CentreOn centreOn, ReplayAt replayAt, QWidget* window);

    EventLogDock* dock() const { return m_dock; }

    void showStaffEvent(const StaffEvent& event);
    // The notices outside the window: it takes the kinds of notify_kinds, and the link's drops
    // and returns it reports come to the log.
    void setNotifier(LinkNotifier* notifier);
    // The history events are kept in; nullptr keeps none. The log is filled from the last
    // kEventReloadMs of the history, and "확인" marks are kept there. On the office database
    // the log also shows the events the store's recorder stored, the same rows on every
    // monitor once the database is reached, and everyone's marks as they are made.
    void setRecorder(HistoryRecorder* recorder, const HistoryPlace& historyFile);
    // Who marks an event handled: the login ID (asked at the moment of marking) and this
    // computer's name.
    void setOperator(std::function<QString()> login, const QString& host);
    // A double-click on an event: the map centres on the member where they are now, or, for an
    // event past kEventReplayAfterMs, the replay starts at its moment.
    void eventLogActivate(const StaffEvent& event);
    // Where "확인" goes; none (the default) leaves the button off.
    void setMarkHandled(MarkHandled mark);
    // The event named by (t, kind, phone) was marked handled by the login ID by on the
    // computer host at the time at (ms since the epoch, UTC); a later mark of it is ignored.
    void showHandled(qint64 t, const QString& kind, const QString& phone, const QString& by, const QString& host,
                     qint64 at);

private:
    void showLiveEvents();
    // Stored events into the log: each one shown live already stays once, a live row another
    // monitor's stored copy stands for takes that copy's place (keeping its mark), the others
    // are added.
    void showStored(const QList<HistoryEvent>& stored);
    void reload(const HistoryPlace& historyFile);
    void watch(const HistoryPlace& historyFile);

    QStringList m_notifyKinds;
    CentreOn m_centreOn;
    ReplayAt m_replayAt;
    MarkHandled m_markHandled;
    EventLogDock* m_dock;
    QPointer<HistoryRecorder> m_recorder;
    QPointer<LinkNotifier> m_notifier;
    QList<StaffEvent> m_eventsForLog;  // this turn's events, in their order of arrival
    EventLogMerge m_merge;
    QPointer<EventWatch> m_watch;
    std::function<QString()> m_login;
    QString m_host;
};
