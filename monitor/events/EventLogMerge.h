#pragma once
// What a stored event is to a log that already shows what this monitor saw live. The log shows
// each event as it happens, whether the history can be reached or not; once the history gives
// its events back, each is one the log shows already, one that stands for a live row (another
// monitor of the store stored the same happening, timed by its own clock), or one the log has
// not shown.

#include "staff/StaffEvent.h"

#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <optional>

class EventLogMerge {
public:
    // maxHeld: how many live events wait for their stored copy at most (the oldest go first).
    // windowMs: how far apart in time a stored event and a live one of the same kind and
    // member may be and still be one happening; 0 matches only the same time.
    EventLogMerge(int maxHeld, qint64 windowMs);

    void setWindow(qint64 windowMs) { m_windowMs = windowMs; }

    // The log shows e, seen live; the history has not given it back yet.
    void shownLive(const StaffEvent& e);

    // The live row a stored event stands for, taken off the waiting ones: the same event
    // when it is there, else the nearest in time of its kind and member within the window.
    // None when the stored event stands for no live row still waiting.
    std::optional<StaffEvent> takeLive(const StaffEvent& stored);
    // The history gave back e itself, which the log shows: it waits no more.
    void forget(const StaffEvent& e);
    // Whether a live event by that name was already matched to a stored one of another time:
    // its own copy, stored later (by this monitor taking over), is no new event.
    bool matchedEarlier(const StaffEvent& stored) const;

private:
    static QString memberKey(const StaffEvent& e) { return e.kind + QLatin1Char('\n') + e.phone; }
    bool isWaiting(const StaffEvent& e) const;
    void forgetOldest();

    int m_maxHeld;
    qint64 m_windowMs;
    QHash<QString, QList<StaffEvent>> m_waiting;  // by kind and member, in their order of arrival
    std::deque<StaffEvent> m_order;               // by arrival, for the bound (matched ones too)
    int m_waitingCount = 0;
    QHash<QString, QList<qint64>> m_matched;      // live times matched to another stored time
    std::deque<std::pair<QString, qint64>> m_matchedOrder;
};
