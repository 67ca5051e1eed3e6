#pragma once
// What the history keeps: staff reports as received, events of the link, members' delivery
// rounds, and what the reader gives back from them.

#include "staff/DeliveryRound.h"

#include <QDate>
#include <QString>
#include <QtGlobal>

// One staff report. t is the time of receipt in milliseconds since the epoch (UTC); x and y
// are KATEC metres as on the wire, lon and lat the converted WGS84 degrees.
struct PositionReport {
    qint64 t = 0;
    QString phone;
    QString name;
    qint32 x = 0;
    qint32 y = 0;
    double lon = 0;
    double lat = 0;
    bool connected = false;
};

// Something that happened on the link or to a member (kind is a short word such as "link").
struct HistoryEvent {
    qint64 t = 0;
    QString kind;
    QString phone;
    QString name;
    QString text;
    // As read back: the stored event's number, and who marked it handled, on which computer
    // and when (ms since the epoch, UTC; 0: not handled).
    qint64 id = 0;
    QString handledBy;
    QString handledHost;
    qint64 handledAt = 0;
};

// An operator's mark that an event was handled ("확인"): the event by its time, kind and
// member; who (the login ID), on which computer, and when.
struct HandledMark {
    qint64 t = 0;
    QString kind;
    QString phone;
    QString by;
    QString host;
    qint64 at = 0;
};

// A member's delivery round as it ended, with the business day it counts for (the caller's
// day, which need not be the calendar day of its times) and the member's name at its end.
struct HistoryRound {
    QString phone;
    QString name;
    QDate day;
    DeliveryRound round;
};

// The kind of the event that keeps where the store stands: its text is "x,y" (KATEC metres),
// its name the store's; the event log does not show it.
inline QString StoreEventKind()
{
    return QStringLiteral("store");
}

// The kind of the event that keeps a customer's marker the dispatch server placed: its text
// is "x,y" (KATEC metres); the event log does not show it.
inline QString CustomerEventKind()
{
    return QStringLiteral("customer");
}

// One point of a member's trail.
struct TrailPoint {
    qint64 t = 0;
    double lon = 0;
    double lat = 0;
};

// The first and last time the history holds; empty when it holds nothing.
struct HistoryRange {
    qint64 first = 0;
    qint64 last = 0;
    bool empty = true;
};

// A member the history holds points of, with the last name seen.
struct HistoryMember {
    QString phone;
    QString name;
};
